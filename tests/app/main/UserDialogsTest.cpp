// The user editor and the user list, typed into and clicked as a user does, against accounts in
// a private file: what they store, what they refuse and ask, and that giving up stores nothing.
#include "CCxTextButton.h"
#include "CDlgMsgTip.h"
#include "CDlgUserInfo.h"
#include "CDlgUserMgr.h"
#include "CUserMgr.h"
#include "small_test_support.h"

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>

#include <memory>

namespace {

void clickButton(QWidget *widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, {},
                      QPoint(widget->width() / 2, widget->height() / 2));
}

class UserDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        tsr::test::UseProgramTheme();
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("accounts")));
        m_store = m_dir.path() + QStringLiteral("/accounts/users");
        m_users = std::make_unique<CUserMgr>(
                tsr::UserStoreSetup{m_store, [] { return QStringLiteral("first-pass"); }});
        tsr::SetMessageTextHandler([this](QWidget *, const QString &text, const QString &, UINT) {
            m_messages << text;
            return m_answer;
        });
    }

    void TearDown() override { tsr::SetMessageTextHandler({}); }

    QByteArray storeBytes() const
    {
        QFile f(m_store);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    static void fill(CDlgUserInfo &dialog, const QString &name, const QString &password,
                     const QString &confirm)
    {
        if (dialog.GetNameEdit()->isEnabled()) {
            QTest::keyClicks(dialog.GetNameEdit(), name);
        }
        QTest::keyClicks(dialog.GetPasswordEdit(), password);
        QTest::keyClicks(dialog.GetConfirmEdit(), confirm);
    }

    QTemporaryDir m_dir;
    QString m_store;
    std::unique_ptr<CUserMgr> m_users;
    QStringList m_messages;
    int m_answer = IDOK;
};

TEST_F(UserDialogs, TheEditorRefusesMissingOrDifferingFieldsAndStoresAGoodAccount)
{
    struct Case {
        const char *name;
        QString user, password, confirm;
        int message;
    };

    const Case cases[] = {
            {"no name", "", "abc", "abc", 20100},
            {"no password", "bob", "", "abc", 20100},
            {"no confirmation", "bob", "abc", "", 20100},
            {"confirmation in other letter case", "bob", "abc", "ABC", 20107},
    };
    const QByteArray before = storeBytes();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_messages.clear();
        CDlgUserInfo dialog(*m_users);
        dialog.show();
        fill(dialog, c.user, c.password, c.confirm);
        clickButton(dialog.GetOkButton());
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(m_messages, QStringList{LangText(c.message)});
        EXPECT_EQ(storeBytes(), before);
    }

    m_messages.clear();
    CDlgUserInfo dialog(*m_users);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), LangText(20113));
    EXPECT_TRUE(dialog.GetNameEdit()->isEnabled());
    EXPECT_EQ(dialog.GetPasswordEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog.GetConfirmEdit()->echoMode(), QLineEdit::Password);
    // Every field takes at most 16 characters.
    fill(dialog, QStringLiteral("bob-the-operator-2"), QStringLiteral("s3cret"),
         QStringLiteral("s3cret"));
    EXPECT_EQ(dialog.GetNameEdit()->text(), QStringLiteral("bob-the-operator"));
    dialog.grab().save(QStringLiteral("/tmp/userdlg-useredit.png"));
    QTest::keyClick(dialog.GetConfirmEdit(), Qt::Key_Return);
    EXPECT_EQ(dialog.result(), IDOK);
    EXPECT_EQ(m_messages, QStringList{LangText(20109)});
    EXPECT_EQ(dialog.GetUserName(), QStringLiteral("bob-the-operator"));
    EXPECT_TRUE(dialog.GetPasswordEdit()->text().isEmpty());
    EXPECT_TRUE(m_users->CheckUser(QStringLiteral("bob-the-operator"), QStringLiteral("s3cret")));
    // On disk as a hash only, and read back by a fresh account store.
    EXPECT_FALSE(storeBytes().contains("s3cret"));
    CUserMgr again(tsr::UserStoreSetup{m_store, {}});
    EXPECT_TRUE(again.CheckUser(QStringLiteral("bob-the-operator"), QStringLiteral("s3cret")));
}

TEST_F(UserDialogs, ModifyKeepsTheNameAndReplacesThePassword)
{
    ASSERT_TRUE(m_users->AddUser(QStringLiteral("bob"), QStringLiteral("old")));
    CDlgUserInfo dialog(*m_users);
    dialog.SetMode(CDlgUserInfo::kModify);
    dialog.SetUserName(QStringLiteral("bob"));
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), LangText(20105));
    EXPECT_FALSE(dialog.GetNameEdit()->isEnabled());
    EXPECT_EQ(dialog.GetNameEdit()->text(), QStringLiteral("bob"));
    fill(dialog, {}, QStringLiteral("new"), QStringLiteral("new"));
    clickButton(dialog.GetOkButton());
    EXPECT_EQ(dialog.result(), IDOK);
    EXPECT_TRUE(m_users->CheckUser(QStringLiteral("bob"), QStringLiteral("new")));
    EXPECT_FALSE(m_users->CheckUser(QStringLiteral("bob"), QStringLiteral("old")));
    tsr::UserMap users;
    m_users->GetUsers(users);
    EXPECT_EQ(users.size(), 2u);
}

TEST_F(UserDialogs, CancelAndAFailedWriteStoreNothing)
{
    const QByteArray before = storeBytes();
    {
        CDlgUserInfo dialog(*m_users);
        dialog.show();
        fill(dialog, QStringLiteral("eve"), QStringLiteral("pw"), QStringLiteral("pw"));
        QTest::keyClick(dialog.GetConfirmEdit(), Qt::Key_Escape);
        EXPECT_EQ(dialog.result(), IDCANCEL);
        EXPECT_TRUE(dialog.GetPasswordEdit()->text().isEmpty());
    }
    EXPECT_EQ(storeBytes(), before);

    // The account folder cannot be written (a file stands in its place, which stops even the
    // superuser): the editor stays open, says nothing and the account is not there.
    QDir root(m_dir.path());
    ASSERT_TRUE(root.rename(QStringLiteral("accounts"), QStringLiteral("kept")));
    QFile blocker(root.filePath(QStringLiteral("accounts")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    m_store = root.filePath(QStringLiteral("kept/users"));
    CDlgUserInfo dialog(*m_users);
    dialog.show();
    fill(dialog, QStringLiteral("eve"), QStringLiteral("pw"), QStringLiteral("pw"));
    clickButton(dialog.GetOkButton());
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(m_messages.isEmpty());
    EXPECT_FALSE(m_users->CheckUser(QStringLiteral("eve"), QStringLiteral("pw")));
    EXPECT_EQ(storeBytes(), before);
}

TEST_F(UserDialogs, TheListShowsTheAccountsAndAddsThroughTheEditor)
{
    ASSERT_TRUE(m_users->AddUser(QStringLiteral("carol"), QStringLiteral("c")));
    ASSERT_TRUE(m_users->AddUser(QStringLiteral("bob"), QStringLiteral("b")));
    CDlgUserMgr manager(*m_users);
    manager.show();
    EXPECT_EQ(manager.windowTitle(), LangText(20106));
    EXPECT_EQ(manager.GetListedNames(), (QStringList{QStringLiteral("admin"), QStringLiteral("bob"),
                                                     QStringLiteral("carol")}));
    EXPECT_EQ(manager.GetList()->horizontalHeaderItem(0)->text(), LangText(20104));
    EXPECT_GE(manager.GetList()->columnWidth(0), CDlgUserMgr::kNameColumnWidth);
    ASSERT_EQ(manager.GetList()->selectedItems().size(), 1);
    EXPECT_EQ(manager.GetList()->selectedItems().front()->text(), QStringLiteral("admin"));
    EXPECT_EQ(manager.GetAddButton()->text(), LangText(20110));
    EXPECT_EQ(manager.GetModifyButton()->text(), LangText(20111));
    EXPECT_EQ(manager.GetDeleteButton()->text(), LangText(20112));
    manager.grab().save(QStringLiteral("/tmp/userdlg-usermgr.png"));

    tsr::test::DriveModal<CDlgUserInfo>(
            [&](CDlgUserInfo *editor) {
                EXPECT_EQ(editor->windowTitle(), LangText(20113));
                fill(*editor, QStringLiteral("alice"), QStringLiteral("a1"), QStringLiteral("a1"));
                clickButton(editor->GetOkButton());
            },
            [&] { clickButton(manager.GetAddButton()); });
    EXPECT_TRUE(manager.isVisible());
    EXPECT_EQ(manager.GetListedNames(),
              (QStringList{QStringLiteral("admin"), QStringLiteral("alice"), QStringLiteral("bob"),
                           QStringLiteral("carol")}));
    EXPECT_TRUE(m_users->CheckUser(QStringLiteral("alice"), QStringLiteral("a1")));

    // Modify hands the chosen row's name to the editor.
    QTest::keyClick(manager.GetList(), Qt::Key_Down);
    QTest::keyClick(manager.GetList(), Qt::Key_Down);
    tsr::test::DriveModal<CDlgUserInfo>(
            [&](CDlgUserInfo *editor) {
                EXPECT_EQ(editor->GetNameEdit()->text(), QStringLiteral("bob"));
                EXPECT_FALSE(editor->GetNameEdit()->isEnabled());
                fill(*editor, {}, QStringLiteral("b2"), QStringLiteral("b2"));
                clickButton(editor->GetOkButton());
            },
            [&] { clickButton(manager.GetModifyButton()); });
    EXPECT_TRUE(m_users->CheckUser(QStringLiteral("bob"), QStringLiteral("b2")));

    QTest::keyClick(manager.GetList(), Qt::Key_Escape);
    EXPECT_EQ(manager.result(), IDCANCEL);
}

TEST_F(UserDialogs, DeleteAsksAndModifyOrDeleteWantAChosenRow)
{
    ASSERT_TRUE(m_users->AddUser(QStringLiteral("bob"), QStringLiteral("b")));
    CDlgUserMgr manager(*m_users);
    manager.show();
    // Choose "bob".
    const QRect bobRow = manager.GetList()->visualItemRect(manager.GetList()->item(1, 0));
    QTest::mouseClick(manager.GetList()->viewport(), Qt::LeftButton, {}, bobRow.center());

    m_answer = IDCANCEL;
    clickButton(manager.GetDeleteButton());
    EXPECT_EQ(m_messages, QStringList{LangText(20114)});
    EXPECT_EQ(manager.GetListedNames().size(), 2);
    EXPECT_TRUE(m_users->CheckUser(QStringLiteral("bob"), QStringLiteral("b")));

    m_answer = IDOK;
    m_messages.clear();
    clickButton(manager.GetDeleteButton());
    EXPECT_EQ(m_messages, QStringList{LangText(20114)});
    EXPECT_EQ(manager.GetListedNames(), QStringList{QStringLiteral("admin")});
    EXPECT_FALSE(storeBytes().isEmpty());
    CUserMgr again(tsr::UserStoreSetup{m_store, {}});
    tsr::UserMap users;
    again.GetUsers(users);
    EXPECT_EQ(users.size(), 1u);

    // Nothing chosen (the only row unchosen with Ctrl and a click): both say so and do nothing.
    const QRect adminRow = manager.GetList()->visualItemRect(manager.GetList()->item(0, 0));
    QTest::mouseClick(manager.GetList()->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      adminRow.center());
    ASSERT_TRUE(manager.GetList()->selectedItems().isEmpty());
    for (CCxTextButton *button : {manager.GetModifyButton(), manager.GetDeleteButton()}) {
        m_messages.clear();
        clickButton(button);
        EXPECT_EQ(m_messages, QStringList{LangText(20108)});
    }
    EXPECT_EQ(manager.GetListedNames(), QStringList{QStringLiteral("admin")});
}

} // namespace
