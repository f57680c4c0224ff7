// Where handles closed on an engine worker thread are torn down.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tsr {

// Runs releases on a thread of its own, one after the other in the order they were posted. An
// object whose last reference goes on one of its own worker threads (a callback that closes
// its handle) cannot be torn down there: the teardown joins that very thread. The thread runs
// while there is work and ends when the queue is empty; the next post or drain joins it.
class ReleaseQueue {
public:
    // The library's queue; it waits for the releases still queued when the library is unloaded
    // or the process ends.
    static ReleaseQueue &instance();
    ~ReleaseQueue();

    // Queues release; false when it could not be queued (no memory, no thread), and then
    // release has not run and never will.
    bool post(std::function<void()> release) noexcept;

    // Waits until every release posted so far has run and the thread is joined. Does not wait
    // when called from the queue's thread or from an engine worker thread, which a release may
    // be joining.
    void drain();

private:
    ReleaseQueue() = default;
    void run();

    std::mutex m_lock;
    std::condition_variable m_idle; // m_running turned false
    // Guarded by m_lock:
    std::deque<std::function<void()>> m_pending;
    bool m_running = false;
    std::thread m_thread;
};

} // namespace tsr
