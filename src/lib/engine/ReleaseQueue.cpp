/*
 * Runs posted releases in order on one thread that exists only while work is queued. post starts
 * the thread when none runs. run clears m_running under the lock when it finds the queue empty,
 * and the next post or drain joins the ended thread.
 */
#include "ReleaseQueue.h"

#include "CLogWriter.h"
#include "CThreadBase.h"

#include <exception>
#include <utility>

#include <pthread.h>

namespace tsr {

ReleaseQueue &ReleaseQueue::instance()
{
    static ReleaseQueue queue;
    return queue;
}

ReleaseQueue::~ReleaseQueue()
{
    // drain returns early on an engine worker thread or on the queue's own thread, so a thread may
    // still be joinable after it.
    drain();
    // Only when the library goes away under a worker thread of its own, which drain cannot
    // wait for.
    if (m_thread.joinable()) {
        m_thread.detach();
    }
}

bool ReleaseQueue::post(std::function<void()> release) noexcept
{
    try {
        std::lock_guard<std::mutex> hold(m_lock);
        m_pending.push_back(std::move(release));
        // m_running is cleared under this lock in the same step that found the queue empty, so the
        // running thread either takes this release or a new thread starts for it.
        if (!m_running) {
            // A thread that found the queue empty has left its loop; only its end remains.
            if (m_thread.joinable()) {
                m_thread.join();
            }
            try {
                m_thread = std::thread(&ReleaseQueue::run, this);
            } catch (...) {
                // The release is taken back so that it never runs; the rethrow reaches the log
                // below.
                m_pending.pop_back();
                throw;
            }
            m_running = true;
        }
        return true;
    } catch (const std::exception &e) {
        GetLogWriter()->WriteLog(2, "ReleaseQueue: a closed handle cannot be released: %s",
                                 e.what());
    }
    return false;
}

void ReleaseQueue::drain()
{
    if (CThreadBase::OnWorkerThread()) {
        return;
    }
    std::unique_lock<std::mutex> hold(m_lock);
    // A release that drains would otherwise wait for its own thread to end.
    if (m_thread.get_id() == std::this_thread::get_id()) {
        return;
    }
    m_idle.wait(hold, [&] { return !m_running; });
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void ReleaseQueue::run()
{
    ::pthread_setname_np(::pthread_self(), "release");
    for (;;) {
        std::function<void()> release;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            if (m_pending.empty()) {
                m_running = false;
                m_idle.notify_all();
                return;
            }
            release = std::move(m_pending.front());
            m_pending.pop_front();
        }
        // Running outside the lock lets a release post more, and a long release does not hold back
        // post.
        release();
    }
}

} // namespace tsr
