// The find-file dialog driven as a user drives it, for the tests of the main window.
#pragma once

#include "CDlgSearchFile.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace tsr::test {

// Clicks the Find file button and, once the find-file dialog is up and active, hands it to use,
// which acts on it as a user does (and ends it). False when no dialog came up within a few
// seconds; a dialog left open fails the test and is closed.
inline bool UseFindDialog(QWidget *findButton, const std::function<void(CDlgSearchFile &)> &use)
{
    bool used = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<CDlgSearchFile *>(QApplication::activeModalWidget());
        if (dialog == nullptr || used || !dialog->isVisible() || !dialog->isActiveWindow()) {
            return;
        }
        used = true;
        use(*dialog);
    });
    poll.start();
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [] {
        if (auto *dialog = qobject_cast<CDlgSearchFile *>(QApplication::activeModalWidget())) {
            ADD_FAILURE() << "the find-file dialog stayed open";
            dialog->close();
        }
    });
    giveUp.start(20000);
    QTest::mouseClick(findButton, Qt::LeftButton);
    for (int waited = 0; !used && waited < 6000; waited += 20) {
        QTest::qWait(20);
    }
    return used;
}

// Clicks the Find file button and, once the find-file dialog is up, types the drive, moves the
// day folder choice `laterDays` down, types the range's two times from their years on and presses
// Return. False when no dialog came up within a few seconds.
inline bool FindFiles(QWidget *findButton, const QString &drive, int laterDays, const QString &from,
                      const QString &to)
{
    // Typed into only once it is the active window, as a user's keys are: before that the focus
    // cannot leave the drive box, and its day folders would not follow the drive.
    return UseFindDialog(findButton, [&](CDlgSearchFile &dialog) {
        QLineEdit *driveEdit = dialog.GetDriveCombo()->lineEdit();
        driveEdit->selectAll();
        QTest::keyClick(driveEdit, Qt::Key_Delete);
        QTest::keyClicks(driveEdit, drive);
        if (driveEdit->text() != drive) {
            // The box completed the typing with a drive of the machine: the user puts it right.
            driveEdit->setText(drive);
        }
        for (auto [edit, digits] :
             {std::pair{dialog.GetFromEdit(), from}, std::pair{dialog.GetToEdit(), to}}) {
            edit->setFocus();
            edit->setSelectedSection(QDateTimeEdit::YearSection);
            QTest::keyClicks(edit, digits);
        }
        for (int i = 0; i < laterDays; ++i) {
            QTest::keyClick(dialog.GetDayCombo(), Qt::Key_Down);
        }
        QTest::keyClick(dialog.GetToEdit(), Qt::Key_Return);
    });
}

} // namespace tsr::test
