#include "CUserMgr.h"
#include "foundation_env.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace tsr::test {
namespace {

class CUserMgrTest : public FoundationTest {
protected:
    QString storePath() const { return configHome() + QStringLiteral("/player/users"); }

    std::unique_ptr<CUserMgr> open(const QString &firstPassword = QStringLiteral("731529"))
    {
        return std::make_unique<CUserMgr>(
                UserStoreSetup{storePath(), [firstPassword] { return firstPassword; }});
    }

    static QStringList names(const CUserMgr &users)
    {
        UserMap map;
        users.GetUsers(map);
        QStringList out;
        for (const auto &entry : map) {
            out.append(entry.first);
        }
        return out;
    }
};

TEST_F(CUserMgrTest, TheFirstStartMakesTheAdministratorFromTheSetting)
{
    const auto users = open();
    EXPECT_EQ(names(*users), QStringList{"admin"});
    EXPECT_TRUE(users->CheckUser(QStringLiteral("admin"), QStringLiteral("731529")));
    EXPECT_TRUE(users->CheckUser(QStringLiteral("ADMIN"), QStringLiteral("731529")));
    EXPECT_FALSE(users->CheckUser(QStringLiteral("admin"), QStringLiteral("731528")));
    EXPECT_EQ(modeOf(storePath()), 0600);
    EXPECT_EQ(modeOf(configHome() + QStringLiteral("/player")), 0700);
    EXPECT_FALSE(readAll(storePath()).contains("731529"));

    // Without a first password no account is made.
    QFile::remove(storePath());
    EXPECT_TRUE(names(*open(QString())).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(storePath()));
}

TEST_F(CUserMgrTest, AddCheckModifyDelete)
{
    auto users = open();
    ASSERT_TRUE(users->AddUser(QStringLiteral("Bob"), QStringLiteral("pa ss")));
    EXPECT_TRUE(users->CheckUser(QStringLiteral("bob"), QStringLiteral("pa ss")));
    EXPECT_FALSE(users->CheckUser(QStringLiteral("bob"), QStringLiteral("PA SS")));

    // The same name in other letter case replaces the password of the one account.
    ASSERT_TRUE(users->AddUser(QStringLiteral("BOB"), QStringLiteral("new pw")));
    EXPECT_EQ(names(*users), (QStringList{"admin", "Bob"}));
    EXPECT_TRUE(users->CheckUser(QStringLiteral("Bob"), QStringLiteral("new pw")));
    EXPECT_FALSE(users->CheckUser(QStringLiteral("Bob"), QStringLiteral("pa ss")));

    ASSERT_TRUE(users->AddUser(QStringLiteral("名字"), QStringLiteral("密码")));
    const QByteArray stored = readAll(storePath());
    for (const char *plain : {"731529", "new pw", "pa ss"}) {
        EXPECT_FALSE(stored.contains(plain)) << plain;
    }
    EXPECT_FALSE(stored.contains(QStringLiteral("密码").toUtf8()));

    // A new object reads the same accounts.
    users = open();
    EXPECT_EQ(names(*users), (QStringList{"admin", "Bob", "名字"}));
    EXPECT_TRUE(users->CheckUser(QStringLiteral("名字"), QStringLiteral("密码")));

    EXPECT_TRUE(users->DeleteUser(QStringLiteral("bob")));
    EXPECT_FALSE(users->DeleteUser(QStringLiteral("bob")));
    EXPECT_FALSE(users->CheckUser(QStringLiteral("Bob"), QStringLiteral("new pw")));
    EXPECT_EQ(names(*open()), (QStringList{"admin", "名字"}));
}

TEST_F(CUserMgrTest, RefusedNamesAndPasswords)
{
    const auto users = open();
    for (const QString &name : {QString(), QStringLiteral(" lead"), QStringLiteral("tab\tname"),
                                QString(CUserMgr::kMaxNameLength + 1, u'n')}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(users->AddUser(name, QStringLiteral("pw")));
    }
    EXPECT_FALSE(users->AddUser(QStringLiteral("carol"), QString()));
    EXPECT_TRUE(users->AddUser(QString(CUserMgr::kMaxNameLength, u'n'), QStringLiteral("pw")));
    EXPECT_EQ(names(*users).size(), 2);
}

TEST_F(CUserMgrTest, AdminAndCurrentUser)
{
    const auto users = open();
    EXPECT_TRUE(users->IsAdmin(QStringLiteral("admin")));
    EXPECT_FALSE(users->IsAdmin(QStringLiteral("Admin")));
    EXPECT_EQ(users->GetCurUser(), QString());
    EXPECT_TRUE(users->IsCurUser(QString()));
    EXPECT_FALSE(users->IsCurUser(QStringLiteral("admin")));
}

TEST_F(CUserMgrTest, ADamagedStoreIsRefusedAndNotOverwritten)
{
    open()->AddUser(QStringLiteral("bob"), QStringLiteral("pw"));
    const QByteArray good = readAll(storePath());
    const QList<QByteArray> lines = good.split('\n');
    ASSERT_GE(lines.size(), 3);
    const QByteArray adminLine = lines[1];
    const QByteArray hash = adminLine.mid(adminLine.indexOf(' ') + 1);

    struct Case {
        const char *name;
        QByteArray content;
    };

    const Case cases[] = {
            {"hash cut", "tessaro-users 1\n61646d696e " + hash.left(hash.size() - 10) + "\n"},
            {"not a hash", "tessaro-users 1\n61646d696e secret\n"},
            {"clear text after the name", "tessaro-users 1\n61646d696e 731529\n"},
            {"odd hex", "tessaro-users 1\n61646d696 " + hash + "\n"},
            {"upper-case hex", "tessaro-users 1\n61646D696E " + hash + "\n"},
            {"no name", "tessaro-users 1\n " + hash + "\n"},
            {"same name twice",
             "tessaro-users 1\n61646d696e " + hash + "\n41646d696e " + hash + "\n"},
            {"no header", "61646d696e " + hash + "\n"},
            {"other header", "tessaro-users 2\n61646d696e " + hash + "\n"},
            {"empty file", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeText(storePath(), c.content);
        const auto users = open();
        EXPECT_FALSE(users->IsStoreUsable());
        EXPECT_TRUE(names(*users).isEmpty());
        EXPECT_FALSE(users->CheckUser(QStringLiteral("admin"), QStringLiteral("731529")));
        EXPECT_FALSE(users->AddUser(QStringLiteral("eve"), QStringLiteral("pw")));
        EXPECT_FALSE(users->DeleteUser(QStringLiteral("admin")));
        EXPECT_EQ(readAll(storePath()), c.content);
    }
    writeText(storePath(), good);
    const auto users = open();
    EXPECT_TRUE(users->IsStoreUsable());
    EXPECT_EQ(names(*users), (QStringList{"admin", "bob"}));
}

// Only a file under the account file's own name is read: a link (to nothing, or to an account
// file elsewhere), a folder or a pipe there is refused once and told once; nothing is created or
// changed where a link leads, and no account is written over it.
TEST_F(CUserMgrTest, SomethingOtherThanAFileUnderTheNameIsRefused)
{
    const QString elsewhere = root().string().c_str() + QStringLiteral("/elsewhere");
    QDir().mkpath(elsewhere);
    const QString kept = elsewhere + QStringLiteral("/users");
    CUserMgr(UserStoreSetup{kept, [] { return QStringLiteral("kept"); }});
    ::chmod(kept.toUtf8().constData(), 0644);
    const QByteArray keptContent = readAll(kept);
    const QString planted = elsewhere + QStringLiteral("/planted");

    struct Case {
        const char *name;
        std::function<void(const QByteArray &)> place;
    };

    const Case cases[] = {
            {"link to nothing",
             [&](const QByteArray &at) {
                 ::symlink(planted.toUtf8().constData(), at.constData());
             }},
            {"link to an account file",
             [&](const QByteArray &at) { ::symlink(kept.toUtf8().constData(), at.constData()); }},
            {"folder", [](const QByteArray &at) { ::mkdir(at.constData(), 0700); }},
            {"pipe", [](const QByteArray &at) { ::mkfifo(at.constData(), 0600); }},
    };
    QDir().mkpath(configHome() + QStringLiteral("/player"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray at = storePath().toUtf8();
        QDir(storePath()).removeRecursively();
        QFile::remove(storePath());
        c.place(at);
        const auto users = open();
        EXPECT_FALSE(users->IsStoreUsable());
        EXPECT_TRUE(names(*users).isEmpty());
        EXPECT_EQ(users->TakeUntoldRefusal(), CUserMgr::StoreRefusal::NotAFile);
        EXPECT_EQ(users->TakeUntoldRefusal(), std::nullopt);
        EXPECT_FALSE(users->AddUser(QStringLiteral("eve"), QStringLiteral("pw")));
        EXPECT_FALSE(QFileInfo::exists(planted));
        EXPECT_EQ(readAll(kept), keptContent);
        EXPECT_EQ(modeOf(kept), 0644);
    }
}

TEST_F(CUserMgrTest, AStoreOpenToOthersIsMadePrivate)
{
    open();
    ::chmod(storePath().toUtf8().constData(), 0644);
    open();
    EXPECT_EQ(modeOf(storePath()), 0600);
}

TEST_F(CUserMgrTest, TheProgramsAccountsUseTheUsersSettingsFolder)
{
    CUserMgr &users = GetUserMgr();
    EXPECT_EQ(&GetUserMgr(), &users);
    EXPECT_TRUE(QFileInfo::exists(storePath()));
    EXPECT_TRUE(users.CheckUser(QStringLiteral("admin"), QStringLiteral("731529")));
}

} // namespace
} // namespace tsr::test
