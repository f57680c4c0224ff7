// Private window messages of the program and their delivery between widgets.
//
// A widget that notifies another one by message posts a UiMessageEvent to it; the receiver
// handles it in event() (or customEvent()) on the user-interface thread, after the poster's
// handler has returned, like a posted window message. Control ids live in a widget property so
// that the receiver can tell which control spoke.
#pragma once

#include "winport.h"

#include <QEvent>

class QObject;
class QWidget;

// The program's private messages (values are part of the program's message map).
inline constexpr UINT UM_CONVERT_PROGRESS = 0x1400;
inline constexpr UINT UM_PLAY_END = 0x1405;
inline constexpr UINT UM_GPS_DATA = 0x1406;
inline constexpr UINT UM_IO_DATA = 0x1407;
inline constexpr UINT UM_SENSOR_DATA = 0x1408;
inline constexpr UINT UM_INIT_DRAW = 0x1413;
inline constexpr UINT UM_PLAY_COMMAND = 0x1420;
inline constexpr UINT UM_SHOW_PAGE = 0x1421;
inline constexpr UINT UM_PREVIEW_CELL = 0x1422;
inline constexpr UINT UM_FILELIST_NOTIFY = 0x1423;
inline constexpr UINT UM_FILETYPE_COMMAND = 0x1424;
inline constexpr UINT UM_DATE_PICKED = 0x1425;
inline constexpr UINT UM_LIST_COMMAND = 0x1426;
inline constexpr UINT UM_PLAY_GROUP = 0x1428;
inline constexpr UINT UM_PICKER_PLAY = 0x142A;
inline constexpr UINT UM_SEARCH_DONE = 0x142B;
inline constexpr UINT UM_STOP_WORK = 0x142C;
inline constexpr UINT UM_EVENTS_READY = 0x142D;
inline constexpr UINT UM_PREVIEW_DONE = 0x142E;
inline constexpr UINT UM_SEEK_TIME = 0x142F;
inline constexpr UINT UM_CHANNELS_READY = 0x1431;
inline constexpr UINT UM_PICKER_LOADED = 0x1432;
inline constexpr UINT UM_SEARCH_FINISHED = 0x1433;
inline constexpr UINT UM_SETTINGS_CHANGED = 0x1434;
inline constexpr UINT UM_PREVIEW_REFRESH = 0x1435;
inline constexpr UINT UM_PICKER_REFRESH = 0x1436;
inline constexpr UINT UM_GROUP_MENU = 0x1439;
inline constexpr UINT UM_DELETE_CHANNEL_FILE = 0x1440;
// A preview worker finished the picture of a play list entry; the page collects it.
inline constexpr UINT UM_PREVIEW_PICTURE = 0x1450;
inline constexpr UINT UM_CALENDAR_DATE = 0x465;
inline constexpr UINT UM_IMG_CLICK = 0x5F4;
inline constexpr UINT UM_IMG_DBLCLK = 0x5F5;
inline constexpr UINT UM_IMG_RCLICK = 0x5F6;
inline constexpr UINT UM_SLIDER_POS = 0xBDC;
inline constexpr UINT UM_SLIDER_DRAG = 0xBDD;
inline constexpr UINT UM_PICKER_SELCHANGE = 0xBDE;
inline constexpr UINT UM_PICKER_RANGE = 0xBDF;
inline constexpr UINT UM_PICKER_DBLCLK = 0xBE0;
inline constexpr UINT UM_PROGRESS_POS = 0x2341;
inline constexpr UINT UM_PICTURE_CLICK = 0x2400;

namespace tsr {

class UiMessageEvent : public QEvent {
public:
    UiMessageEvent(UINT message, WPARAM wParam, LPARAM lParam);

    // The event type of every posted message.
    static QEvent::Type EventType();

    UINT message() const { return m_message; }

    WPARAM wParam() const { return m_wParam; }

    LPARAM lParam() const { return m_lParam; }

private:
    UINT m_message;
    WPARAM m_wParam;
    LPARAM m_lParam;
};

// Queues the message for the receiver; false (nothing queued) for a null receiver. Any thread.
bool PostUiMessage(QObject *receiver, UINT message, WPARAM wParam, LPARAM lParam);
// Posts to a platform window through its window id (PostMessage), to any other object as
// PostUiMessage does; false when nothing was posted.
bool PostToWindow(QObject *receiver, UINT message, WPARAM wParam, LPARAM lParam);

void SetDlgCtrlID(QWidget *widget, int id);
// What a control's Create does: gives the control its parent, its place rc and the control id,
// and shows it when the style has WS_VISIBLE (0x10000000).
void PlaceControl(QWidget *control, QWidget *parent, const RECT &rc, UINT id, DWORD style);
// 0 for a widget without an id.
int GetDlgCtrlID(const QWidget *widget);
// The first child (at any depth) with the id, or null.
QWidget *GetDlgItem(const QWidget *parent, int id);

} // namespace tsr
