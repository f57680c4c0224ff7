// Files a user or a card may replace, read without waiting and only when they are what they claim
// to be; the user's home and private folder.
#include "winport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class UserFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tsr-userfiles-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }

    void TearDown() override { fs::remove_all(m_dir); }

    std::string path(const char *name) const { return (m_dir / name).string(); }

    static void write(const std::string &file, const std::string &bytes)
    {
        std::ofstream(file, std::ios::binary) << bytes;
    }

    fs::path m_dir;
};

// Runs the call on a thread of its own and answers whether it returned within the time. A call
// that blocks for ever is left behind (the thread is detached), so that the test fails instead
// of hanging.
bool returnsWithin(std::function<void()> call, std::chrono::seconds limit)
{
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    std::thread([call = std::move(call), done] {
        call();
        done->set_value();
    }).detach();
    return finished.wait_for(limit) == std::future_status::ready;
}

// Sets or unsets an environment variable for the lifetime of the object.
class ScopedVariable {
public:
    ScopedVariable(const char *name, const char *value)
        : m_name(name)
    {
        if (const char *old = std::getenv(name)) {
            m_old = old;
        }
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }

    ~ScopedVariable()
    {
        if (m_old) {
            ::setenv(m_name.c_str(), m_old->c_str(), 1);
        } else {
            ::unsetenv(m_name.c_str());
        }
    }

    ScopedVariable(const ScopedVariable &) = delete;
    ScopedVariable &operator=(const ScopedVariable &) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

TEST_F(UserFilesTest, OnlyARegularFileOfItsSizeIsRead)
{
    write(path("small.ini"), "[A]\nk=1\n");
    write(path("exact"), std::string(64, 'x'));
    write(path("large"), std::string(65, 'x'));
    write(path("empty"), "");
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", path("zero"));
    fs::create_symlink(path("small.ini"), path("link"));
    fs::create_directory(path("folder"));
    // There, but no way to read it: nothing is missing.
    fs::create_symlink(path("loop"), path("loop"));

    struct Case {
        const char *name;
        int expected;
        std::string content;
    };

    const Case cases[] = {
            {"small.ini", USER_FILE_READ, "[A]\nk=1\n"},
            {"link", USER_FILE_READ, "[A]\nk=1\n"},
            {"exact", USER_FILE_READ, std::string(64, 'x')},
            {"empty", USER_FILE_READ, ""},
            {"large", USER_FILE_DAMAGED, ""},
            {"pipe", USER_FILE_DAMAGED, ""},
            {"zero", USER_FILE_DAMAGED, ""},
            {"folder", USER_FILE_DAMAGED, ""},
            {"missing", USER_FILE_MISSING, ""},
            {"loop", USER_FILE_DAMAGED, ""},
            {"small.ini/below a file", USER_FILE_DAMAGED, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string content = "left over";
        int result = -1;
        // A pipe without a writer would hold an ordinary open for ever.
        ASSERT_TRUE(returnsWithin(
                [&] { result = winport::readUserFile(path(c.name).c_str(), 64, content); },
                std::chrono::seconds(10)));
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(content, c.content);
        EXPECT_EQ(CheckUserFile(path(c.name).c_str(), 64), c.expected);
    }
}

// Settings, language and key files go through the profile functions: one replaced by a pipe, a
// device or a huge file reads as missing at once, and a write leaves it as it is.
TEST_F(UserFilesTest, ProfileFilesThatAreNoSettingsFileReadAsMissingAndAreNotWritten)
{
    ASSERT_EQ(::mkfifo(path("pipe.ini").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", path("zero.ini"));
    const std::string huge = "[A]\nk=7\n" + std::string(PROFILE_FILE_MAX_BYTES, ';');
    write(path("huge.ini"), huge);

    for (const char *name : {"pipe.ini", "zero.ini", "huge.ini"}) {
        SCOPED_TRACE(name);
        const std::string file = path(name);
        char text[64] = {};
        UINT number = 0;
        BOOL written = TRUE;
        ASSERT_TRUE(returnsWithin(
                [&] {
                    GetPrivateProfileStringA("A", "k", "dflt", text, sizeof text, file.c_str());
                    number = GetPrivateProfileIntA("A", "k", 3, file.c_str());
                    written = WritePrivateProfileStringA("A", "k", "9", file.c_str());
                },
                std::chrono::seconds(10)));
        EXPECT_STREQ(text, "dflt");
        EXPECT_EQ(number, 3u);
        EXPECT_FALSE(written);
    }

    struct stat info {};

    ASSERT_EQ(::stat(path("pipe.ini").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(fs::file_size(path("huge.ini")), huge.size());
}

TEST_F(UserFilesTest, TheHomeComesFromTheUserDatabaseWithoutAUsableHome)
{
    const passwd *user = ::getpwuid(::geteuid());
    ASSERT_NE(user, nullptr);
    const std::string fromDatabase = user->pw_dir;
    if (fromDatabase.empty() || fromDatabase == "/") {
        GTEST_SKIP() << "the user database gives this user no home";
    }

    struct Case {
        const char *name;
        const char *home;
        std::string expected;
    };

    const Case cases[] = {
            {"set", "/srv/someone", "/srv/someone"},
            {"unset", nullptr, fromDatabase},
            {"root of the file system", "/", fromDatabase},
            {"relative", "home/someone", fromDatabase},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedVariable home("HOME", c.home);
        char folder[4096] = {};
        EXPECT_EQ(GetUserHomeFolder(folder, sizeof folder), c.expected.size());
        EXPECT_EQ(folder, c.expected);
    }
}

// When another has "tessaro.<uid>" in the temporary folder, the folder made in its place is made
// once for the whole process, whoever asks, and goes when the process ends.
TEST_F(UserFilesTest, AFolderMadeInPlaceOfATakenOneIsMadeOnceAndRemovedAtTheEnd)
{
    const ScopedVariable temp("TMPDIR", m_dir.c_str());
    const std::string named = (m_dir / ("tessaro." + std::to_string(::geteuid()))).string();
    write(named, "someone else's");
    const auto madeFolders = [&] {
        int count = 0;
        for (const auto &entry : fs::directory_iterator(m_dir)) {
            count += entry.path().string().rfind(named + ".", 0) == 0 ? 1 : 0;
        }
        return count;
    };

    int channel[2] = {-1, -1};
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The run: several libraries ask, then it ends as a program does.
        char first[4096] = {};
        char second[4096] = {};
        const bool same = GetPrivateUserFolder(first, sizeof first) != 0 &&
                          GetPrivateUserFolder(second, sizeof second) != 0 &&
                          std::string(first) == second;
        std::ofstream(std::string(first) + "log.txt") << "a line";
        const std::string answer = same ? std::string(first) : std::string();
        [[maybe_unused]] const ssize_t n = ::write(channel[1], answer.c_str(), answer.size());
        ::close(channel[1]);
        std::exit(0);
    }
    ::close(channel[1]);
    char answer[4096] = {};
    const ssize_t got = ::read(channel[0], answer, sizeof answer - 1);
    ::close(channel[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_GT(got, 0) << "two asks gave two folders";
    const std::string made = answer;
    EXPECT_EQ(made.rfind(named + ".", 0), 0u) << made;
    EXPECT_FALSE(fs::exists(made));
    EXPECT_EQ(madeFolders(), 0);
    EXPECT_TRUE(fs::is_regular_file(named));

    // A name that is this user's own private folder is used as it is, and kept.
    fs::remove(named);
    char folder[4096] = {};
    ASSERT_NE(GetPrivateUserFolder(folder, sizeof folder), 0u);
    EXPECT_EQ(std::string(folder), named + "/");
    EXPECT_EQ(fs::status(named).permissions() & fs::perms::all, fs::perms::owner_all);
}

} // namespace
