// Nine cameras in the play area against a general player made to tile them at its cheapest: the
// same nine 704 x 576, 25 frames a second H.264 recordings played by the play area (real windows
// on an X server of the benchmark's own, Xvfb) and by mpv as a 3x3 mosaic (--lavfi-complex, x11
// output, one decoding thread per stream, no sound). Inside mpv's filter graph each stream is
// scaled to the size of a pane (libswscale's bilinear filter, the panes' own) and the nine are
// stacked (xstack); mpv's window is the size of the nine panes together, so it shows the mosaic
// 1:1 and only converts its colours, and both sides draw the same pixels. Scaling each stream
// before stacking costs mpv less than stacking the streams whole and scaling the large mosaic at
// output, and the other cheap ways tried (libswscale's fast bilinear or nearest filter, the
// graph giving the output's own pixel format) cost it about the same. Both run on the processors
// the benchmark was given (run it under taskset). A round plays both sides one right after the
// other, the play area first in odd rounds and mpv first in even ones; for each side it prints the
// CPU seconds per second of playback and the pictures dropped, and for the play area the longest
// gap between the ticks of a 10 ms timer on the user-interface thread, how much of it the thread
// waited for a processor, and how busy the processors were around it (in all, and with the play
// area's own process; the rest is other processes, the X server included), then the round's ratio
// program : mpv. The verdict takes the median of the rounds for each figure: each ratio sets two
// runs made at nearly the same moment against each other, so a lucky or unlucky round of either
// side, or a busy moment of the machine, does not decide it; every round's figures stay printed.
//
// Both sides are timed over the same stretch of steady playback: from a few seconds after the
// first picture to the end of the played seconds, the process's CPU (decoding, composing, the
// user interface; the X server's work is neither's). The play area reads its own; mpv's is read
// from /proc/self/stat by a script inside mpv at the same two points of its playback clock. mpv's
// whole run, its start and end included, is printed beside it for reference.
//
// Dropped pictures: mpv's are its own count (pictures its output dropped plus those its decoders
// dropped). The play area's are all the pictures due by its play clock that a pane did not show,
// each channel's first included.
//
// mpv is a package of this benchmark only (apt-get install mpv); without it the benchmark says so
// and skips itself.
//
// Goal: the play area at most 0.85 times mpv's CPU, with no picture dropped and no stall of the
// user-interface thread over 50 ms (each the median of the rounds). A stall is judged without the
// time in it that the thread was ready to run but the processors ran other work (the thread's
// scheduler figures, read once a tick): that time is the machine's, not the program's.
//
// Usage: peer_bench [--seconds N, default 20] [--rounds N, default 2]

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
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

namespace fs = std::filesystem;

constexpr int kChannels = 9;
constexpr int kStartSeconds = 1420800569; // 2015-01-09 10:49:29
constexpr double kGoal = 0.85;

// The first file named so on the search path, or nothing.
std::optional<fs::path> findProgram(const std::string &name)
{
    const char *path = std::getenv("PATH");
    std::string list = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find(':', start), list.size());
        const fs::path candidate = fs::path(list.substr(start, end - start)) / name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}

pid_t spawn(const std::vector<std::string> &args, int keepFd = -1)
{
    std::vector<char *> argv;
    for (const std::string &a : args) {
        argv.push_back(const_cast<char *>(a.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    (void)keepFd; // inherited: no close-on-exec
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

// An X server of this run; its display name, or nothing.
std::optional<std::string> startXServer(pid_t *pid)
{
    int fds[2];
    if (pipe(fds) != 0) {
        return std::nullopt;
    }
    *pid = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24",
                  "-nolisten", "tcp", "-noreset"},
                 fds[1]);
    close(fds[1]);
    std::string number;
    char c = 0;
    while (*pid > 0 && read(fds[0], &c, 1) == 1 && c != '\n') {
        number.push_back(c);
    }
    close(fds[0]);
    if (number.empty()) {
        return std::nullopt;
    }
    return ":" + number;
}

struct MpvResult {
    bool ran = false;
    double cpuPerSecond = 0; // steady playback
    double steadySeconds = 0;
    double wholeCpuPerSecond = 0; // the whole process over the played seconds
    int dropped = 0;
};

// Reads mpv's CPU time (/proc/self/stat, in clock ticks) and its playback clock kWarmSeconds
// after the first picture and again at the end (peer-end seconds), then ends mpv. Writes
// "start-position start-ticks end-position end-ticks dropped-by-output dropped-by-decoder" into
// the file of the script option peer-out.
constexpr const char *kSteadyScript = R"lua(local out = mp.get_opt("peer-out")
local warm = tonumber(mp.get_opt("peer-warm"))
local last = tonumber(mp.get_opt("peer-end"))
local function cpu_ticks()
    local f = io.open("/proc/self/stat", "r")
    local text = f:read("*a")
    f:close()
    local fields = {}
    -- The fields after the command's name, which ends at the last ")": state is the first.
    for w in text:match(".*%) (.*)"):gmatch("%S+") do fields[#fields + 1] = w end
    return tonumber(fields[12]) + tonumber(fields[13])
end
local first, start_pos, start_ticks, timer
mp.register_event("playback-restart", function()
    if first == nil then first = mp.get_property_number("time-pos", 0) end
end)
timer = mp.add_periodic_timer(0.02, function()
    local pos = mp.get_property_number("time-pos")
    if first == nil or pos == nil then return end
    if start_pos == nil then
        if pos >= first + warm then
            start_ticks = cpu_ticks()
            start_pos = pos
        end
    elseif pos >= last then
        local ticks = cpu_ticks()
        timer:kill()
        local f = io.open(out, "w")
        f:write(string.format("%.3f %d %.3f %d %d %d\n", start_pos, start_ticks, pos, ticks,
                              mp.get_property_number("frame-drop-count", -1),
                              mp.get_property_number("decoder-frame-drop-count", -1)))
        f:close()
        mp.command("quit")
    end
end)
)lua";

MpvResult playInMpv(const std::vector<std::string> &files, int seconds, int paneWidth,
                    int paneHeight, const fs::path &folder)
{
    const fs::path script = folder / "peer_steady.lua";
    const fs::path counts = folder / "peer_steady.txt";
    std::ofstream(script) << kSteadyScript;
    fs::remove(counts);
    // Each stream scaled to its pane, then the nine stacked: the mosaic is the window's size.
    std::string graph;
    for (int i = 1; i <= kChannels; ++i) {
        graph += "[vid" + std::to_string(i) + "]scale=" + std::to_string(paneWidth) + ":" +
                 std::to_string(paneHeight) + ":flags=bilinear[pane" + std::to_string(i) + "];";
    }
    for (int i = 1; i <= kChannels; ++i) {
        graph += "[pane" + std::to_string(i) + "]";
    }
    graph += "xstack=inputs=9:layout=0_0|w0_0|w0+w1_0|0_h0|w0_h0|w0+w1_h0|0_h0+h1|w0_h0+h1|"
             "w0+w1_h0+h1[vo]";
    std::string external;
    for (int i = 1; i < kChannels; ++i) {
        external += (i > 1 ? ":" : "") + files[static_cast<std::size_t>(i)];
    }
    // The script ends mpv after `seconds`; --length stops it should the script not.
    const std::vector<std::string> args = {
            "mpv",
            "--no-config",
            "--really-quiet",
            "--vo=x11",
            "--no-audio",
            "--hwdec=no",
            "--no-keepaspect",
            "--vd-lavc-threads=1",
            "--zimg-scaler=bilinear",
            "--zimg-dither=no",
            "--geometry=" + std::to_string(3 * paneWidth) + "x" + std::to_string(3 * paneHeight) +
                    "+0+0",
            "--length=" + std::to_string(seconds + 2),
            "--lavfi-complex=" + graph,
            "--script=" + script.string(),
            "--script-opts=peer-out=" + counts.string() +
                    ",peer-warm=" + std::to_string(tsr::bench::kWarmSeconds) +
                    ",peer-end=" + std::to_string(seconds),
            "--external-files=" + external,
            files[0]};
    double cpu = 0;
    MpvResult r;
    r.ran = tsr::bench::runProgram(args, &cpu) == 0;
    r.wholeCpuPerSecond = cpu / seconds;
    std::ifstream in(counts);
    double startPosition = 0;
    double endPosition = 0;
    long long startTicks = 0;
    long long endTicks = 0;
    int vo = -1;
    int decoder = -1;
    if (!(in >> startPosition >> startTicks >> endPosition >> endTicks >> vo >> decoder) ||
        endPosition <= startPosition) {
        r.ran = false;
        return r;
    }
    r.steadySeconds = endPosition - startPosition;
    r.cpuPerSecond = double(endTicks - startTicks) / double(sysconf(_SC_CLK_TCK)) / r.steadySeconds;
    r.dropped = std::max(vo, 0) + std::max(decoder, 0);
    return r;
}

// The middle value, or the mean of the two middle values of an even count.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    int seconds = 20;
    int rounds = 2;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--seconds") {
            seconds = std::max(tsr::bench::kWarmSeconds + 4, std::atoi(argv[i + 1]));
        } else if (option == "--rounds") {
            rounds = std::max(2, std::atoi(argv[i + 1]));
        }
    }
    if (!findProgram("mpv")) {
        std::printf("peer_bench: mpv is not installed (a package of this benchmark only: "
                    "apt-get install mpv); skipped\n");
        return 0;
    }
    pid_t xPid = -1;
    const std::optional<std::string> display = startXServer(&xPid);
    if (!display) {
        std::fprintf(stderr, "could not start Xvfb\n");
        return 1;
    }
    ::setenv("DISPLAY", display->c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::setenv("TESSARO_AUDIO", "null", 1);
    int result = 0;
    {
        tsr::bench::TimedApplication app(argc, argv);
        // The play area's figure is set against mpv's, which carries no watch: the watch reads
        // no thread clocks here (three system calls or more for every event), only the wall time
        // that the stalls are found by.
        app.setReadingThreadClocks(false);
        QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/peerbenchXXXXXX"));
        const fs::path root = folder.path().toStdString();
        const fs::path stream = root / "stream.h264";
        if (!folder.isValid() || !tsr::bench::makeRecorderStream(stream.string(), seconds + 3)) {
            std::fprintf(stderr, "could not make the stream with ffmpeg\n");
            kill(xPid, SIGTERM);
            waitpid(xPid, nullptr, 0);
            return 1;
        }
        const std::vector<tsr::bench::AccessUnit> units = tsr::bench::withoutDelimiters(
                tsr::bench::splitAccessUnits(tsr::bench::readFileBytes(stream)));
        const std::vector<std::string> files =
                tsr::bench::writeRecorderFiles(root, units, kChannels, kStartSeconds);
        tsr::bench::useProgramSettings(folder.filePath(QStringLiteral("Player.ini")));

        CORVANE_Initialize();
        CORVANE_PLUGINNAME plugin{};
        if (CORVANE_CheckFileName("/card/1_20150109-104929_1025h.avi", plugin) != 0) {
            std::fprintf(stderr, "no plug-in for the recordings\n");
            result = 1;
        } else {
            auto area = std::make_unique<CDlgVideo>();
            area->setWindowTitle(QStringLiteral("Peer bench"));
            area->resize(1000, 700);
            area->SetPluginName(plugin);
            area->SetGroupList({tsr::bench::groupOf(files, static_cast<int>(units.size()) * 40)});
            area->show();
            for (int i = 0; i < 20; ++i) {
                QApplication::processEvents();
            }
            const QSize pane = area->GetVideoWnd(0)->GetView()->size() * area->devicePixelRatioF();
            std::printf("%zu pictures of 704x576, %d channels, panes %dx%d (mpv: each stream "
                        "scaled to a pane in its filter graph, the %dx%d mosaic shown 1:1), X "
                        "server %s\n",
                        units.size(), kChannels, pane.width(), pane.height(), 3 * pane.width(),
                        3 * pane.height(), display->c_str());
            std::printf("CPU s/s: over steady playback, from %d s after the first picture to "
                        "the end (timed)\n",
                        tsr::bench::kWarmSeconds);
            std::printf("dropped: mpv's own count (output and decoders); the play area's pictures "
                        "due by its clock and not shown\n");
            std::printf("gap: the longest between the user interface's %d ms ticks; beside it "
                        "how much of it that thread waited for a processor, how busy the "
                        "processors were around it (all / the play area's process; the rest is "
                        "other processes, the X server included) and over steady playback\n",
                        tsr::bench::kTickMs);
            std::printf("%-6s %-10s %8s %8s %10s %8s\n", "round", "player", "played", "timed",
                        "CPU s/s", "dropped");
            std::vector<double> ratios;
            std::vector<double> droppedProgram;
            std::vector<double> droppedMpv;
            std::vector<double> gapsMs;
            std::vector<double> ownGapsMs;
            const auto percent = [](double share) { return share < 0 ? -1 : share * 100; };
            for (int round = 1; round <= rounds; ++round) {
                // Alternated, the play area first in odd rounds and mpv first in even ones, so a
                // busy moment of the machine does not fall on one side only.
                double roundProgram = 0;
                double roundMpv = 0;
                for (int side = 0; side < 2; ++side) {
                    const bool program = (side == 0) == (round % 2 == 1);
                    if (program) {
                        const tsr::bench::UiResult ui =
                                tsr::bench::playInPlayArea(app, *area, seconds);
                        if (ui.steadySeconds <= 0) {
                            std::printf("%-6d %-10s no steady playback\n", round, "play area");
                            result = 1;
                            continue;
                        }
                        roundProgram = ui.steadyCpuPerSecond;
                        droppedProgram.push_back(ui.dropped);
                        gapsMs.push_back(static_cast<double>(ui.longestGapMs));
                        ownGapsMs.push_back(static_cast<double>(ui.longestOwnGapMs));
                        std::printf("%-6d %-10s %7.1fs %7.1fs %10.3f %8d   (%d of %d pictures "
                                    "shown; from the start of playback %.3f)\n",
                                    round, "play area", ui.playSeconds, ui.steadySeconds,
                                    ui.steadyCpuPerSecond, ui.dropped, ui.presented, ui.due,
                                    ui.cpuPerSecond);
                        std::printf("%-6d %-10s gap %lld ms at %.1f s, %lld ms of it waiting "
                                    "for a processor (processors %.0f%% busy, %.0f%% the play "
                                    "area's); %d gaps over %lld ms; the longest without its "
                                    "waiting %lld ms; steady playback: processors %.0f%% busy, "
                                    "%.0f%% the play area's\n",
                                    round, "", static_cast<long long>(ui.longestGapMs),
                                    ui.longestGapAtMs / 1000.0,
                                    static_cast<long long>(ui.longestGapWaitingMs),
                                    percent(ui.longestGapLoad.busy), percent(ui.longestGapLoad.own),
                                    ui.gapsOverGoal,
                                    static_cast<long long>(tsr::bench::kStallGoalMs),
                                    static_cast<long long>(ui.longestOwnGapMs),
                                    percent(ui.steadyLoad.busy), percent(ui.steadyLoad.own));
                        if (ui.longestGapMs > tsr::bench::kStallGoalMs) {
                            app.printLongest(4);
                        }
                    } else {
                        const MpvResult mpv =
                                playInMpv(files, seconds, pane.width(), pane.height(), root);
                        if (!mpv.ran) {
                            std::printf("%-6d %-10s failed\n", round, "mpv");
                            result = 1;
                            continue;
                        }
                        roundMpv = mpv.cpuPerSecond;
                        droppedMpv.push_back(mpv.dropped);
                        std::printf("%-6d %-10s %7.1fs %7.1fs %10.3f %8d   (its whole run, "
                                    "start and end included: %.3f)\n",
                                    round, "mpv", static_cast<double>(seconds), mpv.steadySeconds,
                                    mpv.cpuPerSecond, mpv.dropped, mpv.wholeCpuPerSecond);
                    }
                    std::fflush(stdout);
                }
                if (roundProgram > 0 && roundMpv > 0) {
                    ratios.push_back(roundProgram / roundMpv);
                    std::printf("%-6d ratio program : mpv %.3f\n", round, ratios.back());
                }
            }
            area.reset();
            if (result == 0 && !ratios.empty()) {
                const double ratio = median(ratios);
                const double dropped = median(droppedProgram);
                const double gapMs = median(ownGapsMs);
                std::printf("medians of %zu rounds: ratio program : mpv %.3f (rounds from %.3f to "
                            "%.3f); dropped %.1f (play area, rounds from %.0f to %.0f), %.1f "
                            "(mpv); longest gap %.0f ms (rounds from %.0f to %.0f), without "
                            "its waiting for a processor %.0f ms (rounds from %.0f to %.0f)\n",
                            ratios.size(), ratio, *std::min_element(ratios.begin(), ratios.end()),
                            *std::max_element(ratios.begin(), ratios.end()), dropped,
                            *std::min_element(droppedProgram.begin(), droppedProgram.end()),
                            *std::max_element(droppedProgram.begin(), droppedProgram.end()),
                            median(droppedMpv), median(gapsMs),
                            *std::min_element(gapsMs.begin(), gapsMs.end()),
                            *std::max_element(gapsMs.begin(), gapsMs.end()), gapMs,
                            *std::min_element(ownGapsMs.begin(), ownGapsMs.end()),
                            *std::max_element(ownGapsMs.begin(), ownGapsMs.end()));
                // The time the user-interface thread waited while other work held the processors
                // is the machine's, not the program's: the stall goal is judged without it.
                std::printf("goal (medians: at most %.2f x mpv's CPU, none dropped, no stall of "
                            "the user interface over %lld ms without its waiting for a "
                            "processor): %s\n",
                            kGoal, static_cast<long long>(tsr::bench::kStallGoalMs),
                            ratio <= kGoal && dropped == 0 &&
                                            gapMs <= double(tsr::bench::kStallGoalMs)
                                    ? "met"
                                    : "NOT MET");
            }
        }
        CORVANE_UnInitialize();
    }
    kill(xPid, SIGTERM);
    waitpid(xPid, nullptr, 0);
    return result;
}
