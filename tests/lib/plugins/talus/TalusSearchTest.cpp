// Recognising, checking and searching "DVSMEDIADATA" data files through the plug-in's exports:
// names, the folder check with its block index and the hand-over answer, and the groups that
// the search makes of whole data files.

#include "talus_test_support.h"

#include <cstring>
#include <functional>

using namespace talus_test;
using tsr::test::StopRule;

namespace {

// The name check is expected to answer 0 when the last part of the path starts with the upper-case
// DVSMEDIADATA, after either separator or with no folder at all, and for the sibling player's
// lower-case qv_ names. It is expected to answer 1 for a lower-case or shifted prefix, an
// upper-case .H264 qv_ name, a name without qv_, the block index's own name and the empty path.
TEST_F(TalusTest, CheckFileNameTable)
{
    const struct {
        const char *path;
        int answer;
    } cases[] = {
            {"/card/DVSMEDIADATA0001.H264", 0},
            {"/card/MEDIADATA/DVSMEDIADATA0001.H264", 0},
            {"C:\\card\\DVSMEDIADATA0001.H264", 0},
            {"DVSMEDIADATA0001.H264", 0},
            {"/card/DVSMEDIADATA", 0}, // the prefix is what counts
            {"/card/dvsmediadata0001.H264", 1},
            {"/card/XDVSMEDIADATA0001.H264", 1},
            {"/card/qv_ch01_00000.h264", 0}, // the sibling player's files
            {"/card/qv_ch01_00000.H264", 1},
            {"/card/ch01_00000.h264", 1},
            {"/card/MEDIADATABLOCKINFO", 1},
            {"", 1},
    };

    for (const auto &c : cases) {
        // The trace carries the path, so a failed expectation names the row it came from.
        SCOPED_TRACE(c.path);
        EXPECT_EQ(plugin.checkFileName(c.path), c.answer);
    }
}

// A block index whose record n describes data file n.
fx::BlockIndex indexWith(std::vector<std::optional<fx::Header>> records)
{
    fx::BlockIndex index;
    // Only the records matter here: when an index is present, FolderCheckTable expects the vehicle
    // of a record, not of this header.
    index.header.vehicle = "";
    index.records = std::move(records);
    return index;
}

// Builds one record that spans `seconds` whole seconds from kStartSeconds + startOffset;
// startOffset 120 and seconds 60 give start kStartSeconds + 120 and end kStartSeconds + 180. The
// valid byte defaults to 'R', and the search table passes 'r' for a record it expects to be
// treated as incomplete.
fx::Header indexRecord(const std::string &magic, const std::string &vehicle,
                       std::uint32_t startOffset = 0, std::uint32_t seconds = 2, char valid = 'R')
{
    fx::Header h;
    h.magic = magic;
    h.vehicle = vehicle;
    h.startSeconds = kStartSeconds + startOffset;
    h.endSeconds = h.startSeconds + seconds;
    h.valid = valid;
    return h;
}

struct Layout {
    // Files below the folder: data files (written from the default 4-channel file), index files
    // and anything else.
    std::vector<std::string> dataFiles;
    // Each pair is a name below the folder and the block index that fx::writeBlockIndex writes
    // there.
    std::vector<std::pair<std::string, fx::BlockIndex>> indexes;
    std::vector<std::string> otherFiles; // zero-filled, 64 bytes
    // Folders created empty, for layouts that need a directory with nothing in it.
    std::vector<std::string> folders;
};

// Creates the root, then every listed folder, then each file along with its parent directories, so
// a name such as "MEDIADATA/" plus a data file name lands in a subfolder. Every data file gets the
// same contents.
void build(const std::filesystem::path &root, const Layout &layout, const fx::DataFile &data)
{
    std::filesystem::create_directories(root);
    for (const std::string &folder : layout.folders) {
        std::filesystem::create_directories(root / folder);
    }
    for (const std::string &name : layout.dataFiles) {
        std::filesystem::create_directories((root / name).parent_path());
        fx::writeDataFile(root / name, data);
    }
    for (const auto &[name, index] : layout.indexes) {
        std::filesystem::create_directories((root / name).parent_path());
        fx::writeBlockIndex(root / name, index);
    }
    for (const std::string &name : layout.otherFiles) {
        std::filesystem::create_directories((root / name).parent_path());
        // A zero-filled file under a data file's name passes the name check but is no readable
        // data file; the tables use this for files that do not open.
        tsr::test::writeFile(root / name, std::vector<std::uint8_t>(64, 0));
    }
}

// Each case gets its own card folder, and the folder is checked with a trailing separator. The
// answer is expected to be 0 when data files are found, 3 when only the sibling player's files
// are, and 1 otherwise. The vehicle comes from the index record for data file 0 when one exists,
// else from the data file.
TEST_F(TalusTest, FolderCheckTable)
{
    const std::string d0 = fx::dataFileName(0);
    // One record, for data file 0 only, so the case that writes data file 5 finds no record and
    // falls back to the file's own vehicle.
    const fx::BlockIndex index = indexWith({indexRecord("DVSMEDIADATA0004", "IDX-99")});

    const struct {
        const char *name;
        Layout layout;
        int answer;
        const char *vehicle;
    } cases[] = {
            {"a data file", {{d0}, {}, {}, {}}, 0, "AB-1234"},
            {"a data file and its block index",
             {{d0}, {{"MEDIADDATABLOCKINFO", index}}, {}, {}},
             0,
             "IDX-99"},
            {"the other index name", {{d0}, {{"MEDIADATABLOCKINFO", index}}, {}, {}}, 0, "IDX-99"},
            {"the index name in lower case",
             {{d0}, {{"mediaddatablockinfo", index}}, {}, {}},
             0,
             "IDX-99"},
            // The index answers for the file: it is not opened.
            {"an indexed file that does not open",
             {{}, {{"MEDIADDATABLOCKINFO", index}}, {d0}, {}},
             0,
             "IDX-99"},
            {"no index record for the file number",
             {{fx::dataFileName(5)}, {{"MEDIADDATABLOCKINFO", index}}, {}, {}},
             0,
             "AB-1234"},
            {"a file of the sibling player", {{}, {}, {"qv_ch01_00000.h264"}, {}}, 3, ""},
            {"the sibling player's files in RECFILE",
             {{}, {}, {"RECFILE/qv_ch01_00000.h264"}, {}},
             3,
             ""},
            {"data files come first in the listing",
             {{d0}, {}, {"qv_ch01_00000.h264"}, {}},
             0,
             "AB-1234"},
            {"MEDIADATA", {{"MEDIADATA/" + d0}, {}, {}, {}}, 0, "AB-1234"},
            {"MEDIA, a leading part of it", {{"MEDIA/" + d0}, {}, {}, {}}, 0, "AB-1234"},
            {"RECFILE", {{"RECFILE/" + d0}, {}, {}, {}}, 0, "AB-1234"},
            {"MEDIADATA1 is another folder", {{"MEDIADATA1/" + d0}, {}, {}, {}}, 1, ""},
            {"mediadata in lower case", {{"mediadata/" + d0}, {}, {}, {}}, 1, ""},
            {"a day folder is not walked", {{"2015-01-09/" + d0}, {}, {}, {}}, 1, ""},
            {"a data file that does not open", {{}, {}, {d0}, {}}, 1, ""},
            {"nothing", {{}, {}, {"notes.txt"}, {"video"}}, 1, ""},
    };

    // Four channels, one second: the contents written under every data file name in every case.
    const fx::DataFile data = smallDataFile(4, 1);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh temporary directory per case keeps one layout's files out of the next check.
        tsr::test::TempDir caseDir;
        build(caseDir.path() / "card", c.layout, data);
        const PluginHarness::FolderCheck check =
                plugin.checkFolder((caseDir.path() / "card").string() + "/");
        EXPECT_EQ(check.answer, c.answer);
        EXPECT_STREQ(check.terminal.szVehicle, c.vehicle);
        // No case expects the check to report any names.
        EXPECT_EQ(check.names.nCount, 0);
    }
    // A folder that does not exist is turned away like an empty one.
    EXPECT_EQ(plugin.checkFolder(folder("missing")).answer, 1);
}

// One expected entry of a found group: the file, relative to the card folder, and the channel read
// from it.
struct Slot {
    std::string path; // below the card folder
    int channel;
};

struct ExpectedGroup {
    std::vector<Slot> slots;
    int startOffset = 0; // seconds after 10:49:29
    // The default of 2000 ms matches the two-second data files that SearchGroupsWholeDataFiles
    // writes.
    int durationMs = 2000;
};

// Lists channels 0 to channels - 1 of one file, so sameFile(d0, 4) gives the slots (d0, 0) to (d0,
// 3), the shape of a whole file searched without an index.
ExpectedGroup sameFile(const std::string &path, int channels, int startOffset = 0,
                       int durationMs = 2000)
{
    ExpectedGroup g;
    for (int c = 0; c < channels; ++c) {
        g.slots.push_back({path, c});
    }
    g.startOffset = startOffset;
    g.durationMs = durationMs;
    return g;
}

// Each readable data file is expected as one group. Groups come ordered by name, with the card's
// own files before those in MEDIADATA, whatever order they were written in. Without a usable index
// record a group lists every channel; with one it keeps a single slot on the last channel, while
// its start and length still come from the file's pictures.
TEST_F(TalusTest, SearchGroupsWholeDataFiles)
{
    const std::string d0 = fx::dataFileName(0);
    const std::string d1 = fx::dataFileName(1);
    // Puts the records under the block index name that the folder check reads.
    const auto index = [](std::vector<std::optional<fx::Header>> records) {
        return std::vector<std::pair<std::string, fx::BlockIndex>>{
                {"MEDIADDATABLOCKINFO", indexWith(std::move(records))}};
    };

    const struct {
        const char *name;
        int channels; // of the data files written
        Layout layout;
        std::vector<ExpectedGroup> groups;
    } cases[] = {
            {"4 channels without an index", 4, {{d0}, {}, {}, {}}, {sameFile(d0, 4)}},
            {"8 channels without an index", 8, {{d0}, {}, {}, {}}, {sameFile(d0, 8)}},
            // With an index record the group keeps one path, with the last channel; its times
            // are its data file's pictures, whatever the record says.
            {"8 channels with an index",
             8,
             {{d0}, index({indexRecord("DVSMEDIADATA0008", "X", 30, 60)}), {}, {}},
             {{{{d0, 7}}, 0, 2000}}},
            // The index's record is held against the data file's own start.
            {"an index record two minutes from its data file's start",
             8,
             {{d0}, index({indexRecord("DVSMEDIADATA0008", "X", 120, 60)}), {}, {}},
             {sameFile(d0, 8)}},
            {"4 channels with an index",
             4,
             {{d0}, index({indexRecord("DVSMEDIADATA0004", "X", 0, 5)}), {}, {}},
             {{{{d0, 3}}, 0, 2000}}},
            {"an incomplete index record sends the search to the file",
             8,
             {{d0}, index({indexRecord("DVSMEDIADATA0008", "X", 100, 60, 'r')}), {}, {}},
             {sameFile(d0, 8)}},
            {"an index record that ends at its start",
             4,
             {{d0}, index({indexRecord("DVSMEDIADATA0004", "X", 100, 0)}), {}, {}},
             {sameFile(d0, 4)}},
            {"two data files", 4, {{d1, d0}, {}, {}, {}}, {sameFile(d0, 4), sameFile(d1, 4)}},
            {"the folder, then MEDIADATA",
             4,
             {{"MEDIADATA/" + d0, d1}, {}, {}, {}},
             {sameFile(d1, 4), sameFile("MEDIADATA/" + d0, 4)}},
            {"a data file that does not open", 4, {{d1}, {}, {d0}, {}}, {sameFile(d1, 4)}},
            {"the sibling player's files are not listed",
             4,
             {{}, {}, {"qv_ch01_00000.h264"}, {}},
             {}},
    };

    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        tsr::test::TempDir caseDir;
        const std::string card = caseDir.path().string() + "/card/";
        build(card, c.layout, smallDataFile(c.channels, 2));
        // The search takes its block index from the check run before it, so the check must come
        // first even though its answer is not used.
        plugin.checkFolder(card); // loads the block index
        const PluginHarness::FileSearch search = plugin.searchFile(card);
        EXPECT_EQ(search.answer, 0);
        // ASSERT rather than EXPECT, because the loop below indexes both lists by g.
        ASSERT_EQ(search.groups.size(), c.groups.size());
        for (std::size_t g = 0; g < c.groups.size(); ++g) {
            SCOPED_TRACE(g);
            const QUILLON_FILEGROUP &group = search.groups[g];
            const ExpectedGroup &expected = c.groups[g];
            ASSERT_EQ(group.nCount, static_cast<int>(expected.slots.size()));
            for (std::size_t i = 0; i < expected.slots.size(); ++i) {
                // Paths come back absolute: the card folder followed by the path given in the
                // layout.
                EXPECT_EQ(std::string(group.szPath[i]), card + expected.slots[i].path);
                EXPECT_EQ(group.nChannel[i], expected.slots[i].channel);
            }
            // The second counts from minute 49, second 29; a startOffset of 40 gives second 69, so
            // minute 50 and second 9.
            const int second = 29 + expected.startOffset;
            EXPECT_EQ(group.stStart.wYear, 2015);
            EXPECT_EQ(group.stStart.wDay, 9);
            EXPECT_EQ(group.stStart.wHour, 10);
            EXPECT_EQ(group.stStart.wMinute, 49 + second / 60);
            EXPECT_EQ(group.stStart.wSecond, second % 60);
            EXPECT_EQ(group.nDuration, expected.durationMs);
            // No group found here carries an alarm or input names.
            EXPECT_EQ(group.nAlarm, 0);
            EXPECT_EQ(group.ioName.nCount, 0);
        }
    }
}

// A folder check loads a block index that later searches keep using, and the next check replaces
// it. The card with an index in MEDIADATA is searched twice with its record applied. After that,
// checking a card without an index must leave that card's search to its data file alone.
TEST_F(TalusTest, TheIndexFollowsTheFolderChecks)
{
    const std::string d0 = fx::dataFileName(0);
    const Layout indexed{{"MEDIADATA/" + d0},
                         {{"MEDIADATA/MEDIADDATABLOCKINFO",
                           indexWith({indexRecord("DVSMEDIADATA0008", "IDX", 0, 9)})}},
                         {},
                         {}};
    const Layout plain{{d0}, {}, {}, {}};
    // Eight channels to match the record DVSMEDIADATA0008, and four for the plain card, so an
    // index kept from the first card would show up as the wrong slot count.
    build(dir.path() / "indexed", indexed, smallDataFile(8, 1));
    build(dir.path() / "plain", plain, smallDataFile(4, 1));

    // The index of the card's MEDIADATA folder serves the search of the card.
    EXPECT_EQ(plugin.checkFolder(folder("indexed")).answer, 0);
    // Two searches in a row, so the first must not use up the index.
    for (int repeat = 0; repeat < 2; ++repeat) {
        const PluginHarness::FileSearch search = plugin.searchFile(folder("indexed"));
        ASSERT_EQ(search.groups.size(), 1u);
        EXPECT_EQ(search.groups[0].nCount, 1);
        // Channel 7 is the last of eight, the channel an indexed group keeps.
        EXPECT_EQ(search.groups[0].nChannel[0], 7);
        EXPECT_EQ(search.groups[0].nDuration, 1000); // the pictures', not the record's 9 s
    }

    // A card without an index is not described by the last one.
    EXPECT_EQ(plugin.checkFolder(folder("plain")).answer, 0);
    const PluginHarness::FileSearch search = plugin.searchFile(folder("plain"));
    ASSERT_EQ(search.groups.size(), 1u);
    EXPECT_EQ(search.groups[0].nCount, 4);
    EXPECT_EQ(search.groups[0].nDuration, 1000);
}

// Four data files, one of them in MEDIADATA. With a stop rule of either kind set to 2, the search
// is expected to answer 1 after two groups; a search without a rule still finds all four.
TEST_F(TalusTest, SearchStopsWhenTheCallerAsks)
{
    const Layout layout{{fx::dataFileName(0), fx::dataFileName(1), fx::dataFileName(2),
                         "MEDIADATA/" + fx::dataFileName(3)},
                        {},
                        {},
                        {}};
    build(dir.path() / "card", layout, smallDataFile(4, 1));
    for (StopRule::Kind kind : {StopRule::Kind::Answer, StopRule::Kind::Text}) {
        const PluginHarness::FileSearch search = plugin.searchFile(folder("card"), {kind, 2});
        EXPECT_EQ(search.answer, 1);
        EXPECT_EQ(search.groups.size(), 2u);
    }
    EXPECT_EQ(plugin.searchFile(folder("card")).groups.size(), 4u);
}

// The day search is expected to list the day folder that holds a data file and not the second,
// empty folder. The event search finds nothing, and the watermark check answers 0 for any payload,
// any length and a null pointer.
TEST_F(TalusTest, DayEventAndWaterMark)
{
    const Layout layout{{"2015-01-09/" + fx::dataFileName(0)}, {}, {}, {"2015-13-01"}};
    build(dir.path() / "card", layout, smallDataFile(4, 1));
    const PluginHarness::DaySearch days = plugin.searchDay(folder("card"));
    EXPECT_EQ(days.answer, 0);
    ASSERT_EQ(days.days.size(), 1u);
    EXPECT_EQ(std::string(days.days[0].szPath), folder("card") + "2015-01-09/");

    const PluginHarness::EventSearch events = plugin.searchEvent(folder("card"));
    EXPECT_EQ(events.answer, 0);
    EXPECT_TRUE(events.events.empty());

    // The recorders write no watermark: every payload passes.
    const std::uint8_t payload[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(plugin.checkWaterMark(payload, 8), 0);
    EXPECT_EQ(plugin.checkWaterMark(payload, 2), 0);
    EXPECT_EQ(plugin.checkWaterMark(nullptr, 0), 0);
}

} // namespace
