#include "file_replacement.h"
#include "winport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class FileReplaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tsr-replace-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }

    void TearDown() override { fs::remove_all(m_dir); }

    static bool replace(const std::string &file, const std::string &bytes, unsigned mode,
                        DWORD flags)
    {
        return ReplaceFileContent(file.c_str(), bytes.data(), bytes.size(), mode, flags) != FALSE;
    }

    static std::string read(const std::string &file)
    {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    static unsigned modeOf(const std::string &file)
    {
        struct stat st {};

        return ::stat(file.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
    }

    fs::path m_dir;
};

TEST_F(FileReplaceTest, Permissions)
{
    struct Case {
        const char *name;
        int existingMode; // -1: no file yet
        unsigned mode;
        DWORD flags;
        unsigned expected; // under umask 027
    };

    const Case cases[] = {
            {"new file: mode less umask", -1, 0644, 0, 0640},
            {"existing file keeps its own", 0604, 0644, 0, 0604},
            {"exact mode on a new file", -1, 0600, REPLACE_FILE_EXACT_MODE, 0600},
            {"exact mode narrows an existing file", 0644, 0600, REPLACE_FILE_EXACT_MODE, 0600},
    };
    const mode_t oldMask = ::umask(027);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = (m_dir / "f.ini").string();
        fs::remove(file);
        if (c.existingMode >= 0) {
            std::ofstream(file) << "old";
            ::chmod(file.c_str(), static_cast<mode_t>(c.existingMode));
        }
        EXPECT_TRUE(replace(file, "new", c.mode, c.flags));
        EXPECT_EQ(read(file), "new");
        EXPECT_EQ(modeOf(file), c.expected);
    }
    ::umask(oldMask);
}

// A settings file that is a link into another folder stays a link; its target gets the content.
TEST_F(FileReplaceTest, LinkIsFollowedToItsTarget)
{
    fs::create_directory(m_dir / "real");
    const std::string target = (m_dir / "real" / "Player.ini").string();
    std::ofstream(target) << "old";
    const std::string link = (m_dir / "Player.ini").string();
    fs::create_symlink("real/Player.ini", link); // relative to the link's folder

    EXPECT_TRUE(replace(link, "new", 0644, 0));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read(target), "new");

    // A link to a file not yet made makes the target.
    const std::string dangling = (m_dir / "Other.ini").string();
    fs::create_symlink(m_dir / "real" / "Other.ini", dangling);
    EXPECT_TRUE(replace(dangling, "made", 0644, 0));
    EXPECT_TRUE(fs::is_symlink(dangling));
    EXPECT_EQ(read((m_dir / "real" / "Other.ini").string()), "made");
}

// Everything in the folder but the given names: a replacement leaves nothing of its own behind.
std::vector<std::string> othersIn(const fs::path &dir, const std::vector<std::string> &names)
{
    std::vector<std::string> others;
    for (const auto &entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (std::find(names.begin(), names.end(), name) == names.end()) {
            others.push_back(name);
        }
    }
    return others;
}

// What takes a file's name while its replacement is written (a link to the user's other file, a
// pipe, a folder) is never written through, opened or removed: the replacement is refused with
// the errno that says so, the link and its target stay as they were and the new file is gone.
// A stored password (never through a link) is refused the same way.
TEST_F(FileReplaceTest, WhatTakesTheNameDuringTheWriteIsKeptAndTheWriteRefused)
{
    const std::string target = (m_dir / "kept.txt").string();
    std::ofstream(target) << "the user's other file";
    ::chmod(target.c_str(), 0644);
    const fs::path name = m_dir / "picture.jpg";

    struct Case {
        const char *what;
        std::function<void()> plant;
        int error;
    };

    const Case cases[] = {
            {"a link", [&] { fs::create_symlink(target, name); }, ELOOP},
            {"a pipe", [&] { ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0); }, ENXIO},
            {"a folder", [&] { fs::create_directory(name); }, EISDIR},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(name);
        {
            // Before the write: refused at once, nothing made.
            c.plant();
            winport::FileReplacement early(name.c_str(), 0666);
            EXPECT_EQ(early.descriptor(), -1);
            EXPECT_EQ(early.error(), c.error);
            fs::remove_all(name);
        }
        winport::FileReplacement replacement(name.c_str(), 0666);
        ASSERT_GE(replacement.descriptor(), 0);
        ASSERT_EQ(::write(replacement.descriptor(), "new", 3), 3);
        c.plant(); // while the new content is written
        EXPECT_FALSE(replacement.commit());
        EXPECT_EQ(replacement.error(), c.error);
        EXPECT_EQ(read(target), "the user's other file");
        EXPECT_EQ(othersIn(m_dir, {"kept.txt", "picture.jpg"}), std::vector<std::string>{});

        // The password store's own file: a link at the name is not followed, at the start or
        // later.
        if (c.error == ELOOP) {
            EXPECT_FALSE(replace(name.string(), "secret", 0600,
                                 REPLACE_FILE_EXACT_MODE | REPLACE_FILE_NOT_THROUGH_LINK));
            EXPECT_EQ(errno, ELOOP);
            EXPECT_TRUE(fs::is_symlink(name));
            EXPECT_EQ(read(target), "the user's other file");
            EXPECT_EQ(modeOf(target), 0644u);
        }
    }
}

// A replacement that does not fit the disk (here: files may not grow past a limit of the
// process) leaves the earlier file whole under its name, with nothing beside it; one that fits
// replaces it. A file of the name the user keeps beside it ("<name>.part") is never touched.
TEST_F(FileReplaceTest, AReplacementThatDoesNotFitLeavesTheEarlierFileWhole)
{
    const fs::path name = m_dir / "still.bmp";
    const std::string earlier(4096, 'e');
    std::ofstream(name, std::ios::binary) << earlier;
    std::ofstream(m_dir / "still.bmp.part") << "the user's own";
    const std::string bigger(64 * 1024, 'n');

    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit full = old;
    full.rlim_cur = 8192;
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
    bool written = true;
    {
        winport::FileReplacement replacement(name.c_str(), 0666);
        std::FILE *file = replacement.stream();
        written = file != nullptr &&
                  std::fwrite(bigger.data(), 1, bigger.size(), file) == bigger.size() &&
                  replacement.commit();
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(written);
    EXPECT_EQ(read(name.string()), earlier);
    EXPECT_EQ(read((m_dir / "still.bmp.part").string()), "the user's own");
    EXPECT_EQ(othersIn(m_dir, {"still.bmp", "still.bmp.part"}), std::vector<std::string>{});

    winport::FileReplacement replacement(name.c_str(), 0666);
    ASSERT_NE(replacement.stream(), nullptr);
    ASSERT_EQ(std::fwrite(bigger.data(), 1, bigger.size(), replacement.stream()), bigger.size());
    EXPECT_TRUE(replacement.commit());
    EXPECT_EQ(read(name.string()), bigger);
    EXPECT_EQ(othersIn(m_dir, {"still.bmp", "still.bmp.part"}), std::vector<std::string>{});
}

// A file given a name only where nothing has it (a conversion) keeps its temporary file when
// the name was taken meanwhile, so that the next name may be tried.
TEST_F(FileReplaceTest, ANewNameIsNeverTakenFromAnotherFile)
{
    const std::string taken = (m_dir / "a.avi").string();
    std::ofstream(taken) << "old";
    char temporary[PATH_MAX] = {};
    const int fd =
            BeginFileReplacement((m_dir / "b.avi").c_str(), 0666, temporary, sizeof temporary);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "new", 3), 3);
    ::close(fd);
    EXPECT_FALSE(CommitFileReplacement(temporary, taken.c_str(), REPLACE_FILE_NEW_NAME));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(read(taken), "old");
    ASSERT_TRUE(fs::exists(temporary));
    EXPECT_TRUE(
            CommitFileReplacement(temporary, (m_dir / "a_1.avi").c_str(), REPLACE_FILE_NEW_NAME));
    EXPECT_EQ(read((m_dir / "a_1.avi").string()), "new");
    EXPECT_FALSE(fs::exists(temporary));
}

} // namespace
