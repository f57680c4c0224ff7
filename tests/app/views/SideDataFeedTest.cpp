// Side data from the engine's threads to the user-interface thread: blocks split into their parts
// in order and within their length, and a playing group's GPS reaching the feed's signals in
// time order on the user-interface thread.

#include "CDlgVideo.h"
#include "CSetting.h"
#include "CSideDataFeed.h"
#include "CWndChannelRecord.h"
#include "CWndIO.h"
#include "CWndSensor.h"
#include "CWndSpeedCurve.h"
#include "OrlixRecordingWriter.h"
#include "TempDir.h"
#include "playback_support.h"
#include "utilities.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
namespace pb = tsr::test::playback;

namespace {

// Gathers everything the feed emits. order records each signal's kind in arrival order, stamps
// holds the timestamps of all three kinds interleaved, and offThread notes any GPS signal seen off
// the application's thread.
struct Received {
    std::vector<std::string> order;
    std::vector<QUILLON_GPSINFO> gps;
    std::vector<QUILLON_SENSORINFO> sensor;
    std::vector<QUILLON_IOINFO> io;
    std::vector<qint64> stamps;
    bool offThread = false;
};

void listen(CSideDataFeed &feed, Received &r)
{
    // Connected without a context object, so each lambda runs on the thread that emits. offThread
    // therefore catches a gpsData emission that does not come from the user-interface thread.
    QObject::connect(&feed, &CSideDataFeed::gpsData, [&r](const QUILLON_GPSINFO &g, qint64 s) {
        r.order.push_back("gps");
        r.gps.push_back(g);
        r.stamps.push_back(s);
        r.offThread |= QThread::currentThread() != qApp->thread();
    });
    QObject::connect(&feed, &CSideDataFeed::sensorData,
                     [&r](const QUILLON_SENSORINFO &v, qint64 s) {
                         r.order.push_back("sensor");
                         r.sensor.push_back(v);
                         r.stamps.push_back(s);
                     });
    QObject::connect(&feed, &CSideDataFeed::ioData, [&r](const QUILLON_IOINFO &v, qint64 s) {
        r.order.push_back("io");
        r.io.push_back(v);
        r.stamps.push_back(s);
    });
}

// A block with the flags and, in order, the parts they announce.
QUILLON_SIDEDATA block(WORD flags, std::int16_t scale)
{
    // Parts are packed back to back, in the fixed order GPS, sensor, then input/output, and each
    // part is present only when its flag is set. The sensor's scale is set by the caller.
    QUILLON_SIDEDATA d{};
    d.wFlags = flags;
    // at moves on by each part's size, so every part starts right where the previous one ends.
    std::size_t at = 0;
    if ((flags & QUILLON_SIDE_GPS) != 0) {
        QUILLON_GPSINFO g{};
        g.nValid = 1;
        g.wSpeed = 4567;
        g.dLatitude = -33.5;
        std::memcpy(d.data + at, &g, sizeof g);
        at += sizeof g;
    }
    if ((flags & QUILLON_SIDE_SENSOR) != 0) {
        QUILLON_SENSORINFO s{};
        s.nX = -512;
        s.nScale = scale;
        std::memcpy(d.data + at, &s, sizeof s);
        at += sizeof s;
    }
    if ((flags & QUILLON_SIDE_IO) != 0) {
        QUILLON_IOINFO io{};
        io.bAcc = 1;
        io.bAlarmIn = 0x81;
        std::memcpy(d.data + at, &io, sizeof io);
    }
    return d;
}

} // namespace

TEST(SideDataFeed, BlocksSplitInOrderWithinTheirLength)
{
    struct Case {
        const char *name;
        WORD flags;
        std::int16_t scale;
        int length;
        std::vector<std::string> order;
    };

    // Lengths are measured against the whole block. The cases show that one byte short of 48 drops
    // the GPS part, and that a length far beyond the structure still yields the parts it holds.
    const int whole = static_cast<int>(sizeof(QUILLON_SIDEDATA));
    // Sensor data with scale 0 is expected to be skipped while its bytes still count, so the
    // input/output part after it is still found and emitted.
    const std::vector<Case> cases = {
            {"all three", 0x7, 1024, whole, {"gps", "sensor", "io"}},
            {"scale 0 keeps its place", 0x6, 0, whole, {"io"}},
            {"sensor and input/output", 0x6, 100, whole, {"sensor", "io"}},
            {"GPS alone, exactly long enough", 0x1, 0, 48, {"gps"}},
            {"GPS cut short", 0x1, 0, 47, {}},
            {"input/output cut short", 0x7, 1024, 4 + 44 + 24 + 27, {"gps", "sensor"}},
            {"a length beyond the record", 0x4, 0, 100000, {"io"}},
            {"no length", 0x7, 1024, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CSideDataFeed feed;
        Received r;
        listen(feed, r);
        const QUILLON_SIDEDATA d = block(c.flags, c.scale);
        // From another thread, as the engine calls it.
        std::thread engine([&] {
            // Runs on a separate thread, as the engine does. The two 32-bit halves 0x89ABCDEF
            // (low) and 0x01 (high) must combine into the stamp 0x189ABCDEF.
            CSideDataFeed::FrameDataCallBack(0, &d, c.length, 0x89ABCDEFu, 0x01u, &feed);
        });
        // Joining first guarantees that the callback has finished posting. Only then are the
        // feed's posted events delivered on this thread, which is where the signals are expected
        // to fire.
        engine.join();
        QCoreApplication::sendPostedEvents(&feed);
        EXPECT_EQ(r.order, c.order);
        for (const qint64 stamp : r.stamps) {
            EXPECT_EQ(stamp, 0x189ABCDEFll);
        }
        if (!r.gps.empty()) {
            EXPECT_EQ(r.gps[0].wSpeed, 4567);
            const double latitude = r.gps[0].dLatitude; // a packed field: read by value
            EXPECT_EQ(latitude, -33.5);
        }
        if (!r.io.empty()) {
            // Checking the alarm byte proves the input/output part was read at the right offset
            // after the sensor part.
            EXPECT_EQ(r.io[0].bAlarmIn, 0x81); // read after the sensor part, whatever its scale
        }
        if (!r.sensor.empty()) {
            EXPECT_EQ(r.sensor[0].nX, -512);
        }
    }
}

TEST(SideDataFeed, APlayingGroupsGpsReachesTheUserInterfaceThreadInTimeOrder)
{
    tsr::test::TempDir dir;
    // Settings are pointed at a file in the temporary folder for this test, and the path is
    // cleared again afterwards.
    GetSetting()->m_strIniFile = QString::fromStdString((dir.path() / "Player.ini").string());
    pb::GroupOptions options;
    options.channels = 2;
    options.seconds = 4;
    const std::vector<std::string> paths = pb::writeGroup(dir.path() / "g", options);
    FILEGROUP_ITEM item{};
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // The item is zero-initialised and at most MAX_PATH - 1 bytes are copied, so each path
        // stays terminated.
        std::strncpy(item.group.szPath[i], paths[i].c_str(), MAX_PATH - 1);
        item.group.nChannel[i] = static_cast<std::int32_t>(i);
    }
    item.group.nCount = static_cast<std::int32_t>(paths.size());
    // Duration is given in milliseconds, so the 4-second group gives 4000.
    item.group.nDuration = options.seconds * 1000;

    CSideDataFeed feed;
    Received r;
    listen(feed, r);
    {
        // The play area lives only inside this block. It is destroyed, ending playback and its
        // callbacks, before the received data is checked, while feed and r outlive it.
        CDlgVideo area;
        PlayAreaHooks hooks;
        hooks.sideData = &CSideDataFeed::FrameDataCallBack;
        hooks.sideDataUser = &feed;
        area.SetHooks(hooks);
        area.resize(640, 480);
        area.show();
        CORVANE_PLUGINNAME plugin{};
        ASSERT_EQ(CORVANE_CheckFileName(paths[0].c_str(), plugin), 0);
        area.SetPluginName(plugin);
        area.SetGroupList({item});
        ASSERT_TRUE(area.PlayGroup(0));
        QElapsedTimer timer;
        timer.start();
        // qWait runs the event loop, which lets the feed's posted side data arrive. The wait stops
        // at ten fixes or after 15 s.
        while (r.gps.size() < 10 && timer.elapsed() < 15000) {
            QTest::qWait(20);
        }
        area.StopPlay();
    }
    GetSetting()->m_strIniFile.clear();
    ASSERT_GE(r.gps.size(), 10u);
    EXPECT_FALSE(r.offThread);
    // Stamps of all signals must never go backwards, even though the two channels' data is
    // interleaved.
    for (std::size_t i = 1; i < r.stamps.size(); ++i) {
        EXPECT_LE(r.stamps[i - 1], r.stamps[i]) << i;
    }
    // The recorded fixes: channel c's latitude is 10 + c and a hundredth of a minute per frame.
    for (const QUILLON_GPSINFO &g : r.gps) {
        EXPECT_EQ(g.nValid, 1);
        // A channel's longitude is 100 plus its number, so subtracting 100 recovers the channel.
        // Its latitude must then lie within 0.01 of 10 plus that channel.
        const double channel = g.dLongitude - 100.0;
        EXPECT_TRUE(channel == 0.0 || channel == 1.0) << g.dLongitude;
        EXPECT_NEAR(g.dLatitude, 10.0 + channel, 0.01);
    }
}

TEST(SideDataFeed, APlayingRecordingFillsTheChartsInTimeOrderAndTheTimelineSeeksIt)
{
    tsr::test::TempDir dir;
    GetSetting()->m_strIniFile = QString::fromStdString((dir.path() / "Player.ini").string());
    // One channel of 8 s with a side-data record every fifth picture: speed = the picture's
    // number, acceleration half a g on x, inputs 1 and 3 set.
    namespace orlix = tsr::test::orlix;
    orlix::Plan plan;
    plan.frames = 200;
    // A side-data record every fifth picture gives 40 records over the 200 pictures.
    plan.sideDataEvery = 5;
    plan.side.accelX = 512;
    plan.side.accelScale = 1024;
    plan.side.alarmInputs = 0x05;
    plan.side.ignition = 1;
    const fs::path folder = dir.path() / "2015-01-09";
    fs::create_directories(folder);
    // The recording goes into a folder named after its date. Its file name is built by
    // orlix::fileName from the 'F', date, time, 'N' and 25 arguments.
    const fs::path path = folder / orlix::fileName('F', 2015, 1, 9, 10, 49, 29, 'N', 25);
    orlix::writeRecording(path, orlix::makeRecording(plan).recording);
    FILEGROUP_ITEM item{};
    std::strncpy(item.group.szPath[0], path.c_str(), MAX_PATH - 1);
    item.group.nCount = 1;
    // Aggregate order is year, month, day of week, day, hour, minute, second, milliseconds, so
    // this is 2015-01-09 10:49:29.
    item.group.stStart = SYSTEMTIME{2015, 1, 5, 9, 10, 49, 29, 0};
    item.group.nDuration = 8000;

    CDlgVideo area;
    CSideDataFeed feed;
    CWndSpeedCurve speed;
    CWndSensor sensor;
    CWndIO io;
    CWndChannelRecord timeline;
    // What the main window does with the feed's signals.
    std::vector<qint64> speedStamps;
    QObject::connect(&feed, &CSideDataFeed::gpsData, [&](const QUILLON_GPSINFO &g, qint64 s) {
        // wSpeed is divided by 100 before it reaches the speed curve.
        speed.AddSpeed(static_cast<std::uint64_t>(s), static_cast<unsigned>(g.wSpeed) / 100);
        speedStamps.push_back(s);
    });
    QObject::connect(&feed, &CSideDataFeed::sensorData, [&](const QUILLON_SENSORINFO &v, qint64 s) {
        // Each axis is rescaled to 1024 per scale unit. For example, accelX 512 with scale 1024
        // gives 512 × 1024 / 1024 = 512, which is what the X check below expects.
        sensor.AddSample(static_cast<std::uint64_t>(s), v.nX * 1024 / v.nScale,
                         v.nY * 1024 / v.nScale, v.nZ * 1024 / v.nScale);
    });
    QObject::connect(&feed, &CSideDataFeed::ioData, [&](const QUILLON_IOINFO &v, qint64 s) {
        io.AddIOState(static_cast<std::uint64_t>(s), v.bAlarmIn, 0);
    });
    PlayAreaHooks hooks;
    hooks.sideData = &CSideDataFeed::FrameDataCallBack;
    hooks.sideDataUser = &feed;
    // Whenever the play area reports a new file, each chart is reset to that file's start, so
    // later samples are filed against the right day and start second.
    hooks.resetCurves = [&](const QUILLON_FILEINFO &info, bool) {
        speed.ResetCurve();
        speed.SetFileInfo(&info);
        speed.UpdateTimeAxis();
        sensor.SetDay(&info.stStart);
        io.ClearPulses();
        io.SetFileInfo(&info);
        io.ResetRange();
    };
    area.SetHooks(hooks);
    area.resize(640, 480);
    area.show();
    CORVANE_PLUGINNAME plugin{};
    ASSERT_EQ(CORVANE_CheckFileName(path.c_str(), plugin), 0);
    area.SetPluginName(plugin);
    area.SetGroupList({item});
    // The timeline takes the play area's group list and seeks the area itself, so a double click
    // on it changes what plays.
    timeline.SetGroupList(area.GetGroupList());
    timeline.SetSeekTarget(&area);
    timeline.LoadGroups();
    ASSERT_TRUE(area.PlayGroup(0));

    QElapsedTimer timer;
    timer.start();
    while (speed.GetCurve().GetPoints().size() < 10 && timer.elapsed() < 15000) {
        QTest::qWait(20);
    }
    ASSERT_GE(speed.GetCurve().GetPoints().size(), 10u);
    // The speed field carries the picture's number: speeds rise with time, in time order.
    for (std::size_t i = 1; i < speedStamps.size(); ++i) {
        // The stamps must strictly increase, since each side-data record belongs to a later
        // picture than the one before.
        EXPECT_LT(speedStamps[i - 1], speedStamps[i]);
    }
    const std::vector<DRAW_POINT> points = speed.GetCurve().GetPoints();
    for (std::size_t i = 1; i < points.size(); ++i) {
        EXPECT_LE(points[i - 1].nTime, points[i].nTime);
    }
    ASSERT_FALSE(sensor.GetDays().empty());
    const std::vector<DRAW_POINT> &x = sensor.GetDays().front().axes[0];
    ASSERT_FALSE(x.empty());
    // The last stored X value must be the rescaled 512, which shows the sensor handler's
    // conversion reached the chart.
    EXPECT_EQ(x.back().nValue, 512);
    const auto onPulses = [&](int lane) {
        const std::vector<DRAW_PULSE> &pulses = io.GetLane(lane).GetPulses();
        return std::count_if(pulses.begin(), pulses.end(),
                             [](const DRAW_PULSE &p) { return p.bState == 1; });
    };
    // alarmInputs 0x05 sets bits 0 and 2, so lanes 0 and 2 carry high pulses and lane 1 never
    // does.
    EXPECT_GT(onPulses(0), 0); // input 1
    EXPECT_EQ(onPulses(1), 0); // input 2 is never set
    EXPECT_GT(onPulses(2), 0); // input 3

    // A double click on the timeline at 10:49:35 plays the group from 6 s in.
    timeline.resize(900, 200);
    // The short wait lets the shown timeline lay out before its content rectangle and time scale
    // are read.
    timeline.show();
    QTest::qWait(50);
    const RECT content = timeline.GetContentRect();
    int clickX = -1;
    // Scans the content from left to right for the first pixel whose full time reaches the group's
    // start plus 6 s, which is 10:49:35.
    for (int px = content.left; px < content.right; ++px) {
        const std::int64_t t = timeline.TimeOfSecond(timeline.GetTimeScale().XToTime(px));
        if (t >= SystemTimeToTime64(item.group.stStart, TRUE) + 6) {
            clickX = px;
            break;
        }
    }
    ASSERT_GE(clickX, 0);
    QTest::mouseDClick(&timeline, Qt::LeftButton, {},
                       QPoint(clickX, (content.top + content.bottom) / 2));
    // Waits up to 5 s for the play time to fall between 5500 and 7900 ms. This allows for the seek
    // landing a little before the 6 s mark and for playback moving on before the check.
    EXPECT_TRUE([&] {
        QElapsedTimer wait;
        wait.start();
        while (wait.elapsed() < 5000) {
            QTest::qWait(20);
            if (area.GetPlayTime() >= 5500 && area.GetPlayTime() < 7900) {
                return true;
            }
        }
        return false;
    }()) << "play time "
         << area.GetPlayTime();
    area.StopPlay();
    GetSetting()->m_strIniFile.clear();
}
