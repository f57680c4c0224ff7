#pragma once

#include "CCalendar.h"
#include "winport.h"

#include <QPointer>
#include <QWidget>

// The plain frame around the month grid. It turns the grid's UM_CALENDAR_DATE into
// UM_DATE_PICKED (wParam 1026) for the main window.
class CCalendarFrm : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCalendarId = 1536;

    explicit CCalendarFrm(QWidget *parent = nullptr);
    ~CCalendarFrm() override;

    // A visible 170 x 150 child at the rectangle's top-left corner holding the grid. TRUE.
    virtual BOOL Create(const RECT &rc, QWidget *parent, UINT id);

    CCalendar &GetCalendar() { return m_calendar; }

    // The window told of a picked date (the application's main window).
    void SetMainWindow(QObject *mainWindow) { m_mainWindow = mainWindow; }

protected:
    bool event(QEvent *event) override;

private:
    CCalendar m_calendar;
    QPointer<QObject> m_mainWindow;
};
