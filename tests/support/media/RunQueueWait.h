// How long this process's threads were kept from running by the machine: the time each spent
// ready to run but waiting for a processor (the second field of the kernel's schedstat, in
// nanoseconds). A real-time test reads it around what it measures, so that a moment a busy
// machine held the process back is not counted against the code under test, while a lag the
// code made while it had the processor still is. Where the kernel does not tell, every wait
// reads as zero and nothing is excused.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace tsr::test {

// Nanoseconds the task waited on a run queue, from a schedstat file; 0 when unreadable.
inline std::uint64_t runQueueWaitNs(const std::filesystem::path &schedstat)
{
    std::ifstream in(schedstat);
    std::uint64_t running = 0;
    std::uint64_t waiting = 0;
    if (!(in >> running >> waiting)) {
        return 0;
    }
    return waiting;
}

// The calling thread's run-queue wait so far.
inline std::chrono::nanoseconds threadRunQueueWait()
{
    return std::chrono::nanoseconds(runQueueWaitNs("/proc/thread-self/schedstat"));
}

// Every thread of the process and its run-queue wait so far, by thread id.
inline std::map<std::string, std::uint64_t> processRunQueueWaits()
{
    std::map<std::string, std::uint64_t> waits;
    std::error_code error;
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        waits[task.path().filename().string()] = runQueueWaitNs(task.path() / "schedstat");
    }
    return waits;
}

// Watches the process's threads: each call answers the longest any one thread waited for a
// processor since the previous call (a thread started since then counts from its start).
class RunQueueWatch {
public:
    RunQueueWatch()
        : m_last(processRunQueueWaits())
    {
    }

    std::chrono::nanoseconds longestWaitSinceLast()
    {
        std::map<std::string, std::uint64_t> now = processRunQueueWaits();
        std::uint64_t longest = 0;
        for (const auto &[thread, waited] : now) {
            const auto before = m_last.find(thread);
            const std::uint64_t was = before == m_last.end() ? 0 : before->second;
            if (waited > was && waited - was > longest) {
                longest = waited - was;
            }
        }
        m_last = std::move(now);
        return std::chrono::nanoseconds(longest);
    }

private:
    std::map<std::string, std::uint64_t> m_last;
};

} // namespace tsr::test
