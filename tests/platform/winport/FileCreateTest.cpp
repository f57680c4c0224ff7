// Files the program makes by name: whatever else stands under the name is neither followed nor
// waited on; and the copies a killed settings writer left behind.
#include "run_unprivileged.h"
#include "winport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class FileCreateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tsr-create-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }

    void TearDown() override { fs::remove_all(m_dir); }

    std::string path(const char *name) const { return (m_dir / name).string(); }

    static std::string read(const fs::path &file)
    {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path m_dir;
};

struct Opened {
    int fd = -1;
    int error = 0;
};

// Opens on a thread of its own: an open that waits on a pipe is freed by opening the pipe's
// other end, and reported as not having returned.
Opened openWithin(const std::string &file, UINT how, bool *returned)
{
    auto result = std::make_shared<std::promise<Opened>>();
    std::future<Opened> done = result->get_future();
    std::thread([file, how, result] {
        Opened o;
        o.fd = OpenFileForWriting(file.c_str(), how, 0644);
        o.error = o.fd < 0 ? errno : 0;
        result->set_value(o);
    }).detach();
    *returned = done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!*returned) {
        const int reader = ::open(file.c_str(), O_RDONLY | O_NONBLOCK);
        done.wait();
        if (reader >= 0) {
            ::close(reader);
        }
    }
    return done.get();
}

TEST_F(FileCreateTest, WhatIsNoFileUnderTheNameIsRefusedAndLeftAsItWas)
{
    std::ofstream(path("target")) << "target's own";
    fs::create_symlink(path("target"), path("link"));
    fs::create_symlink(path("made-through-link"), path("dangling"));
    fs::create_directory(path("folder"));
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(path("read pipe").c_str(), 0600), 0);
    // A pipe someone reads: the open itself would succeed.
    const int reader = ::open(path("read pipe").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);

    struct Case {
        const char *name;
        int error;
    };

    const Case cases[] = {
            {"link", ELOOP}, {"dangling", ELOOP},  {"folder", EISDIR},
            {"pipe", ENXIO}, {"read pipe", ENXIO},
    };
    for (const Case &c : cases) {
        for (const UINT how :
             {WRITE_FILE_NEW, WRITE_FILE_APPEND, WRITE_FILE_REPLACE, WRITE_FILE_UPDATE}) {
            SCOPED_TRACE(std::string(c.name) + " how " + std::to_string(how));
            bool returned = false;
            const Opened o = openWithin(path(c.name), how, &returned);
            EXPECT_TRUE(returned);
            EXPECT_LT(o.fd, 0);
            // Made new, anything there is taken.
            EXPECT_EQ(o.error, how == WRITE_FILE_NEW ? EEXIST : c.error);
            if (o.fd >= 0) {
                ::close(o.fd);
            }
        }
    }
    ::close(reader);
    EXPECT_EQ(read(path("target")), "target's own");
    EXPECT_FALSE(fs::exists(path("made-through-link")));
    EXPECT_TRUE(fs::is_fifo(path("pipe")));
    EXPECT_TRUE(fs::is_symlink(path("link")));
}

TEST_F(FileCreateTest, AFileIsOpenedAsAskedAndAMissingOneMadeWithTheUmask)
{
    struct Case {
        UINT how;
        const char *expected; // after "new" is written into a file that held "old"
        int existingError;
    };

    const Case cases[] = {
            {WRITE_FILE_NEW, nullptr, EEXIST},
            {WRITE_FILE_APPEND, "oldnew", 0},
            {WRITE_FILE_REPLACE, "new", 0},
            {WRITE_FILE_UPDATE, "new", 0}, // written from the start, over the old bytes
    };
    const mode_t oldMask = ::umask(027);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        const std::string existing = path(("existing" + std::to_string(c.how)).c_str());
        std::ofstream(existing) << "old";
        const int fd = OpenFileForWriting(existing.c_str(), c.how, 0644);
        if (c.existingError != 0) {
            EXPECT_LT(fd, 0);
            EXPECT_EQ(errno, c.existingError);
            EXPECT_EQ(read(existing), "old");
        } else {
            ASSERT_GE(fd, 0);
            // Blocking again once known to be a file, and closed on exec.
            EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
            EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
            EXPECT_EQ(::write(fd, "new", 3), 3);
            ::close(fd);
            EXPECT_EQ(read(existing), c.expected);
        }

        const std::string made = path(("made" + std::to_string(c.how)).c_str());
        const int madeFd = OpenFileForWriting(made.c_str(), c.how, 0644);
        ASSERT_GE(madeFd, 0);
        ::close(madeFd);

        struct stat st {};

        ASSERT_EQ(::stat(made.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
    }
    ::umask(oldMask);
}

// A save killed between making its hidden copy and renaming it leaves the copy; the next start
// removes those of processes that no longer run, and nothing else.
TEST_F(FileCreateTest, CopiesOfKilledWritersAreRemovedOthersKept)
{
    const int child = tsr::test::endedProcessId();
    ASSERT_GT(child, 0);
    const std::string dead = std::to_string(child);
    const std::string alive = std::to_string(::getpid());
    const std::string running = std::to_string(::getppid());

    const std::string settings = path("Player.ini");
    std::ofstream(settings) << "[A]\nk=1\n";
    const std::string removed[] = {".Player.ini." + dead + "-0", ".Player.ini." + dead + "-17"};
    const std::string kept[] = {
            ".Player.ini." + alive + "-3",   // this process may be writing it
            ".Player.ini." + running + "-1", // so may another that runs
            ".Player.ini." + dead,           // not a copy's name
            ".Player.ini." + dead + "-",     ".Player.ini." + dead + "-1x",
            ".Player.ini.x" + dead + "-1",   ".Other.ini." + dead + "-1",
            "Player.ini." + dead + "-1",
    };
    for (const std::string &name : removed) {
        std::ofstream(m_dir / name) << "cut";
    }
    for (const std::string &name : kept) {
        std::ofstream(m_dir / name) << "kept";
    }
    // A link of a dead writer's name is no copy either: neither it nor its target goes.
    const std::string linkName = ".Player.ini." + dead + "-5";
    fs::create_symlink(settings, m_dir / linkName);

    EXPECT_EQ(RemoveReplaceLeftovers(settings.c_str()), 2);
    for (const std::string &name : removed) {
        EXPECT_FALSE(fs::exists(m_dir / name)) << name;
    }
    for (const std::string &name : kept) {
        EXPECT_TRUE(fs::exists(m_dir / name)) << name;
    }
    EXPECT_TRUE(fs::is_symlink(m_dir / linkName));
    EXPECT_EQ(read(settings), "[A]\nk=1\n");
    EXPECT_EQ(RemoveReplaceLeftovers(path("missing/Player.ini").c_str()), 0);
}

} // namespace
