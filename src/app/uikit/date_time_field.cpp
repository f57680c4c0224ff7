#include "date_time_field.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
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

class ClampTypedDigit : public QObject {
public:
    ClampTypedDigit(QDateTimeEdit *edit, QLineEdit *line)
        : QObject(edit)
        , m_edit(edit)
        , m_line(line)
    {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_edit || event->type() != QEvent::KeyPress || m_inside) {
            return QObject::eventFilter(watched, event);
        }
        auto *key = static_cast<QKeyEvent *>(event);
        const QString typed = key->text();
        if (typed.size() != 1 || !typed.front().isDigit() ||
            (key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) != 0 ||
            m_edit->isReadOnly()) {
            return QObject::eventFilter(watched, event);
        }
        const QString before = m_line->text();
        const int selected = m_line->selectedText().size();
        const int at = selected > 0 ? m_line->selectionStart() : m_line->cursorPosition();
        const QDateTimeEdit::Section section = m_edit->currentSection();
        // The field has its say first; only a digit it refused is looked at again.
        m_inside = true;
        QCoreApplication::sendEvent(m_edit, event);
        m_inside = false;
        if (m_line->text() != before || at < 0 || at > before.size()) {
            return true;
        }
        QString wanted = before;
        wanted.replace(at, selected, typed);
        // A section still short of its digits is read as the digits typed so far followed by
        // zeros, as the user goes on: "5" into the seconds leads to 50 and on, not to 05.
        int first = at;
        while (first > 0 && wanted.at(first - 1).isDigit()) {
            --first;
        }
        int end = at + 1;
        while (end < wanted.size() && wanted.at(end).isDigit()) {
            ++end;
        }
        const int width = section == QDateTimeEdit::YearSection   ? 4
                          : section == QDateTimeEdit::MSecSection ? 3
                                                                  : 2;
        if (end - first < width) {
            wanted.insert(end, QString(width - (end - first), u'0'));
        }
        QDateTime value = m_edit->locale().toDateTime(wanted, m_edit->displayFormat());
        if (!value.isValid()) {
            return true;
        }
        if ((m_edit->displayedSections() & QDateTimeEdit::DateSections_Mask) == 0) {
            QDateTime shown = m_edit->dateTime();
            shown.setTime(value.time());
            value = shown;
        }
        QDateTime clamped;
        if (value > m_edit->maximumDateTime()) {
            clamped = m_edit->maximumDateTime();
        } else if (value < m_edit->minimumDateTime()) {
            clamped = m_edit->minimumDateTime();
        } else {
            return true;
        }
        m_edit->setDateTime(clamped);
        // The text cursor after the section: the digits typed next would go past its end and
        // change nothing, as the value is already as far as it goes.
        m_edit->setSelectedSection(section);
        m_line->setCursorPosition(m_line->selectionStart() + m_line->selectedText().size());
        return true;
    }

private:
    QDateTimeEdit *m_edit;
    QLineEdit *m_line;
    bool m_inside = false;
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

void ClampTypedToRange(QDateTimeEdit *edit)
{
    if (edit == nullptr) {
        return;
    }
    if (auto *line = edit->findChild<QLineEdit *>()) {
        edit->installEventFilter(new ClampTypedDigit(edit, line));
    }
}

} // namespace tsr
