#include "date_time_field.h"

#include <QDateTimeEdit>
#include <QEvent>
#include <QLineEdit>
#include <QMetaObject>
#include <QMouseEvent>
#include <QObject>

namespace {

class SelectSectionOnClick : public QObject {
public:
    SelectSectionOnClick(QDateTimeEdit *edit, QLineEdit *line)
        : QObject(edit)
        , m_edit(edit)
        , m_line(line)
    {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_line && event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            // After the line edit has taken the release: the cursor is where the click put it.
            QMetaObject::invokeMethod(
                    m_edit,
                    [edit = m_edit, line = m_line] {
                        if (!line->hasSelectedText()) {
                            edit->setSelectedSection(edit->currentSection());
                        }
                    },
                    Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QDateTimeEdit *m_edit;
    QLineEdit *m_line;
};

} // namespace

namespace tsr {

void TypeOverClickedSection(QDateTimeEdit *edit)
{
    if (edit == nullptr) {
        return;
    }
    if (auto *line = edit->findChild<QLineEdit *>()) {
        line->installEventFilter(new SelectSectionOnClick(edit, line));
    }
}

} // namespace tsr
