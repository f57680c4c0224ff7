// The map library through its C interface: handles and ids, tiles from a folder, a loopback
// server and the disk cache, drawing of tiles, tracks, markers and the popup, the toolbar, a
// slow server that must not hold up the user-interface thread, servers that never finish, and
// tile files that would cost far more to decode than a tile.
#include "PortWidget.h"
#include "RunQueueWait.h"
#include "orvenil.h"
#include "tile_fixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <QWidget>
#include <QtEndian>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <functional>
#include <iterator>
#include <memory>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

constexpr int kZoom = 16;
constexpr double kLng = 113.9342806;
constexpr double kLat = 22.5533389;
constexpr int kWidth = 640;
constexpr int kHeight = 420;
const QColor kMarker(0x15, 0x65, 0xC0);

// Web Mercator, worked out here on its own: the world pixel of a point at a zoom.
QPointF worldPixel(double lng, double lat, int zoom)
{
    const double size = 256.0 * std::pow(2.0, zoom);
    const double phi = lat * std::numbers::pi / 180;
    return {(lng + 180) / 360 * size,
            (1 - std::log(std::tan(phi) + 1 / std::cos(phi)) / std::numbers::pi) / 2 * size};
}

// Where a point appears in a view of w x h centred on (cLng, cLat): the centre's world pixel
// sits at the view's centre, the view's corner on a whole pixel.
QPointF viewPixel(double lng, double lat, double cLng, double cLat, int zoom, int w = kWidth,
                  int h = kHeight)
{
    const QPointF c = worldPixel(cLng, cLat, zoom);
    const QPointF p = worldPixel(lng, lat, zoom);
    const double ox = std::floor(c.x() - w / 2.0 + 0.5);
    const double oy = std::floor(c.y() - h / 2.0 + 0.5);
    return {p.x() - ox, p.y() - oy};
}

std::string text(double value)
{
    return QByteArray::number(value, 'f', 7).toStdString();
}

bool near(QColor a, QColor b, int tolerance = 24)
{
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// How many of five points on a diagonal through at show colour: a grid line crosses at most
// two of them.
int samplesOf(const QImage &image, QPoint at, QColor colour)
{
    int found = 0;
    for (int d = -10; d <= 10; d += 5) {
        if (image.pixelColor(at + QPoint(d, d)) == colour) {
            ++found;
        }
    }
    return found;
}

template <typename F>
bool waitFor(F condition, int timeoutMs = 8000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        QTest::qWait(5);
    }
    return true;
}

struct Marked {
    int reserved1 = -1;
    std::string type;
    void *context = nullptr;
    int calls = 0;
};

int STDCALL onMarker(int reserved1, const char *typeText, int, int, void *context)
{
    auto *marked = static_cast<Marked *>(context);
    marked->reserved1 = reserved1;
    marked->type = typeText != nullptr ? typeText : "";
    marked->context = context;
    ++marked->calls;
    return 0;
}

class MapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_savedConfig = qgetenv("ORVENIL_CONFIG");
        m_savedCache = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", m_dir.filePath("cache").toUtf8());
        // Without tiles unless a test says otherwise, also when run outside the test suite.
        useConfig(QStringLiteral("[Map0]\nName=Offline\n"));
        MAP_Initialize();
        MAP_InitLangague("english");
        m_host = std::make_unique<QWidget>();
        m_host->setProperty("tsr_hwnd", QVariant::fromValue<quintptr>(m_hwndValue));
        m_host->resize(kWidth, kHeight);
        m_host->show();
    }

    void TearDown() override
    {
        if (m_map != 0) {
            MAP_FreeMap(m_map);
        }
        m_host.reset();
        qputenv("ORVENIL_CONFIG", m_savedConfig);
        qputenv("XDG_CACHE_HOME", m_savedCache);
        MAP_InitLangague("english");
    }

    // Settings with the given types ("[Map<n>]" bodies) for maps made afterwards.
    void useConfig(const QString &body)
    {
        const QString path = m_dir.filePath("orvenil.ini");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(body.toUtf8());
        file.close();
        qputenv("ORVENIL_CONFIG", path.toUtf8());
    }

    HWND hwnd() const { return reinterpret_cast<HWND>(m_hwndValue); }

    int initMap(int type = 0, double lng = kLng, double lat = kLat)
    {
        int map = 0;
        const int rc = MAP_InitMap(type, hwnd(), kZoom, text(lng).c_str(), text(lat).c_str(), 0,
                                   "default", 1, "0,1,3", &map);
        EXPECT_EQ(rc, 0);
        m_map = map;
        return map;
    }

    QWidget *view() const { return m_host->findChild<QWidget *>(QStringLiteral("orvenil_view")); }

    QImage grabView() const
    {
        QWidget *v = view();
        EXPECT_NE(v, nullptr);
        return v != nullptr ? v->grab().toImage().convertToFormat(QImage::Format_RGB32) : QImage();
    }

    bool waitLoaded(int map, int timeoutMs = 8000)
    {
        return waitFor([&] { return MAP_IsLoadComplete(map) == 0; }, timeoutMs);
    }

    // Every tile whose centre lies well inside the view shows its own colour at its centre, but
    // for the missing ones, which do not.
    void expectTilesInPlace(const QImage &image, double cLng = kLng, double cLat = kLat,
                            const std::set<std::pair<int, int>> &missing = {})
    {
        const QPointF c = worldPixel(cLng, cLat, kZoom);
        const double ox = std::floor(c.x() - kWidth / 2.0 + 0.5);
        const double oy = std::floor(c.y() - kHeight / 2.0 + 0.5);
        int checked = 0;
        for (int tx = int(ox / 256) - 1; tx <= int((ox + kWidth) / 256) + 1; ++tx) {
            for (int ty = int(oy / 256) - 1; ty <= int((oy + kHeight) / 256) + 1; ++ty) {
                const QPoint at(int(tx * 256 + 128 - ox), int(ty * 256 + 128 - oy));
                if (at.x() < 20 || at.y() < 50 || at.x() >= kWidth - 20 || at.y() >= kHeight - 40) {
                    continue;
                }
                SCOPED_TRACE(QStringLiteral("tile %1/%2").arg(tx).arg(ty).toStdString());
                if (missing.count({tx, ty}) != 0) {
                    EXPECT_LT(samplesOf(image, at, tsr::test::tileColour(kZoom, tx, ty)), 3);
                    continue;
                }
                EXPECT_GE(samplesOf(image, at, tsr::test::tileColour(kZoom, tx, ty)), 3)
                        << "at " << at.x() << "," << at.y() << ": "
                        << image.pixelColor(at).name().toStdString() << ", expected "
                        << tsr::test::tileColour(kZoom, tx, ty).name().toStdString();
                ++checked;
            }
        }
        EXPECT_GE(checked, 2);
    }

    // The tiles around the default centre, a screen and more each way.
    void writeTilesAround(const QString &folder, double lng = kLng, double lat = kLat)
    {
        const QPointF c = worldPixel(lng, lat, kZoom);
        const int tx = int(c.x() / 256);
        const int ty = int(c.y() / 256);
        ASSERT_TRUE(tsr::test::writeTiles(folder, kZoom, tx - 3, tx + 3, ty - 3, ty + 3));
    }

    QTemporaryDir m_dir;
    std::unique_ptr<QWidget> m_host;
    // Far above the ids the platform layer issues, so no real window answers to it.
    const quintptr m_hwndValue = 0x7A5000;
    int m_map = 0;
    QByteArray m_savedConfig;
    QByteArray m_savedCache;
};

TEST_F(MapTest, RefusesUnknownHandlesIdsAndArguments)
{
    const int map = initMap();
    int track = 0;
    ASSERT_EQ(MAP_TKInsertTrack(map, &track), 0);
    ASSERT_EQ(MAP_InsertVehicle(map, 0), 0);
    const int stale = map + 1000;
    double lng = 0;
    double lat = 0;

    struct Case {
        const char *name;
        int rc;
    };

    int unused = 0;
    const Case cases[] = {
            {"InitMap unknown host", MAP_InitMap(0, reinterpret_cast<HWND>(0x1), 16, "1", "1", 0,
                                                 "default", 1, "", &unused)},
            {"InitMap null host",
             MAP_InitMap(0, nullptr, 16, "1", "1", 0, "default", 1, "", &unused)},
            {"InitMap null handle",
             MAP_InitMap(0, hwnd(), 16, "1", "1", 0, "default", 1, "", nullptr)},
            {"InitMap type 10",
             MAP_InitMap(10, hwnd(), 16, "1", "1", 0, "default", 1, "", &unused)},
            {"InitMap bad longitude",
             MAP_InitMap(0, hwnd(), 16, "east", "1", 0, "default", 1, "", &unused)},
            {"InitMap latitude 91",
             MAP_InitMap(0, hwnd(), 16, "1", "91", 0, "default", 1, "", &unused)},
            {"InitLangague null", MAP_InitLangague(nullptr)},
            {"SetMapMarkerCB", MAP_SetMapMarkerCB(stale, nullptr, onMarker)},
            {"IsLoadComplete", MAP_IsLoadComplete(stale)},
            {"ShowToolbar", MAP_ShowToolbar(stale, 8, 1)},
            {"MoveWnd", MAP_MoveWnd(stale)},
            {"SetCenter", MAP_SetCenter(stale, "1", "1", 16, 0)},
            {"SetCenter null text", MAP_SetCenter(map, nullptr, "1", 16, 0)},
            {"SetCenter not a number", MAP_SetCenter(map, "1e999", "1", 16, 0)},
            {"InsertVehicle", MAP_InsertVehicle(stale, 0)},
            {"InsertVehicle twice", MAP_InsertVehicle(map, 0)},
            {"SetVehicleName", MAP_SetVehicleName(stale, 0, "A")},
            {"SetVehicleName unknown id", MAP_SetVehicleName(map, 5, "A")},
            {"SetVehicleName null", MAP_SetVehicleName(map, 0, nullptr)},
            {"TKInsertTrack", MAP_TKInsertTrack(stale, &unused)},
            {"TKInsertTrack null", MAP_TKInsertTrack(map, nullptr)},
            {"TKPushPoint", MAP_TKPushPoint(track + 1000, "1", "1")},
            {"TKPushPoint null", MAP_TKPushPoint(track, "1", nullptr)},
            {"TKDrawPoint", MAP_TKDrawPoint(track + 1000)},
            {"UpdateVehicle", MAP_UpdateVehicle(stale, 0, "1", "1", 0, 0, "", "", "")},
            {"UpdateVehicle unknown id", MAP_UpdateVehicle(map, 7, "1", "1", 0, 0, "", "", "")},
            {"UpdateVehicle sector 8", MAP_UpdateVehicle(map, 0, "1", "1", 8, 0, "", "", "")},
            {"UpdateVehicle sector -1", MAP_UpdateVehicle(map, 0, "1", "1", -1, 0, "", "", "")},
            {"SelectVehicle", MAP_SelectVehicle(stale, 0)},
            {"SelectVehicle unknown id", MAP_SelectVehicle(map, 3)},
            {"DeleteVehicle", MAP_DeleteVehicle(stale, 0)},
            {"TKDeleteTrack", MAP_TKDeleteTrack(track + 1000)},
            {"FixGps null", MAP_FixGps(1, 2, nullptr, &lat)},
            {"ConvertGps null", MAP_ConvertGps(0, 1, 2, 2, &lng, nullptr)},
            {"FixGps not a number", MAP_FixGps(std::nan(""), 2, &lng, &lat)},
            {"FreeMap", MAP_FreeMap(stale)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_LT(c.rc, 0);
    }

    // A deleted track stays unknown, and the next one gets a new id.
    ASSERT_EQ(MAP_TKDeleteTrack(track), 0);
    EXPECT_LT(MAP_TKPushPoint(track, "1", "1"), 0);
    EXPECT_LT(MAP_TKDrawPoint(track), 0);
    EXPECT_LT(MAP_TKDeleteTrack(track), 0);
    int next = 0;
    ASSERT_EQ(MAP_TKInsertTrack(map, &next), 0);
    EXPECT_NE(next, track);

    // A freed map, and its tracks, are unknown from then on; the next map gets a new handle.
    ASSERT_EQ(MAP_FreeMap(map), 0);
    m_map = 0;
    EXPECT_EQ(view(), nullptr);
    EXPECT_LT(MAP_IsLoadComplete(map), 0);
    EXPECT_LT(MAP_TKPushPoint(next, "1", "1"), 0);
    const int again = initMap();
    EXPECT_NE(again, map);

    // A map whose host window is gone is unknown too.
    m_host.reset();
    EXPECT_LT(MAP_SetCenter(again, "1", "1", 16, 0), 0);
    EXPECT_LT(MAP_FreeMap(again), 0);
    m_map = 0;
}

TEST_F(MapTest, EveryCallSucceedsOnAValidMap)
{
    const int map = initMap();
    Marked marked;
    double lng = 0;
    double lat = 0;
    int track = 0;
    EXPECT_EQ(MAP_SetMapMarkerCB(map, &marked, onMarker), 0);
    EXPECT_EQ(MAP_IsLoadComplete(map), 0); // no tile source: nothing to wait for
    EXPECT_EQ(MAP_ShowToolbar(map, 8, 1), 0);
    EXPECT_EQ(MAP_MoveWnd(map), 0);
    EXPECT_EQ(MAP_SetCenter(map, "114.0000000", "22.5000000", 16, 0), 0);
    EXPECT_EQ(MAP_InsertVehicle(map, 0), 0);
    EXPECT_EQ(MAP_SetVehicleName(map, 0, "粤B 12345"), 0);
    EXPECT_EQ(MAP_TKInsertTrack(map, &track), 0);
    EXPECT_GT(track, 0);
    EXPECT_EQ(MAP_TKPushPoint(track, "114.0000000", "22.5000000"), 0);
    EXPECT_EQ(MAP_TKDrawPoint(track), 0);
    EXPECT_EQ(MAP_UpdateVehicle(map, 0, "114.0000000", "22.5000000", 3, 0, "45.6 km/h", "", "x"),
              0);
    EXPECT_EQ(MAP_SelectVehicle(map, 0), 0);
    EXPECT_EQ(MAP_DeleteVehicle(map, 0), 0);
    EXPECT_LT(MAP_DeleteVehicle(map, 0), 0);
    EXPECT_EQ(MAP_TKDeleteTrack(track), 0);
    // The tile sources are WGS-84: both corrections hand the point back unchanged.
    EXPECT_EQ(MAP_FixGps(113.9342806, 22.5533389, &lng, &lat), 0);
    EXPECT_EQ(lng, 113.9342806);
    EXPECT_EQ(lat, 22.5533389);
    EXPECT_EQ(MAP_ConvertGps(0, -0.5, 51.25, 2, &lng, &lat), 0);
    EXPECT_EQ(lng, -0.5);
    EXPECT_EQ(lat, 51.25);
    EXPECT_EQ(MAP_FreeMap(map), 0);
    m_map = 0;
    EXPECT_EQ(MAP_UnInitialize(), 0);
}

TEST_F(MapTest, TilesFromAFolderSitAtTheirPixels)
{
    const QString tiles = m_dir.filePath("tiles");
    writeTilesAround(tiles);
    useConfig(QStringLiteral("[Map2]\nName=Folder\nSource=%1\nMaxZoom=18\n").arg(tiles));
    const int map = initMap(2);
    ASSERT_TRUE(waitLoaded(map));
    const QImage image = grabView();
    expectTilesInPlace(image);
    EXPECT_TRUE(view()->property("noteText").toString().isEmpty());
    image.save(QStringLiteral("/tmp/map-tiles.png"));

    // Centred elsewhere, the tiles move with the centre.
    const double lng = kLng + 0.0021;
    const double lat = kLat - 0.0013;
    ASSERT_EQ(MAP_SetCenter(map, text(lng).c_str(), text(lat).c_str(), 16, 0), 0);
    ASSERT_TRUE(waitFor([&] { return view()->property("tilesPending").toInt() == 0; }));
    expectTilesInPlace(grabView(), lng, lat);
}

TEST_F(MapTest, ServerTilesAreCachedOnDiskAndUsedWhenTheServerIsGone)
{
    const QString tiles = m_dir.filePath("served");
    writeTilesAround(tiles);
    tsr::test::TileServer server(tiles);
    ASSERT_TRUE(server.start());
    useConfig(QStringLiteral("[Map0]\nName=Server\nSource=%1\nAttribution=Test tiles\n")
                      .arg(server.urlTemplate()));
    int map = initMap();
    // Asked again while in flight, no tile is fetched twice.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(MAP_MoveWnd(map), 0);
    }
    ASSERT_TRUE(waitLoaded(map));
    expectTilesInPlace(grabView());
    const QPointF c = worldPixel(kLng, kLat, kZoom);
    const int ox = int(std::floor(c.x() - kWidth / 2.0 + 0.5));
    const int oy = int(std::floor(c.y() - kHeight / 2.0 + 0.5));
    const int visible =
            ((ox + kWidth - 1) / 256 - ox / 256 + 1) * ((oy + kHeight - 1) / 256 - oy / 256 + 1);
    EXPECT_EQ(server.requestCount(), visible);
    EXPECT_TRUE(server.lastUserAgent().startsWith("Tessaro/"))
            << server.lastUserAgent().constData();
    EXPECT_TRUE(server.lastUserAgent().endsWith(" map"));
    EXPECT_TRUE(QFileInfo::exists(
            m_dir.filePath(QStringLiteral("cache/player/tiles/0/%1/").arg(kZoom))));

    ASSERT_EQ(MAP_FreeMap(map), 0);
    server.stop();
    map = initMap();
    ASSERT_TRUE(waitLoaded(map));
    expectTilesInPlace(grabView());
    EXPECT_TRUE(view()->property("noteText").toString().isEmpty());
}

TEST_F(MapTest, TilesSentInChunksOrMovedOnTheServerAreDrawn)
{
    using Answer = tsr::test::TileServer::Answer;
    const QString tiles = m_dir.filePath("served");
    writeTilesAround(tiles);
    for (const Answer answer : {Answer::FilesInChunks, Answer::FilesMoved}) {
        SCOPED_TRACE(int(answer));
        // A cache of its own: each way of serving is seen from the server.
        qputenv("XDG_CACHE_HOME",
                m_dir.filePath(QStringLiteral("cache-%1").arg(int(answer))).toUtf8());
        tsr::test::TileServer server(tiles);
        server.setAnswer(answer);
        ASSERT_TRUE(server.start());
        useConfig(QStringLiteral("[Map0]\nSource=%1\n").arg(server.urlTemplate()));
        const int map = initMap();
        ASSERT_TRUE(waitLoaded(map));
        expectTilesInPlace(grabView());
        EXPECT_TRUE(view()->property("noteText").toString().isEmpty());
        ASSERT_EQ(MAP_FreeMap(map), 0);
        m_map = 0;
    }
}

TEST_F(MapTest, FailingServerStillLoadsAndSaysTilesAreMissing)
{
    tsr::test::TileServer server(m_dir.filePath("none"));
    server.setFailing(true);
    ASSERT_TRUE(server.start());
    useConfig(QStringLiteral("[Map0]\nSource=%1\n").arg(server.urlTemplate()));
    const int map = initMap();
    ASSERT_TRUE(waitLoaded(map));
    EXPECT_EQ(view()->property("noteText").toString(),
              QStringLiteral("Map tiles are not available"));
}

// This process's resident memory in MiB, or -1.
qint64 residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() / 1024;
        }
    }
    return -1;
}

// Servers whose answers never end, plain and in chunks, sent as fast as they are taken: every
// tile is given up after little more than a tile's size with its note, the memory stays put, and
// a map freed while its requests run ends at once and hangs them up.
TEST_F(MapTest, EndlessAnswersAreCutAtATilesSizeAndHoldNeitherMemoryNorTheExit)
{
    using Answer = tsr::test::TileServer::Answer;

    struct Case {
        const char *name;
        Answer answer;
    };

    for (const Case &c :
         {Case{"endless body", Answer::Endless}, Case{"endless chunks", Answer::EndlessChunked}}) {
        SCOPED_TRACE(c.name);
        tsr::test::TileServer server(m_dir.filePath("none"));
        server.setAnswer(c.answer);
        ASSERT_TRUE(server.start());
        useConfig(QStringLiteral("[Map0]\nSource=%1\n").arg(server.urlTemplate()));
        const qint64 before = residentMiB();
        ASSERT_GT(before, 0);
        qint64 most = before;
        const int map = initMap();
        EXPECT_TRUE(waitFor(
                [&] {
                    most = std::max(most, residentMiB());
                    return MAP_IsLoadComplete(map) == 0;
                },
                15000));
        EXPECT_EQ(view()->property("noteText").toString(),
                  QStringLiteral("Map tiles are not available"));
        EXPECT_GE(server.requestCount(), 6);
        // The tile limit, the network layer's buffer and the sockets' own buffers.
        EXPECT_LT(server.largestAnswerBytes(), 16 * 1024 * 1024);
        EXPECT_LT(most - before, 150) << "MiB more than the " << before << " MiB before";
        ASSERT_EQ(MAP_FreeMap(map), 0);
        m_map = 0;

        const int asked = server.requestCount();
        const int again = initMap();
        // Freed as the answers start coming.
        ASSERT_TRUE(waitFor([&] { return server.requestCount() > asked; }));
        QElapsedTimer clock;
        clock.start();
        ASSERT_EQ(MAP_FreeMap(again), 0);
        m_map = 0;
        EXPECT_LT(clock.elapsed(), 1000);
        EXPECT_TRUE(waitFor([&] { return server.openConnections() == 0; }, 5000));
    }
}

// A server that sends a byte every 5 s, never silent long enough to count as stopped: four
// requests at a time wait on it while the other tiles queue, a map freed meanwhile ends at once
// and hangs them up, and each tile is given up after a bounded time with its note.
TEST_F(MapTest, ADrippingServerHoldsFourRequestsAtMostAndOnlyForABoundedTime)
{
    tsr::test::TileServer server(m_dir.filePath("none"));
    server.setAnswer(tsr::test::TileServer::Answer::Dripping, 5000);
    ASSERT_TRUE(server.start());
    useConfig(QStringLiteral("[Map0]\nSource=%1\n").arg(server.urlTemplate()));
    int map = initMap();
    ASSERT_TRUE(waitFor([&] { return server.openConnections() == 4; }));
    QTest::qWait(1500);
    EXPECT_EQ(server.requestCount(), 4);
    EXPECT_EQ(server.mostOpenAtOnce(), 4);
    EXPECT_NE(MAP_IsLoadComplete(map), 0);
    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(MAP_FreeMap(map), 0);
    m_map = 0;
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_TRUE(waitFor([&] { return server.openConnections() == 0; }, 5000));

    // A view of at most four tiles: all asked at once, all given up together.
    m_host->resize(200, 150);
    map = initMap();
    clock.restart();
    EXPECT_TRUE(waitFor([&] { return MAP_IsLoadComplete(map) == 0; }, 45000));
    EXPECT_GE(clock.elapsed(), 15000) << "given up before its time";
    EXPECT_EQ(view()->property("noteText").toString(),
              QStringLiteral("Map tiles are not available"));
}

// A pipe and a link to an endless device named like tiles, in the tile folder and in the cache
// of a server's tiles: neither holds the loader up nor fills the memory, the other tiles are
// drawn, a server's tiles replace the cache's names (never writing through the link), and the
// map ends at once.
TEST_F(MapTest, PipesAndDevicesNamedLikeTilesAreSkippedAndTheMapEndsAtOnce)
{
    const QPointF centre = worldPixel(kLng, kLat, kZoom);
    const int tx = int(centre.x() / 256);
    const int ty = int(centre.y() / 256);
    const std::set<std::pair<int, int>> bad = {{tx, ty}, {tx + 1, ty}};

    struct Case {
        const char *name;
        bool inCache;
    };

    for (const Case &c : {Case{"tile folder", false}, Case{"cache of a server", true}}) {
        SCOPED_TRACE(c.name);
        const QString tiles = m_dir.filePath(QStringLiteral("tiles-%1").arg(int(c.inCache)));
        writeTilesAround(tiles);
        const QString badFolder = c.inCache ? m_dir.filePath("cache/player/tiles/0") : tiles;
        const auto badTile = [&](int x) {
            return QStringLiteral("%1/%2/%3/%4.png").arg(badFolder).arg(kZoom).arg(x).arg(ty);
        };
        for (int x : {tx, tx + 1}) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(badTile(x)).absolutePath()));
            QFile::remove(badTile(x));
        }
        ASSERT_EQ(::mkfifo(QFile::encodeName(badTile(tx)).constData(), 0644), 0);
        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), badTile(tx + 1)));

        tsr::test::TileServer server(tiles);
        if (c.inCache) {
            ASSERT_TRUE(server.start());
            useConfig(QStringLiteral("[Map0]\nSource=%1\n").arg(server.urlTemplate()));
        } else {
            useConfig(QStringLiteral("[Map0]\nSource=%1\n").arg(tiles));
        }
        const int map = initMap();
        ASSERT_TRUE(waitLoaded(map));
        if (c.inCache) {
            expectTilesInPlace(grabView());
            EXPECT_TRUE(view()->property("noteText").toString().isEmpty());
            for (int x : {tx, tx + 1}) {
                const QFileInfo cached(badTile(x));
                EXPECT_TRUE(cached.isFile() && !cached.isSymLink()) << x;
            }

            struct stat device {};

            EXPECT_TRUE(::stat("/dev/zero", &device) == 0 && S_ISCHR(device.st_mode));
        } else {
            expectTilesInPlace(grabView(), kLng, kLat, bad);
            EXPECT_EQ(view()->property("noteText").toString(),
                      QStringLiteral("Map tiles are not available"));
        }
        QElapsedTimer clock;
        clock.start();
        ASSERT_EQ(MAP_FreeMap(map), 0);
        m_map = 0;
        EXPECT_LT(clock.elapsed(), 1000);
    }
}

// This process's processor time in milliseconds, all threads together.
double processCpuMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// An icon file whose one picture of 256 x 256 is stored as the PNG.
QByteArray iconHolding(const QByteArray &png)
{
    QByteArray entry(16, '\0'); // width and height 0 stand for 256
    entry[4] = 1;               // planes
    entry[6] = 32;              // bits per pixel
    qToLittleEndian(quint32(png.size()), entry.data() + 8);
    qToLittleEndian(quint32(6 + 16), entry.data() + 12);
    return QByteArray("\0\0\1\0\1\0", 6) + entry + png;
}

constexpr qint64 kMiB = 1024 * 1024;

// A tile's PNG whose image data inflates to 900 MiB of zeros: under a mebibyte on the wire.
const QByteArray &inflatingTile()
{
    static const QByteArray png = tsr::test::zeroPng(256, 256, 900 * kMiB);
    return png;
}

// Files named like tiles that would make a decoder work far beyond a tile's pixels (image data,
// texts or scans that inflate without end, sizes of gigapixels, a bomb inside another format):
// each is refused, or drawn without the part that would cost, for about the processor time a
// normal tile takes, and the map says which tiles are missing.
TEST_F(MapTest, HostileTileFilesCostAboutWhatANormalTileCosts)
{
    using namespace tsr::test;
    const QPointF centre = worldPixel(kLng, kLat, kZoom);
    const int tx = int(centre.x() / 256);
    const int ty = int(centre.y() / 256);
    const int ox = int(std::floor(centre.x() - kWidth / 2.0 + 0.5));
    const int oy = int(std::floor(centre.y() - kHeight / 2.0 + 0.5));
    const int visible =
            ((ox + kWidth - 1) / 256 - ox / 256 + 1) * ((oy + kHeight - 1) / 256 - oy / 256 + 1);

    const QByteArray &bomb = inflatingTile();
    ASSERT_LT(bomb.size(), kMiB);
    const QByteArray chunk = compressedTextChunk(kMiB);
    QByteArray texts;
    for (int i = 0; i < 800; ++i) {
        texts += chunk;
    }
    ASSERT_LT(texts.size(), kMiB - 64 * 1024);
    const QByteArray scans = jpegWithRepeatedScans(tileJpeg(kZoom, tx, ty, true), kMiB - 1024);
    ASSERT_GT(scans.size(), kMiB / 2);

    // Drawn with each tile's own pixels, drawn (JPEG's colours are near), or refused.
    enum class Seen { Exact, Drawn, Refused };

    struct Case {
        const char *name;
        std::function<QByteArray(int, int, int)> file;
        Seen seen;
    };

    const auto same = [](const QByteArray &bytes) {
        return [bytes](int, int, int) { return bytes; };
    };
    const Case cases[] = {
            {"normal PNG tiles", tilePng, Seen::Exact},
            {"normal JPEG tiles", [](int z, int x, int y) { return tileJpeg(z, x, y); },
             Seen::Drawn},
            {"progressive JPEG tiles", [](int z, int x, int y) { return tileJpeg(z, x, y, true); },
             Seen::Drawn},
            {"interlaced RGB tiles",
             [](int z, int x, int y) { return tilePngAs(z, x, y, 2, 8, true); }, Seen::Exact},
            {"RGBA tiles of 16 bits",
             [](int z, int x, int y) { return tilePngAs(z, x, y, 6, 16, false); }, Seen::Exact},
            {"interlaced RGBA tiles of 16 bits",
             [](int z, int x, int y) { return tilePngAs(z, x, y, 6, 16, true); }, Seen::Exact},
            {"palette tiles of 1 bit, interlaced",
             [](int z, int x, int y) { return tilePngAs(z, x, y, 3, 1, true); }, Seen::Exact},
            {"palette tiles of 2 bits",
             [](int z, int x, int y) { return tilePngAs(z, x, y, 3, 2, false); }, Seen::Exact},
            {"palette tiles of 4 bits, interlaced",
             [](int z, int x, int y) { return tilePngAs(z, x, y, 3, 4, true); }, Seen::Exact},
            {"texts inflating to 800 MiB before the image data",
             [&](int z, int x, int y) { return insertBeforeImageData(tilePng(z, x, y), texts); },
             Seen::Exact},
            {"image data inflating to 900 MiB", same(bomb), Seen::Refused},
            {"PNG of 60000 x 60000", same(zeroPng(60000, 60000, 64 * kMiB)), Seen::Refused},
            {"JPEG of 60000 x 60000", same(jpegDeclaring(tileJpeg(kZoom, tx, ty), 60000, 60000)),
             Seen::Refused},
            {"JPEG of the same scan again and again", same(scans), Seen::Refused},
            {"icon holding the inflating PNG", same(iconHolding(bomb)), Seen::Refused},
    };

    // The first map and the first decoders load what they need once.
    const QString warm = m_dir.filePath("warm");
    ASSERT_TRUE(writeTiles(warm, kZoom, tx - 2, tx + 2, ty - 1, ty + 1, tilePng));
    ASSERT_TRUE(writeTiles(warm, kZoom + 1, 2 * tx - 2, 2 * tx + 3, 2 * ty - 1, 2 * ty + 2,
                           [](int z, int x, int y) { return tileJpeg(z, x, y); }));
    useConfig(QStringLiteral("[Map2]\nSource=%1\nMaxZoom=18\n").arg(warm));
    for (int zoom : {kZoom, kZoom + 1}) {
        int map = 0;
        ASSERT_EQ(MAP_InitMap(2, hwnd(), zoom, text(kLng).c_str(), text(kLat).c_str(), 0, "default",
                              1, "0,1,3", &map),
                  0);
        ASSERT_TRUE(waitLoaded(map));
        EXPECT_TRUE(view()->property("noteText").toString().isEmpty());
        ASSERT_EQ(MAP_FreeMap(map), 0);
    }

    double normalMs = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        const QString folder = m_dir.filePath(QStringLiteral("tiles-%1").arg(i));
        // The tiles a view of kWidth x kHeight can show.
        ASSERT_TRUE(writeTiles(folder, kZoom, tx - 2, tx + 2, ty - 1, ty + 1, c.file));
        useConfig(QStringLiteral("[Map2]\nSource=%1\nMaxZoom=18\n").arg(folder));
        const double before = processCpuMs();
        const int map = initMap(2);
        EXPECT_TRUE(waitLoaded(map, 60000));
        const double perTileMs = (processCpuMs() - before) / visible;
        if (c.seen == Seen::Refused) {
            EXPECT_EQ(view()->property("noteText").toString(),
                      QStringLiteral("Map tiles are not available"));
        } else {
            EXPECT_TRUE(view()->property("noteText").toString().isEmpty());
        }
        if (c.seen == Seen::Exact) {
            expectTilesInPlace(grabView());
        }
        if (i == 0) {
            normalMs = perTileMs;
        } else {
            // Room for a busy machine, none for inflating a gigabyte (a second or more).
            EXPECT_LT(perTileMs, 4 * normalMs + 50)
                    << perTileMs << " ms a tile against " << normalMs << " ms a normal one";
        }
        ASSERT_EQ(MAP_FreeMap(map), 0);
        m_map = 0;
    }
}

// A tile server whose every tile inflates to 900 MiB: the map loads saying its tiles are
// missing, keeps none of them in its cache, and freed while such tiles arrive it ends at once.
TEST_F(MapTest, AMapFetchingInflatingTilesLoadsAndEndsAtOnce)
{
    const QString tiles = m_dir.filePath("inflating");
    const QPointF centre = worldPixel(kLng, kLat, kZoom);
    const int tx = int(centre.x() / 256);
    const int ty = int(centre.y() / 256);
    ASSERT_TRUE(tsr::test::writeTiles(tiles, kZoom, tx - 3, tx + 3, ty - 3, ty + 3,
                                      [](int, int, int) { return inflatingTile(); }));
    tsr::test::TileServer server(tiles);
    ASSERT_TRUE(server.start());
    useConfig(QStringLiteral("[Map0]\nSource=%1\n").arg(server.urlTemplate()));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const int asked = server.requestCount();
        const int map = initMap();
        // Four requests run at once; the fifth follows the end of the first tile, when the map
        // has the others in hand.
        ASSERT_TRUE(waitFor([&] { return server.requestCount() >= asked + 5; }, 15000));
        QElapsedTimer clock;
        clock.start();
        ASSERT_EQ(MAP_FreeMap(map), 0);
        m_map = 0;
        EXPECT_LT(clock.elapsed(), 1000);
    }
    const int map = initMap();
    ASSERT_TRUE(waitLoaded(map, 120000));
    EXPECT_EQ(view()->property("noteText").toString(),
              QStringLiteral("Map tiles are not available"));
    EXPECT_FALSE(QFileInfo::exists(m_dir.filePath(
            QStringLiteral("cache/player/tiles/0/%1/%2/%3.png").arg(kZoom).arg(tx).arg(ty))));
}

TEST_F(MapTest, WithoutTilesGridTrackVehicleAndNoteAreDrawn)
{
    const int map = initMap();
    ASSERT_EQ(MAP_IsLoadComplete(map), 0);
    int track = 0;
    ASSERT_EQ(MAP_TKInsertTrack(map, &track), 0);
    // An L: east, then south.
    const double points[][2] = {{kLng - 0.002, kLat + 0.0005},
                                {kLng + 0.001, kLat + 0.0005},
                                {kLng + 0.001, kLat - 0.0012}};
    for (const auto &p : points) {
        ASSERT_EQ(MAP_TKPushPoint(track, text(p[0]).c_str(), text(p[1]).c_str()), 0);
    }
    auto midpoint = [&](int i) {
        const QPointF a = viewPixel(points[i][0], points[i][1], kLng, kLat, kZoom);
        const QPointF b = viewPixel(points[i + 1][0], points[i + 1][1], kLng, kLat, kZoom);
        return ((a + b) / 2).toPoint();
    };
    auto isTrack = [](QColor c) { return c.red() > 180 && c.green() < 90 && c.blue() < 140; };

    // Pushed points wait for TKDrawPoint.
    QImage image = grabView();
    EXPECT_FALSE(isTrack(image.pixelColor(midpoint(0))));
    ASSERT_EQ(MAP_TKDrawPoint(track), 0);
    ASSERT_EQ(MAP_InsertVehicle(map, 0), 0);
    ASSERT_EQ(MAP_UpdateVehicle(map, 0, text(kLng).c_str(), text(kLat).c_str(), 0, 0, "45.6 km/h",
                                "", ""),
              0);
    image = grabView();
    image.save(QStringLiteral("/tmp/map-offline.png"));
    EXPECT_TRUE(isTrack(image.pixelColor(midpoint(0))));
    EXPECT_TRUE(isTrack(image.pixelColor(midpoint(1))));
    const QPoint car = viewPixel(kLng, kLat, kLng, kLat, kZoom).toPoint();
    EXPECT_TRUE(near(image.pixelColor(car + QPoint(0, -6)), kMarker));
    EXPECT_EQ(view()->property("noteText").toString(),
              QStringLiteral("Map tiles are not available"));
    // Grid lines cross an empty row of the map.
    const int row = kHeight - 70;
    const QColor background = image.pixelColor(3, row);
    int lines = 0;
    for (int x = 0; x < kWidth; ++x) {
        lines += image.pixelColor(x, row) != background ? 1 : 0;
    }
    EXPECT_GE(lines, 1);

    // Points added later continue the line; after a jump of the view and a zoom the whole
    // track stands where its points are.
    const double added[2] = {kLng - 0.0015, kLat - 0.0012};
    ASSERT_EQ(MAP_TKPushPoint(track, text(added[0]).c_str(), text(added[1]).c_str()), 0);
    ASSERT_EQ(MAP_TKDrawPoint(track), 0);
    const QPointF corner = viewPixel(points[2][0], points[2][1], kLng, kLat, kZoom);
    const QPointF end = viewPixel(added[0], added[1], kLng, kLat, kZoom);
    EXPECT_TRUE(isTrack(grabView().pixelColor(((corner + end) / 2).toPoint())));

    struct View {
        const char *name;
        double lng;
        double lat;
        int zoom;
    };

    const View views[] = {{"a screen east", kLng + 0.004, kLat, kZoom},
                          {"zoomed in", kLng - 0.0005, kLat, kZoom + 1}};
    for (const View &v : views) {
        SCOPED_TRACE(v.name);
        ASSERT_EQ(MAP_SetCenter(map, text(v.lng).c_str(), text(v.lat).c_str(), v.zoom, 0), 0);
        image = grabView();
        for (int i = 0; i < 2; ++i) {
            const QPointF a = viewPixel(points[i][0], points[i][1], v.lng, v.lat, v.zoom);
            const QPointF b = viewPixel(points[i + 1][0], points[i + 1][1], v.lng, v.lat, v.zoom);
            const QPoint mid = ((a + b) / 2).toPoint();
            if (image.rect().contains(mid)) {
                EXPECT_TRUE(isTrack(image.pixelColor(mid))) << i;
            }
        }
    }
    ASSERT_EQ(MAP_SetCenter(map, text(kLng).c_str(), text(kLat).c_str(), kZoom, 0), 0);

    // A deleted track leaves the map.
    ASSERT_EQ(MAP_TKDeleteTrack(track), 0);
    EXPECT_FALSE(isTrack(grabView().pixelColor(midpoint(0))));
}

// A long winding track (gentle turns of a few degrees, a zigzag of sharp turns, a stretch to a
// point thousands of kilometres away and back) is drawn as the whole line it is: every pixel well
// inside a 3.5-pixel antialiased line through its points is track colour, and no track colour
// lies clear of that line. The line is drawn in the test with the painter's own stroke.
TEST_F(MapTest, WindingTrackIsDrawnWholeAndNoWider)
{
    const int map = initMap();
    int track = 0;
    ASSERT_EQ(MAP_TKInsertTrack(map, &track), 0);
    constexpr double kDegree = 360.0 / (256.0 * 65536.0); // a pixel's width at the zoom
    std::vector<std::pair<std::string, std::string>> pushed;
    auto push = [&](double dx, double dy) {
        pushed.emplace_back(text(kLng + dx * kDegree), text(kLat - dy * kDegree * 0.92));
    };
    for (int i = 0; i <= 600; ++i) { // a spiral, three turns
        const double t = i / 600.0;
        const double r = 15 + 70 * t;
        const double a = t * 6 * std::numbers::pi;
        push(-120 + r * std::cos(a), r * std::sin(a));
    }
    for (int i = 0; i < 10; ++i) { // a zigzag
        push(-30 + 10 * i, i % 2 == 0 ? -30 : 30);
    }
    push(60, 60);
    push(30.0 / kDegree, 60); // thirty degrees to the east, and back
    push(150, 120);
    push(180, 100);
    for (const auto &[lng, lat] : pushed) {
        ASSERT_EQ(MAP_TKPushPoint(track, lng.c_str(), lat.c_str()), 0);
    }
    ASSERT_EQ(MAP_TKDrawPoint(track), 0);
    const QImage image = grabView().convertToFormat(QImage::Format_RGB32);
    image.save(QStringLiteral("/tmp/map-winding-track.png"));

    QPolygonF line;
    for (const auto &[lng, lat] : pushed) {
        line << viewPixel(std::stod(lng), std::stod(lat), kLng, kLat, kZoom);
    }
    // The far point is replaced by where the line to it and back crosses x = width + 100.
    for (qsizetype i = 1; i + 1 < line.size(); ++i) {
        if (line[i].x() > 10 * kWidth) {
            const QPointF far = line[i];
            auto at = [&](QPointF from) {
                const double t = (kWidth + 100.0 - from.x()) / (far.x() - from.x());
                return from + (far - from) * t;
            };
            line[i] = at(line[i + 1]);
            line.insert(i, at(line[i - 1]));
            break;
        }
    }
    QImage expected(image.size(), QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::transparent);
    {
        QPainter painter(&expected);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::black, 3.5, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
        painter.drawPolyline(line);
    }
    expected.save(QStringLiteral("/tmp/map-winding-track-expected.png"));
    // The most of the line's cover in the 3 x 3 pixels around a pixel.
    auto cover = [&](int x, int y) {
        int value = 0;
        for (int v = std::max(0, y - 1); v <= std::min(expected.height() - 1, y + 1); ++v) {
            for (int u = std::max(0, x - 1); u <= std::min(expected.width() - 1, x + 1); ++u) {
                const int alpha = qAlpha(expected.pixel(u, v));
                value = std::max(value, alpha);
            }
        }
        return value;
    };
    auto ink = [](QRgb c) { return qRed(c) - qGreen(c); }; // the track is red, the map grey
    int inside = 0;
    int missing = 0;
    int stray = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(expected.pixel(x, y)) == 255) {
                ++inside;
                missing += ink(image.pixel(x, y)) < 120 ? 1 : 0;
            } else if (cover(x, y) == 0) {
                stray += ink(image.pixel(x, y)) > 40 ? 1 : 0;
            }
        }
    }
    EXPECT_GT(inside, 2000);
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(stray, 0);
}

TEST_F(MapTest, NoteFollowsTheLanguage)
{
    MAP_InitLangague("chinese");
    initMap();
    EXPECT_EQ(view()->property("noteText").toString(), QStringLiteral("地图图块不可用"));
}

TEST_F(MapTest, MarkerSitsAtItsPositionAndTurnsWithTheSector)
{
    const int map = initMap();
    ASSERT_EQ(MAP_InsertVehicle(map, 4), 0);
    const double lng = kLng + 0.0008;
    const double lat = kLat - 0.0004;
    const QPoint at = viewPixel(lng, lat, kLng, kLat, kZoom).toPoint();

    struct Case {
        int sector;
        QPoint ahead; // unit step towards the heading, in view pixels (y down)
    };

    const Case cases[] = {{0, {0, -1}}, {2, {1, 0}}, {4, {0, 1}}, {6, {-1, 0}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sector);
        ASSERT_EQ(MAP_UpdateVehicle(map, 4, text(lng).c_str(), text(lat).c_str(), c.sector, 0, "",
                                    "", ""),
                  0);
        const QImage image = grabView();
        image.save(QStringLiteral("/tmp/map-marker.png"));
        EXPECT_TRUE(near(image.pixelColor(at), kMarker))
                << at.x() << "," << at.y() << " " << image.pixelColor(at).name().toStdString();
        EXPECT_TRUE(near(image.pixelColor(at + c.ahead * 6), kMarker));
        // Behind the centre is the arrow's notch.
        EXPECT_FALSE(near(image.pixelColor(at - c.ahead * 8), kMarker));
    }
    // Name and speed stand beside the marker: dark text pixels right of it.
    ASSERT_EQ(MAP_SetVehicleName(map, 4, "TRUCK 7"), 0);
    ASSERT_EQ(MAP_UpdateVehicle(map, 4, text(lng).c_str(), text(lat).c_str(), 0, 0, "45.6 km/h", "",
                                ""),
              0);
    const QImage image = grabView();
    int dark = 0;
    for (int x = at.x() + 18; x < at.x() + 90; ++x) {
        for (int y = at.y() - 8; y < at.y() + 22; ++y) {
            dark += image.pixelColor(x, y).lightness() < 90 ? 1 : 0;
        }
    }
    EXPECT_GT(dark, 40);
}

TEST_F(MapTest, PopupShowsTheRichTextAsGivenAndClosesOnAClickElsewhere)
{
    const int map = initMap();
    ASSERT_EQ(MAP_InsertVehicle(map, 0), 0);
    const char *popup = "<span class ='b'>Speed:</span>45.60 km/h<br/>"
                        "<span class ='b'>Plate:</span>&lt;b&gt;A&amp;B&lt;/b&gt;<br/>&nbsp;";
    ASSERT_EQ(MAP_UpdateVehicle(map, 0, text(kLng).c_str(), text(kLat).c_str(), 2, 0, "45.6 km/h",
                                "", popup),
              0);
    auto *bubble = view()->findChild<QWidget *>(QStringLiteral("orvenil_popup"));
    ASSERT_NE(bubble, nullptr);
    EXPECT_FALSE(bubble->isVisible());
    ASSERT_EQ(MAP_SelectVehicle(map, 0), 0);
    EXPECT_TRUE(bubble->isVisible());
    EXPECT_EQ(bubble->property("html").toString(), QString::fromUtf8(popup));
    const QString shown = bubble->property("plainText").toString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Speed:45.60 km/h"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Plate:<b>A&B</b>"))) << shown.toStdString();
    // Above the marker.
    const QPoint car = viewPixel(kLng, kLat, kLng, kLat, kZoom).toPoint();
    EXPECT_LE(bubble->geometry().bottom(), car.y() - 10);
    EXPECT_TRUE(bubble->geometry().left() < car.x() && bubble->geometry().right() > car.x());
    grabView().save(QStringLiteral("/tmp/map-popup.png"));
    view()->window()->grab().save(QStringLiteral("/tmp/map-popup-window.png"));

    QTest::mouseClick(view(), Qt::LeftButton, {}, QPoint(40, kHeight - 60));
    EXPECT_FALSE(bubble->isVisible());
    QTest::mouseClick(view(), Qt::LeftButton, {}, car);
    EXPECT_TRUE(bubble->isVisible());
    // An update of the selected vehicle shows the new text.
    ASSERT_EQ(MAP_UpdateVehicle(map, 0, text(kLng).c_str(), text(kLat).c_str(), 2, 0, "", "",
                                "<i>second</i>"),
              0);
    EXPECT_EQ(bubble->property("plainText").toString(), QStringLiteral("second"));
    ASSERT_EQ(MAP_DeleteVehicle(map, 0), 0);
    EXPECT_FALSE(bubble->isVisible());
}

TEST_F(MapTest, SlowServerDoesNotHoldUpTheUserInterface)
{
    const QString tiles = m_dir.filePath("slow");
    writeTilesAround(tiles);
    tsr::test::TileServer server(tiles);
    server.setDelayMs(2000);
    ASSERT_TRUE(server.start());
    useConfig(QStringLiteral("[Map0]\nSource=%1\n").arg(server.urlTemplate()));

    // The user interface thread's ticks: the longest gap between two, less the time the machine
    // kept the thread from running in it (a busy machine's doing, not the map's), and how long
    // the thread was kept from running in all.
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longestGap = 0;
    int ticks = 0;
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    const auto waitedAtStart = tsr::test::threadRunQueueWait();
    auto waitedAtLast = waitedAtStart;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        const auto waited = tsr::test::threadRunQueueWait();
        const qint64 heldMs = duration_cast<milliseconds>(waited - waitedAtLast).count();
        longestGap = std::max(longestGap, now - last - heldMs);
        last = now;
        waitedAtLast = waited;
        ++ticks;
    });
    timer.start();
    const int map = initMap();
    EXPECT_NE(MAP_IsLoadComplete(map), 0);
    ASSERT_TRUE(waitLoaded(map, 10000));
    const qint64 loadedAfter = clock.elapsed();
    const qint64 heldMs =
            duration_cast<milliseconds>(tsr::test::threadRunQueueWait() - waitedAtStart).count();
    EXPECT_GE(loadedAfter, 1900);
    EXPECT_GT(ticks, int((loadedAfter - heldMs) / 10 / 3))
            << "the machine kept the thread from running for " << heldMs << " ms";
    EXPECT_LT(longestGap, 250);
    expectTilesInPlace(grabView());
}

TEST_F(MapTest, ToolbarZoomsAndItsTypePageReachesTheMarkerCallback)
{
    useConfig(QStringLiteral("[Map0]\nName=Streets\n[Map3]\nName=Satellite\n"));
    const int map = initMap();
    Marked marked;
    ASSERT_EQ(MAP_SetMapMarkerCB(map, &marked, onMarker), 0);
    auto *toolbar = view()->findChild<QWidget *>(QStringLiteral("orvenil_toolbar"));
    ASSERT_NE(toolbar, nullptr);
    EXPECT_FALSE(toolbar->isVisible());
    ASSERT_EQ(MAP_ShowToolbar(map, 8, 1), 0);
    EXPECT_TRUE(toolbar->isVisible());

    QTest::mouseClick(view()->findChild<QToolButton *>(QStringLiteral("orvenil_zoom_in")),
                      Qt::LeftButton);
    EXPECT_EQ(view()->property("zoom").toInt(), kZoom + 1);
    QTest::mouseClick(view()->findChild<QToolButton *>(QStringLiteral("orvenil_zoom_out")),
                      Qt::LeftButton);
    QTest::mouseClick(view()->findChild<QToolButton *>(QStringLiteral("orvenil_zoom_out")),
                      Qt::LeftButton);
    EXPECT_EQ(view()->property("zoom").toInt(), kZoom - 1);

    // Centre on the vehicle brings it to the middle.
    ASSERT_EQ(MAP_InsertVehicle(map, 0), 0);
    ASSERT_EQ(MAP_UpdateVehicle(map, 0, "114.0100000", "22.5000000", 0, 0, "", "", ""), 0);
    QTest::mouseClick(view()->findChild<QToolButton *>(QStringLiteral("orvenil_centre")),
                      Qt::LeftButton);
    EXPECT_NEAR(view()->property("centerLongitude").toDouble(), 114.01, 1e-6);
    EXPECT_NEAR(view()->property("centerLatitude").toDouble(), 22.5, 1e-6);

    auto *types = view()->findChild<QToolButton *>(QStringLiteral("orvenil_types"));
    ASSERT_NE(types, nullptr);
    ASSERT_NE(types->menu(), nullptr);
    QStringList names;
    QAction *satellite = nullptr;
    for (QAction *action : types->menu()->actions()) {
        names << action->text();
        if (action->text() == QStringLiteral("Satellite")) {
            satellite = action;
        }
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("Streets"), QStringLiteral("Satellite")}));
    ASSERT_NE(satellite, nullptr);
    view()->window()->grab().save(QStringLiteral("/tmp/map-toolbar.png"));
    satellite->trigger();
    EXPECT_EQ(marked.calls, 1);
    EXPECT_EQ(marked.type, "3");
    EXPECT_EQ(marked.reserved1, 0);
    EXPECT_EQ(marked.context, &marked);
    // The map keeps its type: the program restarts for a new one.
    EXPECT_EQ(MAP_IsLoadComplete(map), 0);

    ASSERT_EQ(MAP_ShowToolbar(map, 8, 0), 0);
    EXPECT_FALSE(toolbar->isVisible());
}

struct FreeingContext {
    int map = 0;
    int freed = 1;
};

int STDCALL freeMapFromMarker(int, const char *, int, int, void *context)
{
    auto *c = static_cast<FreeingContext *>(context);
    c->freed = MAP_FreeMap(c->map);
    return 0;
}

TEST_F(MapTest, MarkerCallbackMayFreeTheMap)
{
    useConfig(QStringLiteral("[Map0]\nName=A\n[Map1]\nName=B\n"));
    FreeingContext context;
    context.map = initMap();
    ASSERT_EQ(MAP_SetMapMarkerCB(context.map, &context, freeMapFromMarker), 0);
    QPointer<QWidget> shown = view();
    auto *types = view()->findChild<QToolButton *>(QStringLiteral("orvenil_types"));
    ASSERT_NE(types, nullptr);
    types->menu()->actions().at(1)->trigger();
    EXPECT_EQ(context.freed, 0);
    EXPECT_LT(MAP_IsLoadComplete(context.map), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(shown.isNull());
    m_map = 0;
}

TEST_F(MapTest, FindsAPlatformWindowAndUnInitializeFreesEveryMap)
{
    tsr::PortWidget window;
    window.resize(300, 200);
    window.show();
    int map = 0;
    ASSERT_EQ(MAP_InitMap(0, window.hwnd(), kZoom, "113.9342806", "22.5533389", 0, "default", 1,
                          "0,1,3", &map),
              0);
    QPointer<QWidget> shown = window.findChild<QWidget *>(QStringLiteral("orvenil_view"));
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown->geometry(), window.rect());
    EXPECT_EQ(MAP_UnInitialize(), 0);
    EXPECT_TRUE(shown.isNull());
    EXPECT_LT(MAP_MoveWnd(map), 0);
    EXPECT_EQ(MAP_Initialize(), 0);
}

TEST_F(MapTest, FollowsItsHostAndTheMouse)
{
    const int map = initMap();
    m_host->resize(500, 300);
    ASSERT_EQ(MAP_MoveWnd(map), 0);
    EXPECT_EQ(view()->geometry(), QRect(0, 0, 500, 300));

    // Dragging 100 pixels to the right brings the land to the west into the centre.
    const double before = view()->property("centerLongitude").toDouble();
    QTest::mousePress(view(), Qt::LeftButton, {}, QPoint(200, 150));
    QTest::mouseMove(view(), QPoint(250, 150));
    QTest::mouseMove(view(), QPoint(300, 150));
    QTest::mouseRelease(view(), Qt::LeftButton, {}, QPoint(300, 150));
    const double degreesPerPixel = 360.0 / (256.0 * std::pow(2.0, kZoom));
    EXPECT_NEAR(view()->property("centerLongitude").toDouble(), before - 100 * degreesPerPixel,
                2 * degreesPerPixel);

    // The wheel zooms in about the cursor: the point under it stays there.
    const QPointF cursor(100, 80);
    const double w0 = 256.0 * std::pow(2.0, kZoom);
    const double cLng0 = view()->property("centerLongitude").toDouble();
    const double lngUnder = cLng0 + (cursor.x() - 250) * 360.0 / w0;
    QWheelEvent wheel(cursor, view()->mapToGlobal(cursor), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view(), &wheel);
    EXPECT_EQ(view()->property("zoom").toInt(), kZoom + 1);
    const double cLng1 = view()->property("centerLongitude").toDouble();
    EXPECT_NEAR(cLng1 + (cursor.x() - 250) * 360.0 / (2 * w0), lngUnder, 2 * degreesPerPixel);
}

TEST_F(MapTest, UserSettingsAreFoundUnderTheConfigFolder)
{
    const QString tiles = m_dir.filePath("user-tiles");
    writeTilesAround(tiles);
    const QString folder = m_dir.filePath("config/player");
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile ini(folder + QStringLiteral("/orvenil.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(QStringLiteral("[Map1]\nName=Mine\nSource=file://%1\n").arg(tiles).toUtf8());
    ini.close();
    const QByteArray savedHome = qgetenv("XDG_CONFIG_HOME");
    qunsetenv("ORVENIL_CONFIG");
    qputenv("XDG_CONFIG_HOME", m_dir.filePath("config").toUtf8());
    const int map = initMap(1);
    qputenv("XDG_CONFIG_HOME", savedHome);
    ASSERT_TRUE(waitLoaded(map));
    expectTilesInPlace(grabView());
}

} // namespace
