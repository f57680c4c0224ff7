// The recording password dialog: what it shows, what it refuses, and what a confirmed password
// leaves in the settings' recording password list.

#include "CCxTextButton.h"
#include "CDlgMsgTip.h"
#include "CDlgPassword.h"
#include "CLanguage.h"
#include "CPasswordPrompt.h"
#include "CPathManager.h"
#include "CSetting.h"
#include "ui_test_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Fixture for the dialog tests; each test builds its own CDlgPassword against the global language
// and settings prepared in SetUp.
class PasswordDialog : public testing::Test {
protected:
    void SetUp() override
    {
        CPathManager::ResetGlobal(tsr::test::ProgramFolder());
        // With the English file loaded, the tests can compare the dialog's texts both with
        // LangText ids and with literal words such as OK and Cancel.
        GetLanguage()->LoadFile(tsr::test::ProgramFolder() + QStringLiteral("language/english"));
        // The settings object is global, so the password list is emptied here and again in
        // TearDown; each test starts from zero entries, and listCount sees only what that test
        // added.
        GetSetting()->ResetPasswordList();
        // Every message text raised during a test is appended to m_messages and answered with
        // IDOK. The tests then compare the exact sequence of messages and clear it between stages.
        tsr::SetMessageTextHandler([this](QWidget *, const QString &text, const QString &, UINT) {
            m_messages.push_back(text);
            return IDOK;
        });
    }

    void TearDown() override
    {
        // The handler captures this, so it is replaced with an empty one before the fixture is
        // destroyed.
        tsr::SetMessageTextHandler({});
        GetSetting()->ResetPasswordList();
    }

    // Number of entries in the global recording password list.
    static int listCount() { return GetSetting()->GetPasswordList()->count(); }

    // Left click at the widget's centre, so it lands on the button whatever its size.
    static void click(QWidget *button)
    {
        QTest::mouseClick(button, Qt::LeftButton, {},
                          QPoint(button->width() / 2, button->height() / 2));
    }

    QStringList m_messages;
};

} // namespace

TEST_F(PasswordDialog, ShowsItsTextsAndHidesTheTypedPassword)
{
    CDlgPassword dialog;
    dialog.show();
    ASSERT_NE(dialog.GetPasswordEdit(), nullptr);
    EXPECT_EQ(dialog.windowTitle(), LangText(10651));
    EXPECT_EQ(dialog.GetSaveCheck()->text(), LangText(10654));
    EXPECT_EQ(dialog.GetOkButton()->text(), QStringLiteral("OK"));
    EXPECT_EQ(dialog.GetCancelButton()->text(), QStringLiteral("Cancel"));
    // Seven characters typed, checked below against the length of the displayed text.
    QTest::keyClicks(dialog.GetPasswordEdit(), QStringLiteral("hunter2"));

    // The rendered dialog is written to a file; no assertion reads it.
    dialog.grab().save(QStringLiteral("/tmp/userdlg-password.png"));
    // The buttons stand side by side on the bottom, inside the dialog, in the theme's picture.
    const QRect ok = dialog.GetOkButton()->geometry();
    const QRect cancel = dialog.GetCancelButton()->geometry();
    EXPECT_TRUE(dialog.rect().contains(ok));
    EXPECT_TRUE(dialog.rect().contains(cancel));
    EXPECT_EQ(ok.top(), cancel.top());
    EXPECT_LT(ok.right(), cancel.left());
    EXPECT_LT(dialog.GetSaveCheck()->geometry().bottom(), ok.top());
    // A valid first image means the OK button carries its theme picture.
    EXPECT_TRUE(dialog.GetOkButton()->GetImage(0)->IsValid() != FALSE);
    // The typed text never shows.
    EXPECT_EQ(dialog.GetPasswordEdit()->displayText().size(), 7);
    EXPECT_FALSE(dialog.GetPasswordEdit()->displayText().contains(u'h'));
}

TEST_F(PasswordDialog, RefusesAnEmptyPasswordAndOneThatDoesNotFitInAMessage)
{
    CDlgPassword dialog;
    dialog.show();
    // With the edit empty, OK must keep the dialog open, raise exactly one message and add
    // nothing.
    click(dialog.GetOkButton());
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(m_messages, QStringList{LangText(10655)});
    EXPECT_EQ(listCount(), 0);

    // Thirteen three-byte characters are 39 bytes: more than an entry holds. Cutting would
    // store a password that can never open the recording.
    m_messages.clear();
    // Each event carries one character, so the edit ends with 13 characters. That is well under
    // the character limit, so only the byte length can refuse it.
    for (int i = 0; i < 13; ++i) {
        // Typed through an input method: a key event that carries the character.
        QTest::sendKeyEvent(QTest::Click, dialog.GetPasswordEdit(), Qt::Key_unknown,
                            QString(QChar(0x5BC6)), Qt::NoModifier);
    }
    ASSERT_EQ(dialog.GetPasswordEdit()->text().size(), 13);
    // Return runs the same check as the OK button.
    QTest::keyClick(dialog.GetPasswordEdit(), Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(m_messages, QStringList{LangText(10656)});
    EXPECT_EQ(listCount(), 0);

    // The edit takes at most 32 characters; 32 narrow ones fit an entry and are taken whole.
    m_messages.clear();
    // Selecting all first makes the typed text replace the 13 wide characters instead of appending
    // to them.
    dialog.GetPasswordEdit()->selectAll();
    // 37 characters are typed: 30 a's, then bcdefgh. The edit keeps the first 32, so the text ends
    // at c and defgh are dropped.
    QTest::keyClicks(dialog.GetPasswordEdit(), QString(30, u'a') + QStringLiteral("bcdefgh"));
    EXPECT_EQ(dialog.GetPasswordEdit()->text().size(), CDlgPassword::kMaxPasswordChars);
    click(dialog.GetOkButton());
    EXPECT_TRUE(m_messages.isEmpty());
    EXPECT_EQ(dialog.result(), IDOK);
    ASSERT_EQ(listCount(), 1);
    // data() points at the first entry's raw bytes: the text, then zero bytes up to
    // kPasswordEntryBytes.
    const char *entry = GetSetting()->GetPasswordList()->data();
    EXPECT_EQ(std::string(entry), std::string(30, 'a') + "bc");
    // An entry always ends in zero bytes.
    for (std::size_t i = 32; i < tsr::kPasswordEntryBytes; ++i) {
        EXPECT_EQ(entry[i], '\0') << i;
    }
}

TEST_F(PasswordDialog, OkAddsThePasswordAndCancelChangesNothing)
{
    {
        // Each block uses a fresh dialog that is destroyed at its closing brace. The Cancel
        // button, Escape and Return are tested apart on the same typed text, and only Return adds
        // an entry.
        CDlgPassword dialog;
        dialog.show();
        QTest::keyClicks(dialog.GetPasswordEdit(), QStringLiteral("p4ss"));
        click(dialog.GetCancelButton());
        EXPECT_EQ(dialog.result(), IDCANCEL);
        EXPECT_EQ(listCount(), 0);
    }
    {
        CDlgPassword dialog;
        dialog.show();
        QTest::keyClicks(dialog.GetPasswordEdit(), QStringLiteral("p4ss"));
        // Escape closes with IDCANCEL, as the Cancel button does.
        QTest::keyClick(dialog.GetPasswordEdit(), Qt::Key_Escape);
        EXPECT_EQ(dialog.result(), IDCANCEL);
        EXPECT_EQ(listCount(), 0);
    }
    {
        CDlgPassword dialog;
        dialog.show();
        QTest::keyClicks(dialog.GetPasswordEdit(), QStringLiteral("p4ss"));
        QTest::keyClick(dialog.GetPasswordEdit(), Qt::Key_Return);
        EXPECT_EQ(dialog.result(), IDOK);
        ASSERT_EQ(listCount(), 1);
        // The stored entry is the typed text as a zero-terminated string.
        EXPECT_STREQ(GetSetting()->GetPasswordList()->data(), "p4ss");
    }
    // None of the three paths raised a message.
    EXPECT_TRUE(m_messages.isEmpty());
}

TEST_F(PasswordDialog, ThePopupPromptAnswersWhetherAPasswordWasConfirmed)
{
    // The lambda returns AskPassword's result after the queued action has typed abc and pressed OK
    // or Cancel.
    const auto answer = [](bool confirm) {
        // The reply is queued on a zero-delay timer before AskPassword, which returns only after
        // the dialog is answered. The timer fires inside the dialog's event loop, where the dialog
        // is the active modal widget.
        QTimer::singleShot(0, [confirm] {
            auto *dialog = qobject_cast<CDlgPassword *>(QApplication::activeModalWidget());
            // An ASSERT inside the lambda returns only from the lambda; the failure is still
            // recorded.
            ASSERT_NE(dialog, nullptr);
            QTest::keyClicks(dialog->GetPasswordEdit(), QStringLiteral("abc"));
            click(confirm ? static_cast<QWidget *>(dialog->GetOkButton())
                          : static_cast<QWidget *>(dialog->GetCancelButton()));
        });
        CPopupPasswordPrompt prompt;
        return prompt.AskPassword(nullptr, false);
    };
    // Cancel gives false and leaves the list empty; OK gives true and adds one entry.
    EXPECT_FALSE(answer(false));
    EXPECT_EQ(listCount(), 0);
    EXPECT_TRUE(answer(true));
    EXPECT_EQ(listCount(), 1);
}
