// The control strip along the bottom of the play area: the play command buttons, the seek bar,
// the sound button and volume slider, the play-rate label and the position, span and clock
// texts. It keeps no play state of its own: a button press posts UM_PLAY_COMMAND (wParam = the
// button's id) to the notify window, the two sliders post UM_PROGRESS_POS to the window their
// owner gives them, and the play area feeds the texts and pictures back through the setters.
// User-interface thread only.
#pragma once

#include "CCxMorvelButton.h"
#include "CPPToolTip.h"
#include "CStaticProgress.h"
#include "quillon.h"
#include "winport.h"

#include <QImage>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>

class CDlgCtrlBar : public QWidget {
    Q_OBJECT
public:
    // Button ids, in the order the buttons are kept.
    static constexpr UINT kButtonIds[18] = {1151, 1150, 1145, 1149, 1147, 1148, 1146, 1144, 1116,
                                            1125, 1120, 1115, 1122, 1123, 1124, 1117, 1119, 1118};
    static constexpr UINT IDC_PROGRESS = 507;
    static constexpr UINT IDC_SOUND_SLIDER = 502;

    explicit CDlgCtrlBar(QWidget *parent = nullptr);
    ~CDlgCtrlBar() override;

    CDlgCtrlBar(const CDlgCtrlBar &) = delete;
    CDlgCtrlBar &operator=(const CDlgCtrlBar &) = delete;

    // ---- Set by the owner before Create ---------------------------------------------------
    // The owner's current play rate, read by ShowRate; unset reads 0.
    void SetRateSource(std::function<int()> rate);
    // Whether the main window is maximised; while it is not, the clock text leaves out the
    // date. Unset counts as maximised.
    void SetMaximizedSource(std::function<bool()> maximized);
    // The settings' ShowAlarmType, read once by OnInitDialog (0 hides the report button);
    // unset reads the program's settings.
    void SetAlarmTypeSource(std::function<int()> alarmType);

    // Gives the bar its parent, builds the controls and lays them out (OnInitDialog). TRUE.
    BOOL Create(QWidget *parent);

    // ---- Fed by the play area -------------------------------------------------------------
    // The window that receives UM_PLAY_COMMAND; null posts nothing.
    void SetNotifyWnd(HWND window) { m_hNotifyWnd = window; }

    HWND GetNotifyWnd() const { return m_hNotifyWnd; }

    // TRUE: the play pictures and tip; FALSE: the pause pictures and tip.
    void SetPlayState(BOOL play);
    void SetSoundState(BOOL on);
    // The open group: its start (local time) and length in whole seconds (negative counts as
    // 0). A null record changes nothing.
    void SetFileInfo(const QUILLON_FILEINFO *info, std::int64_t durationSeconds);
    // No group open any more: the texts and the progress go back to how they start.
    void ClearFileInfo();
    // The position, in seconds from the group's start (negative counts as 0).
    void SetTime(std::int64_t seconds);
    // Reads the owner's rate and shows the speed it plays at.
    void ShowRate();

    CStaticProgress &GetProgress() { return m_progress; }

    CStaticProgress &GetSoundSlider() { return m_soundSlider; }

    // The button of the id, or null.
    CCxMorvelButton *GetButton(UINT id);
    // Gives the keyboard to the first button the bar shows (play or pause); FALSE while the bar
    // shows none.
    BOOL TakeFocus();

    // ---- State, for the owner and the tests -------------------------------------------------
    const QString &GetPosText() const { return m_strPos; }

    const QString &GetSpanText() const { return m_strSpan; }

    const QString &GetClockText() const { return m_strClock; }

    const QString &GetRateText() const { return m_strRate; }

    std::int64_t GetDuration() const { return m_nDuration; }

    std::int64_t GetStart() const { return m_llStart; }

    const RECT &GetTimeRect() const { return m_rcTime; }

    const RECT &GetRateRect() const { return m_rcRate; }

    const RECT &GetSeparatorRect(int index) const { return index == 0 ? m_rcSep1 : m_rcSep2; }

    // The clock text as drawn: without its date while the main window is not maximised.
    QString DrawnClockText() const;

    // Places every control for the current client size.
    void LayoutControls();
    // The bar's own face (background, texts, separators) without its child controls.
    QImage RenderImage(qreal devicePixelRatio = 1.0) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void OnInitDialog();
    void CreateControls();
    void OnCommandButton(UINT id);
    void SetButtonImages(CCxMorvelButton &button, const char *normal, const char *active);
    QString PictureFile(const char *name) const;
    // The band of the time texts across the whole bar.
    QRect TextBand() const;

    std::array<CCxMorvelButton, 18> m_buttons;
    std::function<int()> m_rateSource;
    std::function<bool()> m_maximizedSource;
    std::function<int()> m_alarmTypeSource;
    HWND m_hNotifyWnd = nullptr;
    CPPToolTip m_toolTip;
    RECT m_rcBar{};
    RECT m_rcTime{};
    RECT m_rcRate{};
    QString m_strPos;
    QString m_strSpan;
    QString m_strClock;
    QString m_strRate;
    std::int64_t m_nDuration = 0; // seconds
    std::int64_t m_llStart = 0;   // seconds since 1970 of the group's local start; 0 none
    RECT m_rcSep1{};
    RECT m_rcSep2{};
    CStaticProgress m_progress;
    CStaticProgress m_soundSlider;
    QString m_strThemeFolder;
    bool m_bShowReport = true;
    bool m_bCreated = false;
};

namespace tsr {

// The label of a play rate: the speed it plays at, "1X", "4X", "1/2X" (slower than real time
// as a fraction), "1.5X" for the fine steps.
QString PlayRateText(int rate);

} // namespace tsr
