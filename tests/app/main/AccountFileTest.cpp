// The account file in the main window as the program builds it: the accounts are read when the
// main menu first asks for them, from "player/users" in the user's settings folder, and only
// from a file of that name. A link standing there (placed before the start or while the program
// runs) is refused and named in a message; nothing is created or changed where it leads. A
// damaged file is named too, and left as it was; with nothing there the administrator's account
// is made in a private file.
//
// The program reads its accounts once: each test here starts with none read, as each runs in a
// process of its own.

#include "CCxMorvelButton.h"
#include "CDlgTop.h"
#include "CLanguage.h"
#include "CTessaroApp.h"
#include "CTessaroDlg.h"
#include "CUserMgr.h"
#include "main_window_fixture.h"
#include "ui_engine_support.h"

#include <QFile>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <sys/stat.h>

namespace fs = std::filesystem;
using tsr::test::qpath;
using tsr::test::waitFor;

// A namespace of its own: the test program's sources are compiled as one.
namespace account_file {

class AccountFile : public tsr::test::MainWindowFixture {
protected:
    AccountFile()
        : MainWindowFixture(4)
    {
        if (const char *old = std::getenv("XDG_CONFIG_HOME")) {
            m_oldConfig = old;
        }
        fs::create_directories(m_dir.path() / "config" / "player");
        fs::create_directories(m_dir.path() / "outside");
        setenv("XDG_CONFIG_HOME", (m_dir.path() / "config").c_str(), 1);
    }

    ~AccountFile() override
    {
        if (m_oldConfig) {
            setenv("XDG_CONFIG_HOME", m_oldConfig->c_str(), 1);
        } else {
            unsetenv("XDG_CONFIG_HOME");
        }
    }

    fs::path store() const { return m_dir.path() / "config" / "player" / "users"; }

    fs::path outside(const char *name) const { return m_dir.path() / "outside" / name; }

    // Opens the main menu as the user does (which reads the accounts), then closes it.
    static void openMenu(CTessaroDlg &w)
    {
        QTest::mouseClick(w.GetTop()->GetButton(CDlgTop::kMenuId), Qt::LeftButton);
        auto *menu = w.GetTop()->findChild<QMenu *>();
        ASSERT_TRUE(menu != nullptr && waitFor([&] { return menu->isVisible(); }, 3000));
        menu->close();
    }

    QString refusedWord(int reason) const
    {
        return LangText(20996).arg(qpath(store()), LangText(reason));
    }

    // An account file of the program's own making, with the administrator's password given.
    static QByteArray makeAccountFile(const fs::path &path, const QString &password)
    {
        CUserMgr made(tsr::UserStoreSetup{qpath(path), [password] { return password; }});
        QFile file(qpath(path));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static QByteArray contentOf(const fs::path &path)
    {
        QFile file(qpath(path));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static int modeOf(const fs::path &path)
    {
        struct stat st {};

        return ::lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
    }

    // The link still stands as it was placed: the program neither followed nor replaced it.
    void expectLinkKept(const fs::path &target) const
    {
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(store())));
        std::error_code ec;
        EXPECT_EQ(fs::read_symlink(store(), ec), target);
    }

    static bool anyAccount()
    {
        tsr::UserMap users;
        GetUserMgr().GetUsers(users);
        return !users.empty();
    }

    std::optional<std::string> m_oldConfig;
};

// The link of the account file's name to a file that does not exist, placed before the start:
// opening the main menu creates nothing there, and the user is told why no account is used.
TEST_F(AccountFile, ALinkPlacedBeforeTheStartIsRefusedAndNothingIsCreated)
{
    const fs::path planted = outside("planted");
    fs::create_symlink(planted, store());
    CTessaroApp::MainWindow program;
    CTessaroDlg &w = shown(program);
    openMenu(w);

    EXPECT_FALSE(fs::exists(fs::symlink_status(planted)));
    expectLinkKept(planted);
    EXPECT_FALSE(anyAccount());
    EXPECT_EQ(m_messages, std::vector<QString>{refusedWord(20960)});
    // Told once: the menu opened again says nothing more.
    openMenu(w);
    EXPECT_EQ(m_messages.size(), 1u);
}

// The link placed while the program runs, to an account file of someone else's open to others:
// its accounts are not taken, and neither its content nor its permissions change.
TEST_F(AccountFile, ALinkPlacedWhileTheProgramRunsChangesNothingWhereItLeads)
{
    CTessaroApp::MainWindow program;
    CTessaroDlg &w = shown(program);
    const fs::path kept = outside("users");
    const QByteArray content = makeAccountFile(kept, QStringLiteral("elsewhere"));
    ASSERT_FALSE(content.isEmpty());
    ASSERT_EQ(::chmod(kept.c_str(), 0644), 0);
    fs::create_symlink(kept, store());
    openMenu(w);

    EXPECT_EQ(contentOf(kept), content);
    EXPECT_EQ(modeOf(kept), 0644);
    expectLinkKept(kept);
    EXPECT_FALSE(anyAccount());
    EXPECT_FALSE(GetUserMgr().CheckUser(QStringLiteral("admin"), QStringLiteral("elsewhere")));
    EXPECT_EQ(m_messages, std::vector<QString>{refusedWord(20960)});
}

// A damaged account file under the name itself is named with its reason and left as it was.
TEST_F(AccountFile, ADamagedAccountFileIsNamedAndLeftAsItWas)
{
    const QByteArray damaged = "tessaro-users 1\n61646d696e not-a-hash\n";
    {
        QFile file(qpath(store()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(damaged);
    }
    CTessaroApp::MainWindow program;
    CTessaroDlg &w = shown(program);
    openMenu(w);

    EXPECT_EQ(contentOf(store()), damaged);
    EXPECT_FALSE(anyAccount());
    EXPECT_EQ(m_messages, std::vector<QString>{refusedWord(20973)});
}

// With no link there the account file works: made at the first menu, private, holding the
// administrator's account.
TEST_F(AccountFile, WithoutALinkTheAccountFileIsMadePrivateAndUsed)
{
    CTessaroApp::MainWindow program;
    CTessaroDlg &w = shown(program);
    openMenu(w);

    EXPECT_TRUE(m_messages.empty()) << m_messages.front().toStdString();
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(store())));
    EXPECT_EQ(modeOf(store()), 0600);
    EXPECT_TRUE(GetUserMgr().IsStoreUsable());
    EXPECT_TRUE(GetUserMgr().CheckUser(QStringLiteral("admin"), GetSetting()->GetAdminPassword()));
    EXPECT_TRUE(fs::is_empty(m_dir.path() / "outside"));
}

} // namespace account_file
