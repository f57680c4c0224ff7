/*
 * Runs an external program with posix_spawnp and collects its standard output as bytes and its
 * standard error as text, with standard input read from /dev/null. Both outputs come through
 * close-on-exec pipes that are read together with poll until both close, and then the child is
 * waited for to get its exit code. The ffmpeg helpers build a command that writes raw decoded data
 * to standard output, throw when ffmpeg exits with a nonzero code, and return the bytes; for
 * sound, the bytes are converted to samples.
 */
#include "run_tool.h"

#include "sound_tone.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace tsr::test {

namespace {

// Both ends are close-on-exec, so the child keeps only the copies that the file actions place on
// descriptors 1 and 2.
struct Pipe {
    int fd[2] = {-1, -1};

    Pipe()
    {
        if (pipe2(fd, O_CLOEXEC) != 0) {
            throw std::runtime_error(std::string("runTool: pipe: ") + std::strerror(errno));
        }
    }

    ~Pipe()
    {
        closeEnd(0);
        closeEnd(1);
    }

    Pipe(const Pipe &) = delete;
    Pipe &operator=(const Pipe &) = delete;

    void closeEnd(int end)
    {
        if (fd[end] >= 0) {
            close(fd[end]);
            fd[end] = -1;
        }
    }
};

struct SpawnActions {
    posix_spawn_file_actions_t actions;

    SpawnActions() { posix_spawn_file_actions_init(&actions); }

    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }

    SpawnActions(const SpawnActions &) = delete;
    SpawnActions &operator=(const SpawnActions &) = delete;
};

} // namespace

ToolResult runTool(const std::vector<std::string> &args)
{
    if (args.empty()) {
        throw std::invalid_argument("runTool: no program");
    }
    std::vector<char *> argv;
    argv.reserve(args.size() + 1);
    for (const std::string &arg : args) {
        // posix_spawnp takes char *const[], hence the cast; the strings in args must live until
        // the spawn call returns.
        argv.push_back(const_cast<char *>(arg.c_str()));
    }
    argv.push_back(nullptr);

    Pipe outPipe;
    Pipe errPipe;
    SpawnActions spawn;
    posix_spawn_file_actions_addopen(&spawn.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&spawn.actions, outPipe.fd[1], 1);
    posix_spawn_file_actions_adddup2(&spawn.actions, errPipe.fd[1], 2);

    ToolResult result;
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &spawn.actions, nullptr, argv.data(), environ);
    // The parent closes its write ends at once, so the reads see end of file when the child exits;
    // an open write end would keep poll waiting forever.
    outPipe.closeEnd(1);
    errPipe.closeEnd(1);
    if (rc != 0) {
        // A failed start is reported in err instead of being thrown, and exitCode keeps its
        // default value.
        result.err = "cannot start " + args[0] + ": " + std::strerror(rc);
        return result;
    }

    // Both streams are drained together so a chatty stderr cannot block the child.
    pollfd fds[2] = {{outPipe.fd[0], POLLIN, 0}, {errPipe.fd[0], POLLIN, 0}};
    int open = 2;
    char chunk[65536];
    while (open > 0) {
        // A timeout of -1 waits without limit. Errors other than EINTR stop reading and go on to
        // waitpid.
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A stream that has finished is marked with fd -1, which poll skips, and a hangup with
            // no data left reads 0 below.
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            const ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
            if (got > 0) {
                if (i == 0) {
                    result.out.insert(result.out.end(), chunk, chunk + got);
                } else {
                    result.err.append(chunk, static_cast<std::size_t>(got));
                }
            } else if (got == 0 || errno != EINTR) {
                fds[i].fd = -1;
                --open;
            }
        }
    }

    int status = 0;
    // Retries after interruptions; any other failure returns without an exit code.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return result;
        }
    }
    // A child killed by a signal leaves exitCode at its default value.
    if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    }
    return result;
}

namespace {

std::vector<std::uint8_t> ffmpegDecode(const std::vector<std::string> &inputOptions,
                                       const std::filesystem::path &path,
                                       const std::vector<std::string> &outputOptions)
{
    // -v error limits stderr to real errors, which then go into the exception message.
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-hide_banner", "-v", "error"};
    args.insert(args.end(), inputOptions.begin(), inputOptions.end());
    args.push_back("-i");
    args.push_back(path.string());
    args.insert(args.end(), outputOptions.begin(), outputOptions.end());
    // The output name "-" makes ffmpeg write to standard output, which runTool collects.
    args.push_back("-");
    ToolResult result = runTool(args);
    if (result.exitCode != 0) {
        throw std::runtime_error("ffmpeg failed on " + path.string() + " (exit " +
                                 std::to_string(result.exitCode) + "): " + result.err);
    }
    return std::move(result.out);
}

} // namespace

std::vector<std::int16_t> ffmpegDecodeSound(const std::vector<std::string> &inputOptions,
                                            const std::filesystem::path &path)
{
    // The output is raw little-endian 16-bit PCM, which is passed to pcmSamples.
    return pcmSamples(ffmpegDecode(inputOptions, path, {"-f", "s16le", "-acodec", "pcm_s16le"}));
}

std::vector<std::uint8_t> ffmpegDecodeYuv420(const std::vector<std::string> &inputOptions,
                                             const std::filesystem::path &path)
{
    return ffmpegDecode(inputOptions, path, {"-f", "rawvideo", "-pix_fmt", "yuv420p"});
}

} // namespace tsr::test
