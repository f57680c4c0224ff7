// The search side of libquillon_orlix: the name rule, eight channels per file, one group per
// file, day folders and the folder check.

#include "OrlixRecordingWriter.h"
#include "PluginHarness.h"
#include "TempDir.h"
#include "file_io.h"
#include "orlix_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace orlix_test;
using namespace tsr::test;
namespace ox = tsr::test::orlix;

namespace {

// A recording with a single video chunk at time 0, its header words running from startSeconds to
// startSeconds + seconds; the tests below see its duration come from that chunk, not from this
// span.
ox::Recording smallRecording(std::uint32_t startSeconds, std::uint32_t seconds = 60)
{
    ox::Recording r;
    r.words = ox::RecorderWords{startSeconds, startSeconds + seconds, 0, 25};
    r.chunks.push_back(ox::videoChunk(0, {0, 0, 0, 1, 0x65, 0x88}, true));
    return r;
}

class OrlixSearch : public ::testing::Test {
protected:
    // A plug-in that fails to load stops each test here, with the harness's error as the message.
    void SetUp() override { ASSERT_TRUE(m_plugin.ok()) << m_plugin.error(); }

    void TearDown() override { EXPECT_TRUE(m_plugin.problems().empty()); }

    // Writes a small recording named name into folder (the root when empty), making the folder
    // first, and returns the path the tests compare with group paths.
    std::string add(const std::string &name, std::uint32_t startSeconds = kStartSeconds,
                    const std::string &folder = "")
    {
        const fs::path dir = m_dir.path() / folder;
        fs::create_directories(dir);
        const fs::path path = dir / name;
        ox::writeRecording(path, smallRecording(startSeconds));
        return path.string();
    }

    // Ends in a slash because the tests append folder names straight onto it, as in root() +
    // "2015-01-09/".
    std::string root() const { return m_dir.path().string() + "/"; }

    TempDir m_dir;
    // Declared after m_dir, so it is built after the folder exists and destroyed before it.
    PluginHarness m_plugin{pluginPath()};
};

TEST_F(OrlixSearch, NameRule)
{
    struct Case {
        const char *path;
        int answer;
    };

    // Answer 0 accepts, 1 rejects: a leading f and an .avi ending pass in either case and with
    // either slash or none, while an f only in the folder name, a trailing .bak, a .264 ending or
    // a bare folder fail.
    const Case cases[] = {
            {"/card/f20150109-104929N0025.avi", 0},
            {"/card/F20150109-104929N0025.AVI", 0},
            {"C:\\card\\f1.Avi", 0},
            {"f1.avi", 0},
            {"/card/file.avi", 0},
            {"/card/g20150109-104929N0025.avi", 1},
            {"/fcard/g.avi", 1},
            {"/card/f20150109.avi.bak", 1},
            {"/card/f20150109.264", 1},
            {"/card/", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(m_plugin.checkFileName(c.path), c.answer);
    }
}

TEST_F(OrlixSearch, EveryFileIsOneGroupOfEightChannels)
{
    const std::string a = add(standardName('N'));
    const std::string b = add("F20150109-105929A0025.AVI", kStartSeconds + 600);
    // A file whose name gives no start still forms a group; its start comes from the file.
    const std::string c = add("f_unnamed.avi", kStartSeconds + 1200);
    // Not a recording of this format: left out.
    ox::Recording broken = smallRecording(kStartSeconds);
    // The name is valid but the first byte is damaged, so only reading the file can leave it out.
    std::vector<std::uint8_t> bytes = ox::buildRecording(broken).bytes;
    bytes[0] = 'X';
    writeFile(m_dir.file("f20150109-110000N0025.avi"), bytes);

    const auto found = m_plugin.searchFile(root());
    ASSERT_EQ(found.answer, 0);
    ASSERT_EQ(found.groups.size(), 3u);
    const std::vector<int> all = {0, 1, 2, 3, 4, 5, 6, 7};

    // The expected order follows the byte order of the names (uppercase F first, digits before the
    // underscore), not the order of the starts.
    const QUILLON_FILEGROUP &alarm = found.groups[0];
    EXPECT_EQ(groupPaths(alarm), std::vector<std::string>(8, b));
    EXPECT_EQ(groupChannels(alarm), all);
    // The A in the name sets the alarm flag; minute 59 comes from the name's 105929.
    EXPECT_EQ(alarm.nAlarm, 1);
    EXPECT_EQ(alarm.stStart.wMinute, 59);

    const QUILLON_FILEGROUP &normal = found.groups[1];
    EXPECT_EQ(groupPaths(normal), std::vector<std::string>(8, a));
    EXPECT_EQ(groupChannels(normal), all);
    EXPECT_EQ(normal.nAlarm, 0);
    // Its one picture at 25 a second, whatever the header's 60 s say.
    EXPECT_EQ(normal.nDuration, 40);
    EXPECT_EQ(normal.stStart.wYear, 2015);
    EXPECT_EQ(normal.stStart.wHour, 10);
    EXPECT_EQ(normal.stStart.wMinute, 49);
    EXPECT_EQ(normal.stStart.wSecond, 29);

    const QUILLON_FILEGROUP &unnamed = found.groups[2];
    EXPECT_EQ(groupPaths(unnamed), std::vector<std::string>(8, c));
    // kStartSeconds + 1200 is 10:49:29 plus 20 minutes, so 11:09:29.
    EXPECT_EQ(unnamed.stStart.wHour, 11);
    EXPECT_EQ(unnamed.stStart.wMinute, 9);
    EXPECT_EQ(unnamed.nAlarm, 0);
}

TEST_F(OrlixSearch, DaysFolderCheckAndEvents)
{
    add(standardName(), kStartSeconds, "2015-01-09");
    fs::create_directories(m_dir.path() / "2015-01-10");
    fs::create_directories(m_dir.path() / "1969-12-31");

    const auto days = m_plugin.searchDay(root());
    EXPECT_EQ(days.answer, 0);
    // Only two of the three folders come back as days; the first, the one holding a recording,
    // ends in a slash.
    ASSERT_EQ(days.days.size(), 2u);
    EXPECT_EQ(std::string(days.days[0].szPath), root() + "2015-01-09/");

    const auto check = m_plugin.checkFolder(root());
    EXPECT_EQ(check.answer, 0);
    // An empty day folder and a folder that does not exist both answer 1.
    EXPECT_EQ(m_plugin.checkFolder(root() + "2015-01-10").answer, 1);
    EXPECT_EQ(m_plugin.checkFolder(root() + "missing").answer, 1);
    EXPECT_EQ(m_plugin.searchFile(root() + "2015-01-09").groups.size(), 1u);

    const auto events = m_plugin.searchEvent(root());
    EXPECT_EQ(events.answer, 0);
    EXPECT_TRUE(events.events.empty());
}

TEST_F(OrlixSearch, ACallerMayStopTheSearch)
{
    add(standardName());
    add("f20150109-105929N0025.avi", kStartSeconds + 600);
    // With this stop rule the search answers 1 and hands back only one of the two groups.
    const auto stopped = m_plugin.searchFile(root(), {StopRule::Kind::Text, 1});
    EXPECT_EQ(stopped.answer, 1);
    EXPECT_EQ(stopped.groups.size(), 1u);
}

} // namespace
