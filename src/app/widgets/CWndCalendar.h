#pragma once

#include "CCalendarFrm.h"
#include "calendar_dates.h"
#include "play_list_records.h"
#include "quillon.h"
#include "winport.h"

#include <QDate>
#include <QImage>
#include <QWidget>

#include <functional>
#include <vector>

// The calendar of the file page: the years with recordings and the months of the chosen year
// as cells under a title, and below them the month grid with the recorded days coloured. A
// click on a year, month or day chooses that date and tells the main window (UM_DATE_PICKED).
// User-interface thread only.
class CWndCalendar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFrameId = 4042;

    // Starts with every day of today's month recorded and its 1st chosen.
    explicit CWndCalendar(QWidget *parent = nullptr, QDate today = QDate::currentDate());
    ~CWndCalendar() override;

    // The days from the day list when it has any, else the start days of the play list (each
    // new one also appended to the day list with its folder). Dates a calendar cannot show are
    // left out. The first recorded year, its first month and lowest day become the chosen date.
    void SetRecordDays(std::vector<QUILLON_DAYINFO> &dayList, const FILEGROUP_ITEM *groups,
                       std::size_t groupCount);
    void SetRecordDays(std::vector<QUILLON_DAYINFO> &dayList,
                       const std::vector<FILEGROUP_ITEM> &playList);
    // Sets the chosen date only (the grid follows at the next selection).
    void SetSelDate(int year, int month, int day);
    // Chooses the date and shows it in the grid at once (with its month's recorded days), without
    // telling the main window: the main window's own choices of a day (the day of an opened
    // recording, of the first alarm) must be the date its filter reads back.
    void SelectDate(int year, int month, int day);
    // The grid's current date.
    void GetSelDate(int *year, int *month, int *day) const;
    void GetSelDayStart(SYSTEMTIME *out) const;
    void GetSelDayEnd(SYSTEMTIME *out) const;

    // The window told of picked dates, and the test for the main window's loading popup (while
    // it shows, year and month clicks are ignored).
    void SetMainWindow(QObject *mainWindow);
    void SetLoadingCheck(std::function<bool()> isLoadingShown);

    const std::vector<CALENDAR_DATE> &GetDays() const { return m_vecDays; }

    const std::vector<YEAR_CELL> &GetYearCells() const { return m_vecYears; }

    CALENDAR_DATE GetChosenDate() const { return {m_nSelYear, m_nSelMonth, m_nSelDay}; }

    DWORD GetChosenDayMask() const { return m_dwSelDayMask; }

    CCalendarFrm *GetFrame() const { return m_pFrame; }

    const RECT &GetCellArea() const { return m_rcCells; }

    const RECT &GetTitleRect() const { return m_rcTitle; }

    int GetSeparatorY() const { return m_nSeparatorY; }

    QImage RenderImage(qreal devicePixelRatio = 1.0);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void AddRecordDay(const CALENDAR_DATE &date);
    void FromDays(const std::vector<QUILLON_DAYINFO> &dayList);
    void FromGroups(const FILEGROUP_ITEM *groups, std::size_t count,
                    std::vector<QUILLON_DAYINFO> &dayList);
    void AfterNewDays();
    void Layout();
    void ApplySelection(BOOL notify);
    void PlaceFrame();
    const YEAR_CELL *FindYear(int year) const;
    static int LowestDay(DWORD mask);

    std::vector<CALENDAR_DATE> m_vecDays;
    std::vector<YEAR_CELL> m_vecYears;
    int m_nSelYear = 0;
    int m_nSelMonth = 0;
    int m_nSelDay = 0;
    DWORD m_dwSelDayMask = 0;
    RECT m_rcCells = {};
    RECT m_rcTitle = {};
    int m_nSeparatorY = 0;
    CCalendarFrm *m_pFrame = nullptr;
    std::function<bool()> m_isLoadingShown;
};
