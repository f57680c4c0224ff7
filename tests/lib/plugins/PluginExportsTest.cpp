// The framework as a plug-in sees it: the test format's library driven through its exports.

#include "PluginHarness.h"
#include "fake_format.h"
#include "runtime_helpers.h"
#include "side_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <stdlib.h>

namespace fs = std::filesystem;
using tsr::test::PluginHarness;
using tsr::test::StopRule;

namespace {

// Makes a folder with a unique name under the system temp directory and deletes it, with
// everything in it, when the object goes away. m_path keeps a trailing '/', so names are appended
// directly. It stays empty when mkdtemp fails, which the fixture's SetUp checks before any test
// body runs.
class TempFolder {
public:
    TempFolder()
    {
        // mkdtemp replaces the trailing XXXXXX in place, so the pattern must be a writable buffer.
        // std::string::data() gives one, and afterwards pattern holds the name actually created.
        std::string pattern = (fs::temp_directory_path() / "tsr-plugins-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            m_path = pattern + "/";
        }
    }

    ~TempFolder()
    {
        // The error_code overload of remove_all reports a failure in ignored instead of throwing
        // filesystem_error out of the destructor.
        std::error_code ignored;
        if (!m_path.empty()) {
            fs::remove_all(m_path, ignored);
        }
    }

    const std::string &path() const { return m_path; }

    // Creates the subfolder, and any parents, below the temp folder and returns it with a trailing
    // '/'. Asking for an existing name again just returns the same path. This uses the throwing
    // overload, so a failure surfaces as an exception in the test.
    std::string folder(const std::string &name) const
    {
        fs::create_directories(m_path + name);
        return m_path + name + "/";
    }

private:
    std::string m_path;
};

// "<channels>_YYYYMMDD-HHMMSS_<type>.fake"
std::string fakeName(const std::string &channels, const std::string &date, const std::string &time,
                     int type = 0)
{
    // Example: fakeName("0", "20150109", "104929") gives "0_20150109-104929_0.fake". The channel
    // part is a string, so "14" names one file for channels 1 and 4, as the grouping cases expect.
    return channels + "_" + date + "-" + time + "_" + std::to_string(type) + ".fake";
}

// Builds fake::Frame in stamp, kind, payload order; the payload vector is moved in.
fake::Frame frame(std::int64_t stampUs, std::uint32_t kind, std::vector<std::uint8_t> payload)
{
    return fake::Frame{stampUs, kind, std::move(payload)};
}

// Encodes one valid GPS record with the given speed through tsr::SideDataBuilder. The builder's
// bytes are copied into a vector so they outlive it. The read test parses them back and checks the
// speed.
std::vector<std::uint8_t> sideRecord(std::uint16_t speed)
{
    tsr::SideDataBuilder b;
    // Value-initialised, so every GPS field other than the two set below is zero.
    QUILLON_GPSINFO gps{};
    gps.nValid = 1;
    gps.wSpeed = speed;
    b.addGps(gps);
    return std::vector<std::uint8_t>(b.data(), b.data() + b.size());
}

// Key frames at 0, 1 and 2 s, each followed by a video frame, audio and a side-data record.
fake::Recording recording(std::uint32_t durationMs = 60000)
{
    fake::Recording r;
    r.durationMs = durationMs;
    // The folder check and the terminal-info read later expect to see this vehicle text.
    r.vehicle = "B-TS 4711";
    for (int k = 0; k < 3; ++k) {
        // Stamps are microseconds: k = 0, 1, 2 gives key frames at 0, 1000000 and 2000000. Each is
        // followed 40, 50 and 60 ms later by video, audio and side data. The last frame is
        // therefore side data at 2060000, the llEnd the read test expects, and there are 12 frames
        // in all.
        const std::int64_t t = k * 1000000;
        // The last payload byte is k, so the three key frames differ and a read from the wrong key
        // frame shows up in the payload comparison.
        r.frames.push_back(frame(t, QUILLON_FRAME_KEY, {0, 0, 0, 1, 0x65, std::uint8_t(k)}));
        r.frames.push_back(frame(t + 40000, QUILLON_FRAME_VIDEO, {0, 0, 0, 1, 0x41}));
        r.frames.push_back(
                frame(t + 50000, QUILLON_FRAME_AUDIO, std::vector<std::uint8_t>(320, 7)));
        // Speeds are 0, 100 and 200; the side record after the second key frame (frame index 7)
        // carries 100.
        r.frames.push_back(
                frame(t + 60000, QUILLON_FRAME_SIDEDATA, sideRecord(std::uint16_t(100 * k))));
    }
    return r;
}

// Encodes the recording and writes it under folder + name, returning that path even when the write
// failed. EXPECT_TRUE is used because Google Test's fatal assertions work only in functions
// returning void. The default argument builds a fresh recording() on each call.
std::string write(const std::string &folder, const std::string &name,
                  const fake::Recording &r = recording())
{
    const std::string path = folder + name;
    EXPECT_TRUE(fake::writeBytes(path, fake::encode(r))) << path;
    return path;
}

// Writes an eight-byte file that is no encoded recording. The tests use it as a correctly named
// file whose contents fail to open, which open() reports with answer 1.
std::string writeBroken(const std::string &folder, const std::string &name)
{
    const std::string path = folder + name;
    EXPECT_TRUE(fake::writeBytes(path, {'N', 'O', 'P', 'E', 0, 0, 0, 0}));
    return path;
}

// Copies the first nCount channel numbers of a group, in the order the group holds them, for
// comparison with expected lists.
std::vector<int> channelsOf(const QUILLON_FILEGROUP &g)
{
    return std::vector<int>(g.nChannel, g.nChannel + g.nCount);
}

// Each test gets a fresh temp folder and a loaded plug-in. m_temp is declared first, so it is
// built before the plug-in and destroyed after it. The folder therefore stays in place until the
// plug-in has been torn down.
class PluginExports : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Stops the test at the first failure: no temp folder, a plug-in that did not load (its
        // error is printed), or an Initialize call that answered non-zero.
        ASSERT_FALSE(m_temp.path().empty());
        ASSERT_TRUE(m_plugin.ok()) << m_plugin.error();
        ASSERT_EQ(m_plugin.initializeAnswer(), 0);
    }

    void TearDown() override
    {
        // Anything the harness recorded as a problem during the test fails it. The streamed
        // message, and so front(), is evaluated only when the expectation fails, that is when the
        // list is not empty.
        EXPECT_TRUE(m_plugin.problems().empty()) << m_plugin.problems().front();
    }

    TempFolder m_temp;
    PluginHarness m_plugin{FAKE_PLUGIN};
};

} // namespace

TEST_F(PluginExports, GroupsFilesOfOneRecording)
{
    struct Case {
        const char *name;
        std::vector<std::string> files;
        std::vector<std::vector<int>> groups; // channels of each reported group, in order
    };

    const std::string day = "20150109";
    // Traced from the cases: a file joins while its time is at most 6 s after the grouped files
    // (all at 104929 here), and at 7 s it starts a new group. Four files in one second keep out a
    // file 2 s later, and a channel already present goes to a later group. A different date
    // separates files even 2 s apart across midnight. Channels are reported in ascending order
    // whatever the order of the files.
    const std::vector<Case> cases = {
            {"three in one second, one 5 s later",
             {fakeName("0", day, "104929"), fakeName("1", day, "104929"),
              fakeName("2", day, "104929"), fakeName("3", day, "104934")},
             {{0, 1, 2, 3}}},
            {"6 s later still joins",
             {fakeName("0", day, "104929"), fakeName("1", day, "104935")},
             {{0, 1}}},
            {"7 s later starts a new group",
             {fakeName("0", day, "104929"), fakeName("1", day, "104929"),
              fakeName("2", day, "104929"), fakeName("3", day, "104936")},
             {{0, 1, 2}, {3}}},
            {"four in one second: no loose pass",
             {fakeName("0", day, "104929"), fakeName("1", day, "104929"),
              fakeName("2", day, "104929"), fakeName("3", day, "104929"),
              fakeName("4", day, "104931")},
             {{0, 1, 2, 3}, {4}}},
            {"a channel already in the group waits for a later group",
             {fakeName("0", day, "104929", 0), fakeName("0", day, "104929", 1),
              fakeName("1", day, "104929", 0)},
             {{0, 1}, {0}}},
            {"the same time on another day is another recording",
             {fakeName("0", "20150109", "104929"), fakeName("1", "20150110", "104929")},
             {{0}, {1}}},
            {"near times across midnight are not joined",
             {fakeName("0", "20150109", "235959"), fakeName("1", "20150110", "000001")},
             {{0}, {1}}},
            {"paths are placed by channel",
             {fakeName("7", day, "080000"), fakeName("2", day, "080000"),
              fakeName("5", day, "080001")},
             {{2, 5, 7}}},
            {"a file of two channels fills two slots", {fakeName("14", day, "080000")}, {{1, 4}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // &c - cases.data() is the case's index (0, 1, 2, ...), so each case writes into and
        // searches its own subfolder and files of earlier cases cannot join its groups.
        const std::string folder = m_temp.folder(std::to_string(&c - cases.data()));
        for (const std::string &file : c.files) {
            write(folder, file);
        }
        const auto result = m_plugin.searchFile(folder);
        EXPECT_EQ(result.answer, 0);
        ASSERT_EQ(result.groups.size(), c.groups.size());
        for (std::size_t g = 0; g < c.groups.size(); ++g) {
            EXPECT_EQ(channelsOf(result.groups[g]), c.groups[g]) << "group " << g;
            for (int i = 0; i < result.groups[g].nCount; ++i) {
                // rfind(folder, 0) looks for a match only at position 0, so a result of 0 means
                // the reported path starts with the searched folder.
                EXPECT_EQ(std::string(result.groups[g].szPath[i]).rfind(folder, 0), 0u);
            }
        }
    }
}

TEST_F(PluginExports, GroupRecordTakesItsFieldsFromTheFiles)
{
    const std::string folder = m_temp.path();
    // The header start is 2015-01-09 10:49:28, one second before the 104929 in the file name, so
    // the assertions can tell which source a start came from.
    fake::Recording withStart = recording(0); // still being written: duration 0
    withStart.start[0] = 2015;
    withStart.start[1] = 1;
    withStart.start[2] = 9;
    withStart.start[3] = 10;
    withStart.start[4] = 49;
    withStart.start[5] = 28;
    // Both files carry type 1 in the name and the group reports nAlarm 1; the single type-0 file
    // below reports 0.
    write(folder, fakeName("0", "20150109", "104929", 1), withStart);
    write(folder, fakeName("1", "20150109", "104929", 1), recording(61000));
    const auto result = m_plugin.searchFile(folder);
    ASSERT_EQ(result.groups.size(), 1u);
    const QUILLON_FILEGROUP &g = result.groups[0];
    EXPECT_EQ(g.nCount, 2);
    EXPECT_EQ(std::string(g.szPath[0]), folder + fakeName("0", "20150109", "104929", 1));
    // The first file has no duration yet, so the second one describes the recording; its header
    // gives no start, so the name does.
    EXPECT_EQ(g.nDuration, 61000);
    EXPECT_EQ(g.stStart.wYear, 2015);
    EXPECT_EQ(g.stStart.wHour, 10);
    EXPECT_EQ(g.stStart.wMinute, 49);
    EXPECT_EQ(g.stStart.wSecond, 29);
    EXPECT_EQ(g.nAlarm, 1);
    // The fake files give no IO names, so the group's list stays empty.
    EXPECT_EQ(g.ioName.nCount, 0);

    // A single file of duration 0 is still reported, with the start its header gives.
    const std::string single = m_temp.folder("single");
    write(single, fakeName("3", "20150109", "104929"), withStart);
    const auto one = m_plugin.searchFile(single);
    ASSERT_EQ(one.groups.size(), 1u);
    EXPECT_EQ(one.groups[0].nDuration, 0);
    // This is the header's second, 28, not the name's 29. With only one file, the header's start
    // is used even though its duration is 0.
    EXPECT_EQ(one.groups[0].stStart.wSecond, 28);
    EXPECT_EQ(one.groups[0].nAlarm, 0);
}

TEST_F(PluginExports, FileThatDoesNotOpenIsLeftOutOfItsGroup)
{
    const std::string day = "20150109";
    const std::string folder = m_temp.folder("some");
    // Broken files alternate with good ones, so the reported list must close the gaps: the good
    // files of channels 1 and 3 take slots 0 and 1.
    writeBroken(folder, fakeName("0", day, "104929"));
    write(folder, fakeName("1", day, "104929"));
    writeBroken(folder, fakeName("2", day, "104929"));
    write(folder, fakeName("3", day, "104929"));
    auto result = m_plugin.searchFile(folder);
    ASSERT_EQ(result.groups.size(), 1u);
    // Channels 0 and 2 failed and are gone (every file is opened: the longest gives the length);
    // channel 1 describes the group.
    EXPECT_EQ(channelsOf(result.groups[0]), (std::vector<int>{1, 3}));
    EXPECT_EQ(std::string(result.groups[0].szPath[0]), folder + fakeName("1", day, "104929"));
    EXPECT_EQ(std::string(result.groups[0].szPath[1]), folder + fakeName("3", day, "104929"));
    // Slot 2 holds an empty string, so neither dropped file leaves a path behind the two reported
    // ones.
    EXPECT_EQ(result.groups[0].szPath[2][0], '\0');
    // 60000 is recording()'s default duration, read from channel 1's header.
    EXPECT_EQ(result.groups[0].nDuration, 60000);

    // Channel 0 is still being written (duration 0), so the next file is asked, and fails.
    const std::string late = m_temp.folder("late");
    write(late, fakeName("0", day, "104929"), recording(0));
    writeBroken(late, fakeName("1", day, "104929"));
    result = m_plugin.searchFile(late);
    ASSERT_EQ(result.groups.size(), 1u);
    EXPECT_EQ(channelsOf(result.groups[0]), std::vector<int>{0});
    // Channel 0 stays with duration 0: the failed file is dropped and supplies no duration.
    EXPECT_EQ(result.groups[0].nDuration, 0);

    // Both files at 104929 fail to open, so that recording has no file left; only channel 2's
    // recording at 120000 is reported.
    const std::string none = m_temp.folder("none");
    writeBroken(none, fakeName("0", day, "104929"));
    writeBroken(none, fakeName("1", day, "104929"));
    write(none, fakeName("2", day, "120000"));
    result = m_plugin.searchFile(none);
    ASSERT_EQ(result.groups.size(), 1u) << "the broken group is not reported";
    EXPECT_EQ(channelsOf(result.groups[0]), std::vector<int>{2});
}

TEST_F(PluginExports, FileSearchListsOnlyItsFormatInNameOrder)
{
    const std::string folder = m_temp.path();
    // These are written out of name order, channel 1 at 120000 before channel 0 at 090000. The
    // search must still report the 090000 group first.
    write(folder, fakeName("1", "20150109", "120000"));
    write(folder, fakeName("0", "20150109", "090000"));
    // One name has an 'x' in the time and the other a wrong extension. Both files contain a valid
    // recording, so only the name can keep them out.
    write(folder, "0_20150109-09000x_0.fake");
    write(folder, "notes.txt");
    // A folder and a symbolic link, both with valid recording names at 090000, and neither may add
    // a channel to the 090000 group. The link points at channel 0's real file.
    fs::create_directories(folder + fakeName("2", "20150109", "090000"));
    fs::create_symlink(folder + fakeName("0", "20150109", "090000"),
                       folder + fakeName("3", "20150109", "090000"));
    // The folder is passed without its trailing '/', yet the reported paths below still equal
    // folder + name, so the search adds the separator.
    const auto result = m_plugin.searchFile(folder.substr(0, folder.size() - 1)); // no '/'
    ASSERT_EQ(result.groups.size(), 2u);
    EXPECT_EQ(result.groups[0].nCount, 1) << "the link of channel 3 is not followed";
    EXPECT_EQ(std::string(result.groups[0].szPath[0]),
              folder + fakeName("0", "20150109", "090000"));
    EXPECT_EQ(std::string(result.groups[1].szPath[0]),
              folder + fakeName("1", "20150109", "120000"));

    // A folder that does not exist still answers 0.
    EXPECT_EQ(m_plugin.searchFile(folder + "missing/").answer, 0);
    // The event search answers 0 and reports no events for a folder of these files.
    EXPECT_EQ(m_plugin.searchEvent(folder).answer, 0);
    EXPECT_TRUE(m_plugin.searchEvent(folder).events.empty());
}

TEST_F(PluginExports, PathThatDoesNotFitIsSkipped)
{
    // Nested so that the folder plus the name passes 259 characters.
    std::string deep = m_temp.path();
    // Each step adds 11 characters until the folder is at least 252 long. The 24-character file
    // name then brings the path to at least 276, and the day folder with its '/' to at least 263,
    // both beyond 259.
    while (deep.size() < 252) {
        deep += "deepfolder/";
    }
    fs::create_directories(deep);
    write(deep, fakeName("0", "20150109", "104929"));
    fs::create_directories(deep + "2015-01-09");
    const auto files = m_plugin.searchFile(deep);
    EXPECT_EQ(files.answer, 0);
    EXPECT_TRUE(files.groups.empty());
    // Both searches skip the too-long entries quietly: the answer is still 0 and only the lists
    // stay empty.
    const auto days = m_plugin.searchDay(deep);
    EXPECT_EQ(days.answer, 0);
    EXPECT_TRUE(days.days.empty());
}

TEST_F(PluginExports, DaySearchReportsDayFolders)
{
    const std::string root = m_temp.path();
    // Only 2014-12-31, 2015-01-09 and 2015-01-09_x should count. 2015-1-09 has a one-digit month,
    // 2051 is past the accepted year range, and 20150109 has no dashes.
    for (const char *name :
         {"2015-01-09", "2015-01-09_x", "2015-1-09", "2051-01-01", "20150109", "2014-12-31"}) {
        fs::create_directories(root + name);
    }
    std::ofstream(root + "2015-01-10").put('x'); // a file, not a folder
    const auto result = m_plugin.searchDay(root);
    EXPECT_EQ(result.answer, 0);
    ASSERT_EQ(result.days.size(), 3u);

    struct Day {
        int year, month, day;
        const char *name;
    };

    // Expected in name order, not creation order, so 2014-12-31 comes first. Both 2015-01-09
    // folders report the same date, each with its own path ending in '/'.
    const Day expected[] = {
            {2014, 12, 31, "2014-12-31"}, {2015, 1, 9, "2015-01-09"}, {2015, 1, 9, "2015-01-09_x"}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(result.days[i].nYear, expected[i].year);
        EXPECT_EQ(result.days[i].nMonth, expected[i].month);
        EXPECT_EQ(result.days[i].nDay, expected[i].day);
        EXPECT_EQ(std::string(result.days[i].szPath), root + expected[i].name + "/");
    }
    // A missing root answers 0 with no days, as the file search does.
    EXPECT_EQ(m_plugin.searchDay(root + "missing/").answer, 0);
    EXPECT_TRUE(m_plugin.searchDay(root + "missing/").days.empty());
}

TEST_F(PluginExports, CallerCanStopASearch)
{
    const std::string root = m_temp.path();
    for (const char *name : {"2015-01-07", "2015-01-08", "2015-01-09"}) {
        fs::create_directories(root + name);
    }
    // Stopping at the second day gives answer 1 and exactly two days; the third folder is not
    // reported.
    auto days = m_plugin.searchDay(root, StopRule{StopRule::Kind::Text, 2});
    EXPECT_EQ(days.answer, 1);
    EXPECT_EQ(days.days.size(), 2u);

    for (const char *time : {"080000", "090000", "100000"}) {
        write(root, fakeName("0", "20150109", time));
    }
    // Without a stop rule the three files at different times make three groups, the baseline that
    // the cases below cut short.
    EXPECT_EQ(m_plugin.searchFile(root).groups.size(), 3u);

    struct Case {
        const char *name;
        StopRule stop;
    };

    const Case cases[] = {{"answer", {StopRule::Kind::Answer, 1}},
                          {"text", {StopRule::Kind::Text, 1}},
                          {"text at the second", {StopRule::Kind::Text, 2}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto files = m_plugin.searchFile(root, c.stop);
        EXPECT_EQ(files.answer, 1);
        // With atRecord 1 one group is reported, with 2 two, so the group at which the stop comes
        // is kept. The answer turns to 1 for both stop kinds.
        EXPECT_EQ(files.groups.size(), c.stop.atRecord);
    }
}

TEST_F(PluginExports, FolderCheckEntersDayFoldersOnly)
{
    const std::string root = m_temp.path();
    const std::string other = m_temp.folder("video");
    write(other, fakeName("0", "20150109", "104929"));
    // The root holds only the folder "video", whose name is no day, so the check answers 1
    // although a valid file lies inside. The same folder checked directly answers 0.
    EXPECT_EQ(m_plugin.checkFolder(root).answer, 1) << "not a day folder";
    EXPECT_EQ(m_plugin.checkFolder(other).answer, 0);

    const std::string day = m_temp.folder("2015-01-09");
    // The file lies two levels down, in a day-named folder inside a day folder; the check still
    // reaches it and copies the vehicle from it.
    const std::string nested = m_temp.folder("2015-01-09/2015-01-09_b");
    write(nested, fakeName("2", "20150109", "104929"));
    const auto found = m_plugin.checkFolder(root);
    EXPECT_EQ(found.answer, 0);
    EXPECT_STREQ(found.terminal.szVehicle, "B-TS 4711");
    EXPECT_EQ(found.names.nCount, 0);

    EXPECT_EQ(m_plugin.checkFolder(root + "missing/").answer, 1);
    // A missing folder and an empty one both answer 1.
    EXPECT_EQ(m_plugin.checkFolder(m_temp.folder("empty")).answer, 1);
}

TEST_F(PluginExports, FolderCheckPassesThePasswordList)
{
    const std::string root = m_temp.path();
    fake::Recording secret = recording();
    secret.flags = fake::kFlagEnciphered;
    secret.password = "k3y-0042";
    write(root, fakeName("0", "20150109", "080000"), secret);

    // With no passwords the enciphered file answers 2.
    EXPECT_EQ(m_plugin.checkFolder(root).answer, 2);
    const std::vector<tsr::test::Password> list = {tsr::test::makePassword("wrong"),
                                                   tsr::test::makePassword("k3y-0042")};
    // The list is used only when the last argument is 1; with 0, the right password in it does not
    // help.
    EXPECT_EQ(m_plugin.checkFolder(root, list, 0).answer, 2) << "check flag off";
    EXPECT_EQ(m_plugin.checkFolder(root, list, 1).answer, 0);
    // A list holding only the wrong password answers 2 again.
    EXPECT_EQ(m_plugin.checkFolder(root, {list[0]}, 1).answer, 2);

    // An enciphered file does not end the walk: the next file decides.
    write(root, fakeName("1", "20150109", "080000"));
    // Channel 1 at the same time is not enciphered, so the check answers 0 without any password.
    EXPECT_EQ(m_plugin.checkFolder(root).answer, 0);
}

TEST_F(PluginExports, RecognisesFileNames)
{
    const std::string f = m_temp.path();
    // Channel parts need not be digits: "a3" is accepted, and so is type 1.
    EXPECT_EQ(m_plugin.checkFileName(f + fakeName("0", "20150109", "104929")), 0);
    EXPECT_EQ(m_plugin.checkFileName(f + fakeName("a3", "20150109", "104929", 1)), 0);
    // Rejected: another extension, and an empty channel part before the first '_'.
    EXPECT_EQ(m_plugin.checkFileName(f + "0_20150109-104929_0.avi"), 1);
    EXPECT_EQ(m_plugin.checkFileName(f + "_20150109-104929_0.fake"), 1);
    // Called through the raw export so that a null name can be passed; it answers 1.
    EXPECT_EQ(m_plugin.exports().CheckFileName(nullptr), 1);
}

TEST_F(PluginExports, ReadsAFileAsTheEngineDoes)
{
    const fake::Recording r = recording();
    const std::string path = write(m_temp.path(), fakeName("2", "20150109", "104929"), r);
    int answer = -1;
    // Opened as channel 2 with no passwords and a check flag of 0. answer receives the open
    // result, and the returned handle is only tested for being set.
    auto file = m_plugin.open(path, 2, {}, 0, &answer);
    ASSERT_EQ(answer, 0);
    ASSERT_TRUE(file);

    QUILLON_FILEINFO info{};
    // The duration comes from the header; llBegin and llEnd below match the first and last frame
    // stamps, 0 and 2060000.
    EXPECT_EQ(file->fileInfo(&info), 0);
    EXPECT_EQ(info.nDuration, 60000);
    EXPECT_EQ(info.nChannel, 2);
    EXPECT_EQ(std::int64_t{info.llBegin}, 0); // packed: copy before binding
    EXPECT_EQ(std::int64_t{info.llEnd}, 2060000);
    EXPECT_EQ(info.nFrameRate, 25);
    tsr::test::WaveDescription wave;
    // The audio description equals CRecFile's defaults (8000 Hz, 1280-byte frames, sub-type 1),
    // which the RecFile test checks as well.
    EXPECT_EQ(file->waveFormat(&wave), 0);
    EXPECT_EQ(wave.format.nSamplesPerSec, 8000u);
    EXPECT_EQ(wave.frameBytes, 1280);
    EXPECT_EQ(wave.audioSubType, 1);
    QUILLON_TERMINALINFO terminal{};
    EXPECT_EQ(file->terminalInfo(&terminal), 1) << "not marked valid";
    EXPECT_STREQ(terminal.szVehicle, "B-TS 4711") << "copied all the same";
    QUILLON_IONAME names{};
    // This format gives no IO names: the call answers 1.
    EXPECT_EQ(file->ioName(&names), 1);

    ASSERT_EQ(file->seekBegin(), 0);
    // After seekBegin, readAll returns every frame in file order, so frame i must equal
    // r.frames[i] in stamp, kind and payload.
    const auto frames = file->readAll();
    ASSERT_EQ(frames.size(), r.frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].stampUs, r.frames[i].stampUs);
        EXPECT_EQ(frames[i].kind, static_cast<int>(r.frames[i].kind));
        EXPECT_EQ(frames[i].payload, r.frames[i].payload);
    }
    tsr::SideDataView side;
    // Index 7 is the side data after the key frame at 1 s (k = 1 covers indices 4 to 7), so its
    // GPS speed is 100 * 1.
    ASSERT_TRUE(tsr::parseSideData(frames[7].payload.data(), frames[7].payload.size(), &side));
    EXPECT_EQ(side.gps.wSpeed, 100);
    EXPECT_EQ(file->read().answer, 1) << "end of file";

    // Seek to 1.5 s: the key frame at 1 s comes next; then step forward and back.
    ASSERT_EQ(file->seekIFrame(1500000), 0);
    auto read = file->read();
    ASSERT_TRUE(read.frame);
    EXPECT_EQ(read.frame->stampUs, 1000000);
    read = file->stepForward();
    ASSERT_EQ(read.answer, 0);
    EXPECT_EQ(read.frame->stampUs, 2000000);
    read = file->stepBack();
    ASSERT_EQ(read.answer, 0);
    EXPECT_EQ(read.frame->stampUs, 1000000);
    // From the key frame at 1000000, a side-data-only read skips the video at 1040000 and the
    // audio at 1050000 and returns the side data at 1060000.
    read = file->read(QUILLON_REQ_SIDEDATA_ONLY);
    ASSERT_TRUE(read.frame);
    EXPECT_EQ(read.frame->kind, QUILLON_FRAME_SIDEDATA);
    EXPECT_EQ(read.frame->stampUs, 1060000);

    EXPECT_EQ(file->close(), 0);
}

TEST_F(PluginExports, OpenFailuresGiveNoHandle)
{
    const std::string root = m_temp.path();
    int answer = -1;
    // Nothing has been written under channel 0's name, so the open fails with answer 1 and gives
    // no handle.
    EXPECT_FALSE(m_plugin.open(root + fakeName("0", "20150109", "104929"), 0, {}, 0, &answer));
    EXPECT_EQ(answer, 1) << "missing file";
    writeBroken(root, fakeName("1", "20150109", "104929"));
    EXPECT_FALSE(m_plugin.open(root + fakeName("1", "20150109", "104929"), 1, {}, 0, &answer));
    EXPECT_EQ(answer, 1) << "not this format";

    fake::Recording secret = recording();
    secret.flags = fake::kFlagEnciphered;
    secret.password = "pw";
    const std::string path = write(root, fakeName("2", "20150109", "104929"), secret);
    // The file is enciphered with "pw": a list holding only another password answers 2, and the
    // right one opens with 0.
    EXPECT_FALSE(m_plugin.open(path, 2, {tsr::test::makePassword("other")}, 1, &answer));
    EXPECT_EQ(answer, 2);
    EXPECT_TRUE(m_plugin.open(path, 2, {tsr::test::makePassword("pw")}, 1, &answer));
    EXPECT_EQ(answer, 0);

    // A truncated file: every cut of the header and of the frame table is refused.
    const std::vector<std::uint8_t> whole = fake::encode(recording());
    // The cut grows by 7 bytes from 0 and stays below whole.size() - 1, so the complete encoding
    // is never written. Each prefix replaces the same file before it is opened.
    for (std::size_t cut = 0; cut + 1 < whole.size(); cut += 7) {
        const std::vector<std::uint8_t> part(whole.begin(), whole.begin() + cut);
        ASSERT_TRUE(fake::writeBytes(root + "cut_20150109-104929_0.fake", part));
        EXPECT_FALSE(m_plugin.open(root + "cut_20150109-104929_0.fake", 0, {}, 0, &answer)) << cut;
    }

    void *handle = nullptr;
    // Raw export calls, so that null arguments can be passed that the harness's open() does not
    // pass.
    EXPECT_EQ(m_plugin.exports().FEOpenFile(path.c_str(), 2, nullptr, 0, 0, nullptr), 1)
            << "no place for the handle";
    // A null path answers 1 and leaves the handle pointer at nullptr.
    EXPECT_EQ(m_plugin.exports().FEOpenFile(nullptr, 0, nullptr, 0, 0, &handle), 1);
    EXPECT_EQ(handle, nullptr);
}

TEST_F(PluginExports, NullHandleAnswersOne)
{
    // Each file call gets a null handle but valid output pointers, so only the handle check
    // decides the answer of 1.
    const tsr::test::QuillonExports &fn = m_plugin.exports();
    QUILLON_FRAME frame{};
    QUILLON_FRAME side{};
    QUILLON_FILEINFO info{};
    QUILLON_TERMINALINFO terminal{};
    QUILLON_IONAME names{};
    WAVEFORMATEX wave{};
    int a = 0;
    int b = 0;
    int c = 0;
    EXPECT_EQ(fn.FECloseFile(nullptr), 1);
    EXPECT_EQ(fn.FEGetWaveFormat(nullptr, &wave, &a, &b, &c), 1);
    EXPECT_EQ(fn.FEGetFileInfo(nullptr, &info), 1);
    EXPECT_EQ(fn.FEGetIOName(nullptr, &names), 1);
    EXPECT_EQ(fn.FEGetTerminalInfo(nullptr, &terminal), 1);
    EXPECT_EQ(fn.FESeekBegin(nullptr), 1);
    EXPECT_EQ(fn.FEReadFrame(nullptr, &frame, &side), 1);
    EXPECT_EQ(fn.FESeekIFrame(nullptr, 0, 0), 1);
    EXPECT_EQ(fn.FEBackwardIFrame(nullptr, &frame, &side), 1);
    EXPECT_EQ(fn.FEForwardIFrame(nullptr, &frame, &side), 1);
    // CheckFolder and SearchFile get null for every pointer and answer 1 as well.
    EXPECT_EQ(fn.CheckFolder(nullptr, nullptr, 0, 0, nullptr, nullptr), 1);
    EXPECT_EQ(fn.SearchFile(nullptr, nullptr, nullptr), 1);
    // UnInitialize answers 0 here.
    EXPECT_EQ(fn.UnInitialize(), 0);
}

TEST_F(PluginExports, WaterMarkTest)
{
    std::vector<BYTE> data(100, 0x20);
    // The tag bytes 'T', 'S', 'R' and a zero fourth byte, plus 96, the offset of the last four
    // bytes in a 100-byte buffer. The value is stored little-endian in bytes 96 to 99.
    const std::uint32_t stored = (static_cast<std::uint32_t>('T') | 'S' << 8 | 'R' << 16) + 96u;
    for (int i = 0; i < 4; ++i) {
        data[96 + i] = static_cast<BYTE>(stored >> (8 * i));
    }
    EXPECT_EQ(m_plugin.checkWaterMark(data.data(), 100), 0);
    // With length 99 the tail is bytes 95 to 98, which do not hold tag + 95, so the check answers
    // 1.
    EXPECT_EQ(m_plugin.checkWaterMark(data.data(), 99), 1);
    // Three bytes cannot hold a four-byte tail; a null buffer answers 1 too.
    EXPECT_EQ(m_plugin.checkWaterMark(data.data(), 3), 1);
    EXPECT_EQ(m_plugin.checkWaterMark(nullptr, 0), 1);
}

// The library names its log writer when it is loaded: the test format's Initialize line lands in
// a file of the module "libquillon_fake".
TEST_F(PluginExports, LogsUnderItsModuleName)
{
    // The log folder is Log/ under the executable's folder. A missing folder sets ec and leaves
    // the loop empty, so found stays false and the test fails with the message below.
    const std::string logFolder = std::string(GetExeFolder()) + "Log/";
    bool found = false;
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(logFolder, ec)) {
        const std::string name = entry.path().filename().string();
        // Only files whose name holds the module name between four dashes on each side are read.
        if (name.find("----libquillon_fake----") == std::string::npos) {
            continue;
        }
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        // found stays true once any matching file contains the Initialize line.
        found = found || text.str().find("QUILLON_Initialize") != std::string::npos;
    }
    EXPECT_TRUE(found) << "no log of libquillon_fake in " << logFolder;
}
