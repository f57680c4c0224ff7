#include "winport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Memory-backed when there is such a folder: the tests then wait on no disk.
        char pattern[] = "/dev/shm/tsr-profile-XXXXXX";
        char fallback[] = "/tmp/tsr-profile-XXXXXX";
        const char *made = ::mkdtemp(pattern);
        if (made == nullptr) {
            made = ::mkdtemp(fallback);
        }
        ASSERT_NE(made, nullptr);
        m_dir = made;
    }

    void TearDown() override { fs::remove_all(m_dir); }

    std::string path(const char *name) const { return (m_dir / name).string(); }

    static void write(const std::string &file, const std::string &bytes)
    {
        std::ofstream(file, std::ios::binary) << bytes;
    }

    static std::string read(const std::string &file)
    {
        std::string bytes;
        readInto(file, bytes);
        return bytes;
    }

    // Into a kept buffer: tests that read large files often allocate nothing new.
    static void readInto(const std::string &file, std::string &bytes)
    {
        std::ifstream in(file, std::ios::binary);
        bytes.resize(in ? fs::file_size(file) : 0);
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    static std::string get(const char *section, const char *key, const std::string &file,
                           DWORD size = 260)
    {
        char buf[260];
        GetPrivateProfileStringA(section, key, "dflt", buf, size, file.c_str());
        return buf;
    }

    fs::path m_dir;
};

TEST_F(ProfileTest, Reads)
{
    const std::string ini = path("a.ini");
    write(ini, "; settings\r\n[Log]\r\nLevel=12abc\r\nName = some text \r\nWord=abc\r\n"
               "Neg=-7\r\n[Other]\r\nLevel=99\r\n");

    struct Case {
        const char *name;
        std::string file;
        const char *section;
        const char *key;
        std::string text;
        UINT number;
    };

    const Case cases[] = {
            {"missing file", path("none.ini"), "Log", "Level", "dflt", 5},
            {"missing section", ini, "Nope", "Level", "dflt", 5},
            {"missing key", ini, "Log", "Nope", "dflt", 5},
            {"names ignore case", ini, "LOG", "LEVEL", "12abc", 12},
            {"leading number", ini, "log", "level", "12abc", 12},
            {"no number", ini, "Log", "Word", "abc", 0},
            {"negative", ini, "Log", "Neg", "-7", static_cast<UINT>(-7)},
            {"value trimmed", ini, "Log", "Name", "some text", 0},
            {"second section", ini, "other", "level", "99", 99},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(get(c.section, c.key, c.file), c.text);
        EXPECT_EQ(GetPrivateProfileIntA(c.section, c.key, 5, c.file.c_str()), c.number);
    }
}

TEST_F(ProfileTest, TextIsCutAtBufferSizeMinusOne)
{
    const std::string ini = path("cut.ini");
    write(ini, "[S]\nK=abcdefgh\n");
    char buf[8];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(GetPrivateProfileStringA("S", "K", "", buf, 5, ini.c_str()), 4u);
    EXPECT_STREQ(buf, "abcd");
    EXPECT_EQ(buf[5], 'x');
}

TEST_F(ProfileTest, WriteCreatesFileSectionAndKey)
{
    const std::string ini = path("new.ini");
    ASSERT_TRUE(WritePrivateProfileStringA("CONFIG", "PATH", "Output/", ini.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("CONFIG", "LOOP", "1", ini.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("VIDEO", "MODE", "2", ini.c_str()));
    EXPECT_EQ(read(ini), "[CONFIG]\nPATH=Output/\nLOOP=1\n[VIDEO]\nMODE=2\n");
    EXPECT_EQ(GetPrivateProfileIntA("video", "mode", 0, ini.c_str()), 2u);
}

TEST_F(ProfileTest, WriteKeepsCommentsAndOrder)
{
    const std::string ini = path("keep.ini");
    write(ini, "; top comment\r\n[A]\r\nOne=1\r\n; about two\r\nTwo=2\r\n\r\n[B]\r\nThree=3\r\n");
    ASSERT_TRUE(WritePrivateProfileStringA("a", "TWO", "22", ini.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("A", "Four", "4", ini.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("B", "Three", nullptr, ini.c_str()));
    EXPECT_EQ(read(ini), "; top comment\r\n[A]\r\nOne=1\r\n; about two\r\nTwo=22\r\nFour=4\r\n"
                         "\r\n[B]\r\n");
    ASSERT_TRUE(WritePrivateProfileStringA("B", nullptr, nullptr, ini.c_str()));
    EXPECT_EQ(get("B", "Three", ini), "dflt");
    EXPECT_EQ(get("A", "Four", ini), "4");
}

// Keys written together leave the file as one write each would.
TEST_F(ProfileTest, SeveralValuesGoInOneReplacement)
{
    const std::string ini = path("two.ini");
    write(ini, "; map\n[Map]\nType=1\nlongitude = 1.5\n[Video]\nMode=2\n");
    const std::u16string file(ini.begin(), ini.end());
    const LPCWSTR keys[] = {u"LONGITUDE", u"LATITUDE"};
    const LPCWSTR values[] = {u"113.9342806", u"22.5533389"};
    ASSERT_TRUE(WritePrivateProfileValuesW(u"MAP", keys, values, 2, file.c_str()));
    EXPECT_EQ(read(ini), "; map\n[Map]\nType=1\nlongitude=113.9342806\nLATITUDE=22.5533389\n"
                         "[Video]\nMode=2\n");

    // A null key or value writes nothing.
    const LPCWSTR holed[] = {u"LONGITUDE", nullptr};
    EXPECT_FALSE(WritePrivateProfileValuesW(u"MAP", holed, values, 2, file.c_str()));
    EXPECT_EQ(get("Map", "Longitude", ini), "113.9342806");
}

TEST_F(ProfileTest, Utf16FileWithBomIsReadAndWrittenBack)
{
    const std::string ini = path("wide.ini");
    const std::u16string text = u"[STRING]\r\n10005=Spieler \u00e4\r\n";
    std::string raw = "\xFF\xFE";
    for (char16_t c : text) {
        raw.push_back(static_cast<char>(c & 0xFF));
        raw.push_back(static_cast<char>(c >> 8));
    }
    write(ini, raw);
    EXPECT_EQ(get("string", "10005", ini), "Spieler \xC3\xA4");

    WCHAR wide[64];
    const std::u16string wideIni(ini.begin(), ini.end());
    EXPECT_EQ(GetPrivateProfileStringW(u"STRING", u"10005", u"", wide, 64, wideIni.c_str()), 9u);
    EXPECT_EQ(std::u16string(wide), u"Spieler \u00e4");

    ASSERT_TRUE(WritePrivateProfileStringW(u"STRING", u"10006", u"\u4e2d", wideIni.c_str()));
    const std::string after = read(ini);
    ASSERT_GE(after.size(), 2u);
    EXPECT_EQ(after.substr(0, 2), "\xFF\xFE");
    EXPECT_EQ(get("STRING", "10006", ini), "\xE4\xB8\xAD");
}

TEST_F(ProfileTest, ListsSectionsAndKeys)
{
    const std::string ini = path("list.ini");
    write(ini, "[A]\nx=1\ny=2\n[B]\n");
    char buf[64];
    const DWORD n = GetPrivateProfileStringA(nullptr, nullptr, "", buf, sizeof buf, ini.c_str());
    EXPECT_EQ(std::string(buf, n), std::string("A\0B\0", 4));
    const DWORD k = GetPrivateProfileStringA("a", nullptr, "", buf, sizeof buf, ini.c_str());
    EXPECT_EQ(std::string(buf, k), std::string("x\0y\0", 4));
}

// Names in the folder other than the given file: copies that a killed writer left behind.
std::vector<std::string> otherFiles(const fs::path &dir, const std::string &keep)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir)) {
        if (entry.path().string() != keep) {
            names.push_back(entry.path().filename().string());
        }
    }
    return names;
}

// A writer killed at any moment leaves the settings file whole: the old or the new content,
// never a cut one (which would read as every key at its default). While it writes, readers see
// only whole files too.
TEST_F(ProfileTest, WriterKilledAtAnyMomentLeavesOldOrNewFile)
{
    const std::string ini = path("Player.ini");
    // Large and of different lengths, so that a file cut or rewritten in place shows.
    const std::string valueA(250'000, 'a');
    const std::string valueB(150'000, 'b');
    ASSERT_TRUE(WritePrivateProfileStringA("Big", "Value", valueB.c_str(), ini.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("End", "Mark", "1", ini.c_str()));
    const std::string contentB = read(ini);
    ASSERT_TRUE(WritePrivateProfileStringA("Big", "Value", valueA.c_str(), ini.c_str()));
    const std::string contentA = read(ini);

    // The writer a round starts: writes B, A, B, ... and says so after each write.
    const auto startWriter = [&](int doneFd) {
        const pid_t child = ::fork();
        if (child == 0) {
            for (int n = 0;; ++n) {
                const std::string &value = n % 2 == 0 ? valueB : valueA;
                if (!WritePrivateProfileStringA("Big", "Value", value.c_str(), ini.c_str()) ||
                    (doneFd >= 0 && ::write(doneFd, "w", 1) != 1)) {
                    ::_exit(1);
                }
            }
        }
        return child;
    };
    // Kills are spread over the first two writes of a writer, measured from the fork, however
    // long a write takes on this build.
    long spanUs = 0;
    {
        int written[2];
        ASSERT_EQ(::pipe(written), 0);
        const auto started = std::chrono::steady_clock::now();
        const pid_t child = startWriter(written[1]);
        ASSERT_GE(child, 0);
        char bytes[2];
        const bool twoWrites =
                ::read(written[0], bytes, 1) == 1 && ::read(written[0], bytes, 1) == 1;
        spanUs = std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::steady_clock::now() - started)
                         .count();
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        ::close(written[0]);
        ::close(written[1]);
        ASSERT_TRUE(twoWrites);
    }

    constexpr int kRounds = 150;
    std::mt19937 random(20261213);
    std::uniform_int_distribution<long> delayUs(0, spanUs + 100);
    std::string content;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        const pid_t child = startWriter(-1);
        ASSERT_GE(child, 0);
        // Until the kill, which comes at a random moment, the file is looked at as a reader
        // would.
        const auto killAt =
                std::chrono::steady_clock::now() + std::chrono::microseconds(delayUs(random));
        std::size_t seenSize = contentA.size();
        while (std::chrono::steady_clock::now() < killAt &&
               (seenSize == contentA.size() || seenSize == contentB.size())) {
            struct stat st {};

            seenSize = ::stat(ini.c_str(), &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(seenSize == contentA.size() || seenSize == contentB.size())
                << "a reader saw a file of " << seenSize << " bytes";
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed on its own";

        readInto(ini, content);
        ASSERT_TRUE(content == contentA || content == contentB)
                << "cut or mixed file of " << content.size() << " bytes";
    }
    EXPECT_EQ(GetPrivateProfileIntA("End", "Mark", 0, ini.c_str()), 1u);
    // A kill leaves at most its one unfinished copy, hidden, so no folder reader takes it.
    const std::vector<std::string> left = otherFiles(m_dir, ini);
    EXPECT_LE(left.size(), static_cast<std::size_t>(kRounds));
    for (const std::string &name : left) {
        EXPECT_EQ(name.front(), '.') << name;
    }
}

// A write that fails half way (here the file size limit) reports failure and leaves the old
// file as it was, with no copy behind.
TEST_F(ProfileTest, FailedWriteKeepsOldFile)
{
    const std::string ini = path("Player.ini");
    write(ini, "[CONFIG]\nPATH=Output/\n");
    const std::string big(300'000, 'x');
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN); // the write then fails with EFBIG
        const rlimit limit{100'000, 100'000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const BOOL written = WritePrivateProfileStringA("CONFIG", "PATH", big.c_str(), ini.c_str());
        ::_exit(written ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed write answered TRUE";
    const std::string after = read(ini);
    EXPECT_TRUE(after == "[CONFIG]\nPATH=Output/\n") << "a file of " << after.size() << " bytes";
    EXPECT_TRUE(otherFiles(m_dir, ini).empty());
}

// Two processes writing the same file at once lose none of each other's keys, although every
// write replaces the file that the other may be waiting to lock.
TEST_F(ProfileTest, ConcurrentWritersLoseNoKey)
{
    const std::string ini = path("shared.ini");
    constexpr int kKeys = 60;
    const char *sections[] = {"One", "Two"};
    std::vector<pid_t> children;
    for (const char *section : sections) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int k = 0; k < kKeys; ++k) {
                const std::string key = "K" + std::to_string(k);
                if (!WritePrivateProfileStringA(section, key.c_str(), "1", ini.c_str())) {
                    ::_exit(1);
                }
            }
            ::_exit(0);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (const char *section : sections) {
        for (int k = 0; k < kKeys; ++k) {
            const std::string key = "K" + std::to_string(k);
            EXPECT_EQ(GetPrivateProfileIntA(section, key.c_str(), 0, ini.c_str()), 1u)
                    << section << " " << key;
        }
    }
}

} // namespace
