// The search side of libquillon_nyssa: the name rule, channels from the name's mask, groups of
// the files of one recording, day folders and the folder check.

#include "NyssaRecordingWriter.h"
#include "PluginHarness.h"
#include "TempDir.h"
#include "file_io.h"
#include "nyssa_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace nyssa_test;
using namespace tsr::test;
namespace ny = tsr::test::nyssa;

namespace {

// A recording of a few fake frames whose summary starts at the given second.
ny::Recording smallRecording(std::uint64_t startSeconds, std::uint32_t seconds = 60)
{
    // The summary claims `seconds` of recording, but the file holds only one picture for each of
    // channels 0 and 1, stamped at startSeconds in microseconds. Search results that last one
    // picture therefore come from the frames.
    ny::Recording r;
    r.info.durationSeconds = seconds;
    r.info.beginSeconds = startSeconds;
    r.info.endSeconds = startSeconds + seconds;
    r.info.lastUpdateSeconds = startSeconds + seconds;
    for (std::uint32_t c = 0; c < 2; ++c) {
        r.frames.push_back(ny::frame("i..i", c, startSeconds * 1000000u, {0, 0, 0, 1, 0x65}));
    }
    return r;
}

class NyssaSearch : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_plugin.ok()) << m_plugin.error(); }

    // Any problem the plugin logged fails the test.
    void TearDown() override { EXPECT_TRUE(m_plugin.problems().empty()); }

    // add writes a small recording under the temporary folder, or under a sub-folder when one is
    // given, creating that sub-folder if needed, and returns the full path.
    std::string add(const std::string &name, std::uint64_t startSeconds = kStartSeconds,
                    const std::string &folder = "")
    {
        const fs::path dir = m_dir.path() / folder;
        fs::create_directories(dir);
        const fs::path path = dir / name;
        ny::writeRecording(path, smallRecording(startSeconds));
        return path.string();
    }

    // The trailing slash matches how the plugin builds the paths it returns, such as the day paths
    // checked below.
    std::string root() const { return m_dir.path().string() + "/"; }

    TempDir m_dir;
    PluginHarness m_plugin{pluginPath()};
};

TEST_F(NyssaSearch, NameRule)
{
    struct Case {
        const char *path;
        int answer;
    };

    // Both separators are accepted, but a name with no folder, a lowercase letter, an underscore
    // for the dash, or any ending but .264 is rejected. Only the eight digits, the dash and the
    // ending are required, since the short name with them alone passes.
    const Case cases[] = {
            {"/card/R20150109-104929N0025_03.264", 0},
            {"C:\\card\\R20150109-104929N0025_03.264", 0},
            {"/card/R20150109-104929N0025_03.264x", 1},
            {"/card/R20150109-104929N0025_03.mdv", 1},
            {"/card/r20150109-104929N0025_03.264", 1},
            {"/card/R20150109_104929N0025_03.264", 1},
            {"R20150109-104929N0025_03.264", 1}, // no folder
            {"/card/R20150109-.264", 0},
            {"/card/R2015010-.264", 1},
            {"/card/", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(m_plugin.checkFileName(c.path), c.answer);
    }
}

TEST_F(NyssaSearch, ChannelsComeFromTheNamesMask)
{
    struct Case {
        const char *mask;
        std::vector<int> channels;
    };

    // The mask is hexadecimal, with bit n giving channel n: 05 gives 0 and 2, and 80 gives 7.
    // Lowercase digits and 00 give no channel, hence no group, yet the search still answers 0.
    const Case cases[] = {
            {"05", {0, 2}}, {"0A", {1, 3}}, {"FF", {0, 1, 2, 3, 4, 5, 6, 7}},
            {"80", {7}},    {"0a", {}},     {"00", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mask);
        TempDir dir;
        const std::string name = std::string("R20150109-104929N0025_") + c.mask + ".264";
        ny::writeRecording(dir.file(name), smallRecording(kStartSeconds));
        const auto found = m_plugin.searchFile(dir.path().string());
        EXPECT_EQ(found.answer, 0);
        if (c.channels.empty()) {
            EXPECT_TRUE(found.groups.empty());
            continue;
        }
        ASSERT_EQ(found.groups.size(), 1u);
        EXPECT_EQ(groupChannels(found.groups[0]), c.channels);
        // Every channel of the group points to the same file.
        for (const std::string &p : groupPaths(found.groups[0])) {
            EXPECT_EQ(p, dir.file(name).string());
        }
    }
}

TEST_F(NyssaSearch, FilesOfOneRecordingDifferOnlyInTheirTail)
{
    // Same second, other frame rate and masks: one recording.
    const std::string a = add("R20150109-104929N0025_01.264");
    const std::string b = add("R20150109-104929N0030_06.264");
    // Another second: its own group (a loose time match does not join them).
    const std::string c = add("R20150109-104931N0025_01.264", kStartSeconds + 2);
    // Another record type: the type letter is compared.
    const std::string d = add("R20150109-104929A0025_10.264");
    const auto found = m_plugin.searchFile(root());
    ASSERT_EQ(found.answer, 0);
    // The three groups come back ordered with the alarm group first, then by time.
    ASSERT_EQ(found.groups.size(), 3u);

    const QUILLON_FILEGROUP &alarm = found.groups[0];
    EXPECT_EQ(groupPaths(alarm), (std::vector<std::string>{d}));
    // Mask 10 sets bit 4, giving channel 4. The type letter A makes nAlarm 1.
    EXPECT_EQ(groupChannels(alarm), (std::vector<int>{4}));
    EXPECT_EQ(alarm.nAlarm, 1);

    const QUILLON_FILEGROUP &both = found.groups[1];
    // a's mask 01 gives channel 0, and b's mask 06 gives channels 1 and 2, so b is listed once for
    // each of its channels.
    EXPECT_EQ(groupPaths(both), (std::vector<std::string>{a, b, b}));
    EXPECT_EQ(groupChannels(both), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(both.nAlarm, 0);
    // One picture a channel: the group lasts one picture, whatever the summary says.
    EXPECT_EQ(both.nDuration, 40);
    EXPECT_EQ(both.stStart.wYear, 2015);
    EXPECT_EQ(both.stStart.wHour, 10);
    EXPECT_EQ(both.stStart.wMinute, 49);
    EXPECT_EQ(both.stStart.wSecond, 29);

    EXPECT_EQ(groupPaths(found.groups[2]), (std::vector<std::string>{c}));
    EXPECT_EQ(found.groups[2].stStart.wSecond, 31);
}

TEST_F(NyssaSearch, FilesThatDoNotOpenAreNotReported)
{
    add("R20150109-104929N0025_01.264");
    ny::Recording foreign = smallRecording(kStartSeconds);
    // The unknown codec text stops the second file from opening, so only the first is reported.
    foreign.codecText = "h265/aac";
    ny::writeRecording(m_dir.file("R20150109-110000N0025_01.264"), foreign);
    const auto found = m_plugin.searchFile(root());
    ASSERT_EQ(found.groups.size(), 1u);
    EXPECT_STREQ(found.groups[0].szPath[0], m_dir.file("R20150109-104929N0025_01.264").c_str());
}

// A file of a group that does not open leaves the group to the files that do, each read for its
// own channel: a file of channel 1 alone, after a broken file of channel 0, still gives pictures.
TEST_F(NyssaSearch, AGroupWhoseFirstFileDoesNotOpenIsDescribedByTheOthers)
{
    const std::uint64_t start = 1420808400; // 2015-01-09 13:00:00
    // Ten zero bytes are too short to be a recording, so this file does not open.
    tsr::test::writeFile(m_dir.file("R20150109-130000N0025001.264"),
                         std::vector<std::uint8_t>(10, 0));
    ny::Recording second;
    second.info = {56, std::nullopt, std::nullopt, start, start + 56, start + 56};
    // Channel 1 has pictures every 8 s, from 0 to 48 s, within a 56-second summary.
    for (std::uint32_t s = 0; s < 56; s += 8) {
        second.frames.push_back(ny::frame("i..i", 1, (start + s) * 1000000u, {0, 0, 0, 1, 0x65}));
    }
    const std::string path = m_dir.file("R20150109-130000N0025002.264").string();
    ny::writeRecording(path, second);

    const auto found = m_plugin.searchFile(root());
    ASSERT_EQ(found.groups.size(), 1u);
    EXPECT_EQ(groupPaths(found.groups[0]), (std::vector<std::string>{path}));
    EXPECT_EQ(groupChannels(found.groups[0]), (std::vector<int>{1}));
    // To the end of the last picture (at 48 s), not to the summary's end.
    EXPECT_EQ(found.groups[0].nDuration, 48040);
    EXPECT_EQ(found.groups[0].stStart.wHour, 13);
}

TEST_F(NyssaSearch, DaysFolderCheckAndEvents)
{
    add("R20150109-104929N0025_01.264", kStartSeconds, "2015-01-09");
    add("R20150110-104929N0025_01.264", kStartSeconds + 86400, "2015-01-10_x");
    fs::create_directories(m_dir.path() / "2051-01-01");
    fs::create_directories(m_dir.path() / "misc");

    // Only the two day folders holding recordings are listed; the folder with the "_x" suffix is
    // still taken as a day, while the empty one and misc are not listed.
    const auto days = m_plugin.searchDay(root());
    EXPECT_EQ(days.answer, 0);
    ASSERT_EQ(days.days.size(), 2u);
    EXPECT_EQ(days.days[0].nDay, 9);
    EXPECT_EQ(std::string(days.days[0].szPath), root() + "2015-01-09/");
    EXPECT_EQ(days.days[1].nDay, 10);

    const auto check = m_plugin.checkFolder(root());
    EXPECT_EQ(check.answer, 0);
    // A folder that is not a day folder, or that does not exist, answers 1.
    EXPECT_EQ(m_plugin.checkFolder((m_dir.path() / "misc").string()).answer, 1);
    EXPECT_EQ(m_plugin.checkFolder((m_dir.path() / "missing").string()).answer, 1);

    const auto inDay = m_plugin.searchFile(root() + "2015-01-09/");
    ASSERT_EQ(inDay.groups.size(), 1u);
    // A file search at the root does not descend into the day folders, so it finds nothing.
    EXPECT_EQ(m_plugin.searchFile(root()).groups.size(), 0u);

    const auto events = m_plugin.searchEvent(root());
    EXPECT_EQ(events.answer, 0);
    EXPECT_TRUE(events.events.empty());
}

TEST_F(NyssaSearch, ACallerMayStopTheSearch)
{
    add("R20150109-104929N0025_01.264");
    add("R20150109-105929N0025_01.264", kStartSeconds + 600);
    // Stopping by answer or by text both end the search after the first group, and the search then
    // answers 1.
    const auto byAnswer = m_plugin.searchFile(root(), {StopRule::Kind::Answer, 1});
    EXPECT_EQ(byAnswer.answer, 1);
    EXPECT_EQ(byAnswer.groups.size(), 1u);
    const auto byText = m_plugin.searchFile(root(), {StopRule::Kind::Text, 1});
    EXPECT_EQ(byText.answer, 1);
    EXPECT_EQ(byText.groups.size(), 1u);
}

} // namespace
