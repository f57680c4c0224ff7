#include "winport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tsr-profile-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }

    void TearDown() override { fs::remove_all(m_dir); }

    std::string path(const char *name) const { return (m_dir / name).string(); }

    static void write(const std::string &file, const std::string &bytes)
    {
        std::ofstream(file, std::ios::binary) << bytes;
    }

    static std::string read(const std::string &file)
    {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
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

TEST_F(ProfileTest, WriteReplacesInPlaceKeepingCommentsAndOrder)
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

} // namespace
