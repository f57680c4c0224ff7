/*
 * Runs outside programs with posix_spawnp, never through a shell, and builds the H.264 test stream
 * with them. runProgram and ffmpegBenchmark send the child's input and output to /dev/null and
 * wait for it to end. runProgram takes the child's CPU time from wait4, while ffmpegBenchmark
 * catches stderr in a temporary log and parses ffmpeg's own -benchmark line. makeRecorderStream
 * writes a raw Annex-B stream with a delimiter before each picture. readFileBytes and
 * splitAccessUnits then read that stream back and cut it at those delimiters.
 */
#include "bench_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace tsr::bench {

double cpuSeconds(const rusage &usage)
{
    // Seconds and microseconds are summed separately; a microsecond sum above 1e6 still comes out
    // right after the division.
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int runProgram(const std::vector<std::string> &args, double *cpu)
{
    std::vector<char *> argv;
    for (const std::string &a : args) {
        // argv points into the strings of args, which outlive the spawn; the trailing nullptr ends
        // the vector for posix_spawnp.
        argv.push_back(const_cast<char *>(a.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output and input go to /dev/null; stderr is inherited, so the child's errors still
    // show.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    rusage usage{};
    // wait4 both reaps the child and fills usage with that child's CPU time.
    wait4(pid, &status, 0, &usage);
    if (cpu != nullptr) {
        *cpu = cpuSeconds(usage);
    }
    // A child killed by a signal did not exit, so it gives -1, the same as a failed start.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ffmpegBenchmark(const std::vector<std::string> &args, FfmpegTimes *out)
{
    char logPath[] = "/tmp/ffmpegbenchXXXXXX";
    // mkstemp replaces the XXXXXX in logPath and opens the file; the parent closes its own
    // descriptor once the child holds a copy.
    const int log = mkstemp(logPath);
    if (log < 0) {
        return false;
    }
    std::vector<std::string> all = {"ffmpeg",    "-hide_banner", "-nostats",
                                    "-loglevel", "info",         "-benchmark"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (const std::string &a : all) {
        argv.push_back(const_cast<char *>(a.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The -benchmark figures are printed to stderr, so stderr is sent into the log.
    posix_spawn_file_actions_adddup2(&actions, log, STDERR_FILENO);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(log);
    int status = 0;
    if (spawned == 0) {
        waitpid(pid, &status, 0);
    }
    // The log is read and unlinked before the status is checked, so no temporary file is left
    // behind on any path past mkstemp.
    const std::vector<std::uint8_t> text = readFileBytes(logPath);
    unlink(logPath);
    if (spawned != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return false;
    }
    // "bench: utime=0.120s stime=0.030s rtime=0.180s"
    const std::string lines(text.begin(), text.end());
    // rfind takes the last report in the log.
    const std::size_t at = lines.rfind("bench: utime=");
    FfmpegTimes times;
    if (at == std::string::npos ||
        std::sscanf(lines.c_str() + at, "bench: utime=%lfs stime=%lfs rtime=%lfs",
                    &times.userSeconds, &times.systemSeconds, &times.realSeconds) != 3) {
        return false;
    }
    if (out != nullptr) {
        *out = times;
    }
    return true;
}

bool makeRecorderStream(const std::string &path, int seconds)
{
    // aud=1 puts the delimiter before each picture that splitAccessUnits cuts at, and -f h264
    // writes raw Annex-B without a container.
    return runProgram({"ffmpeg",
                       "-v",
                       "error",
                       "-f",
                       "lavfi",
                       "-i",
                       "testsrc2=size=704x576:rate=25,noise=alls=12:allf=t",
                       "-t",
                       std::to_string(seconds),
                       "-c:v",
                       "libx264",
                       "-preset",
                       "veryfast",
                       "-b:v",
                       "2M",
                       "-g",
                       "25",
                       "-bf",
                       "0",
                       "-x264-params",
                       "aud=1",
                       "-pix_fmt",
                       "yuv420p",
                       "-f",
                       "h264",
                       path}) == 0;
}

std::vector<std::uint8_t> readFileBytes(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty range, hence an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<AccessUnit> splitAccessUnits(const std::vector<std::uint8_t> &s)
{
    std::vector<std::size_t> starts;
    // Only a four-byte start code followed by NAL type 9 opens a unit (0x09 & 0x1F = 9). Any bytes
    // before the first such code belong to no unit.
    for (std::size_t i = 0; i + 4 < s.size(); ++i) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 0 && s[i + 3] == 1 &&
            (s[i + 4] & 0x1F) == 9) {
            starts.push_back(i);
        }
    }
    std::vector<AccessUnit> units;
    for (std::size_t n = 0; n < starts.size(); ++n) {
        // Each unit runs to the next delimiter; the last runs to the end of the stream.
        const std::size_t end = n + 1 < starts.size() ? starts[n + 1] : s.size();
        AccessUnit unit;
        unit.bytes.assign(s.begin() + static_cast<std::ptrdiff_t>(starts[n]),
                          s.begin() + static_cast<std::ptrdiff_t>(end));
        // Key when any NAL in the unit has type 5 (0x65 & 0x1F = 5). The three-byte pattern also
        // matches the tail of a four-byte start code.
        for (std::size_t i = 0; i + 3 < unit.bytes.size(); ++i) {
            if (unit.bytes[i] == 0 && unit.bytes[i + 1] == 0 && unit.bytes[i + 2] == 1 &&
                (unit.bytes[i + 3] & 0x1F) == 5) {
                unit.key = true;
                break;
            }
        }
        units.push_back(std::move(unit));
    }
    return units;
}

} // namespace tsr::bench
