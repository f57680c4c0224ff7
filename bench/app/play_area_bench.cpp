// The play area playing nine channels of 704 x 576, 25 frames a second H.264 with sound in a
// shown window (the running X server, or Qt's offscreen platform when there is no display), beside
// the engine alone playing the same recordings into windows of the platform layer that nobody
// shows, at the same pane size, in the same run. For each it prints the CPU seconds per second of
// playback and the pictures that became due and were not presented; then the ratio of the two
// and the longest gap between the ticks of a 10 ms timer on the user-interface thread while the
// play area played, with the longest event deliveries on that thread (what held it up).
//
// The pictures of the play area are counted from the presentation serial of each pane's window
// (it counts every picture presented to it), read at the timer's ticks.
//
// Goal: the user interface adds at most 15 % CPU over the engine alone, and the user-interface
// thread never stalls longer than 50 ms.
//
// Usage: play_area_bench [--seconds N, default 30] [--cores N]

#include "CDlgVideo.h"
#include "CWndVideo.h"
#include "bench_playback.h"
#include "corvane.h"
#include "play_area_run.h"

#include <QApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kChannels = 9;
constexpr int kStartSeconds = 1420800569; // 2015-01-09 10:49:29
constexpr double kCpuGoal = 1.15;

} // namespace

int main(int argc, char **argv)
{
    int seconds = 30;
    int cores = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--seconds") {
            seconds = std::max(2, std::atoi(argv[i + 1]));
        } else if (option == "--cores") {
            cores = std::atoi(argv[i + 1]);
        }
    }
    tsr::bench::useFirstCores(cores);
    ::setenv("TESSARO_AUDIO", "null", 1);
    const char *display = std::getenv("DISPLAY");
    if ((display == nullptr || *display == '\0') && std::getenv("QT_QPA_PLATFORM") == nullptr) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    tsr::bench::TimedApplication app(argc, argv);

    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/playareabenchXXXXXX"));
    if (!folder.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const fs::path root = folder.path().toStdString();
    const fs::path stream = root / "stream.h264";
    if (!tsr::bench::makeRecorderStream(stream.string(), seconds + 3)) {
        std::fprintf(stderr, "could not make the stream with ffmpeg\n");
        return 1;
    }
    const std::vector<tsr::bench::AccessUnit> units = tsr::bench::withoutDelimiters(
            tsr::bench::splitAccessUnits(tsr::bench::readFileBytes(stream)));
    const std::vector<std::string> files =
            tsr::bench::writeRecorderFiles(root, units, kChannels, kStartSeconds);

    // The program folder's theme and texts; the settings in a file of this run.
    tsr::bench::useProgramSettings(folder.filePath(QStringLiteral("Player.ini")));

    CORVANE_Initialize();
    int result = 0;
    {
        CORVANE_PLUGINNAME plugin{};
        if (CORVANE_CheckFileName("/card/1_20150109-104929_1025h.avi", plugin) != 0) {
            std::fprintf(stderr, "no plug-in for the recordings\n");
            CORVANE_UnInitialize();
            return 1;
        }
        auto area = std::make_unique<CDlgVideo>();
        area->setWindowTitle(QStringLiteral("Play area bench"));
        area->resize(1000, 700);
        area->SetPluginName(plugin);
        area->SetGroupList({tsr::bench::groupOf(files, static_cast<int>(units.size()) * 40)});
        area->show();
        for (int i = 0; i < 20; ++i) {
            QApplication::processEvents();
        }
        const QSize pane = area->GetVideoWnd(0)->GetView()->size() * area->devicePixelRatioF();

        // The engine alone, at the play area's pane size, while the window sits idle.
        const tsr::bench::EnginePlayResult engine = tsr::bench::playThroughEngine(
                plugin, files, kChannels, seconds, pane.width(), pane.height(), 0);
        const tsr::bench::UiResult ui = tsr::bench::playInPlayArea(app, *area, seconds);
        area.reset();

        std::printf("%zu pictures of 704x576, %d channels, panes %dx%d, platform %s, %s\n",
                    units.size(), kChannels, pane.width(), pane.height(),
                    qPrintable(QGuiApplication::platformName()),
                    cores > 0 ? (std::to_string(cores) + " cores").c_str() : "all cores");
        std::printf("%-12s %8s %10s %8s %10s %8s\n", "", "played", "CPU s/s", "due", "shown",
                    "dropped");
        std::printf("%-12s %7.1fs %10.3f %8d %10d %8d\n", "engine alone", engine.playSeconds,
                    engine.cpuPerSecond, engine.due, engine.presented, engine.dropped);
        std::printf("%-12s %7.1fs %10.3f %8d %10d %8d\n", "play area", ui.playSeconds,
                    ui.cpuPerSecond, ui.due, ui.presented, ui.dropped);
        const double ratio = engine.cpuPerSecond > 0 ? ui.cpuPerSecond / engine.cpuPerSecond : 0;
        std::printf("CPU play area / engine alone: %.3f\n", ratio);
        std::printf("longest gap between %d ms ticks on the user-interface thread: %lld ms at "
                    "%.2f s of playback (%d ticks, %d gaps over %lld ms)\n",
                    tsr::bench::kTickMs, static_cast<long long>(ui.longestGapMs),
                    ui.longestGapAtMs / 1000.0, ui.ticks, ui.gapsOverGoal,
                    static_cast<long long>(tsr::bench::kStallGoalMs));
        app.printLongest(6);
        const bool met = ratio <= kCpuGoal && ui.longestGapMs <= tsr::bench::kStallGoalMs;
        std::printf("goal (user interface at most +15%% CPU over the engine alone, no stall over "
                    "50 ms): %s\n",
                    met ? "met" : "NOT MET");
    }
    CORVANE_UnInitialize();
    return result;
}
