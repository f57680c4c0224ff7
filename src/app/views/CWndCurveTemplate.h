#pragma once

#include "CDrawCurve.h"
#include "CWndCurveBase.h"
#include "quillon.h"
#include "winport.h"

#include <array>
#include <vector>

// A page of the curve page chosen by its navigation tree: the events chart of the day (the
// events of the event day as round marks over the time of day), or one of eight example curves
// filled with made-up values. The example pages say so in a caption over the curve: their
// values are never recorded data. User-interface thread only.
class CWndCurveTemplate : public CWndCurveBase {
    Q_OBJECT
public:
    static constexpr int kCurveCount = 8;
    static constexpr int kPointCount = 100;
    static constexpr int kEventsPage = 2001;
    static constexpr int kMarkSize = 22;
    static constexpr COLORREF kGridColour = 0xAEAEAE;

    explicit CWndCurveTemplate(QWidget *parent = nullptr);
    ~CWndCurveTemplate() override;

    // Start time and start second of the recording; ignored when null.
    void SetFileInfo(const QUILLON_FILEINFO *info);
    // Replaces the events with a copy (null: none), makes new example values and repaints.
    void SetEvents(const std::vector<QUILLON_EVENTINFO> *events);
    void SetPage(int id);
    // The day whose events the events chart shows.
    void SetEventDay(int year, int month, int day);

    int GetPage() const { return m_nPageId; }

    int GetEventYear() const { return m_nEventYear; }

    int GetEventMonth() const { return m_nEventMonth; }

    int GetEventDay() const { return m_nEventDay; }

    const SYSTEMTIME &GetStartTime() const { return m_stStart; }

    int GetStartSecond() const { return m_nStartSecond; }

    const std::vector<QUILLON_EVENTINFO> &GetEvents() const { return m_listEvents; }

    // Null outside 0 .. kCurveCount - 1.
    CDrawCurve *GetCurve(int index);
    // The curve a page shows (-1: the events chart or nothing).
    static int CurveOfPage(int id);

    static bool IsEventsPage(int id) { return id == 2000 || id == kEventsPage; }

    // Whether the page shows made-up values (and its caption says so).
    static bool IsExamplePage(int id) { return CurveOfPage(id) >= 0; }

    // Where the example caption was drawn last (empty when none was).
    const RECT &GetCaptionRect() const { return m_rcCaption; }

protected:
    void DrawContent(QPainter *dc, const RECT *content, double viewStart, double viewEnd) override;

private:
    void MakeExampleValues();
    void DrawEvents(QPainter *dc, const RECT &content, double viewStart, double viewEnd);
    void DrawCaption(QPainter *dc, const RECT &content);

    int m_nEventYear = 0;
    int m_nEventMonth = 0;
    int m_nEventDay = 0;
    SYSTEMTIME m_stStart = {};
    int m_nStartSecond = 0;
    int m_nPageId = kEventsPage;
    std::vector<QUILLON_EVENTINFO> m_listEvents;
    std::array<CDrawCurve, kCurveCount> m_curves;
    RECT m_rcCaption = {};
};
