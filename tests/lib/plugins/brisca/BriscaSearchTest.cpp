// libquillon_brisca: recognising ".grec" names and folders, and the day, group and event
// searches.

#include "brisca_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tsr::test::brisca {
namespace {

GrecRecording tinyRecording(int hour = 10, int minute = 49, int second = 29)
{
    RecordingOptions o;
    o.video = H264Options{64, 48, 25, 5, 10};
    o.header.hour = hour;
    o.header.minute = minute;
    o.header.second = second;
    // The pictures start at the header's time (at 10 o'clock where its clock was not set).
    const int pictureHour = hour > 23 ? 10 : hour;
    o.firstStampUs += ((pictureHour - 10) * 3600 + (minute - 49) * 60 + (second - 29)) * 1000000LL;
    return makeRecording(o);
}

TEST(BriscaName, CheckFileNameFollowsTheNameRule)
{
    BriscaTest t;
    const std::string good = grecFileName({});
    ASSERT_EQ(good.size(), 43u);

    struct Case {
        std::string path;
        int answer;
    };

    std::string noDash = good;
    noDash[22] = '_';
    std::string upper = good;
    upper.replace(38, 5, ".GREC");
    const Case cases[] = {
            {good, 0},
            {"/cards/2015-01-09/" + good, 0},
            {"/cards/" + upper, 0}, // the rule looks at the dashes and the length only
            {"/cards/" + good.substr(1), 1},
            {"/cards/x" + good, 1},
            {"/cards/" + noDash, 1},
            {"/cards/" + good + "/", 1},
            {"", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(t.plugin.checkFileName(c.path), c.answer);
    }
}

TEST(BriscaFolder, CheckFolderFindsTheFirstRecordingAndCopiesItsTexts)
{
    BriscaTest t;
    const auto day = t.dir.path() / "2015-01-09";
    std::filesystem::create_directories(day);
    std::filesystem::create_directories(t.dir.path() / "misc");
    // A broken file first in name order: the walk goes on to the next.
    GrecRecording broken = tinyRecording();
    broken.header.magic = 0;
    writeGrec(day / ("A" + grecFileName({}).substr(1)), broken);
    GrecRecording good = tinyRecording();
    good.header.vehicle = "HB-CD 99";
    writeGrec(day / grecFileName({}), good);

    const PluginHarness::FolderCheck found = t.plugin.checkFolder(t.dir.path().string());
    EXPECT_EQ(found.answer, 0);
    EXPECT_STREQ(found.terminal.szVehicle, "HB-CD 99");
    EXPECT_STREQ(found.terminal.szTerminalId, good.header.recorderId.c_str());
    EXPECT_EQ(found.names.nCount, 0);

    EXPECT_EQ(t.plugin.checkFolder((t.dir.path() / "misc").string()).answer, 1);
    EXPECT_EQ(t.plugin.checkFolder((t.dir.path() / "missing").string()).answer, 1);
}

TEST(BriscaFolder, DayGroupAndEventSearches)
{
    BriscaTest t;
    const auto day = t.dir.path() / "2015-01-09";
    std::filesystem::create_directories(day);
    std::filesystem::create_directories(t.dir.path() / "2015-01-10_x");
    std::filesystem::create_directories(t.dir.path() / "2051-01-01");

    auto name = [](int channel, int second, char type = '0') {
        GrecName n;
        n.channelDigit = static_cast<char>('1' + channel);
        n.second = second;
        n.recordType = type;
        return grecFileName(n);
    };
    // One recording on three channels in the same second and a fourth named 5 seconds later.
    for (int channel = 0; channel < 3; ++channel) {
        writeGrec(day / name(channel, 20), tinyRecording(10, 49, 20));
    }
    writeGrec(day / name(3, 25), tinyRecording(10, 49, 20));
    // An alarm recording 30 seconds later whose header clock was not set.
    writeGrec(day / name(0, 50, '2'), tinyRecording(99, 49, 50));
    // Not listed: channel digit "0", a wrong name length, a file that does not open.
    writeGrec(day / name(-1, 40), tinyRecording());
    writeGrec(day / ("x" + name(0, 41)), tinyRecording());
    GrecRecording broken = tinyRecording();
    broken.header.magic = 1;
    writeGrec(day / name(0, 45), broken);

    const PluginHarness::DaySearch days = t.plugin.searchDay(t.dir.path().string());
    EXPECT_EQ(days.answer, 0);
    ASSERT_EQ(days.days.size(), 2u);
    EXPECT_EQ(days.days[0].nDay, 9);
    EXPECT_EQ(std::string(days.days[0].szPath), (day.string() + "/"));
    EXPECT_EQ(days.days[1].nDay, 10);

    const PluginHarness::FileSearch found = t.plugin.searchFile(day.string());
    EXPECT_EQ(found.answer, 0);
    ASSERT_EQ(found.groups.size(), 2u);
    const QUILLON_FILEGROUP &g = found.groups[0];
    ASSERT_EQ(g.nCount, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(g.nChannel[i], i);
    }
    EXPECT_EQ(std::string(g.szPath[3]), (day / name(3, 25)).string());
    EXPECT_EQ(g.stStart.wHour, 10);
    EXPECT_EQ(g.stStart.wSecond, 20);
    EXPECT_EQ(g.nDuration, 400) << "ten pictures of 40 ms, key frames at 0 and 0.2 s";
    EXPECT_EQ(g.nAlarm, 0);

    const QUILLON_FILEGROUP &alarm = found.groups[1];
    ASSERT_EQ(alarm.nCount, 1);
    EXPECT_EQ(alarm.nAlarm, 1);
    EXPECT_EQ(alarm.stStart.wHour, 10) << "the header clock was unset: the name's start";
    EXPECT_EQ(alarm.stStart.wSecond, 50);

    const PluginHarness::EventSearch events = t.plugin.searchEvent(day.string());
    EXPECT_EQ(events.answer, 0);
    EXPECT_TRUE(events.events.empty());
    EXPECT_TRUE(t.plugin.problems().empty());
}

} // namespace
} // namespace tsr::test::brisca
