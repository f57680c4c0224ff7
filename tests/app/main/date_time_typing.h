// A date and time field typed into as a user does: a click on one of its parts, then digits.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QFontMetrics>
#include <QPoint>
#include <QString>
#include <QTest>
#include <gtest/gtest.h>

namespace tsr::test {

// Clicks the middle of the first character of the part that `before` (the field's text ahead of
// that part) leads up to, in the field's text box, which covers it; then types `typed`. Fails when
// nothing is under the click or the click leaves the focus elsewhere.
inline testing::AssertionResult ClickPartAndType(QDateTimeEdit *edit, const QString &before,
                                                 const QString &typed)
{
    const QFontMetrics metrics(edit->font());
    const int x = 5 + metrics.horizontalAdvance(before) + metrics.horizontalAdvance(u'0') / 2;
    const QPoint at(x, edit->height() / 2);
    QWidget *target = edit->childAt(at);
    if (target == nullptr) {
        return testing::AssertionFailure() << "nothing under a click at x " << x;
    }
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(edit, at));
    // What the click set off runs before the user's next key does.
    QCoreApplication::processEvents();
    if (QApplication::focusWidget() != edit) {
        return testing::AssertionFailure() << "the click left the focus elsewhere";
    }
    QTest::keyClicks(edit, typed);
    return testing::AssertionSuccess();
}

} // namespace tsr::test
