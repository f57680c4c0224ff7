// The map bridge against a fake map library: what reaches the library with and without a map,
// the ids of the one vehicle and the one track, the watch of the map's loading and the map type
// picked on the map's own page.

#include "CDlgMsgTip.h"
#include "CGMap.h"
#include "CLanguage.h"
#include "CSetting.h"
#include "CTessaroSideData.h"
#include "TempDir.h"
#include "fake_orvenil.h"
#include "ui_test_support.h"
#include "utilities.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QThread>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace mapfake = tsr::test::map;
using Names = std::vector<std::string>;
using tsr::test::ProgramFolder;

namespace {

const HWND kHost = reinterpret_cast<HWND>(0x1234);

// Fixture for every test here: it resets the fake library, loads the English texts, points the
// settings at a Player.ini in a fresh temporary folder and catches message box texts instead of
// showing them.
class MapBridge : public testing::Test {
protected:
    MapBridge()
    {
        mapfake::reset();
        GetLanguage()->LoadFile(ProgramFolder() + QStringLiteral("language/english"));
        m_ini = QString::fromStdString((m_dir.path() / "Player.ini").string());
        CSetting *settings = GetSetting();
        settings->m_strIniFile = m_ini;
        settings->m_nMapType = 0;
        // TRACKGPS starts at 1 so the map-type test can check that this value is saved unchanged
        // beside the new type.
        settings->m_nTrackGps = 1;
        settings->m_nFixGps = 0;
        // The restart flag starts false so the map-type test can see it turn true.
        settings->m_bRestart = FALSE;
        // The handler replaces the message box. It keeps the text, notes whether it ran on the
        // application's main thread and answers IDOK as if the user had confirmed.
        tsr::SetMessageTextHandler([this](QWidget *, const QString &text, const QString &, UINT) {
            m_messages << text;
            m_messageOnUiThread = QThread::currentThread() == qApp->thread();
            return IDOK;
        });
    }

    ~MapBridge() override
    {
        // Every test reaches the same settings through GetSetting, so the handler and values are
        // put back here to keep one test's state out of the next.
        tsr::SetMessageTextHandler({});
        CSetting *settings = GetSetting();
        settings->m_strIniFile.clear();
        settings->m_nMapType = 0;
        settings->m_nTrackGps = 0;
        settings->m_nFixGps = 0;
        settings->m_bRestart = FALSE;
    }

    // Replaces Player.ini with a [LANGUAGE] section naming one file, so each load-timer case picks
    // English or Chinese through the ini.
    void setLanguageFile(const char *name)
    {
        QFile file(m_ini);
        // Truncate drops whatever an earlier case wrote, so only the latest language entry is in
        // the file.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray("[LANGUAGE]\nLANG=1\nFILE1=") + name + "\n");
    }

    // Waits up to ms for pred, delivering events meanwhile.
    static bool waitFor(const std::function<bool()> &pred, int ms)
    {
        QElapsedTimer clock;
        clock.start();
        while (!pred() && clock.elapsed() < ms) {
            QTest::qWait(10);
        }
        // Pred is checked once more after the loop, so a condition met right at the deadline still
        // counts as success.
        return pred();
    }

    tsr::test::TempDir m_dir;
    QString m_ini;
    QStringList m_messages;
    bool m_messageOnUiThread = false;
};

// A valid fix with speed value 4567 and unit 1; the vehicle popup built from it shows the speed as
// 45.60 km/h.
QUILLON_GPSINFO gpsAt(double longitude, double latitude)
{
    QUILLON_GPSINFO g{};
    g.nValid = 1;
    g.nSpeedUnit = 1;
    g.wSpeed = 4567;
    g.dLongitude = longitude;
    g.dLatitude = latitude;
    return g;
}

// Every operation of a map window once.
void useEverything(CGMap &map)
{
    // The callback is registered with a null context; in the no-map test even this registration
    // must not reach the library.
    map.SetMarkerCallBack(nullptr, &CTessaroSideData::MapMarkerCallBack);
    map.IsLoadComplete();
    map.ShowToolbar();
    map.MoveWnd();
    map.SetCenter(QStringLiteral("113.1"), QStringLiteral("22.1"));
    map.InsertTrack();
    map.UpdateVehicle(0, QStringLiteral("car"), QStringLiteral("1"), QStringLiteral("2"),
                      QStringLiteral("3.0 km/h"), 1, gpsAt(1, 2), QUILLON_IOINFO{},
                      SYSTEMTIME{2015, 1, 5, 9, 10, 49, 29, 0}, QString());
    map.UpdateReportVehicle(0, QStringLiteral(" "), QStringLiteral("1"), QStringLiteral("2"),
                            QStringLiteral("3.0 km/h"), QString(), 1);
    map.DeleteVehicle();
    map.DeleteTrack();
    map.ClearTrack();
    map.FreeMap();
}

} // namespace

TEST_F(MapBridge, WithoutAMapNothingReachesTheLibrary)
{
    // create says whether InitMap is attempted, and initAnswer is what the fake returns for it; -3
    // stands for a refusal.
    struct Case {
        const char *name;
        bool create;
        int initAnswer;
    };

    const Case cases[] = {{"never created", false, 0}, {"refused by the library", true, -3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a reset fake, so the recorded names hold only this case's calls.
        mapfake::reset();
        mapfake::answers().initMap = c.initAnswer;
        CGMap map;
        // Before any creation the handle is 0 and both ids are -1, meaning there is no vehicle and
        // no track.
        EXPECT_EQ(map.GetHandle(), 0);
        EXPECT_EQ(map.GetTrackId(), -1);
        EXPECT_EQ(map.GetVehicleId(), -1);
        if (c.create) {
            // The refusing library wrote a handle all the same.
            EXPECT_FALSE(map.InitMap(0, kHost, QStringLiteral("1"), QStringLiteral("2")));
        }
        useEverything(map);
        EXPECT_FALSE(map.IsLoadComplete());
        EXPECT_EQ(map.GetHandle(), 0);
        // At most the refused InitMap is recorded, so every other operation must stop inside
        // CGMap.
        EXPECT_EQ(mapfake::names(), c.create ? Names{"MAP_InitMap"} : Names{});
    }

    // The main window without a map: no callback, no load timer, and side data leaves the
    // library alone.
    mapfake::reset();
    mapfake::answers().initMap = -1;
    CTessaroSideData side(nullptr);
    // A constant tick count replaces the clock for the side data in this check.
    side.SetTickSource([] { return DWORD{100000}; });
    EXPECT_FALSE(side.CreateMap(kHost));
    EXPECT_FALSE(side.IsMapTimerActive());
    side.OnGpsData(gpsAt(113.5, 22.5), 0);
    side.ClearPlayState();
    // Only the failed creation reaches the library, so no marker callback is registered after it.
    EXPECT_EQ(mapfake::names(), Names{"MAP_InitMap"});
}

TEST_F(MapBridge, TheMapIsCreatedAndDrivenWithItsFixedArguments)
{
    CGMap map;
    ASSERT_TRUE(map.InitMap(3, kHost, QStringLiteral("113.93428055555556"),
                            QStringLiteral("22.553338888888891")));
    // 7 is the handle the fake gives out, and the later calls carry it as their first argument.
    EXPECT_EQ(map.GetHandle(), 7);
    EXPECT_TRUE(map.ShowToolbar());
    map.MoveWnd();
    map.SetCenter(QStringLiteral("113.1234567"), QStringLiteral("-22.7654321"));
    mapfake::answers().loadComplete = 1;
    // The library answers 0 once the map is loaded, so an answer of 1 reads as not yet complete.
    EXPECT_FALSE(map.IsLoadComplete());
    mapfake::answers().loadComplete = 0;
    EXPECT_TRUE(map.IsLoadComplete());
    map.FreeMap();
    // The second FreeMap finds the handle already 0 and makes no library call.
    map.FreeMap();
    EXPECT_EQ(map.GetHandle(), 0);

    const std::vector<mapfake::Call> calls = mapfake::calls();
    // The seven calls are InitMap, ShowToolbar, MoveWnd, SetCenter, two IsLoadComplete and one
    // FreeMap, so index 6 is the single free.
    ASSERT_EQ(calls.size(), 7u);
    EXPECT_EQ(calls[0].name, "MAP_InitMap");
    // The map type and both coordinate strings pass through as given, and the remaining arguments
    // are set by CGMap itself.
    EXPECT_EQ(calls[0].args, (Names{"3", "host", "16", "113.93428055555556", "22.553338888888891",
                                    "0", "default", "1", "0,1,3"}));
    EXPECT_EQ(calls[1].name, "MAP_ShowToolbar");
    EXPECT_EQ(calls[1].args, (Names{"7", "8", "1"}));
    EXPECT_EQ(calls[2].name, "MAP_MoveWnd");
    EXPECT_EQ(calls[3].name, "MAP_SetCenter");
    // The coordinate texts reach the library unchanged, with all decimals and the minus sign.
    EXPECT_EQ(calls[3].args, (Names{"7", "113.1234567", "-22.7654321", "16", "0"}));
    EXPECT_EQ(calls[6].name, "MAP_FreeMap"); // once
    EXPECT_EQ(calls[6].args, Names{"7"});

    // Process-wide calls; a null language name is skipped.
    mapfake::reset();
    tsr::StartMapLibrary();
    // The empty name makes no call, so three names are recorded for four calls made.
    CGMap::InitMapLanguage(QString());
    CGMap::InitMapLanguage(QStringLiteral("chinese"));
    tsr::StopMapLibrary();
    EXPECT_EQ(mapfake::names(), (Names{"MAP_Initialize", "MAP_InitLangague", "MAP_UnInitialize"}));
    EXPECT_EQ(mapfake::callsOf("MAP_InitLangague")[0].args, Names{"chinese"});
}

TEST_F(MapBridge, OneVehicleAndOneTrackKeepTheirIds)
{
    CGMap map;
    ASSERT_TRUE(map.InitMap(0, kHost, QStringLiteral("1"), QStringLiteral("2")));
    const QUILLON_GPSINFO gps = gpsAt(113.5, 22.5);
    const SYSTEMTIME time{2015, 1, 5, 9, 10, 49, 29, 0};
    // Only the longitude changes between updates, so each recorded call can be matched to its
    // update.
    const auto update = [&](const char *lng) {
        map.UpdateVehicle(0, QStringLiteral("粤B<1>"), QString::fromLatin1(lng),
                          QStringLiteral("22.5"), QStringLiteral("45.6 km/h"), 3, gps,
                          QUILLON_IOINFO{}, time, QString());
    };

    // Without a track: created, named and selected once; no track points.
    mapfake::reset();
    update("113.1");
    update("113.2");
    // The first update inserts, names, updates and selects the vehicle; the second only updates
    // it, which gives five calls.
    EXPECT_EQ(mapfake::names(),
              (Names{"MAP_InsertVehicle", "MAP_SetVehicleName", "MAP_UpdateVehicle",
                     "MAP_SelectVehicle", "MAP_UpdateVehicle"}));
    EXPECT_EQ(map.GetVehicleId(), 0);
    const std::vector<mapfake::Call> updates = mapfake::callsOf("MAP_UpdateVehicle");
    EXPECT_EQ(mapfake::callsOf("MAP_SetVehicleName")[0].args, (Names{"7", "0", "粤B<1>"}));
    // The nine arguments are the handle, vehicle id, coordinates, the passed 3, a fixed 0, the
    // speed text, an empty text and the popup.
    ASSERT_EQ(updates[1].args.size(), 9u);
    EXPECT_EQ(Names(updates[1].args.begin(), updates[1].args.begin() + 8),
              (Names{"7", "0", "113.2", "22.5", "3", "0", "45.6 km/h", ""}));
    // The popup is built from the fix (4567 gives "45.60 km/h"), not from the "45.6 km/h" text
    // passed in.
    EXPECT_NE(updates[1].args[8].find("45.60 km/h"), std::string::npos);

    // A track opens once and takes the points of the later updates.
    mapfake::reset();
    map.InsertTrack();
    map.InsertTrack();
    // 3 is the track id the fake returns; the second InsertTrack makes no call.
    EXPECT_EQ(map.GetTrackId(), 3);
    update("113.3");
    // The point is pushed and drawn before the vehicle moves, and the vehicle is not inserted
    // again because it already exists.
    EXPECT_EQ(mapfake::names(), (Names{"MAP_TKInsertTrack", "MAP_TKPushPoint", "MAP_TKDrawPoint",
                                       "MAP_UpdateVehicle"}));
    EXPECT_EQ(mapfake::callsOf("MAP_TKPushPoint")[0].args, (Names{"3", "113.3", "22.5"}));

    // Deleting twice calls the library once; after a deletion the next update starts over.
    mapfake::reset();
    map.DeleteTrack();
    map.DeleteTrack();
    map.ClearTrack();
    map.DeleteVehicle();
    map.DeleteVehicle();
    update("113.4");
    // Each deletion reaches the library once, and ClearTrack adds no call after the track is gone.
    // The next update re-creates the vehicle and pushes no point because no track is left.
    EXPECT_EQ(mapfake::names(),
              (Names{"MAP_TKDeleteTrack", "MAP_DeleteVehicle", "MAP_InsertVehicle",
                     "MAP_SetVehicleName", "MAP_UpdateVehicle", "MAP_SelectVehicle"}));
    EXPECT_EQ(mapfake::callsOf("MAP_TKDeleteTrack")[0].args, Names{"3"});
    EXPECT_EQ(mapfake::callsOf("MAP_DeleteVehicle")[0].args, (Names{"7", "0"}));

    // The trip report's vehicle draws no track, even with one open.
    CGMap report;
    ASSERT_TRUE(report.InitMap(0, kHost, QStringLiteral("1"), QStringLiteral("2")));
    // The track is opened before the reset, so its insert call stays out of the list compared
    // below.
    report.InsertTrack();
    mapfake::reset();
    report.UpdateReportVehicle(0, QStringLiteral(" "), QStringLiteral("113.5"),
                               QStringLiteral("22.5"), QStringLiteral("45.6 km/h"), QString(), 5);
    EXPECT_EQ(mapfake::names(), (Names{"MAP_InsertVehicle", "MAP_SetVehicleName",
                                       "MAP_UpdateVehicle", "MAP_SelectVehicle"}));
    const Names args = mapfake::callsOf("MAP_UpdateVehicle")[0].args;
    EXPECT_EQ(Names(args.begin(), args.begin() + 8),
              (Names{"7", "0", "113.5", "22.5", "5", "0", "45.6 km/h", ""}));
    // The time and position are empty, so the report popup holds only the speed row.
    EXPECT_EQ(args[8], "<span class='b'>Speed:</span>45.6 km/h<br/>");
}

TEST_F(MapBridge, TheLoadTimerShowsTheToolbarOnceLoadedUnlessEnglish)
{
    struct Case {
        const char *name;
        const char *language;
        bool loads;
        int toolbars;
    };

    const Case cases[] = {
            {"loaded", "chinese", true, 1},
            {"loaded, English", "english", true, 0},
            {"never loads", "chinese", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setLanguageFile(c.language);
        mapfake::reset();
        // The fake answers 0 for a loaded map, so the loading cases get 0 and the never-loading
        // case gets 1.
        mapfake::answers().loadComplete = c.loads ? 0 : 1;
        CTessaroSideData side(nullptr);
        ASSERT_TRUE(side.CreateMap(kHost));
        EXPECT_TRUE(side.IsMapTimerActive());
        // Creation only registers the marker callback; every load check comes later from the
        // timer.
        EXPECT_EQ(mapfake::names(), (Names{"MAP_InitMap", "MAP_SetMapMarkerCB"}));
        if (c.loads) {
            EXPECT_TRUE(waitFor([&] { return !side.IsMapTimerActive(); }, 2000));
            // Waiting two more timer periods shows that polling stopped after the first successful
            // check.
            QTest::qWait(2 * CTessaroSideData::kMapLoadTimerMs);
            EXPECT_EQ(mapfake::callsOf("MAP_IsLoadComplete").size(), 1u);
        } else {
            // Polls every 200 ms for as long as the map is not there.
            EXPECT_TRUE(waitFor([] { return mapfake::callsOf("MAP_IsLoadComplete").size() >= 4; },
                                3000));
            EXPECT_TRUE(side.IsMapTimerActive());
        }
        // The toolbar is shown once, and only for the Chinese map that loaded.
        EXPECT_EQ(static_cast<int>(mapfake::callsOf("MAP_ShowToolbar").size()), c.toolbars);
    }
}

TEST_F(MapBridge, PickingAnotherMapTypeSavesItAndRestarts)
{
    // Correction is set to 1 so the saved FIXGPS can be told apart from the fixture's 0.
    GetSetting()->m_nFixGps = 1;
    QWidget mainWindow;
    mainWindow.show();
    CTessaroSideData side(&mainWindow);
    ASSERT_TRUE(side.CreateMap(kHost));
    // The callback finds the side data's map through this context pointer.
    void *context = &side.GetMap();

    // The type already set, and texts that name no type: nothing happens.
    for (const char *text : {"0", " 0", "", "three", static_cast<const char *>(nullptr)}) {
        CTessaroSideData::MapMarkerCallBack(0, text, 0, 0, context);
    }
    // Without a context the callback does nothing, even for a new type.
    CTessaroSideData::MapMarkerCallBack(0, "3", 0, 0, nullptr);
    // A short wait lets any posted work run before checking that nothing happened.
    QTest::qWait(50);
    EXPECT_TRUE(m_messages.isEmpty());
    EXPECT_EQ(GetSetting()->m_nMapType, 0);
    EXPECT_FALSE(GetSetting()->m_bRestart);
    EXPECT_TRUE(mainWindow.isVisible());

    // Another type, from the library's own thread.
    std::thread library([&] { CTessaroSideData::MapMarkerCallBack(0, "3", 0, 0, context); });
    library.join();
    EXPECT_TRUE(waitFor([&] { return !mainWindow.isVisible(); }, 2000));
    ASSERT_EQ(m_messages.size(), 1);
    EXPECT_EQ(m_messages[0], LangText(10606));
    // The callback ran on another thread, yet the message must be shown on the UI thread.
    EXPECT_TRUE(m_messageOnUiThread);
    EXPECT_TRUE(GetSetting()->m_bRestart);
    EXPECT_EQ(GetSetting()->m_nMapType, 3);
    // Saved with the track and correction settings as they were.
    EXPECT_EQ(GetPrivateProfileIntW(u"MAP", u"TYPE", -1, tsr::wide(m_ini)), 3);
    EXPECT_EQ(GetPrivateProfileIntW(u"MAP", u"TRACKGPS", -1, tsr::wide(m_ini)), 1);
    EXPECT_EQ(GetPrivateProfileIntW(u"MAP", u"FIXGPS", -1, tsr::wide(m_ini)), 1);
}
