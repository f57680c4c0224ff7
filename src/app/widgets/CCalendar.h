#pragma once

#include "winport.h"

#include <QImage>
#include <QWidget>

#include <cstdint>

// The month grid of the calendar: weekday header and the days of the current month, the days
// with recordings coloured. A click on a day makes it current and posts UM_CALENDAR_DATE to the
// parent (wParam = year << 16 | month, lParam = day). User-interface thread only.
class CCalendar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 170;
    static constexpr int kHeight = 150;

    explicit CCalendar(QWidget *parent = nullptr);
    ~CCalendar() override;

    // A visible 170 x 150 child at the rectangle's top-left corner. TRUE.
    virtual BOOL Create(const RECT &rc, QWidget *parent, UINT id);

    // 0 (refused) for a date outside 1..5000, 1..12 and 1..the month's length, or the current
    // one; otherwise the date becomes current, the kept day is cleared, UM_CALENDAR_DATE is
    // posted with notify, and the answer is 1.
    int SetDate(int year, int month, int day, BOOL notify);
    void GetDate(int *year, int *month, int *day) const;
    void SetDayMask(DWORD mask);

    DWORD GetDayMask() const { return m_dwDayMask; }

    int GetKeptDay() const { return m_nKeptDay; }

    // The cell of day d (1 to the month's length) in the grid, or an empty rectangle.
    QRect DayCell(int day) const;
    // The day under the point, or 0 outside the days of the month.
    int DayAt(const QPoint &point) const;
    // Colours (background, text) a day is drawn in now.
    void DayColors(int day, COLORREF *background, COLORREF *text) const;

    QImage RenderImage(qreal devicePixelRatio = 1.0) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    bool HasRecording(int day) const;
    // The weekday of the 1st with Sunday counted as 7.
    int FirstDayOffset() const;

    std::uint16_t m_nYear = 0;
    std::uint16_t m_nMonth = 0;
    std::uint16_t m_nDay = 0;
    std::int16_t m_nKeptDay = -1;
    DWORD m_dwDayMask = 0;
};
