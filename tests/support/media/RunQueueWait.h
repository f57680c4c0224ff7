// How long this process's threads were kept from running by the machine: the time each spent
// ready to run but waiting for a processor (the second field of the kernel's schedstat, in
// nanoseconds). A real-time test reads it around what it measures, so that a moment a busy
// machine held the process back is not counted against the code under test, while a lag the
// code made while it had the processor still is. Where the kernel does not tell, every wait
// reads as zero and nothing is excused.
#pragma once

#include <sched.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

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

// The ids of this process's threads that carry the name (as `top -H` shows it).
inline std::vector<int> threadIdsNamed(const std::string &name)
{
    std::vector<int> ids;
    std::error_code error;
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream in(task.path() / "comm");
        std::string comm;
        if (std::getline(in, comm) && comm == name) {
            ids.push_back(std::stoi(task.path().filename().string()));
        }
    }
    return ids;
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

// How long the threads of the process waited for a processor between two readings of
// processRunQueueWaits (a thread started in between counts from its start), added up over the
// `links` threads that waited longest. A piece of work passes through a few threads in turn
// (a picture: its channel's player, the drawing), whose waits add up; threads doing other
// work at the same time (the other channels) were held back beside it, not before it.
inline std::chrono::nanoseconds chainWaitBetween(const std::map<std::string, std::uint64_t> &then,
                                                 const std::map<std::string, std::uint64_t> &now,
                                                 std::size_t links = 3)
{
    std::vector<std::uint64_t> waits;
    for (const auto &[thread, waited] : now) {
        const auto before = then.find(thread);
        const std::uint64_t was = before == then.end() ? 0 : before->second;
        waits.push_back(waited > was ? waited - was : 0);
    }
    const std::size_t count = std::min(links, waits.size());
    std::partial_sort(waits.begin(), waits.begin() + static_cast<std::ptrdiff_t>(count),
                      waits.end(), std::greater<>());
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < count; ++i) {
        total += waits[i];
    }
    return std::chrono::nanoseconds(total);
}

// The processor time the whole process has used so far.
inline std::chrono::nanoseconds processCpuTime()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// The processors this process may run on.
inline int allowedProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) {
        return 1;
    }
    const int count = CPU_COUNT(&set);
    return count > 0 ? count : 1;
}

// Watches the process's threads: each call answers the longest any one thread waited for a
// processor since the previous call (a thread started since then counts from its start), when
// other work on the machine kept it waiting. When the process itself kept every processor it
// may use busy meanwhile, its threads waited for each other, which is the code's own doing:
// then the answer is zero.
class RunQueueWatch {
public:
    RunQueueWatch()
        : m_last(processRunQueueWaits())
        , m_lastCpu(processCpuTime())
        , m_lastTime(std::chrono::steady_clock::now())
        , m_processors(allowedProcessors())
    {
    }

    std::chrono::nanoseconds longestWaitSinceLast()
    {
        std::map<std::string, std::uint64_t> now = processRunQueueWaits();
        const std::chrono::nanoseconds cpu = processCpuTime();
        const auto time = std::chrono::steady_clock::now();
        std::uint64_t longest = 0;
        for (const auto &[thread, waited] : now) {
            const auto before = m_last.find(thread);
            const std::uint64_t was = before == m_last.end() ? 0 : before->second;
            if (waited > was && waited - was > longest) {
                longest = waited - was;
            }
        }
        const auto used = cpu - m_lastCpu;
        const auto offered = (time - m_lastTime) * m_processors;
        m_last = std::move(now);
        m_lastCpu = cpu;
        m_lastTime = time;
        if (used * 10 >= offered * 9) {
            return std::chrono::nanoseconds(0);
        }
        return std::chrono::nanoseconds(longest);
    }

private:
    std::map<std::string, std::uint64_t> m_last;
    std::chrono::nanoseconds m_lastCpu;
    std::chrono::steady_clock::time_point m_lastTime;
    int m_processors;
};

} // namespace tsr::test
