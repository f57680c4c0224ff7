/*
 * Runs gtest checks in a forked child that has dropped the superuser's rights, and carries the
 * child's failures back over a pipe. The parent first gives the folder to the unprivileged id,
 * then opens a close-on-exec pipe and forks. The child swaps its result printer for a listener
 * that writes each failed or skipped part as a zero-ended file, line and message triple. It then
 * drops its groups, group id and user id, runs the checks and leaves through _exit. The parent
 * reads the pipe to its end and reaps the child. It then raises each triple as a failure at the
 * child's file and line, and adds failures for a signal or a non-zero status.
 */
#include "run_unprivileged.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tsr::test {
namespace {

// One failure travels from the child as three texts, each ending with a zero byte: the file, the
// line number and the message.
void writeAll(int fd, const std::string &bytes)
{
    // A write to a pipe may take fewer bytes than asked, so the loop resumes at done; EINTR
    // retries.
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return; // the parent is gone; nobody is left to tell
        }
        done += static_cast<std::size_t>(n);
    }
}

void sendFailure(int fd, const char *file, int line, const std::string &message)
{
    std::string record = file != nullptr ? file : "";
    record += '\0';
    record += std::to_string(line);
    record += '\0';
    record += message;
    record += '\0';
    writeAll(fd, record);
}

class FailureForwarder : public ::testing::EmptyTestEventListener {
public:
    explicit FailureForwarder(int fd)
        : m_fd(fd)
    {}

    void OnTestPartResult(const ::testing::TestPartResult &result) override
    {
        // Passing parts send nothing; only failures and skips reach the parent.
        if (result.failed()) {
            sendFailure(m_fd, result.file_name(), result.line_number(), result.message());
        } else if (result.skipped()) {
            // A skip inside the child cannot skip the parent's test, so it is sent as a failure.
            sendFailure(m_fd, result.file_name(), result.line_number(),
                        std::string("skipped, which the unprivileged checks may not: ") +
                                result.message());
        }
    }

private:
    int m_fd;
};

std::string errnoText(const char *call)
{
    return std::string(call) + ": " + std::strerror(errno);
}

// The child's whole life: it never returns.
[[noreturn]] void runChild(int fd, const std::filesystem::path &folder,
                           const std::function<void()> &checks)
{
    // The child has its own copy of the listener list, so the parent's printer is untouched.
    auto &listeners = ::testing::UnitTest::GetInstance()->listeners();
    // The parent prints what the child reports; the child's own printer would print it twice.
    listeners.Release(listeners.default_result_printer());
    listeners.Append(new FailureForwarder(fd)); // lives until _exit
    const gid_t id = kUnprivilegedId;
    // setgroups and setgid need root, so they must come before setuid, which gives root up. The
    // exit status is 0 so that the sent message is the only failure.
    if (::setgroups(0, nullptr) != 0 || ::setgid(id) != 0 || ::setuid(id) != 0) {
        sendFailure(fd, __FILE__, __LINE__,
                    "cannot become user and group " + std::to_string(id) + ": " +
                            errnoText("setgroups/setgid/setuid"));
        ::_exit(0);
    }
    // access checks with the real ids, which are now the unprivileged ones.
    if (::access(folder.c_str(), R_OK | W_OK | X_OK) != 0) {
        sendFailure(fd, __FILE__, __LINE__,
                    "user " + std::to_string(id) + " cannot use the test folder " +
                            folder.string() +
                            " (is every folder above it searchable?): " + errnoText("access"));
        ::_exit(0);
    }
    // An exception must not leave runChild, or the child would unwind into the parent's test code.
    try {
        checks();
    } catch (const std::exception &e) {
        sendFailure(fd, __FILE__, __LINE__, std::string("exception: ") + e.what());
    } catch (...) {
        sendFailure(fd, __FILE__, __LINE__, "an exception of an unknown type");
    }
    // _exit skips stdio's flushing, so buffered output is written here.
    std::fflush(nullptr);
    // No exit handlers: they belong to the parent (gtest's summary, the leak check).
    ::_exit(0);
}

bool giveToUnprivileged(const std::filesystem::path &folder)
{
    // lchown changes a symbolic link itself, so the targets of links leading out of the folder
    // keep their owners.
    auto give = [](const std::filesystem::path &p) {
        if (::lchown(p.c_str(), kUnprivilegedId, kUnprivilegedId) != 0) {
            ADD_FAILURE() << "cannot give " << p << " to user " << kUnprivilegedId << ": "
                          << errnoText("lchown");
            return false;
        }
        return true;
    };
    if (!give(folder)) {
        return false;
    }
    std::error_code error;
    // The error-code form stops at the first listing error, which is reported after the loop.
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (!give(it->path())) {
            return false;
        }
    }
    if (error) {
        ADD_FAILURE() << "cannot list " << folder << ": " << error.message();
        return false;
    }
    return true;
}

std::string readToEnd(int fd)
{
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // 0 means end of file: every write end is closed, here once the child has ended.
        if (n <= 0) {
            return bytes;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

void reportFailures(const std::string &bytes)
{
    std::vector<std::string> fields;
    std::size_t at = 0;
    // Splits at each zero byte; at ends just past the last one.
    for (std::size_t end; (end = bytes.find('\0', at)) != std::string::npos; at = end + 1) {
        fields.push_back(bytes.substr(at, end - at));
    }
    // Bytes after the last zero, or a field count that is not a multiple of three, mean the child
    // stopped mid-record; the complete triples are still reported below.
    if (at != bytes.size() || fields.size() % 3 != 0) {
        ADD_FAILURE() << "the unprivileged checks sent a cut report: " << bytes;
    }
    for (std::size_t i = 0; i + 2 < fields.size(); i += 3) {
        ADD_FAILURE_AT(fields[i].c_str(), std::atoi(fields[i + 1].c_str()))
                << "(as user " << kUnprivilegedId << ") " << fields[i + 2];
    }
}

} // namespace

void runUnprivileged(const std::filesystem::path &folder, const std::function<void()> &checks)
{
    // Without root, permissions already bind the checks, so they run in this process.
    if (::geteuid() != 0) {
        checks();
        return;
    }
    if (!giveToUnprivileged(folder)) {
        return;
    }
    int fds[2];
    // Close-on-exec keeps programs that the checks start from holding a write end open, which
    // would hold the parent's read open too.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << errnoText("pipe2");
        return;
    }
    std::fflush(nullptr); // nothing buffered may be written twice
    const pid_t child = ::fork();
    if (child < 0) {
        ADD_FAILURE() << errnoText("fork");
        ::close(fds[0]);
        ::close(fds[1]);
        return;
    }
    if (child == 0) {
        ::close(fds[0]);
        // runChild never returns, so the child never reaches the parent's code below.
        runChild(fds[1], folder, checks);
    }
    ::close(fds[1]);
    // This ends only because the parent closed its own write end just before reading; with that
    // end open the read would wait forever.
    const std::string report = readToEnd(fds[0]);
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            ADD_FAILURE() << errnoText("waitpid");
            return;
        }
    }
    // The child's messages come before the status failures.
    reportFailures(report);
    if (WIFSIGNALED(status)) {
        ADD_FAILURE() << "the unprivileged checks died of signal " << WTERMSIG(status);
    } else if (WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "the unprivileged checks exited with status " << WEXITSTATUS(status)
                      << " (a sanitizer report above?)";
    }
}

int endedProcessId()
{
    // The child leaves at once; once it is reaped, its id is free until the system hands it out
    // again.
    const pid_t child = ::fork();
    if (child < 0) {
        return -1;
    }
    if (child == 0) {
        ::_exit(0);
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child ? static_cast<int>(child) : -1;
}

} // namespace tsr::test
