/*
 * Tests the portable runtime helpers: folder creation, SYSTEMTIME comparison and arithmetic,
 * wrap-safe tick intervals, string splitting, local-time conversion under a chosen time zone, and
 * executable path lookup. Folders are made under a fresh mkdtemp directory that is removed
 * afterwards, and TZ is put back after being changed.
 */
#include "runtime_helpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

TEST(RuntimeHelpersTest, CreateFolderTreeMakesTheMissingSteps)
{
    char pattern[] = "/tmp/tsr-tree-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path a = pattern;
    const std::string path = (a / "b" / "c").string() + "/";
    // CreateFolderTree returns 0 when it creates the folders that are not there yet and 1 when the
    // path already exists; a trailing slash is accepted.
    EXPECT_EQ(CreateFolderTree(path.c_str()), 0);
    EXPECT_TRUE(fs::is_directory(a / "b" / "c"));
    EXPECT_EQ(CreateFolderTree(path.c_str()), 1);
    const std::u16string wide = u"/d/\u00e9";
    const std::string base = a.string();
    // The ASCII temp path is widened char by char; the wide name must land on disk in its UTF-8
    // form.
    const std::u16string widePath = std::u16string(base.begin(), base.end()) + wide;
    EXPECT_EQ(CreateFolderTreeW(widePath.c_str()), 0);
    EXPECT_TRUE(fs::is_directory(a / "d" / "\xC3\xA9"));
    fs::remove_all(a);
}

TEST(RuntimeHelpersTest, CompareSystemTimeWithinOneSecond)
{
    struct Case {
        SYSTEMTIME a;
        SYSTEMTIME b;
        int sign;
        std::int32_t diff;
    };

    // Fields run year, month, day of week, day, hour, minute, second, milliseconds. Milliseconds
    // are ignored: 900 and 100 compare equal, and 0.000 against 1.001 differ by one second. The
    // last case crosses 29 February 2016, so 28 February to 1 March is two days.
    const Case cases[] = {
            {{2015, 1, 0, 9, 10, 0, 0, 900}, {2015, 1, 0, 9, 10, 0, 0, 100}, 0, 0},
            {{2015, 1, 0, 9, 10, 0, 1, 0}, {2015, 1, 0, 9, 10, 0, 0, 0}, 1, 1},
            {{2015, 1, 0, 9, 10, 0, 0, 0}, {2015, 1, 0, 9, 10, 0, 1, 0}, -1, -1},
            {{2015, 1, 0, 9, 10, 0, 0, 0}, {2015, 1, 0, 9, 10, 0, 1, 1}, -1, -1},
            {{2015, 1, 0, 10, 0, 0, 0, 0}, {2015, 1, 0, 9, 23, 59, 59, 0}, 1, 1},
            {{2016, 3, 0, 1, 0, 0, 0, 0}, {2016, 2, 0, 28, 0, 0, 0, 0}, 1, 2 * 86400},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(CompareSystemTime(c.a, c.b), c.sign);
        EXPECT_EQ(DiffSeconds(c.a, c.b), c.diff);
    }
}

TEST(RuntimeHelpersTest, AddSecondsCrossesDaysAndYears)
{
    const SYSTEMTIME start{2015, 12, 0, 31, 23, 59, 50, 0};
    SYSTEMTIME out{};
    // 23:59:50 on the last day of 2015 plus 15 seconds rolls over the day, month and year at once.
    AddSeconds(&out, &start, 15);
    EXPECT_EQ(DateTimeToText(out).str(), "2016-01-01 00:00:05");
    AddSeconds(&out, &start, -86400);
    EXPECT_EQ(DateTimeToText(out).str(), "2015-12-30 23:59:50");
    // With an impossible month the output still carries month 13 rather than a normalised date.
    const SYSTEMTIME invalid{2015, 13, 0, 1, 0, 0, 0, 0};
    AddSeconds(&out, &invalid, 5);
    EXPECT_EQ(out.wMonth, 13);
}

TEST(RuntimeHelpersTest, IsTickElapsedAcrossTheWrap)
{
    struct Case {
        const char *name;
        DWORD stored;
        DWORD now;
        DWORD interval;
        bool elapsed;
    };

    // Without a wrap, 61000 - 1000 = 60000 reaches an interval of 60000. Across the wrap the
    // distance counts as 0xFFFFFFFF - stored + now = 255 + 256 = 511, so 511 has elapsed and 512
    // has not.
    const Case cases[] = {
            {"plain", 1000, 61000, 60000, true},
            {"not yet", 1000, 60999, 60000, false},
            {"wrap counts 511", 0xFFFFFFFFu - 255, 256, 511, true},
            {"wrap short of 512", 0xFFFFFFFFu - 255, 256, 512, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsTickElapsed(&c.stored, c.interval, c.now), c.elapsed);
    }
}

TEST(RuntimeHelpersTest, SplitStringAndDigits)
{
    struct Case {
        const char *text;
        std::vector<std::string> pieces;
    };

    // A trailing separator yields an empty last piece and empty input yields one empty piece, so
    // in each case n separators give n + 1 pieces.
    const Case cases[] = {
            {"1;2;3", {"1", "2", "3"}},
            {"a;b;", {"a", "b", ""}},
            {"", {""}},
            {";", {"", ""}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> pieces;
        SplitString(c.text, ';', pieces);
        EXPECT_EQ(pieces, c.pieces) << c.text;
    }
    // An empty string counts as all digits.
    EXPECT_TRUE(IsAllDigits(""));
    EXPECT_TRUE(IsAllDigits("20150109"));
    EXPECT_FALSE(IsAllDigits("2015-01"));
    EXPECT_FALSE(IsAllDigits("12a"));
}

TEST(RuntimeHelpersTest, SystemTimeToTimeHonoursDaylightSaving)
{
    // The previous TZ is saved, or its absence noted, so it can be restored or unset after the
    // checks.
    const char *old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
    // 12:00 local in July is 10:00 UTC, in January 11:00 UTC.
    EXPECT_EQ(SystemTimeToTime({2015, 7, 0, 15, 12, 0, 0, 0}), 1436954400);
    EXPECT_EQ(SystemTimeToTime({2015, 1, 0, 15, 12, 0, 0, 0}), 1421319600);
    if (old) {
        ::setenv("TZ", saved.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

TEST(RuntimeHelpersTest, ExecutablePaths)
{
    const std::string folder = GetExeFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    // The base name is that of this test binary, without its folder.
    EXPECT_EQ(std::string(GetExeBaseName()), "common_test");
    char buf[MAX_PATH];
    GetModuleFolder(nullptr, buf);
    EXPECT_EQ(folder, buf);
    char tiny[4];
    // A buffer too small for the folder gets an empty string rather than a truncated path.
    GetModuleFolder(nullptr, tiny, sizeof tiny);
    EXPECT_STREQ(tiny, ""); // refused, never cut
    EXPECT_EQ(GetModuleFromAddress(reinterpret_cast<const void *>(&GetExeFolder)), nullptr);
}

} // namespace
