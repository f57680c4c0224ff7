#pragma once

#include "CDrawColorCell.h"
#include "CWndCurveBase.h"
#include "play_list_records.h"
#include "winport.h"

#include <QPointer>

#include <array>
#include <cstdint>
#include <vector>

// The channel timeline under the calendar of the file page: a summary row and four channel rows
// that show, as coloured cells over the day, when the groups of the play list were recorded
// (green for normal, red for alarm recordings). A double click seeks the play area to that moment.
// LoadGroups runs on the preview thread while the user-interface thread paints: the rows lock
// their cells themselves. Everything else is user-interface thread only.
class CWndChannelRecord : public CWndCurveBase {
    Q_OBJECT
public:
    static constexpr int kMaxRows = 16;
    static constexpr int kUsedRows = 4;
    static constexpr COLORREF kNormalColour = 0x42C97B;
    static constexpr COLORREF kAlarmColour = 0x0A14FB;
    static constexpr COLORREF kSummaryBand = 0xEAE4DD;
    static constexpr COLORREF kOddBand = 0xE3E3E3;
    static constexpr COLORREF kEvenBand = 0xFAFAFA;
    static constexpr COLORREF kOutline = 0x7F7F7F;
    static constexpr WPARAM kSeekTimeId = 1034;

    explicit CWndChannelRecord(QWidget *parent = nullptr);
    ~CWndChannelRecord() override;

    // The one timeline of the process (null when none exists).
    static CWndChannelRecord *GetInstance();

    // The play area's list; not owned. Null: LoadGroups does nothing.
    void SetGroupList(const std::vector<FILEGROUP_ITEM> *list);
    // The play area that receives UM_SEEK_TIME on a double click (null: nothing is posted).
    void SetSeekTarget(QObject *playArea);

    QObject *GetSeekTarget() const { return m_seekTarget; }

    void ClearCells();
    // Four rows are kept whatever the count: the rows show the groups, not their channels.
    void SetChannelCount(int count);
    // One cell per group of the list, on the summary row and on every channel row; the day shown
    // becomes the start day of the first group. Always 0.
    int LoadGroups();

    const SYSTEMTIME &GetDate() const { return m_stDate; }

    int GetRowCount() const { return m_nRowCount; }

    int GetFirstRow() const { return m_nFirstRow; }

    int GetVisibleRows() const { return m_nVisibleRows; }

    // The least height that gives every shown row (all channels, then each channel) room for its
    // name, so that names one under the other stay apart, in every language.
    int GetNeededHeight() const;

    CDrawColorCell &GetSummaryRow() { return m_summary; }

    // Null outside 0 .. kMaxRows - 1.
    CDrawColorCell *GetChannelRow(int index);

    // Local calendar time (seconds since 1970) of a second of the day shown.
    std::int64_t TimeOfSecond(double second) const;

    // The row slider moved to the position (also what the slider's message does).
    void ScrollRows(int pos) { OnRowScroll(pos); }

protected:
    void DrawContent(QPainter *dc, const RECT *content, double viewStart, double viewEnd) override;
    void SetTimeRange(double viewStart, double viewEnd) override;
    void GetCursorText(QString *out, double cursorTime, const QPoint *point) override;
    void DrawBackground(QPainter *dc, const RECT *client) override;
    void OnDblClkTime(double time, const QPoint *point) override;
    void OnRowScroll(int rowPos) override;

private:
    SYSTEMTIME DayStart() const;

    const std::vector<FILEGROUP_ITEM> *m_pGroupList = nullptr;
    QPointer<QObject> m_seekTarget;
    SYSTEMTIME m_stDate = {};
    std::array<CDrawColorCell, kMaxRows> m_rows;
    CDrawColorCell m_summary;
    int m_nRowCount = kUsedRows;
    int m_nFirstRow = 0;
    int m_nVisibleRows = kUsedRows;
};
