// The resident memory of the real program playing a nine-channel group for minutes on end.
//
//   memory_bench [--minutes N] [--interval SECONDS] [--group-seconds SECONDS] [--program PATH]
//                [--screenshot FILE.png]
//
// Writes a card with one nine-channel group of ".grec" recordings (704 x 576, 25 pictures a
// second, AAC sound, GPS), starts an X server of its own (Xvfb, 1280 x 800) and runs the
// program there twice with settings of its own: idle with no recording for the reference, then
// with the group's first file on the command line, which it plays in nine panes once the folder
// is listed, over and over (the play list loops). The program's VmRSS is sampled every interval;
// printed are the reference, the RSS after the first minute of playing (playing begins when the
// program's CPU climbs), at the end and at the peak, the growth from the first minute to the end
// (goal: at most 5 %) and the CPU the program used a second, which shows that it played.
#include "GrecWriter.h"
#include "bench_support.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

namespace grec = tsr::test::brisca;

constexpr int kChannels = 9;

// Set by SIGINT and SIGTERM: the run stops and its children with it.
volatile sig_atomic_t g_stop = 0;

void onStopSignal(int)
{
    g_stop = 1;
}

// Sleeps, waking early when the run is to stop; false then.
bool rest(double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (g_stop != 0) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return g_stop == 0;
}

struct Options {
    double minutes = 10;
    double interval = 5;
    int groupSeconds = 60;
    std::string program = TSR_PROGRAM;
    std::string screenshot; // a picture of the screen after the first minute of playing
};

void usage()
{
    std::fprintf(stderr, "usage: memory_bench [--minutes N] [--interval SECONDS] "
                         "[--group-seconds SECONDS] [--program PATH] [--screenshot FILE.png]\n");
}

std::optional<Options> parseOptions(int argc, char **argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (i + 1 >= argc) {
            return std::nullopt;
        }
        const char *value = argv[++i];
        char *end = nullptr;
        const double number = std::strtod(value, &end);
        const bool numeric = end != value && *end == '\0';
        if (name == "--minutes" && numeric && number > 0 && number <= 24 * 60) {
            o.minutes = number;
        } else if (name == "--interval" && numeric && number >= 0.5 && number <= 600) {
            o.interval = number;
        } else if (name == "--group-seconds" && numeric && number >= 5 && number <= 600) {
            o.groupSeconds = static_cast<int>(number);
        } else if (name == "--program") {
            o.program = value;
        } else if (name == "--screenshot") {
            o.screenshot = value;
        } else {
            return std::nullopt;
        }
    }
    return o;
}

// A child process with an argument vector and environment additions; its output on /dev/null
// unless a file is given.
pid_t spawn(const std::vector<std::string> &args, const std::vector<std::string> &env,
            const std::string &outputFile = {}, int keepFd = -1)
{
    std::vector<char *> argv;
    for (const std::string &a : args) {
        argv.push_back(const_cast<char *>(a.c_str()));
    }
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid != 0) {
        return pid;
    }
    for (const std::string &e : env) {
        putenv(const_cast<char *>(e.c_str()));
    }
    const int in = open("/dev/null", O_RDONLY);
    const int out = outputFile.empty()
                            ? open("/dev/null", O_WRONLY)
                            : open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in >= 0 && out >= 0) {
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
    }
    for (int fd = 3; fd < 1024; ++fd) {
        if (fd != keepFd) {
            close(fd);
        }
    }
    execvp(argv[0], argv.data());
    _exit(127);
}

void stopChild(pid_t pid, int seconds = 20)
{
    if (pid <= 0) {
        return;
    }
    kill(pid, SIGTERM);
    for (int i = 0; i < seconds * 10; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

bool alive(pid_t pid)
{
    return waitpid(pid, nullptr, WNOHANG) == 0;
}

// VmRSS of a process in KiB, or -1.
long residentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return -1;
}

// The CPU seconds (user and system) a process used so far, or -1.
double cpuSecondsOf(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return -1;
    }
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long ticks = 0;
    // After the name: state is field 3, utime 14, stime 15.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14 || i == 15) {
            ticks += std::strtol(field.c_str(), nullptr, 10);
        }
    }
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct XServer {
    pid_t pid = -1;
    std::string display;
};

std::optional<XServer> startXServer()
{
    int fds[2];
    if (pipe(fds) != 0) {
        return std::nullopt;
    }
    XServer x;
    x.pid = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x800x24",
                   "-nolisten", "tcp", "-noreset"},
                  {}, {}, fds[1]);
    close(fds[1]);
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') {
        number.push_back(c);
    }
    close(fds[0]);
    if (number.empty()) {
        stopChild(x.pid);
        return std::nullopt;
    }
    x.display = ":" + number;
    return x;
}

// The environment of one run of the program: the X server, the null sound device, the offline
// map, and home, settings, cache and state folders of its own; nine panes.
std::vector<std::string> runEnvironment(const fs::path &root, const std::string &name,
                                        const XServer &x, const std::string &program)
{
    const fs::path run = root / name;
    std::vector<std::string> env = {"DISPLAY=" + x.display, "QT_QPA_PLATFORM=xcb",
                                    "TESSARO_AUDIO=null",
                                    "ORVENIL_CONFIG=" + (root / "orvenil.ini").string()};
    for (const auto &[variable, folder] : {std::pair{"HOME", "home"},
                                           {"XDG_CONFIG_HOME", "config"},
                                           {"XDG_CACHE_HOME", "cache"},
                                           {"XDG_STATE_HOME", "state"},
                                           {"XDG_DATA_HOME", "data"},
                                           {"XDG_RUNTIME_DIR", "runtime"}}) {
        fs::create_directories(run / folder);
        fs::permissions(run / folder, fs::perms::owner_all);
        env.push_back(std::string(variable) + "=" + (run / folder).string());
    }
    // The program folder's settings template with nine panes.
    const fs::path settings = run / "config" / "player";
    fs::create_directories(settings);
    std::ifstream in(fs::path(program).parent_path() / "Player.ini");
    std::ofstream out(settings / "Player.ini");
    std::string line;
    while (std::getline(in, line)) {
        out << (line.rfind("WNDNUM=", 0) == 0 ? "WNDNUM=3" : line) << "\n";
    }
    return env;
}

double since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double mib(long kib)
{
    return static_cast<double>(kib) / 1024.0;
}

int measure(const Options &o, const fs::path &root, const XServer &x)
{
    // The group: nine ".grec" recordings of 704 x 576 numbered pictures with AAC sound and GPS,
    // named as the recorder names them (that family numbers channels 1 to 9 in its names; the
    // AVI family's names stop at 8). The pictures are coded once and written for each channel.
    const fs::path day = root / "card" / "2015-01-09";
    fs::create_directories(day);
    grec::RecordingOptions options;
    options.video = tsr::test::H264Options{704, 576, 25, 25, o.groupSeconds * 25};
    options.header.hour = 10;
    options.header.minute = 49;
    options.header.second = 29;
    grec::GrecRecording recording = grec::makeRecording(options);
    std::vector<fs::path> files;
    for (int c = 0; c < kChannels; ++c) {
        for (grec::GrecChunk &chunk : recording.chunks) {
            chunk.channel = static_cast<std::uint8_t>(c);
        }
        grec::GrecName name;
        name.channelDigit = static_cast<char>('1' + c);
        files.push_back(day / grec::grecFileName(name));
        grec::writeGrec(files.back(), recording);
    }
    std::ofstream(root / "orvenil.ini") << "[Map0]\nName=Offline\nSource=\n";

    // The reference: the program idle, without a recording, after a minute.
    const std::vector<std::string> idleEnv = runEnvironment(root, "idle", x, o.program);
    const pid_t idle = spawn({o.program}, idleEnv, (root / "idle.log").string());
    const bool rested = rest(60);
    const long idleKiB = rested && alive(idle) ? residentKiB(idle) : -1;
    stopChild(idle);
    if (idleKiB < 0) {
        std::fprintf(stderr, "the idle program ended early (%s)\n", (root / "idle.log").c_str());
        return 1;
    }

    // Playing the group over and over.
    const std::vector<std::string> playEnv = runEnvironment(root, "play", x, o.program);
    const auto start = std::chrono::steady_clock::now();
    const pid_t player =
            spawn({o.program, files.front().string()}, playEnv, (root / "play.log").string());
    const double total = o.minutes * 60;
    // Playing begins when the program's CPU climbs past what listing the folder costs; the first
    // minute counts from then, so that a slow start on a loaded machine is not taken for growth.
    constexpr double kPlayingCpu = 0.15;
    double playingFrom = -1;
    double firstMinuteTime = 0;
    long firstMinuteKiB = -1;
    double firstMinuteCpu = 0;
    long lastKiB = -1;
    long peakKiB = 0;
    double lastCpu = 0;
    double lastTime = 0;
    int samples = 0;
    std::printf("%8s %10s\n", "seconds", "RSS MiB");
    while (since(start) < total) {
        if (!rest(o.interval)) {
            stopChild(player);
            std::fprintf(stderr, "stopped\n");
            return 1;
        }
        if (!alive(player)) {
            std::fprintf(stderr, "the program ended after %.0f s (%s)\n", since(start),
                         (root / "play.log").c_str());
            return 1;
        }
        const long kib = residentKiB(player);
        const double cpu = cpuSecondsOf(player);
        const double t = since(start);
        if (kib < 0) {
            continue;
        }
        ++samples;
        if (playingFrom < 0 && samples > 1 && t > lastTime &&
            (cpu - lastCpu) / (t - lastTime) > kPlayingCpu) {
            playingFrom = lastTime;
        }
        peakKiB = std::max(peakKiB, kib);
        lastKiB = kib;
        lastCpu = cpu;
        lastTime = t;
        if (firstMinuteKiB < 0 && playingFrom >= 0 && t - playingFrom >= 60) {
            firstMinuteTime = t;
            firstMinuteKiB = kib;
            firstMinuteCpu = cpu;
            if (!o.screenshot.empty()) {
                tsr::bench::runProgram({"ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab",
                                        "-video_size", "1280x800", "-i", x.display, "-frames:v",
                                        "1", o.screenshot});
            }
        }
        // One line a minute (and the first samples), so that a long run stays readable.
        if (samples <= 3 || static_cast<int>(t / 60) != static_cast<int>((t - o.interval) / 60)) {
            std::printf("%8.0f %10.1f\n", t, mib(kib));
            std::fflush(stdout);
        }
    }
    stopChild(player);
    if (firstMinuteKiB < 0 || lastKiB < 0) {
        std::fprintf(stderr, "too short a run (or no playing seen) for a figure after the first "
                             "minute of playing\n");
        return 1;
    }
    const double growth = 100.0 * static_cast<double>(lastKiB - firstMinuteKiB) /
                          static_cast<double>(firstMinuteKiB);
    const double cpuPerSecond = lastTime > firstMinuteTime
                                        ? (lastCpu - firstMinuteCpu) / (lastTime - firstMinuteTime)
                                        : 0.0;
    std::printf("\n%d channels of 704x576 with sound and GPS in a %d s group, looped; %.1f min, "
                "a sample every %.0f s\n",
                kChannels, o.groupSeconds, o.minutes, o.interval);
    std::printf("%-28s %10.0f s\n", "playing from", playingFrom);
    std::printf("%-28s %10.1f MiB\n", "idle, no recording (ref.)", mib(idleKiB));
    std::printf("%-28s %10.1f MiB   (at %.0f s)\n", "playing, after 1 min", mib(firstMinuteKiB),
                firstMinuteTime);
    std::printf("%-28s %10.1f MiB\n", "playing, at the end", mib(lastKiB));
    std::printf("%-28s %10.1f MiB\n", "playing, peak", mib(peakKiB));
    std::printf("%-28s %+10.1f %%   (goal: at most +5 %%: %s)\n", "growth 1 min -> end", growth,
                growth <= 5.0 ? "met" : "NOT met");
    std::printf("%-28s %10.2f s/s\n", "program CPU while playing", cpuPerSecond);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const std::optional<Options> options = parseOptions(argc, argv);
    if (!options) {
        usage();
        return 2;
    }
    if (!fs::exists(options->program)) {
        std::fprintf(stderr, "no program at %s\n", options->program.c_str());
        return 1;
    }
    struct sigaction stop = {};
    stop.sa_handler = onStopSignal;
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
    char pattern[] = "/tmp/tsr-memory-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::fprintf(stderr, "no temporary folder: %s\n", std::strerror(errno));
        return 1;
    }
    const fs::path root = pattern;
    const std::optional<XServer> x = startXServer();
    if (!x) {
        std::fprintf(stderr, "could not start Xvfb\n");
        fs::remove_all(root);
        return 1;
    }
    int result = 1;
    try {
        result = measure(*options, root, *x);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "memory_bench: %s\n", e.what());
    }
    stopChild(x->pid);
    if (result == 0) {
        fs::remove_all(root);
    } else {
        std::fprintf(stderr, "work folder kept: %s\n", root.c_str());
    }
    return result;
}
