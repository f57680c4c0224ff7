/*
 * Unit tests for the helpers behind the plug-in exports. They cover CRecSearch::ParseDayFolder on
 * day-folder names, tsr::checkWaterMark on buffers whose tail holds a tag, and the folder-listing
 * functions matchPattern, listFolder and withSeparator. CRecFile's default answers are checked
 * through CBareFile, a subclass that gives fixed answers for every reading call. markedPayload
 * builds watermark inputs in the same layout the plug-in watermark test writes by hand.
 */
#include "CRecFile.h"
#include "CRecSearch.h"
#include "folder_listing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A payload whose last four bytes carry the tag as the watermark test reads it.
std::vector<BYTE> markedPayload(std::size_t length, const char *tag, BYTE fourth = 0x7f)
{
    // The fill byte is 0x11. The tail value is the three tag bytes with fourth as the top byte,
    // plus length - 4, the tail's own offset: length 200 adds 196, length 4 adds 0. length must be
    // at least 4 and tag at least three characters long.
    std::vector<BYTE> data(length, 0x11);
    const std::uint32_t tagValue = static_cast<BYTE>(tag[0]) | static_cast<BYTE>(tag[1]) << 8 |
                                   static_cast<BYTE>(tag[2]) << 16 |
                                   static_cast<std::uint32_t>(fourth) << 24;
    const std::uint32_t stored = tagValue + static_cast<std::uint32_t>(length) - 4u;
    for (int i = 0; i < 4; ++i) {
        data[length - 4 + i] = static_cast<BYTE>(stored >> (8 * i));
    }
    return data;
}

} // namespace

TEST(ParseDayFolder, AcceptsDayFolderNamesOnly)
{
    struct Case {
        const char *name;
        int ok, year, month, day;
    };

    // Accepted, as traced: a four-digit year from 1970 to 2050, a two-digit month from 01 to 12
    // and a two-digit day from 01 to 31, joined by '-', with anything after the day. One-digit
    // fields, a missing day, no dashes, a letter O in the year and the empty name are refused.
    const Case cases[] = {
            {"2015-01-09", 1, 2015, 1, 9},
            {"2015-01-09_x", 1, 2015, 1, 9},
            {"2015-12-31-late", 1, 2015, 12, 31},
            {"1970-01-01", 1, 1970, 1, 1},
            {"2050-12-31", 1, 2050, 12, 31},
            {"2015-1-09", 0, 0, 0, 0},
            {"15-01-09", 0, 0, 0, 0},
            {"2015-01-9", 0, 0, 0, 0},
            {"2015-01-x9", 0, 0, 0, 0},
            {"2015-01", 0, 0, 0, 0},
            {"20150109", 0, 0, 0, 0},
            {"2051-01-01", 0, 0, 0, 0},
            {"1969-12-31", 0, 0, 0, 0},
            {"2015-13-01", 0, 0, 0, 0},
            {"2015-00-01", 0, 0, 0, 0},
            {"2015-01-32", 0, 0, 0, 0},
            {"2015-01-00", 0, 0, 0, 0},
            {"2O15-01-09", 0, 0, 0, 0},
            {"", 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int year = 0;
        int month = 0;
        int day = 0;
        // Compared as booleans, because only zero versus non-zero is checked for success; the
        // outputs are checked only for accepted names.
        EXPECT_EQ(CRecSearch::ParseDayFolder(c.name, &year, &month, &day) != 0, c.ok != 0);
        if (c.ok != 0) {
            EXPECT_EQ(year, c.year);
            EXPECT_EQ(month, c.month);
            EXPECT_EQ(day, c.day);
        }
    }
    // A null name with null outputs answers 0.
    EXPECT_EQ(CRecSearch::ParseDayFolder(nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(WaterMark, ComparesTheFirstThreeBytesOfTheCorrectedTail)
{
    struct Case {
        const char *name;
        std::vector<BYTE> data;
        int expected;
    };

    // In "tag for another length", one byte inserted in front makes the length 201. The tail
    // should then hold tag + 197 but still holds tag + 196. The fourth tag byte is not compared,
    // so 0xee passes.
    const Case cases[] = {
            {"tagged", markedPayload(200, tsr::kWaterMarkTag), 0},
            {"tagged, any fourth byte", markedPayload(200, tsr::kWaterMarkTag, 0xee), 0},
            {"tagged, shortest", markedPayload(4, tsr::kWaterMarkTag), 0},
            {"other tag", markedPayload(200, "XYZ"), 1},
            {"tag for another length",
             [] {
                 auto d = markedPayload(200, tsr::kWaterMarkTag);
                 d.insert(d.begin(), 0);
                 return d;
             }(),
             1},
            {"plain data", std::vector<BYTE>(100, 0), 1},
            {"three bytes", {'T', 'S', 'R'}, 1},
            {"one byte", {1}, 1},
            {"empty", {}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tsr::checkWaterMark(c.data.data(), static_cast<int>(c.data.size())), c.expected);
    }
    EXPECT_EQ(tsr::checkWaterMark(nullptr, 10), 1);
    const BYTE bytes[8] = {};
    // A negative length answers 1 even with a readable buffer.
    EXPECT_EQ(tsr::checkWaterMark(bytes, -4), 1);
}

namespace {

// Fixed answers for the opening and reading calls, so that only the getters CRecFile itself
// provides are exercised. markTerminal sets the protected flag that GetTerminalInfo checks.
class CBareFile : public CRecFile {
public:
    int Open(const char *, int, const char *, int, int) override { return 0; }

    int Close() override { return 0; }

    int SeekBegin() override { return 0; }

    int ReadFrame(QUILLON_FRAME *, QUILLON_FRAME *) override { return 1; }

    int SeekIFrame(std::uint32_t, std::uint32_t, int) override { return 1; }

    int BackwardIFrame(QUILLON_FRAME *, QUILLON_FRAME *) override { return 1; }

    int ForwardIFrame(QUILLON_FRAME *, QUILLON_FRAME *) override { return 1; }

    void markTerminal() { m_bTerminalValid = 1; }
};

} // namespace

TEST(RecFile, DefaultsAndAudioFormat)
{
    CBareFile file;
    WAVEFORMATEX wf{};
    int frameBytes = 0;
    int type = -1;
    int subType = -1;
    // The defaults are mono 16-bit PCM at 8000 Hz: block align 2 bytes and 16000 bytes a second,
    // with 1280-byte frames, type 0 and sub-type 1.
    ASSERT_EQ(file.GetWaveFormat(&wf, &frameBytes, &type, &subType), 0);
    EXPECT_EQ(wf.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(wf.nChannels, 1);
    EXPECT_EQ(wf.nSamplesPerSec, 8000u);
    EXPECT_EQ(wf.nAvgBytesPerSec, 16000u);
    EXPECT_EQ(wf.nBlockAlign, 2);
    EXPECT_EQ(wf.wBitsPerSample, 16);
    EXPECT_EQ(wf.cbSize, 0);
    EXPECT_EQ(frameBytes, 1280);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(subType, 1);

    QUILLON_FILEINFO info;
    // The struct is filled with 0xcc first so that fields GetFileInfo writes show up as changed:
    // duration and year read 0, and the frame rate 25.
    std::memset(&info, 0xcc, sizeof info);
    ASSERT_EQ(file.GetFileInfo(&info), 0);
    EXPECT_EQ(info.nFrameRate, 25);
    EXPECT_EQ(info.nDuration, 0);
    EXPECT_EQ(info.stStart.wYear, 0);

    // AAC stereo: larger frames; the byte rate and sub-type stay as they were.
    file.SetAudioFormat(4, 2, 44100, 16);
    file.GetWaveFormat(&wf, &frameBytes, &type, &subType);
    EXPECT_EQ(wf.nChannels, 2);
    EXPECT_EQ(wf.nSamplesPerSec, 44100u);
    // Block align follows the new channels and bits: 2 * 16 / 8 = 4 here, and 1 * 8 / 8 = 1 for
    // the mono 8-bit call below.
    EXPECT_EQ(wf.nBlockAlign, 4);
    EXPECT_EQ(wf.nAvgBytesPerSec, 16000u);
    // Type 4 gives 8192-byte frames; type 5 below goes back to 1280.
    EXPECT_EQ(frameBytes, 8192);
    EXPECT_EQ(type, 4);
    EXPECT_EQ(subType, 1);
    file.SetAudioFormat(5, 1, 8000, 8);
    file.GetWaveFormat(&wf, &frameBytes, &type, &subType);
    EXPECT_EQ(frameBytes, 1280);
    EXPECT_EQ(wf.nBlockAlign, 1);

    QUILLON_TERMINALINFO terminal;
    std::memset(&terminal, 0xcc, sizeof terminal);
    // Until markTerminal sets the flag the call answers 1, yet the 0xcc fill is overwritten
    // (bWatermark reads 0); afterwards it answers 0.
    EXPECT_EQ(file.GetTerminalInfo(&terminal), 1);
    EXPECT_EQ(terminal.bWatermark, 0) << "copied even when not valid";
    file.markTerminal();
    EXPECT_EQ(file.GetTerminalInfo(&terminal), 0);
    QUILLON_IONAME names;
    std::memset(&names, 0xcc, sizeof names);
    // There are no IO names, so the call answers 1 and sets the count to 0.
    EXPECT_EQ(file.GetIOName(&names), 1);
    EXPECT_EQ(names.nCount, 0);
}

// Listing patterns match as the recorders' cards were listed on their home system: '*' and '?',
// without regard to case, and "*.*" for every name.
TEST(FolderListing, MatchesPatterns)
{
    struct Case {
        const char *pattern;
        const char *name;
        bool match;
    };

    // '?' takes exactly one character, so "33_x" fails "?_*". An empty pattern matches no name,
    // while "*" matches the empty one. The long run of 'a' ending in 'c' must fail, although the
    // pattern offers many ways to place its stars.
    const Case cases[] = {
            {"*.*", "README", true},
            {"*.*", "a.b", true},
            {"*-*-*", "2015-01-09", true},
            {"*-*-*", "2015-0109", false},
            {"PREC*.hdt", "prec0001.HDT", true},
            {"PREC*.hdt", "PREC0001.hdt.bak", false},
            {"*_*-*.avi", "3_20150109-104929_1030h.avi", true},
            {"*_*-*.avi", "320150109-104929.avi", false},
            {"f*.avi", "F01.AVI", true},
            {"R*-*.264", "R20150109-104929.264", true},
            {"?_*", "3_x", true},
            {"?_*", "33_x", false},
            {"*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaac",
             false},
            {"*", "", true},
            {"", "x", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + c.name);
        EXPECT_EQ(tsr::matchPattern(c.pattern, c.name), c.match);
    }
    std::vector<tsr::FolderEntry> entries;
    // listFolder fails for a pattern with no '/' and for a folder that does not exist.
    // withSeparator adds '/' only when it is missing and leaves an empty string empty.
    EXPECT_FALSE(tsr::listFolder("no-separator-*", &entries));
    EXPECT_FALSE(tsr::listFolder("/nonexistent-folder-of-tests/*.*", &entries));
    EXPECT_EQ(tsr::withSeparator("/a/b"), "/a/b/");
    EXPECT_EQ(tsr::withSeparator("/a/b/"), "/a/b/");
    EXPECT_EQ(tsr::withSeparator(""), "");
}
