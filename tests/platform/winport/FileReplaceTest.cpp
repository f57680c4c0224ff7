#include "winport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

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

} // namespace
