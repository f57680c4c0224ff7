// Side data from the engine's threads to the user-interface thread: blocks split into their parts
// in order and within their length, and a playing group's GPS reaching the feed's signals in
// time order on the user-interface thread.

#include "CDlgVideo.h"
#include "CSetting.h"
#include "CSideDataFeed.h"
#include "TempDir.h"
#include "playback_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace pb = tsr::test::playback;

namespace {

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
    QUILLON_SIDEDATA d{};
    d.wFlags = flags;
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

    const int whole = static_cast<int>(sizeof(QUILLON_SIDEDATA));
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
            CSideDataFeed::FrameDataCallBack(0, &d, c.length, 0x89ABCDEFu, 0x01u, &feed);
        });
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
    GetSetting()->m_strIniFile = QString::fromStdString((dir.path() / "Player.ini").string());
    pb::GroupOptions options;
    options.channels = 2;
    options.seconds = 4;
    const std::vector<std::string> paths = pb::writeGroup(dir.path() / "g", options);
    FILEGROUP_ITEM item{};
    for (std::size_t i = 0; i < paths.size(); ++i) {
        std::strncpy(item.group.szPath[i], paths[i].c_str(), MAX_PATH - 1);
        item.group.nChannel[i] = static_cast<std::int32_t>(i);
    }
    item.group.nCount = static_cast<std::int32_t>(paths.size());
    item.group.nDuration = options.seconds * 1000;

    CSideDataFeed feed;
    Received r;
    listen(feed, r);
    {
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
        while (r.gps.size() < 10 && timer.elapsed() < 15000) {
            QTest::qWait(20);
        }
        area.StopPlay();
    }
    GetSetting()->m_strIniFile.clear();
    ASSERT_GE(r.gps.size(), 10u);
    EXPECT_FALSE(r.offThread);
    for (std::size_t i = 1; i < r.stamps.size(); ++i) {
        EXPECT_LE(r.stamps[i - 1], r.stamps[i]) << i;
    }
    // The recorded fixes: channel c's latitude is 10 + c and a hundredth of a minute per frame.
    for (const QUILLON_GPSINFO &g : r.gps) {
        EXPECT_EQ(g.nValid, 1);
        const double channel = g.dLongitude - 100.0;
        EXPECT_TRUE(channel == 0.0 || channel == 1.0) << g.dLongitude;
        EXPECT_NEAR(g.dLatitude, 10.0 + channel, 0.01);
    }
}
