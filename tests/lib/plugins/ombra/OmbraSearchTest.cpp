// The search side: the name rule, the folders searched ("video", "alarm", day folders),
// grouping of channel files that start within 4 seconds, and stopping a search.

#include "OmbraRecordingWriter.h"
#include "PluginHarness.h"
#include "TempDir.h"
#include "file_io.h"
#include "ombra_test_support.h"
#include "plugin_test_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace ombra_test;
using namespace tsr::test;
using namespace tsr::test::ombra;

namespace {

struct Name {
    int channelDigit;
    const char *time; // HHMMSS on 2015-01-09
    int type;
};

class OmbraSearch : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_plugin.ok()) << m_plugin.error(); }

    // The streamed message is evaluated only when the check fails, so problems()[0] is read only
    // when the list is not empty.
    void TearDown() override { EXPECT_TRUE(m_plugin.problems().empty()) << m_plugin.problems()[0]; }

    // A recording of 2 seconds (60 pictures at the name's 30 a second) whose header agrees
    // with its name; answers its path.
    std::string add(const std::string &folder, const Name &n)
    {
        // The header's start comes from the same time text as the name, so the two agree. For
        // example "104929" gives hh 10, mm 49, ss 29, so the header starts at
        // calendarSeconds(2015, 1, 9, 10, 49, 29) and stops 2 seconds later.
        const fs::path dir = m_dir.path() / folder;
        fs::create_directories(dir);
        const std::string time = n.time;
        const int hh = std::stoi(time.substr(0, 2));
        const int mm = std::stoi(time.substr(2, 2));
        const int ss = std::stoi(time.substr(4, 2));
        // With the default frame rate of 30, type 0 gives names ending "_1030h.avi", type 1 gives
        // "_1130h.avi" and type 2 gives "_1230h.avi". The expected paths below rely on these
        // endings.
        const fs::path path = dir / recordingName(n.channelDigit, "20150109", time, n.type);
        writeRecording(path, smallRecording(calendarSeconds(2015, 1, 9, hh, mm, ss), 2, 60));
        return path.string();
    }

    // root() and folder() end in "/", so the searches below get folders with their separator. The
    // last check of FolderAnswers is the one call made without it.
    std::string root() const { return m_dir.path().string() + "/"; }

    std::string folder(const std::string &name) const { return root() + name + "/"; }

    TempDir m_dir;
    PluginHarness m_plugin{builtPlugin()};
};

// Only the file names of the first nCount entries are kept, so the expected lists do not depend on
// where the temporary folder lives.
std::vector<std::string> paths(const QUILLON_FILEGROUP &g)
{
    std::vector<std::string> out;
    for (int i = 0; i < g.nCount; ++i) {
        out.emplace_back(fs::path(g.szPath[i]).filename().string());
    }
    return out;
}

} // namespace

// checkFileName answers 0 for an accepted name and 1 for a rejected one. The cases show that the
// extension's case does not matter and that a backslash folder is accepted. They also show that 23
// characters after the folder pass while 22 fail, and that a bare name with no folder fails.
TEST_F(OmbraSearch, NameRule)
{
    struct Case {
        const char *path;
        int answer;
    };

    const Case cases[] = {
            {"/card/3_20150109-104929_1030h.avi", 0},
            {"/card/3_20150109-104929_1030h.AVI", 0},
            {"C:\\card\\3_20150109-104929_1030h.avi", 0},
            {"/card/3_20150109-104929_0.avi", 0},     // 23 characters
            {"/card/3_20150109-104929_.avi", 1},      // 22 characters
            {"3_20150109-104929_1030h.avi", 1},       // no folder at all
            {"/card/3-20150109-104929_1030h.avi", 1}, // no "_" after the channel
            {"/card/3_20150109_104929_1030h.avi", 1}, // no "-" after the date
            {"/card/3_20150109-104929_1030h.mp4", 1},
            {"/card/3_20150109-104929_1030h.avi.bak", 1},
            {"/card/9_20150109-104929_1030h.avi", 0}, // the rule is the shape; channels come later
    };
    for (const Case &c : cases) {
        EXPECT_EQ(m_plugin.checkFileName(c.path), c.answer) << c.path;
    }
}

// Grouping in one folder. Only files of the same record type join a group, and only when they
// start at most 4 seconds after the group's first file. This folder yields exactly four groups.
TEST_F(OmbraSearch, GroupsChannelFilesThatStartWithinFourSeconds)
{
    add("day", {1, "104929", 0}); // reference
    add("day", {1, "104929", 2}); // same channel and second: a copy, dropped
    add("day", {2, "104933", 0}); // 4 s later: same recording
    add("day", {3, "104934", 0}); // 5 s later: a recording of its own
    add("day", {4, "104929", 1}); // alarm recording: apart from the normal one
    add("day", {5, "104931", 2}); // another record type: apart from both
    add("day", {9, "104929", 0}); // no channel 9: never listed
    const PluginHarness::FileSearch s = m_plugin.searchFile(folder("day"));
    EXPECT_EQ(s.answer, 0);
    // ASSERT rather than EXPECT, so the indexing into groups below never runs on a shorter list.
    ASSERT_EQ(s.groups.size(), 4u);

    EXPECT_EQ(paths(s.groups[0]), (std::vector<std::string>{"1_20150109-104929_1030h.avi",
                                                            "2_20150109-104933_1030h.avi"}));
    // Channel digits 1 and 2 are reported as channels 0 and 1.
    EXPECT_EQ(groupChannels(s.groups[0]), (std::vector<int>{0, 1}));
    EXPECT_EQ(s.groups[0].nAlarm, 0);
    // The group starts at its earliest file, 10:49:29.
    EXPECT_EQ(s.groups[0].stStart.wHour, 10);
    EXPECT_EQ(s.groups[0].stStart.wMinute, 49);
    EXPECT_EQ(s.groups[0].stStart.wSecond, 29);
    // Both record 2 s; the group lasts until the later one ends.
    EXPECT_EQ(s.groups[0].nDuration, 6000);

    EXPECT_EQ(paths(s.groups[1]), (std::vector<std::string>{"3_20150109-104934_1030h.avi"}));
    EXPECT_EQ(groupChannels(s.groups[1]), (std::vector<int>{2}));
    EXPECT_EQ(paths(s.groups[2]), (std::vector<std::string>{"4_20150109-104929_1130h.avi"}));
    EXPECT_EQ(s.groups[2].nAlarm, 1);
    EXPECT_EQ(paths(s.groups[3]), (std::vector<std::string>{"5_20150109-104931_1230h.avi"}));
    EXPECT_EQ(s.groups[3].nAlarm, 2) << "the record type digit as it stands";
}

TEST_F(OmbraSearch, FileSearchLooksInTheFolderItsVideoAndAlarmFolders)
{
    add("card", {1, "100000", 0});
    add("card/VIDEO", {1, "110000", 0}); // memory cards write either case
    add("card/Alarm", {1, "120000", 1});
    add("card/VIDEO/alarm", {1, "130000", 1}); // each sub-folder is searched the same way
    add("card/20150109", {1, "140000", 0});    // day folders are searched by day
    add("card/other", {1, "150000", 0});
    const PluginHarness::FileSearch s = m_plugin.searchFile(folder("card"));
    EXPECT_EQ(s.answer, 0);
    std::vector<int> hours;
    for (const QUILLON_FILEGROUP &g : s.groups) {
        hours.push_back(g.stStart.wHour);
    }
    // The expected order is the folder itself (10), its VIDEO folder (11), that folder's alarm
    // folder (13), then the Alarm folder (12). The day folder (14) and "other" (15) contribute
    // nothing, so a file search does not enter day folders or arbitrary sub-folders.
    EXPECT_EQ(hours, (std::vector<int>{10, 11, 13, 12}));
}

TEST_F(OmbraSearch, FolderAnswers)
{
    add("both/video", {1, "100000", 0});
    add("both/alarm", {1, "110000", 1});
    add("videoOnly/video", {1, "100000", 0});
    fs::create_directories(m_dir.path() / "empty");
    // A link out of the searched tree is not followed.
    add("outside/alarm", {1, "100000", 1});
    fs::create_directories(m_dir.path() / "linked");
    // The only "alarm" under "linked" is this directory link, so "linked" expects 0 groups while
    // still answering 0.
    fs::create_directory_symlink(m_dir.path() / "outside" / "alarm",
                                 m_dir.path() / "linked" / "alarm");

    struct Case {
        const char *folder;
        int fileAnswer;
        std::size_t groups;
        int eventAnswer;
    };

    // Only a folder that does not exist fails, with answer 1 for both the file and the event
    // search. An empty folder, or one whose only content is the link, still succeeds. No case
    // yields events.
    const Case cases[] = {
            {"both", 0, 2, 0},
            // Searching "video" with no "alarm" beside it is a success.
            {"videoOnly", 0, 1, 0},
            {"empty", 0, 0, 0},
            {"linked", 0, 0, 0},
            {"missing", 1, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder);
        const PluginHarness::FileSearch s = m_plugin.searchFile(folder(c.folder));
        EXPECT_EQ(s.answer, c.fileAnswer);
        EXPECT_EQ(s.groups.size(), c.groups);
        const PluginHarness::EventSearch e = m_plugin.searchEvent(folder(c.folder));
        EXPECT_EQ(e.answer, c.eventAnswer);
        EXPECT_TRUE(e.events.empty());
    }
    // A folder given without its separator is the same folder.
    EXPECT_EQ(m_plugin.searchFile(root() + "both").groups.size(), 2u);
}

TEST_F(OmbraSearch, StoppingAFileSearch)
{
    add("card", {1, "100000", 0});
    add("card", {1, "101000", 0});
    add("card/video", {1, "110000", 0});
    add("card/alarm", {1, "120000", 1});
    // The four recordings are far enough apart in time to form four groups. Both harness stop
    // kinds, stopping at the 1st or 3rd group, must give answer 1 and exactly that many groups.
    for (StopRule::Kind kind : {StopRule::Kind::Text, StopRule::Kind::Answer}) {
        for (std::size_t at : {1u, 3u}) {
            SCOPED_TRACE(std::to_string(at));
            const PluginHarness::FileSearch s = m_plugin.searchFile(folder("card"), {kind, at});
            EXPECT_EQ(s.answer, 1);
            EXPECT_EQ(s.groups.size(), at) << "nothing is reported after the stop";
        }
    }
}

// Of these names only "20150109" and "20141231_x" are reported. Eight leading digits make a day
// folder even with text after them. Dashes, month 13, day 0, the two out-of-range years, seven
// digits and "video" are all rejected.
TEST_F(OmbraSearch, DaySearchOverEightDigitDayFolders)
{
    for (const char *name : {"20150109", "20141231_x", "2015-01-09", "20151301", "20150100",
                             "19691231", "20510101", "2015010", "video"}) {
        fs::create_directories(m_dir.path() / "card" / name);
    }
    // "20150110" is a regular file, not a folder, so it is not reported as a day.
    writeRecording(m_dir.path() / "card" / "20150110", smallRecording(1420800569)); // a file
    const PluginHarness::DaySearch s = m_plugin.searchDay(folder("card"));
    EXPECT_EQ(s.answer, 0);
    // The test expects the earlier day first, although "20150109" was created first.
    ASSERT_EQ(s.days.size(), 2u);
    EXPECT_EQ(s.days[0].nYear, 2014);
    EXPECT_EQ(s.days[0].nMonth, 12);
    EXPECT_EQ(s.days[0].nDay, 31);
    // Each reported path ends with its separator.
    EXPECT_STREQ(s.days[0].szPath, (folder("card") + "20141231_x/").c_str());
    EXPECT_EQ(s.days[1].nYear, 2015);
    EXPECT_EQ(s.days[1].nMonth, 1);
    EXPECT_EQ(s.days[1].nDay, 9);
    EXPECT_STREQ(s.days[1].szPath, (folder("card") + "20150109/").c_str());

    // Stopping after the first day answers 1 and keeps only that day.
    const PluginHarness::DaySearch stopped =
            m_plugin.searchDay(folder("card"), {StopRule::Kind::Text, 1});
    EXPECT_EQ(stopped.answer, 1);
    EXPECT_EQ(stopped.days.size(), 1u);
    EXPECT_EQ(m_plugin.searchDay(folder("missing")).answer, 1);
}

// checkFolder answers 0 as soon as it finds a recording in the folder itself, its video or alarm
// folder, or a day folder. Unlike the day search, it accepts the dashed day folder "2015-01-09". A
// recording only in an unrelated sub-folder is not found.
TEST_F(OmbraSearch, FolderCheckFindsTheFirstRecording)
{
    add("top", {1, "100000", 0});
    add("inVideo/Video", {1, "100000", 0});
    add("inAlarm/alarm", {1, "100000", 1});
    add("inDay/20150109", {1, "100000", 0});
    add("inDashedDay/2015-01-09", {1, "100000", 0});
    add("elsewhere/misc", {1, "100000", 0});
    fs::create_directories(m_dir.path() / "empty");
    fs::create_directories(m_dir.path() / "broken");
    // This file's name passes the name rule but its contents are not a recording. "broken"
    // therefore answers 1, so the check does more than look at names.
    tsr::test::writeFile(m_dir.path() / "broken" / recordingName(1, "20150109", "100000"),
                         std::string("not a recording"));

    struct Case {
        const char *folder;
        int answer;
    };

    const Case cases[] = {
            {"top", 0},       {"inVideo", 0}, {"inAlarm", 0}, {"inDay", 0},   {"inDashedDay", 0},
            {"elsewhere", 1}, {"empty", 1},   {"broken", 1},  {"missing", 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(m_plugin.checkFolder(folder(c.folder)).answer, c.answer) << c.folder;
    }
}
