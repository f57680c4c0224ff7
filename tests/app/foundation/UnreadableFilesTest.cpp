// Settings and password files that are there but cannot be read (no right to read them, a link
// loop): they are never written over, the user is told once that the settings cannot be saved,
// and the program goes on with the template's values and the changes of the run.
#include "CSetting.h"
#include "foundation_env.h"
#include "run_unprivileged.h"
#include "utilities.h"

#include <QDir>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace tsr::test {
namespace {

namespace fs = std::filesystem;

class UnreadableFilesTest : public FoundationTest {
protected:
    // A setting loaded as the program loads it, telling into told.
    std::unique_ptr<CSetting> load(std::vector<QString> &told)
    {
        auto setting = std::make_unique<CSetting>();
        setting->SetProgramPath(exePath());
        setting->SetUnwritableNotice([&told](const QString &file) { told.push_back(file); });
        setting->Load({exePath()});
        return setting;
    }

    QString passwordPath() const { return dataHome() + QStringLiteral("/tessaro/Theme/authz.dat"); }
};

// A user's settings of many keys, with comments.
QByteArray userSettings()
{
    QByteArray text = "; the user's own settings\n[VIDEO]\nFILMMODE=3\nWNDNUM=1\nLOOP=1\n"
                      "[CONFIG]\nLAST_FOLDER=/media/card/\n[APP]\ntitle=Fleet 7\n";
    for (int i = 0; i < 40; ++i) {
        text += "[EXTRA" + QByteArray::number(i) + "]\nKEY=" + QByteArray(8, 'a' + i % 26) + "\n";
    }
    return text;
}

TEST_F(UnreadableFilesTest, AWriteOnlySettingsFileIsNeverWrittenAndTheUserIsTold)
{
    const QByteArray original = userSettings();
    QDir().mkpath(configHome() + QStringLiteral("/player"));
    writeText(iniPath(), original);
    ASSERT_EQ(::chmod(iniPath().toUtf8().constData(), 0200), 0);
    const QByteArray password = "\x55\x66\x77\x99password file of another program";
    QDir().mkpath(dataHome() + QStringLiteral("/tessaro/Theme"));
    writeText(passwordPath(), password);
    ASSERT_EQ(::chmod(passwordPath().toUtf8().constData(), 0200), 0);

    runUnprivileged(root(), [&] {
        if (::access(iniPath().toUtf8().constData(), R_OK) == 0) {
            ADD_FAILURE() << "the settings file is readable: the check needs an ordinary user";
            return;
        }
        std::vector<QString> told;
        const auto s = load(told);
        // Told at the start, before any change was lost.
        EXPECT_EQ(told, std::vector<QString>{iniPath()});
        s->SetLoop(0);
        s->SetShowMap(0);
        EXPECT_TRUE(s->SaveLastFolder(QStringLiteral("/media/other/")));
        // The run keeps its changes.
        EXPECT_EQ(s->GetLoop(), 0);
        EXPECT_EQ(s->GetShowMap(), 0);
        EXPECT_EQ(s->GetLastFolder(), QStringLiteral("/media/other/"));
        // The password file cannot be read either: clearing the password leaves it.
        s->ClearPassword();
        EXPECT_EQ(told.size(), 1u);
    });

    ASSERT_EQ(::chmod(iniPath().toUtf8().constData(), 0600), 0);
    ASSERT_EQ(::chmod(passwordPath().toUtf8().constData(), 0600), 0);
    EXPECT_EQ(readAll(iniPath()), original);
    EXPECT_EQ(readAll(passwordPath()), password);
    // Nothing was left beside them.
    EXPECT_EQ(QDir(configHome() + QStringLiteral("/player"))
                      .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Player.ini")});
}

// What cannot be read for another reason than missing rights is kept the same way.
TEST_F(UnreadableFilesTest, ALinkLoopAsTheSettingsFileIsNeverReplaced)
{
    // A template that would be copied where no settings file is.
    writeText(programFolder() + QStringLiteral("Player.ini"), "[VIDEO]\nLOOP=1\n");
    QDir().mkpath(configHome() + QStringLiteral("/player"));
    const fs::path ini = iniPath().toStdString();
    fs::create_symlink(ini, ini);
    std::vector<QString> told;
    const auto s = load(told);
    EXPECT_EQ(told, std::vector<QString>{iniPath()});
    s->SetLoop(0);
    EXPECT_EQ(s->GetLoop(), 0);
    ASSERT_TRUE(fs::is_symlink(ini));
    EXPECT_EQ(fs::read_symlink(ini), ini);
}

// A password file under a link is not the program's to write: the link and its target stay.
TEST_F(UnreadableFilesTest, APasswordFileUnderALinkIsNotWrittenThrough)
{
    QDir().mkpath(dataHome() + QStringLiteral("/tessaro/Theme"));
    const QString elsewhere = QString::fromStdString((root() / "elsewhere").string());
    writeText(elsewhere, "someone else's file");
    fs::create_symlink(elsewhere.toStdString(), passwordPath().toStdString());
    std::vector<QString> told;
    const auto s = load(told);
    EXPECT_TRUE(told.empty());
    s->SetPasswordSave(1);
    PasswordEntry entry{};
    std::memcpy(entry.data(), "abc123", 6);
    ASSERT_TRUE(s->AddPassword(entry.data()));
    s->PasswordAccepted();
    EXPECT_EQ(told, std::vector<QString>{passwordPath()});
    EXPECT_EQ(readAll(elsewhere), QByteArray("someone else's file"));
    EXPECT_TRUE(fs::is_symlink(passwordPath().toStdString()));
}

// What takes the password file's name, or its folder's, after the start (while the password is
// typed) is not the program's to write: the save, and "Clear password" too, check again as they
// write, leave it and the file elsewhere as they were, and tell the user that the password is
// not kept. A pipe is never waited on.
TEST_F(UnreadableFilesTest, WhatTakesThePasswordFilesNameAfterTheStartIsNotWrittenThrough)
{
    const fs::path theme = (dataHome() + QStringLiteral("/tessaro/Theme")).toStdString();
    const fs::path store = passwordPath().toStdString();
    const fs::path elsewhere = root() / "elsewhere";
    fs::create_directories(elsewhere);
    const QString otherFile = QString::fromStdString((elsewhere / "authz.dat").string());

    struct Case {
        const char *what;
        std::function<void()> plant;
        QString told;
    };

    const Case cases[] = {
            {"a link to another file", [&] { fs::create_symlink(otherFile.toStdString(), store); },
             passwordPath()},
            {"a pipe", [&] { ASSERT_EQ(::mkfifo(store.c_str(), 0600), 0); }, passwordPath()},
            {"a folder", [&] { fs::create_directory(store); }, passwordPath()},
            {"the folder a link to another",
             [&] {
                 fs::remove_all(theme);
                 fs::create_directory_symlink(elsewhere, theme);
             },
             passwordPath()},
    };
    for (const bool clear : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (clear ? ", cleared" : ", saved"));
            fs::remove_all(theme);
            fs::remove(theme);
            writeText(otherFile, "someone else's file");
            ASSERT_EQ(::chmod(otherFile.toUtf8().constData(), 0644), 0);
            std::vector<QString> told;
            const auto s = load(told);
            ASSERT_TRUE(told.empty());
            s->SetPasswordSave(1);
            PasswordEntry entry{};
            std::memcpy(entry.data(), "demo", 4);
            if (clear) {
                // A stored password, then the name is taken and the password cleared.
                ASSERT_TRUE(s->AddPassword(entry.data()));
                s->PasswordAccepted();
                ASSERT_TRUE(fs::is_regular_file(store));
                fs::remove(store);
                fs::create_directories(theme);
                c.plant();
                s->ClearPassword();
            } else {
                ASSERT_TRUE(s->AddPassword(entry.data()));
                fs::create_directories(theme);
                c.plant();
                s->PasswordAccepted();
            }
            EXPECT_EQ(told, std::vector<QString>{c.told});
            EXPECT_EQ(readAll(otherFile), QByteArray("someone else's file"));

            struct stat st {};

            ASSERT_EQ(::stat(otherFile.toUtf8().constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0644u);
            EXPECT_EQ(fs::directory_iterator(elsewhere)->path().filename(), "authz.dat");
            EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator()),
                      1);
            // The password of the run is still in the list (or gone, once cleared).
            EXPECT_EQ(s->GetPasswordList()->count(), clear ? 0 : 1);
        }
    }
}

} // namespace
} // namespace tsr::test
