// Recognising, checking and searching ".hdt" recordings through the plug-in's exports: names,
// the folder check with channel folders, and the grouping of channel files by their names.

#include "ferro_test_support.h"

#include <cstring>

using namespace ferro_test;
using tsr::test::StopRule;

namespace {

// Each row pairs a path with the answer checkFileName must give. A name of 15 characters with its
// extension is accepted and one of 14 is refused. A forward slash or a backslash before the name
// both count as its folder. The extension must be lower case and the first letter an upper-case
// "P". A bare name with no folder and an empty path are refused.
TEST_F(FerroTest, CheckFileNameTable)
{
    const struct {
        const char *path;
        int answer;
    } cases[] = {
            {"/card/PREC150109_104929_00P.hdt", 0},
            {"/card/Channel003/PREC150109_104929_00P.hdt", 0},
            {"C:\\card\\PREC150109_104929_00P.hdt", 0},
            {"/card/P2345678901.hdt", 0}, // 15 characters with the extension
            {"/card/P234567890.hdt", 1},  // 14
            {"/card/PREC150109_104929_00P.HDT", 1},
            {"/card/prec150109_104929_00P.hdt", 1},
            {"/card/QREC150109_104929_00P.hdt", 1},
            {"/card/PREC150109_104929_00P.hdt.bak", 1},
            {"PREC150109_104929_00P.hdt", 1}, // no folder at all
            {"", 1},
    };

    for (const auto &c : cases) {
        // Tags any failure in this loop with the row's path, so one failing row can be told from
        // the others.
        SCOPED_TRACE(c.path);
        EXPECT_EQ(plugin.checkFileName(c.path), c.answer);
    }
}

// Lays out one folder per case: a recording lying directly in it, one in a "Channel003" folder,
// one in a lower-case "channel002" folder and one in a day folder. It adds a folder holding only a
// text file, an empty folder, one not created, and one whose file has the right name but cannot be
// read.
TEST_F(FerroTest, CheckFolderFindsRecordingsInChannelFolders)
{
    const fx::Recording recording = smallRecording(5);
    write(recording, kName, "flat");
    write(recording, kName, "split/Channel003");
    write(recording, kName, "lower/channel002");
    write(recording, kName, "days/2015-01-09");
    // The text file lands in "other", so that folder holds a file but nothing under a recording's
    // name.
    write(recording, "notes.txt", "other");
    std::filesystem::create_directories(dir.path() / "empty");
    // A recording that does not open is no recording.
    std::filesystem::create_directories(dir.path() / "broken");
    // The 100 zero bytes carry the recording's name, so only opening the file can tell it apart
    // from a recording.
    tsr::test::writeFile(dir.file("broken") / kName, std::vector<std::uint8_t>(100, 0));

    const struct {
        const char *folder;
        int answer;
    } cases[] = {
            {"flat", 0},
            {"split", 0},
            {"split/Channel003", 0}, // the channel folder's parent is checked
            {"split/CHANNEL003", 0},
            {"lower", 0},
            {"days", 0},
            {"empty", 1},
            {"other", 1},
            {"broken", 1},
            {"missing", 1},
    };

    for (const auto &c : cases) {
        SCOPED_TRACE(c.folder);
        std::string path = folder(c.folder);
        // This row's path is built by hand with an upper-case channel folder that was never
        // created on a case-sensitive file system, so the expected 0 rests on the parent "split"
        // alone.
        if (std::strcmp(c.folder, "split/CHANNEL003") == 0) {
            path = folder("split") + "CHANNEL003/";
        }
        const PluginHarness::FolderCheck check = plugin.checkFolder(path);
        EXPECT_EQ(check.answer, c.answer);
        // For every row, checkFolder must leave the terminal's vehicle field empty and report no
        // names.
        EXPECT_EQ(check.terminal.szVehicle[0], 0);
        EXPECT_EQ(check.names.nCount, 0);
    }
    // Without the trailing separator as well.
    EXPECT_EQ(plugin.checkFolder((dir.path() / "split").string()).answer, 0);
}

// One group as searchFile must list it: its files in order, each with the channel it must be
// given.
struct ExpectedGroup {
    std::vector<std::pair<std::string, int>> files; // path below the searched folder, channel
};

// One row of the search table: the files written below "card", the folder handed to searchFile,
// and the groups expected back, in order.
struct SearchCase {
    const char *name;
    std::vector<std::string> files; // paths below the card folder
    const char *searched;           // folder below the temporary folder
    std::vector<ExpectedGroup> groups;
};

TEST_F(FerroTest, SearchGroupsChannelFilesByTheirNames)
{
    // These names lie 0, 2, 3 and 4 s after a on one day. A file 3 s from a still joins a's group,
    // while one 4 s away starts its own.
    const std::string a = fx::recordingName(2015, 1, 9, 10, 49, 29);
    const std::string a2 = fx::recordingName(2015, 1, 9, 10, 49, 31);
    const std::string a3 = fx::recordingName(2015, 1, 9, 10, 49, 32);
    const std::string a4 = fx::recordingName(2015, 1, 9, 10, 49, 33);
    const std::string otherDay = fx::recordingName(2015, 1, 10, 10, 49, 29);
    // These two names are only 2 clock seconds apart, yet they must land in separate groups.
    const std::string beforeMinute = fx::recordingName(2015, 1, 9, 10, 49, 59);
    const std::string afterMinute = fx::recordingName(2015, 1, 9, 10, 50, 1);
    // A channel folder's number less one gives the channel, so Channel001 gives 0 and Channel004
    // gives 3. In the card-folder row, a (channel 0) takes Channel002/a2 as channel 1.
    // Channel001/a2 is also channel 0, so it cannot join that group and starts a group of its own.
    const SearchCase cases[] = {
            {"channels of one recording, up to 3 s apart",
             {"Channel001/" + a, "Channel002/" + a2, "Channel004/" + a3},
             "card",
             {{{{"Channel001/" + a, 0}, {"Channel002/" + a2, 1}, {"Channel004/" + a3, 3}}}}},
            {"4 s apart is another recording",
             {"Channel001/" + a, "Channel002/" + a4},
             "card",
             {{{{"Channel001/" + a, 0}}}, {{{"Channel002/" + a4, 0}}}}},
            {"another day",
             {a, "Channel002/" + otherDay},
             "card",
             {{{{a, 0}}}, {{{"Channel002/" + otherDay, 0}}}}},
            // The time digits are compared as numbers: 104959 and 105001 are 42 apart.
            {"either side of a full minute",
             {"Channel001/" + beforeMinute, "Channel002/" + afterMinute},
             "card",
             {{{{"Channel001/" + beforeMinute, 0}}}, {{{"Channel002/" + afterMinute, 0}}}}},
            {"a lone file is channel 0", {"Channel003/" + a}, "card", {{{{"Channel003/" + a, 0}}}}},
            {"two files of one channel make two recordings",
             {a, a2},
             "card",
             {{{{a, 0}}}, {{{a2, 0}}}}},
            {"the card's folder and channel folder 1 share channel 0",
             {a, "Channel001/" + a2, "Channel002/" + a2},
             "card",
             {{{{a, 0}, {"Channel002/" + a2, 1}}}, {{{"Channel001/" + a2, 0}}}}},
            {"searching a channel folder searches the card",
             {"Channel001/" + a, "Channel002/" + a2},
             "card/Channel002",
             {{{{"Channel001/" + a, 0}, {"Channel002/" + a2, 1}}}}},
            {"channel folders above 8 are not searched", {"Channel009/" + a}, "card", {}},
            {"nothing", {}, "card", {}},
    };
    // Every file gets this same recording, so each group's duration checked below is that of these
    // 30 pictures.
    const fx::Recording recording = smallRecording(30); // 1 s long
    for (const SearchCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh temporary folder for each row keeps earlier rows' files out of this search.
        tsr::test::TempDir caseDir;
        // The expected paths are this string with the file's path appended, so szPath must come
        // back spelled exactly this way, with forward slashes.
        const std::string card = caseDir.path().string() + "/card/";
        std::filesystem::create_directories(card);
        for (const std::string &file : c.files) {
            const std::filesystem::path path = card + file;
            std::filesystem::create_directories(path.parent_path());
            fx::writeRecording(path, recording);
        }
        const PluginHarness::FileSearch search =
                plugin.searchFile(caseDir.path().string() + "/" + c.searched + "/");
        EXPECT_EQ(search.answer, 0);
        // ASSERT rather than EXPECT ends the row when the count differs, so search.groups[g] below
        // stays inside the vector.
        ASSERT_EQ(search.groups.size(), c.groups.size());
        for (std::size_t g = 0; g < c.groups.size(); ++g) {
            SCOPED_TRACE(g);
            const QUILLON_FILEGROUP &group = search.groups[g];
            const ExpectedGroup &expected = c.groups[g];
            // This likewise guards the reads of szPath[i] and nChannel[i] below when the group is
            // shorter than expected.
            ASSERT_EQ(group.nCount, static_cast<int>(expected.files.size()));
            for (std::size_t i = 0; i < expected.files.size(); ++i) {
                EXPECT_EQ(std::string(group.szPath[i]), card + expected.files[i].first);
                EXPECT_EQ(group.nChannel[i], expected.files[i].second);
            }
            EXPECT_EQ(group.nDuration, 1200); // 30 pictures
            EXPECT_EQ(group.nAlarm, 0);
            EXPECT_EQ(group.stStart.wYear, 2015);
            EXPECT_EQ(group.ioName.nCount, 0);
        }
    }
}

TEST_F(FerroTest, GroupStartIsTheFirstFilesPicturesAndBrokenFilesAreLeftOut)
{
    const fx::Recording recording = smallRecording(30);
    // Both files hold the same pictures, which begin at kStartMs (10:49:29), but their names
    // differ by a second.
    write(recording, fx::recordingName(2015, 1, 9, 10, 49, 30), "card/Channel001");
    write(recording, fx::recordingName(2015, 1, 9, 10, 49, 29), "card/Channel002");
    // A 64-byte zero file under a 2016 name would form a second group if names alone counted, so a
    // single group shows it was left out.
    tsr::test::writeFile(dir.file("card") / fx::recordingName(2016, 2, 1, 8, 0, 0),
                         std::vector<std::uint8_t>(64, 0));
    const PluginHarness::FileSearch search = plugin.searchFile(folder("card"));
    ASSERT_EQ(search.groups.size(), 1u);
    const QUILLON_FILEGROUP &group = search.groups[0];
    EXPECT_EQ(group.nCount, 2);
    EXPECT_EQ(group.stStart.wDay, 9);
    EXPECT_EQ(group.stStart.wHour, 10);
    EXPECT_EQ(group.stStart.wMinute, 49);
    // The first file is named a second after its pictures begin.
    EXPECT_EQ(group.stStart.wSecond, 29);
}

TEST_F(FerroTest, SearchStopsWhenTheCallerAsks)
{
    const fx::Recording recording = smallRecording(5);
    // Names an hour apart keep the three files in three separate groups.
    write(recording, fx::recordingName(2015, 1, 9, 10, 0, 0), "card");
    write(recording, fx::recordingName(2015, 1, 9, 11, 0, 0), "card");
    write(recording, fx::recordingName(2015, 1, 9, 12, 0, 0), "card");
    // For either kind of stop rule, given 2, searchFile must answer 1 with only two groups
    // delivered. Without a rule, all three come back.
    for (StopRule::Kind kind : {StopRule::Kind::Answer, StopRule::Kind::Text}) {
        const PluginHarness::FileSearch search = plugin.searchFile(folder("card"), {kind, 2});
        EXPECT_EQ(search.answer, 1);
        EXPECT_EQ(search.groups.size(), 2u);
    }
    EXPECT_EQ(plugin.searchFile(folder("card")).groups.size(), 3u);
}

TEST_F(FerroTest, DayAndEventSearches)
{
    const fx::Recording recording = smallRecording(5);
    write(recording, kName, "card/2015-01-09");
    write(recording, kName, "card/2051-01-01");
    // The day search must list day 9 and day 10, in that order. The empty folder named
    // "2015-01-10_x" counts as day 10. The folder "2051-01-01" holds a recording but is not among
    // the two days listed.
    std::filesystem::create_directories(dir.path() / "card/2015-01-10_x");
    const PluginHarness::DaySearch days = plugin.searchDay(folder("card"));
    EXPECT_EQ(days.answer, 0);
    ASSERT_EQ(days.days.size(), 2u);
    EXPECT_EQ(days.days[0].nDay, 9);
    EXPECT_EQ(std::string(days.days[0].szPath), folder("card") + "2015-01-09/");
    EXPECT_EQ(days.days[1].nDay, 10);

    const PluginHarness::EventSearch events = plugin.searchEvent(folder("card"));
    EXPECT_EQ(events.answer, 0);
    // The event search answers 0 and finds nothing in this folder.
    EXPECT_TRUE(events.events.empty());
}

TEST_F(FerroTest, WaterMarkTest)
{
    // A payload whose last four bytes, less the length plus 4, spell the tag.
    std::vector<std::uint8_t> payload(20, 0x11);
    // With a 20-byte payload, the value is the three tag bytes, packed low byte first, plus 16.
    // The loop stores that value low byte first in bytes 16 to 19.
    const std::uint32_t value =
            (static_cast<std::uint32_t>('T') | static_cast<std::uint32_t>('S') << 8 |
             static_cast<std::uint32_t>('R') << 16) +
            static_cast<std::uint32_t>(payload.size()) - 4;
    for (int i = 0; i < 4; ++i) {
        payload[16 + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    EXPECT_EQ(plugin.checkWaterMark(payload.data(), static_cast<int>(payload.size())), 0);
    // One bit flipped in the stored value must make the check answer 1. A length of 3 must also
    // answer 1.
    payload[16] ^= 1;
    EXPECT_EQ(plugin.checkWaterMark(payload.data(), static_cast<int>(payload.size())), 1);
    EXPECT_EQ(plugin.checkWaterMark(payload.data(), 3), 1);
}

} // namespace
