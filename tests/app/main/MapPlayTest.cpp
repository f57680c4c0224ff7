// A recording played in the play area drives the vehicle across the real map library's map:
// the tile under the vehicle follows the recorded route north, the driven track trails behind
// it, and a seek back to the start leaves no track ahead of the vehicle.

#include "CDlgCtrlBar.h"
#include "CDlgVideo.h"
#include "CGMap.h"
#include "CLanguage.h"
#include "CSetting.h"
#include "CTessaroSideData.h"
#include "CWndFrame.h"
#include "PortWidget.h"
#include "TempDir.h"
#include "orvenil.h"
#include "playback_support.h"
#include "tile_fixture.h"
#include "ui_engine_support.h"
#include "ui_test_support.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <optional>
#include <vector>

namespace pb = tsr::test::playback;
using tsr::test::ProgramFolder;
using tsr::test::waitFor;

namespace {

constexpr int kZoom = 16;

const testing::Environment *const kLibraries =
        tsr::test::AddEngineEnvironment(tsr::StartMapLibrary, tsr::StopMapLibrary);

bool near(QColor a, QColor b)
{
    // Tiles three rows apart may differ by a few steps of one channel only.
    return tsr::test::Near(a.rgb(), b.rgb(), 2);
}

bool isTrack(QColor c)
{
    // The track's strong red, also where it is drawn over a tile.
    return c.red() > 180 && c.green() < 90 && c.blue() > 50 && c.blue() < 130;
}

class MapPlay : public testing::Test {
protected:
    MapPlay()
    {
        m_savedConfig = qgetenv("ORVENIL_CONFIG");
        m_savedCache = qgetenv("XDG_CACHE_HOME");
        GetLanguage()->LoadFile(ProgramFolder() + QStringLiteral("language/english"));
        CSetting *settings = GetSetting();
        settings->m_strIniFile = QString::fromStdString((m_dir.path() / "Player.ini").string());
        settings->m_nMapType = 0;
        settings->m_nFixGps = 0;
        settings->m_nTrackGps = 1;
        settings->m_nCarTimeout = 250;
        settings->m_nWndNum = 1;
        settings->SetLoop(0);
    }

    ~MapPlay() override
    {
        qputenv("ORVENIL_CONFIG", m_savedConfig);
        qputenv("XDG_CACHE_HOME", m_savedCache);
        CSetting *settings = GetSetting();
        settings->m_strIniFile.clear();
        settings->m_nTrackGps = 0;
    }

    tsr::test::TempDir m_dir;
    QByteArray m_savedConfig;
    QByteArray m_savedCache;
};

} // namespace

TEST_F(MapPlay, TheVehicleDrivesItsRecordedRouteAcrossTheMapAndASeekClearsItsTrack)
{
    // The route runs north along longitude 100 from latitude 10; generated tiles cover it.
    pb::GroupOptions options;
    options.channels = 1;
    options.seconds = 8;
    options.sound = false;
    const double lng = pb::longitudeOf(0);
    const double latStart = pb::latitudeOf(0, 0);
    const double latEnd = pb::latitudeOf(0, options.seconds * 25);
    const QPointF south = tsr::test::worldPixel(lng, latStart, kZoom);
    const QPointF north = tsr::test::worldPixel(lng, latEnd, kZoom);
    const int tileX = int(south.x() / 256);
    const QString tiles = QString::fromStdString((m_dir.path() / "tiles").string());
    ASSERT_TRUE(tsr::test::writeTiles(tiles, kZoom, tileX - 2, tileX + 2, int(north.y() / 256) - 2,
                                      int(south.y() / 256) + 2));
    const QString config = QString::fromStdString((m_dir.path() / "orvenil.ini").string());
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("[Map0]\nName=Tiles\nSource=%1\n").arg(tiles).toUtf8());
    file.close();
    qputenv("ORVENIL_CONFIG", config.toUtf8());
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString((m_dir.path() / "cache").string()));

    const std::vector<std::string> paths = pb::writeGroup(m_dir.path() / "g", options);
    FILEGROUP_ITEM item{};
    std::strncpy(item.group.szPath[0], paths[0].c_str(), MAX_PATH - 1);
    item.group.nCount = 1;
    item.group.stStart = SYSTEMTIME{2015, 1, 5, 9, 10, 49, 29, 0};
    item.group.nDuration = options.seconds * 1000;

    // The play area beside the map frame, as on the video page.
    QWidget window;
    window.resize(1100, 480);
    CDlgVideo area(&window);
    area.setGeometry(0, 0, 640, 480);
    CWndFrame frame(&window);
    frame.setGeometry(650, 0, 440, 480);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    CTessaroSideData side(&window);
    SideDataWindows windows;
    windows.video = &area;
    side.SetWindows(windows);
    PlayAreaHooks hooks;
    side.InstallHooks(hooks);
    area.SetHooks(hooks);
    ASSERT_TRUE(side.CreateMap(frame.GetInnerHwnd()));
    tsr::PortWidget *host = frame.GetInner();
    ASSERT_NE(host, nullptr);

    CORVANE_PLUGINNAME plugin{};
    ASSERT_EQ(CORVANE_CheckFileName(paths[0].c_str(), plugin), 0);
    area.SetPluginName(plugin);
    area.SetGroupList({item});
    ASSERT_TRUE(area.PlayGroup(0));

    // The map follows the vehicle, so the vehicle stands in the middle of the map; the tile 60
    // pixels to its west tells where on the route it is.
    const QPoint centre(host->width() / 2, host->height() / 2);
    const int probeColumn = int((south.x() - 60) / 256);
    auto tileRowUnderVehicle = [&]() -> std::optional<int> {
        const QImage shot = host->grab().toImage();
        const QPoint probe = centre + QPoint(-60, 12);
        for (int row = int(north.y() / 256) - 1; row <= int(south.y() / 256) + 1; ++row) {
            {
                const QColor colour = tsr::test::tileColour(kZoom, probeColumn, row);
                int hits = 0;
                for (int dy = -2; dy <= 2; ++dy) {
                    for (int dx = -2; dx <= 2; ++dx) {
                        hits += near(shot.pixelColor(probe + QPoint(dx, dy)), colour) ? 1 : 0;
                    }
                }
                if (hits >= 13) {
                    return row;
                }
            }
        }
        return std::nullopt;
    };
    auto trackPixels = [&](int fromDy, int toDy) {
        const QImage shot = host->grab().toImage();
        int count = 0;
        for (int dy = fromDy; dy <= toDy; ++dy) {
            for (int dx = -4; dx <= 4; ++dx) {
                count += isTrack(shot.pixelColor(centre + QPoint(dx, dy))) ? 1 : 0;
            }
        }
        return count;
    };

    // The vehicle was selected with its popup above it; a click on the map away from the
    // vehicle puts the popup away, so the track ahead of the vehicle can be seen.
    auto vehicleShown = [&] {
        const QImage shot = host->grab().toImage();
        for (int dy = -12; dy <= 12; ++dy) {
            for (int dx = -8; dx <= 8; ++dx) {
                if (near(shot.pixelColor(centre + QPoint(dx, dy)), QColor(0x15, 0x65, 0xC0))) {
                    return true;
                }
            }
        }
        return false;
    };
    ASSERT_TRUE(waitFor(vehicleShown, 15000)) << "the vehicle appears in the middle of the map";
    QTest::mouseClick(
            host->childAt(20, host->height() - 40) ? host->childAt(20, host->height() - 40) : host,
            Qt::LeftButton, {}, QPoint(20, host->height() - 40));

    // Driving north, the tile row under the vehicle falls and never rises; the track trails
    // behind (south of) the vehicle.
    std::vector<int> rows;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 4500) {
        if (const std::optional<int> row = tileRowUnderVehicle()) {
            if (rows.empty() || rows.back() != *row) {
                rows.push_back(*row);
            }
        }
        QTest::qWait(100);
    }
    ASSERT_GE(rows.size(), 2u) << "the vehicle did not move across the tiles";
    for (std::size_t i = 1; i < rows.size(); ++i) {
        EXPECT_LT(rows[i], rows[i - 1]) << "the vehicle drives north";
    }
    EXPECT_GT(trackPixels(25, 100), 100) << "the track trails behind the vehicle";

    // Back to the start: the old track would lie ahead of the vehicle; it was cleared.
    const int rowBefore = rows.back();
    area.CtrlBar()->GetProgress().SetPos(0);
    tsr::PostUiMessage(&area, UM_PROGRESS_POS, 507, 0);
    ASSERT_TRUE(waitFor(
            [&] {
                const std::optional<int> row = tileRowUnderVehicle();
                return row && *row > rowBefore;
            },
            5000))
            << "the vehicle went back south";
    QTest::qWait(400);
    EXPECT_EQ(trackPixels(-100, -25), 0) << "no track left ahead of the vehicle";

    area.StopPlay();
    side.GetMap().FreeMap();
}
