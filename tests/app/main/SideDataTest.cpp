// The main window's side data against a fake map library: every GPS point to the speed curve but
// the map at most once per interval, the G-sensor and input/output parts to their charts, and a
// recording played in the play area moving the vehicle along its route.

#include "CDlgCtrlBar.h"
#include "CDlgVideo.h"
#include "CLanguage.h"
#include "CSetting.h"
#include "CSideDataFeed.h"
#include "CTessaroSideData.h"
#include "CWndIO.h"
#include "CWndSensor.h"
#include "CWndSpeedCurve.h"
#include "TempDir.h"
#include "fake_orvenil.h"
#include "map_texts.h"
#include "playback_support.h"
#include "ui_engine_support.h"
#include "ui_test_support.h"

#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace mapfake = tsr::test::map;
namespace pb = tsr::test::playback;
using Names = std::vector<std::string>;
using tsr::test::ProgramFolder;

namespace {

const testing::Environment *const kEngine = tsr::test::AddEngineEnvironment();

const HWND kSideHost = reinterpret_cast<HWND>(0x1234);

// 2015-01-09 10:49:29, the start of the generated groups.
QUILLON_FILEINFO fileInfo()
{
    QUILLON_FILEINFO info{};
    info.stStart = SYSTEMTIME{2015, 1, 5, 9, 10, 49, 29, 0};
    info.nDuration = 60000;
    info.llBegin = 1000000;
    info.llEnd = 61000000;
    info.nFrameRate = 25;
    return info;
}

QUILLON_GPSINFO sideGpsAt(double longitude, double latitude, int speed = 4567)
{
    QUILLON_GPSINFO g{};
    g.nValid = 1;
    g.nSpeedUnit = 1;
    g.wCourse = 90;
    g.wSpeed = static_cast<WORD>(speed);
    g.dLongitude = longitude;
    g.dLatitude = latitude;
    return g;
}

class SideData : public testing::Test {
protected:
    SideData()
    {
        mapfake::reset();
        GetLanguage()->LoadFile(ProgramFolder() + QStringLiteral("language/english"));
        CSetting *settings = GetSetting();
        settings->m_strIniFile = QString::fromStdString((m_dir.path() / "Player.ini").string());
        settings->m_nMapType = 0;
        settings->m_nFixGps = 0;
        settings->m_nTrackGps = 1;
        settings->m_nCarTimeout = 2000;
        settings->m_nWndNum = 1;
        settings->SetLoop(0);
        m_side.SetTickSource([this] { return m_tick; });
        m_speed.SetFileInfo(&m_info);
        m_io.SetFileInfo(&m_info);
        m_sensor.SetDay(&m_info.stStart);
        SideDataWindows windows;
        windows.speedCurve = &m_speed;
        windows.sensor = &m_sensor;
        windows.io = &m_io;
        m_side.SetWindows(windows);
    }

    ~SideData() override
    {
        CSetting *settings = GetSetting();
        settings->m_strIniFile.clear();
        settings->m_nTrackGps = 0;
    }

    static bool waitFor(const std::function<bool()> &pred, int ms)
    {
        QElapsedTimer clock;
        clock.start();
        while (!pred() && clock.elapsed() < ms) {
            QTest::qWait(20);
        }
        return pred();
    }

    tsr::test::TempDir m_dir;
    QUILLON_FILEINFO m_info = fileInfo();
    DWORD m_tick = 1000;
    CWndSpeedCurve m_speed;
    CWndSensor m_sensor;
    CWndIO m_io;
    CTessaroSideData m_side{nullptr};
};

} // namespace

TEST_F(SideData, TheMapMovesOncePerIntervalWhileTheSpeedCurveTakesEveryPoint)
{
    struct Case {
        const char *name;
        DWORD start;
    };

    // Also across the wrap of the tick counter.
    const Case cases[] = {{"from 1 s", 1000}, {"across the wrap", 0xFFFFF000u}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        mapfake::reset();
        m_speed.ResetCurve();
        m_tick = c.start;
        m_side.SetTickSource([this] { return m_tick; });
        m_side.GetMap().FreeMap();
        ASSERT_TRUE(m_side.CreateMap(kSideHost));
        mapfake::reset();
        // A point every 100 ms for 6.1 s, the latitude naming the point (the counter's wrap costs
        // a millisecond).
        for (int i = 1; i <= 61; ++i) {
            m_tick += 100;
            m_side.OnGpsData(sideGpsAt(113.5, i / 100.0, 100 * i), 1000000 + 100000LL * i);
        }
        EXPECT_EQ(m_speed.GetCurve().GetPoints().size(), 61u);
        const std::vector<mapfake::Call> updates = mapfake::callsOf("MAP_UpdateVehicle");
        ASSERT_EQ(updates.size(), 3u);
        std::vector<int> points;
        for (const mapfake::Call &u : updates) {
            points.push_back(static_cast<int>(std::stod(u.args[3]) * 100 + 0.5));
        }
        EXPECT_GE(points[0], 20);
        EXPECT_LE(points[0], 21);
        EXPECT_GE(points[1] - points[0], 20);
        EXPECT_LE(points[1] - points[0], 21);
        // The track followed the map's updates, the map was centred on each.
        EXPECT_EQ(mapfake::callsOf("MAP_TKInsertTrack").size(), 1u);
        EXPECT_EQ(mapfake::callsOf("MAP_TKPushPoint").size(), 3u);
        EXPECT_EQ(mapfake::callsOf("MAP_SetCenter").back().args[2], updates.back().args[3]);
        // The marker shows tenths of the speed kept in hundredths.
        EXPECT_EQ(updates[0].args[6], FormatSpeed(points[0] * 10, 1).toStdString());
        EXPECT_EQ(m_side.GetLastSpeed(), 6100);

        // After a long pause the next point moves the map at once.
        m_tick += 60000;
        m_side.OnGpsData(sideGpsAt(113.5, 0.99), 90000000);
        EXPECT_EQ(mapfake::callsOf("MAP_UpdateVehicle").size(), 4u);
        QString longitude;
        QString latitude;
        GetSetting()->GetMapAddr(nullptr, nullptr, &longitude, &latitude);
        EXPECT_EQ(longitude, QStringLiteral("113.5000000"));
        EXPECT_EQ(latitude, QStringLiteral("0.9900000"));
    }
}

TEST_F(SideData, APointWithoutAFixOrTheTrackSettingOffChangesWhatTheMapGets)
{
    ASSERT_TRUE(m_side.CreateMap(kSideHost));
    mapfake::reset();
    QUILLON_GPSINFO noFix = sideGpsAt(0, 0, 1234);
    noFix.nValid = 0;
    m_tick += 5000;
    m_side.OnGpsData(noFix, 2000000);
    EXPECT_EQ(m_speed.GetCurve().GetPoints().size(), 1u);
    EXPECT_EQ(m_speed.GetCurve().GetPoints()[0].nValue, 12);
    EXPECT_EQ(m_side.GetLastSpeed(), 1234);
    EXPECT_TRUE(mapfake::calls().empty());

    m_tick += 5000;
    m_side.OnGpsData(sideGpsAt(113.5, 22.5), 3000000);
    EXPECT_EQ(mapfake::callsOf("MAP_TKInsertTrack").size(), 1u);
    // Track setting turned off: the open track goes at the next update.
    GetSetting()->m_nTrackGps = 0;
    m_tick += 5000;
    mapfake::reset();
    m_side.OnGpsData(sideGpsAt(113.6, 22.5), 4000000);
    EXPECT_EQ(mapfake::names(),
              (Names{"MAP_TKDeleteTrack", "MAP_UpdateVehicle", "MAP_SetCenter", "MAP_SetCenter"}));

    // Stopping takes the vehicle off the map (the track is gone already).
    mapfake::reset();
    m_side.ClearPlayState();
    EXPECT_EQ(mapfake::names(), Names{"MAP_DeleteVehicle"});
}

TEST_F(SideData, SensorAndInputOutputPartsReachTheirCharts)
{
    // Scaled to 1024 counts per g with truncation; a part of scale 0 is skipped.
    QUILLON_SENSORINFO sensor{};
    sensor.nX = -512;
    sensor.nY = 1000;
    sensor.nZ = 32767;
    sensor.nScale = 1000;
    m_side.OnSensorData(sensor, 5000000);
    sensor.nScale = 0;
    m_side.OnSensorData(sensor, 6000000);
    ASSERT_EQ(m_sensor.GetDays().size(), 1u);
    const SENSOR_DAY &day = m_sensor.GetDays()[0];
    ASSERT_EQ(day.axes[0].size(), 1u);
    EXPECT_EQ(day.axes[0][0].nValue, -524);
    EXPECT_EQ(day.axes[1][0].nValue, 1024);
    EXPECT_EQ(day.axes[2][0].nValue, 33553);

    // Input/output: kept for the popup and handed to the rows.
    EXPECT_EQ(m_side.GetLastIoInfo().bAcc, 0xFF);
    QUILLON_IOINFO io{};
    io.bAcc = 1;
    io.bAlarmIn = 0x05;
    m_side.OnIoData(io, 7000000);
    EXPECT_EQ(m_side.GetLastIoInfo().bAlarmIn, 0x05);
    const auto onPulses = [&](int lane) {
        int on = 0;
        for (const DRAW_PULSE &p : m_io.GetLane(lane).GetPulses()) {
            on += p.bState == 1 ? 1 : 0;
        }
        return on;
    };
    EXPECT_GT(onPulses(0), 0);
    EXPECT_EQ(onPulses(1), 0);
    EXPECT_GT(onPulses(2), 0);
    ASSERT_TRUE(m_side.CreateMap(kSideHost));
    m_tick += 5000;
    m_side.OnGpsData(sideGpsAt(113.5, 22.5), 8000000);
    const std::vector<mapfake::Call> updates = mapfake::callsOf("MAP_UpdateVehicle");
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_NE(updates[0].args[8].find("ACC ON"), std::string::npos);
    m_side.ResetLastIoInfo();
    EXPECT_EQ(m_side.GetLastIoInfo().bAcc, 0xFF);
}

TEST_F(SideData, BlocksReachTheHandlerOnlyWithinTheirLength)
{
    QUILLON_SIDEDATA block{};
    block.wFlags = QUILLON_SIDE_GPS;
    const QUILLON_GPSINFO gps = sideGpsAt(113.5, 22.5);
    std::memcpy(block.data, &gps, sizeof gps);
    for (const int length : {47, 0, -1, 48}) {
        CSideDataFeed::FrameDataCallBack(0, &block, length, 2000000, 0, &m_side.GetFeed());
    }
    QCoreApplication::sendPostedEvents(&m_side.GetFeed());
    ASSERT_EQ(m_speed.GetCurve().GetPoints().size(), 1u);
    EXPECT_EQ(m_speed.GetCurve().GetPoints()[0].nValue, 45);
}

TEST_F(SideData, AGroupOpenedResetsTheChartsAndASeekTrimsThem)
{
    bool pageShown = false;
    SideDataWindows windows;
    windows.speedCurve = &m_speed;
    windows.io = &m_io;
    windows.isVideoPageVisible = [] { return false; };
    windows.showVideoPage = [&] { pageShown = true; };
    m_side.SetWindows(windows);
    ASSERT_TRUE(m_side.CreateMap(kSideHost));
    PlayAreaHooks hooks;
    m_side.InstallHooks(hooks);

    // Points 1 s and 5 s into the set, then a seek to 2.5 s: the later point goes with the
    // track.
    m_tick += 5000;
    m_side.OnGpsData(sideGpsAt(113.5, 22.5), m_info.llBegin + 1000000);
    m_side.OnGpsData(sideGpsAt(113.5, 22.6), m_info.llBegin + 5000000);
    QUILLON_IOINFO io{};
    io.bAlarmIn = 1;
    m_side.OnIoData(io, m_info.llBegin + 1000000);
    m_side.OnIoData(io, m_info.llBegin + 5000000);
    const std::size_t pulses = m_io.GetLane(0).GetPulses().size();
    ASSERT_EQ(m_speed.GetCurve().GetPoints().size(), 2u);
    // A record the engine sent just before the seek is still on its way when the seek is made:
    // it belongs to the old position and neither comes back on the chart nor draws the track.
    const auto send = [&](const QUILLON_GPSINFO &gps, std::int64_t stampUs) {
        QUILLON_SIDEDATA block{};
        block.wFlags = QUILLON_SIDE_GPS;
        std::memcpy(block.data, &gps, sizeof gps);
        CSideDataFeed::FrameDataCallBack(0, &block, sizeof block, std::uint32_t(stampUs),
                                         std::uint32_t(stampUs >> 32), &m_side.GetFeed());
    };
    m_tick += 5000;
    send(sideGpsAt(113.5, 22.7), m_info.llBegin + 6000000);
    mapfake::reset();
    hooks.sought(2500, m_info);
    QCoreApplication::sendPostedEvents(&m_side.GetFeed());
    EXPECT_EQ(mapfake::names(), Names{"MAP_TKDeleteTrack"});
    ASSERT_EQ(m_speed.GetCurve().GetPoints().size(), 1u);
    EXPECT_EQ(m_speed.GetCurve().GetPoints()[0].nTime, (10 * 60 + 49) * 60 + 29 + 1);
    EXPECT_LT(m_io.GetLane(0).GetPulses().size(), pulses);
    // What the engine sends after the seek arrives.
    send(sideGpsAt(113.5, 22.5), m_info.llBegin + 3000000);
    QCoreApplication::sendPostedEvents(&m_side.GetFeed());
    EXPECT_EQ(m_speed.GetCurve().GetPoints().size(), 2u);
    EXPECT_EQ(mapfake::callsOf("MAP_UpdateVehicle").size(), 1u);

    // Nor does a record on its way when the group stops bring the vehicle back.
    m_tick += 5000;
    send(sideGpsAt(113.5, 22.8), m_info.llBegin + 4000000);
    hooks.playStopped();
    mapfake::reset();
    QCoreApplication::sendPostedEvents(&m_side.GetFeed());
    EXPECT_TRUE(mapfake::callsOf("MAP_UpdateVehicle").empty());
    EXPECT_EQ(m_side.GetLastGps(), nullptr);

    // A group the user asked for: the video page comes up and the charts start empty.
    hooks.resetCurves(m_info, true);
    EXPECT_TRUE(pageShown);
    EXPECT_TRUE(m_speed.GetCurve().GetPoints().empty());
    EXPECT_TRUE(m_io.GetLane(0).GetPulses().empty());
}

// A recording whose GPS side data drives north along longitude 100 plays in the play area with
// the handler plugged in by the hooks.
TEST_F(SideData, APlayingRecordingMovesTheVehicleAlongItsRoute)
{
    GetSetting()->m_nCarTimeout = 300;
    m_side.SetTickSource({});
    pb::GroupOptions options;
    options.channels = 1;
    options.seconds = 8;
    options.sound = false;
    const std::vector<std::string> paths = pb::writeGroup(m_dir.path() / "g", options);
    FILEGROUP_ITEM item{};
    std::strncpy(item.group.szPath[0], paths[0].c_str(), MAX_PATH - 1);
    item.group.nCount = 1;
    item.group.stStart = SYSTEMTIME{2015, 1, 5, 9, 10, 49, 29, 0};
    item.group.nDuration = options.seconds * 1000;

    CDlgVideo area;
    SideDataWindows windows;
    windows.video = &area;
    windows.speedCurve = &m_speed;
    windows.io = &m_io;
    windows.sensor = &m_sensor;
    m_side.SetWindows(windows);
    PlayAreaHooks hooks;
    m_side.InstallHooks(hooks);
    area.SetHooks(hooks);
    area.resize(640, 480);
    area.show();
    ASSERT_TRUE(m_side.CreateMap(area.hwnd()));
    CORVANE_PLUGINNAME plugin{};
    ASSERT_EQ(CORVANE_CheckFileName(paths[0].c_str(), plugin), 0);
    area.SetPluginName(plugin);
    area.SetGroupList({item});
    mapfake::reset();
    ASSERT_TRUE(area.PlayGroup(0));

    // Centred on the first fix as the group opened.
    const std::vector<mapfake::Call> centres = mapfake::callsOf("MAP_SetCenter");
    ASSERT_FALSE(centres.empty());
    EXPECT_EQ(centres[0].args[1], "100.0000000");
    EXPECT_EQ(centres[0].args[2],
              QString::asprintf("%.07f", pb::latitudeOf(0, pb::kSidePhase)).toStdString());

    ASSERT_TRUE(waitFor([] { return mapfake::callsOf("MAP_UpdateVehicle").size() >= 4; }, 15000));
    std::vector<mapfake::Call> updates = mapfake::callsOf("MAP_UpdateVehicle");
    double last = 0.0;
    for (const mapfake::Call &u : updates) {
        EXPECT_EQ(u.args[2], "100.0000000");
        const double latitude = std::stod(u.args[3]);
        EXPECT_GT(latitude, last) << "the vehicle drives on";
        EXPECT_GE(latitude, pb::latitudeOf(0, 0));
        EXPECT_LE(latitude, pb::latitudeOf(0, options.seconds * 25));
        last = latitude;
    }
    // The map moved far fewer times than points arrived.
    EXPECT_LT(updates.size() * 2, m_speed.GetCurve().GetPoints().size() + 2);
    EXPECT_EQ(mapfake::callsOf("MAP_InsertVehicle").size(), 1u);
    EXPECT_GE(mapfake::callsOf("MAP_TKPushPoint").size(), 3u);
    // The popup names the time of the point in the recording.
    EXPECT_NE(updates[0].args[8].find("2015-01-09 10:49:"), std::string::npos);

    // A seek clears the track; the next update opens a new one.
    mapfake::reset();
    area.CtrlBar()->GetProgress().SetPos(1000);
    tsr::PostUiMessage(&area, UM_PROGRESS_POS, 507, 1000);
    ASSERT_TRUE(waitFor([] { return !mapfake::callsOf("MAP_TKDeleteTrack").empty(); }, 5000));
    ASSERT_TRUE(waitFor([] { return !mapfake::callsOf("MAP_TKInsertTrack").empty(); }, 5000));
    EXPECT_EQ(mapfake::callsOf("MAP_TKDeleteTrack").size(), 1u);

    // Stopping takes the vehicle and the track off the map.
    mapfake::reset();
    area.StopPlay();
    EXPECT_EQ(mapfake::names(), (Names{"MAP_DeleteVehicle", "MAP_TKDeleteTrack"}));
}
