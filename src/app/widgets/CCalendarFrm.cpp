#include "CCalendarFrm.h"

#include "ui_color.h"
#include "ui_message.h"

CCalendarFrm::CCalendarFrm(QWidget *parent)
    : QWidget(parent)
{
    // The calendar inside takes the keyboard; the frame, which covers just the calendar, is no
    // stop of its own (Tab would seem to stay put there).
    setFocusPolicy(Qt::NoFocus);
}

CCalendarFrm::~CCalendarFrm() = default;

BOOL CCalendarFrm::Create(const RECT &rc, QWidget *parent, UINT id)
{
    setParent(parent);
    tsr::SetDlgCtrlID(this, static_cast<int>(id));
    setGeometry(rc.left, rc.top, CCalendar::kWidth, CCalendar::kHeight);
    m_calendar.Create(tsr::MakeRect(0, 0, width(), height()), this, kCalendarId);
    show();
    return TRUE;
}

bool CCalendarFrm::event(QEvent *event)
{
    if (event->type() == tsr::UiMessageEvent::EventType()) {
        const auto *message = static_cast<tsr::UiMessageEvent *>(event);
        if (message->message() == UM_CALENDAR_DATE) {
            tsr::PostUiMessage(m_mainWindow, UM_DATE_PICKED, 1026, 0);
            update();
            return true;
        }
    }
    return QWidget::event(event);
}
