// The map view's drawing: an 800 x 600 view panned across three by three screens of tiles that
// are all at hand (a frame per 24-pixel step), and the same view drawing a 10,000-point track,
// against the view drawing its grid alone (no tiles, no track) in the same run. Each figure is
// the median drawing of the view into an image (what a repaint costs, without the screen).
//
// Goals: under 8 ms a frame while panning; under 5 ms for the view drawing the track anew.
//
// The track is drawn once into a layer that later drawings copy: the view drawing it anew
// (after a zoom or a jump of the view) is the figure that counts; a repaint that copies the
// cached layer is printed beside it.
//
// Usage: map_bench [--rounds N, default 100] [--save last-panned-frame.png]

#include "orvenil.h"
#include "tile_fixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <vector>

#include <time.h>

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr int kZoom = 16;
constexpr double kLng = 113.9342806;
constexpr double kLat = 22.5533389;
constexpr double kDegreesPerPixel = 360.0 / (256.0 * 65536.0);

QByteArray degrees(double value)
{
    return QByteArray::number(value, 'f', 7);
}

QWidget *viewOf(QWidget &host)
{
    return host.findChild<QWidget *>(QStringLiteral("orvenil_view"));
}

// This thread's CPU time in ms: what a drawing costs when no other process takes the processor.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double drawMs(QWidget *view, QImage &image, double *cpuMs = nullptr)
{
    QElapsedTimer timer;
    const double cpuStart = threadCpuMs();
    timer.start();
    view->render(&image);
    if (cpuMs != nullptr) {
        *cpuMs = threadCpuMs() - cpuStart;
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times.empty() ? 0 : times[times.size() / 2];
}

void useConfig(const QTemporaryDir &dir, const QString &body)
{
    QFile file(dir.filePath(QStringLiteral("orvenil.ini")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot write the map settings\n");
        std::exit(1);
    }
    file.write(body.toUtf8());
    file.close();
    qputenv("ORVENIL_CONFIG", file.fileName().toUtf8());
}

int makeMap(QWidget &host)
{
    int map = 0;
    if (MAP_InitMap(0, reinterpret_cast<HWND>(host.property("tsr_hwnd").value<quintptr>()), kZoom,
                    degrees(kLng), degrees(kLat), 0, "default", 1, "0,1,3", &map) != 0) {
        std::fprintf(stderr, "the map could not be made\n");
        std::exit(1);
    }
    return map;
}

void waitForTiles(QWidget *view)
{
    QElapsedTimer timer;
    timer.start();
    while (view->property("tilesPending").toInt() > 0 && timer.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    int rounds = 100;
    QString savePath;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0) {
            rounds = std::max(1, std::atoi(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--save") == 0) {
            savePath = QString::fromLocal8Bit(argv[i + 1]);
        }
    }
    QTemporaryDir dir;
    qputenv("XDG_CACHE_HOME", dir.filePath(QStringLiteral("cache")).toUtf8());
    MAP_Initialize();

    QWidget host;
    host.setProperty("tsr_hwnd", QVariant::fromValue<quintptr>(0x6A9000));
    host.resize(kWidth, kHeight);
    host.show();
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);

    // The reference: grid and scale bar alone.
    useConfig(dir, QStringLiteral("[Map0]\nName=None\n"));
    int map = makeMap(host);
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        times.push_back(drawMs(viewOf(host), image));
    }
    const double gridMs = median(times);

    // A 10,000-point track winding through the view.
    int track = 0;
    MAP_TKInsertTrack(map, &track);
    for (int i = 0; i < 10000; ++i) {
        const double t = i / 10000.0;
        const double r = 250 * t + 20;
        const double a = t * 40 * std::numbers::pi;
        MAP_TKPushPoint(track, degrees(kLng + r * std::cos(a) * kDegreesPerPixel),
                        degrees(kLat + r * std::sin(a) * kDegreesPerPixel * 0.92));
    }
    MAP_TKDrawPoint(track);
    times.clear();
    for (int i = 0; i < rounds; ++i) {
        times.push_back(drawMs(viewOf(host), image));
    }
    const double trackMs = median(times);
    // Drawn anew, as after a zoom or a jump of the view: the view jumps a screen to the east and
    // back, and the drawing with the whole track in view is timed.
    times.clear();
    std::vector<double> cpuTimes;
    for (int i = 0; i < 2 * rounds; ++i) {
        const double lng = kLng + (i % 2 == 0 ? kWidth * kDegreesPerPixel : 0);
        MAP_SetCenter(map, degrees(lng), degrees(kLat), kZoom, 0);
        double cpuMs = 0;
        const double ms = drawMs(viewOf(host), image, &cpuMs);
        if (i % 2 == 1) {
            times.push_back(ms);
            cpuTimes.push_back(cpuMs);
        }
    }
    const double trackAnewMs = median(times);
    const double trackAnewCpuMs = median(cpuTimes);
    MAP_FreeMap(map);

    // Panning across three by three screens of tiles from a folder, all loaded before timing.
    const QString tiles = dir.filePath(QStringLiteral("tiles"));
    const double tileX = (kLng + 180) / 360 * 65536;
    const double phi = kLat * std::numbers::pi / 180;
    const double tileY =
            (1 - std::log(std::tan(phi) + 1 / std::cos(phi)) / std::numbers::pi) / 2 * 65536;
    if (!tsr::test::writeTiles(tiles, kZoom, int(tileX) - 6, int(tileX) + 6, int(tileY) - 5,
                               int(tileY) + 5)) {
        std::fprintf(stderr, "cannot write the tiles\n");
        return 1;
    }
    useConfig(dir, QStringLiteral("[Map0]\nName=Tiles\nSource=%1\n").arg(tiles));
    map = makeMap(host);
    QWidget *view = viewOf(host);
    const int steps = 2 * kWidth / 24;
    auto centreAt = [&](int step, int row) {
        const double lng = kLng + (step - steps / 2) * 24 * kDegreesPerPixel;
        const double lat = kLat + (row - 1) * kHeight * kDegreesPerPixel * 0.92;
        MAP_SetCenter(map, degrees(lng), degrees(lat), kZoom, 0);
    };
    for (int row = 0; row < 3; ++row) {
        for (int step = 0; step <= steps; step += 8) {
            centreAt(step, row);
            waitForTiles(view);
        }
    }
    times.clear();
    for (int round = 0; round < std::max(1, rounds / 20); ++round) {
        for (int row = 0; row < 3; ++row) {
            for (int step = 0; step <= steps; ++step) {
                centreAt(step, row);
                times.push_back(drawMs(view, image));
            }
        }
    }
    const double panMs = median(times);
    if (!savePath.isEmpty()) {
        image.save(savePath);
    }
    MAP_FreeMap(map);
    MAP_UnInitialize();

    std::printf("map view %dx%d at zoom %d, median of %d drawings\n", kWidth, kHeight, kZoom,
                rounds);
    std::printf("  grid alone (reference)        %7.3f ms\n", gridMs);
    std::printf("  a 10,000-point track, anew    %7.3f ms  (%.1fx the grid; goal < 5 ms: after a "
                "zoom or a jump of the view; thread CPU %.3f ms)\n",
                trackAnewMs, trackAnewMs / std::max(gridMs, 1e-6), trackAnewCpuMs);
    std::printf("  the same, layer cached        %7.3f ms  (%.1fx the grid: a repaint copies the "
                "track's layer)\n",
                trackMs, trackMs / std::max(gridMs, 1e-6));
    std::printf(
            "  panning over tiles at hand    %7.3f ms  (%.1fx the grid; goal < 8 ms, %zu frames)\n",
            panMs, panMs / std::max(gridMs, 1e-6), times.size());
    return 0;
}
