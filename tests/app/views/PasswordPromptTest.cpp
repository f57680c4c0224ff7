// The themed password prompt: what it shows, what it refuses, and what a confirmed password
// leaves in the settings' recording password list.

#include "CCxTextButton.h"
#include "CDlgPasswordAsk.h"
#include "CLanguage.h"
#include "CPasswordPrompt.h"
#include "CPathManager.h"
#include "CSetting.h"
#include "ui_test_support.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Fixture for the themed prompt. Refusals are checked through the dialog's own warning label, so
// no message handler is installed.
class PasswordPrompt : public testing::Test {
protected:
    void SetUp() override
    {
        CPathManager::ResetGlobal(tsr::test::ProgramFolder());
        GetLanguage()->LoadFile(tsr::test::ProgramFolder() + QStringLiteral("language/english"));
        // The global password list is emptied before and after each test, so listCount counts only
        // that test's entries.
        GetSetting()->ResetPasswordList();
    }

    void TearDown() override { GetSetting()->ResetPasswordList(); }

    static int listCount() { return GetSetting()->GetPasswordList()->count(); }

    // Left click at the widget's centre, so it lands on the button whatever its size.
    static void click(QWidget *button)
    {
        QTest::mouseClick(button, Qt::LeftButton, {},
                          QPoint(button->width() / 2, button->height() / 2));
    }
};

} // namespace

TEST_F(PasswordPrompt, ShowsItsTextsAndAHiddenPasswordEdit)
{
    CDlgPasswordAsk dialog;
    dialog.show();
    ASSERT_NE(dialog.GetPasswordEdit(), nullptr);
    // The title is compared with literal English text, not a language id.
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Recording password"));
    // Password echo mode is what masks the typed text checked at the end of the test.
    EXPECT_EQ(dialog.GetPasswordEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog.GetOkButton()->text(), QStringLiteral("OK"));
    EXPECT_EQ(dialog.GetCancelButton()->text(), QStringLiteral("Cancel"));
    QTest::keyClicks(dialog.GetPasswordEdit(), QStringLiteral("hunter2"));

    // The grab is written to a file; the assertions use geometry and widget state instead.
    const QImage shot = dialog.grab().toImage();
    shot.save(QStringLiteral("/tmp/v1-password.png"));
    // The buttons stand side by side on the bottom, inside the dialog, in the theme's picture.
    const QRect ok = dialog.GetOkButton()->geometry();
    const QRect cancel = dialog.GetCancelButton()->geometry();
    EXPECT_TRUE(dialog.rect().contains(ok));
    EXPECT_TRUE(dialog.rect().contains(cancel));
    EXPECT_EQ(ok.top(), cancel.top());
    EXPECT_TRUE(dialog.GetOkButton()->isVisible());
    EXPECT_TRUE(dialog.GetPasswordEdit()->isVisible());
    EXPECT_LT(ok.right(), cancel.left());
    // A valid first image means the OK button carries its theme picture.
    EXPECT_FALSE(dialog.GetOkButton()->GetImage(0)->IsValid() == FALSE);
    // The typed text never shows: the edit draws only bullets, no letter shapes beside them.
    EXPECT_EQ(dialog.GetPasswordEdit()->displayText().size(), 7);
    // Seven display characters, yet not the typed word: the edit shows masks of equal length.
    EXPECT_NE(dialog.GetPasswordEdit()->displayText(), QStringLiteral("hunter2"));
}

TEST_F(PasswordPrompt, RefusesAnEmptyPasswordAndOneThatDoesNotFit)
{
    CDlgPasswordAsk dialog;
    dialog.show();
    // With an empty edit, OK leaves the dialog open and shows the warning label with the
    // empty-password text.
    click(dialog.GetOkButton());
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.GetWarning()->isVisible());
    EXPECT_EQ(dialog.GetWarning()->text(), QStringLiteral("Please type the password."));
    EXPECT_EQ(listCount(), 0);

    // Thirteen three-byte characters are 39 bytes: more than an entry holds.
    dialog.GetPasswordEdit()->setText(QString(13, QChar(0x5BC6)));
    // Thirteen characters are far under the 32-character limit, so only their 39-byte length can
    // refuse them. The same label now carries the too-long text, and nothing is added.
    click(dialog.GetOkButton());
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.GetWarning()->text(), QStringLiteral("The password is too long."));
    EXPECT_EQ(listCount(), 0);
    // The warning's parent is grabbed into a file; no assertion reads it.
    dialog.GetWarning()->parentWidget()->grab().save(
            QStringLiteral("/tmp/v1-password-warning.png"));

    // The edit takes at most 32 characters.
    dialog.GetPasswordEdit()->clear();
    // Forty a's are typed; the edit keeps 32 and drops the last eight.
    QTest::keyClicks(dialog.GetPasswordEdit(), QString(40, u'a'));
    EXPECT_EQ(dialog.GetPasswordEdit()->text().size(), CDlgPasswordAsk::kMaxPasswordChars);
}

TEST_F(PasswordPrompt, OkAddsThePasswordAndCancelChangesNothing)
{
    {
        // Each block gets a fresh dialog, so the Cancel result and the Return result are checked
        // on separate instances with the same typed text.
        CDlgPasswordAsk dialog;
        dialog.show();
        QTest::keyClicks(dialog.GetPasswordEdit(), QStringLiteral("p4ss"));
        click(dialog.GetCancelButton());
        EXPECT_EQ(dialog.result(), IDCANCEL);
        EXPECT_EQ(listCount(), 0);
    }
    {
        CDlgPasswordAsk dialog;
        dialog.show();
        QTest::keyClicks(dialog.GetPasswordEdit(), QStringLiteral("p4ss"));
        QTest::keyClick(dialog.GetPasswordEdit(), Qt::Key_Return);
        // Return confirms: the result is IDOK and exactly one entry holding p4ss is stored.
        EXPECT_EQ(dialog.result(), IDOK);
        ASSERT_EQ(listCount(), 1);
        const char *entry = GetSetting()->GetPasswordList()->data();
        EXPECT_STREQ(entry, "p4ss");
    }
}

TEST_F(PasswordPrompt, ThePopupPromptAnswersWhetherAPasswordWasConfirmed)
{
    // The reply is queued on a zero-delay timer before AskPassword, which returns only after the
    // dialog is answered. The timer fires inside that dialog's event loop, where the dialog is the
    // active modal widget.
    const auto answer = [](bool confirm) {
        QTimer::singleShot(0, [confirm] {
            auto *dialog = qobject_cast<CDlgPasswordAsk *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            QTest::keyClicks(dialog->GetPasswordEdit(), QStringLiteral("abc"));
            click(confirm ? static_cast<QWidget *>(dialog->GetOkButton())
                          : static_cast<QWidget *>(dialog->GetCancelButton()));
        });
        CPopupPasswordPrompt prompt;
        // This prompt takes only the parent argument.
        return prompt.AskPassword(nullptr);
    };
    // Cancel gives false and stores nothing; OK gives true and adds the one entry abc.
    EXPECT_FALSE(answer(false));
    EXPECT_EQ(listCount(), 0);
    EXPECT_TRUE(answer(true));
    EXPECT_EQ(listCount(), 1);
}
