/*
 * Exercises CThreadBase's start, stop and priority rules, and the recursive CMutexLock with its
 * CAutoLock guard. Worker bodies are plain functions taking a void pointer. A Body hands them the
 * owning thread so they can poll its stop event, and atomics record what they did for the test
 * thread to read after StopThread joins. StartThread answers 1 when it starts a thread and 0 while
 * one is still held, and a thread is released only by StopThread or the destructor.
 */
#include "CAutoLock.h"
#include "CMutexLock.h"
#include "CThreadBase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>

#include <sys/resource.h>

namespace {

struct Body {
    CThreadBase *owner = nullptr;
    std::atomic<int> loops{0};
    std::atomic<bool> returned{false};
};

// Waits up to 10 ms at a time on the owner's stop event and counts idle rounds, so it returns only
// once a stop is requested.
int STDCALL pollUntilStopped(void *arg)
{
    auto *body = static_cast<Body *>(arg);
    while (WaitForSingleObject(body->owner->m_hStopEvent, 10) != WAIT_OBJECT_0) {
        ++body->loops;
    }
    body->returned = true;
    return 7;
}

int STDCALL returnAtOnce(void *arg)
{
    static_cast<Body *>(arg)->returned = true;
    return 0;
}

int STDCALL recordNiceness(void *arg)
{
    // errno is cleared first because getpriority can legitimately return -1, so only errno tells a
    // failure apart; -100 lies outside the nice range -20..19 and marks that failure.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, 0); // this thread's own on Linux
    *static_cast<int *>(arg) = errno == 0 ? nice : -100;
    return 0;
}

TEST(CThreadBaseTest, ABelowNormalThreadGivesWayToItsStarter)
{
    errno = 0;
    const int starter = getpriority(PRIO_PROCESS, 0);
    ASSERT_EQ(errno, 0);
    for (const auto priority : {CThreadBase::Priority::Normal, CThreadBase::Priority::BelowNormal}) {
        const bool below = priority == CThreadBase::Priority::BelowNormal;
        SCOPED_TRACE(below ? "below normal" : "normal");
        CThreadBase thread;
        thread.SetThreadPriority(priority);
        int nice = -100;
        ASSERT_EQ(thread.StartThread(&recordNiceness, &nice), 1);
        thread.StopThread();
        // A normal worker inherits the starter's niceness; a below-normal one adds
        // kBelowNormalNice, capped at 19, the weakest value Linux allows.
        EXPECT_EQ(nice, std::min(starter + (below ? CThreadBase::kBelowNormalNice : 0), 19));
    }
    // The starter keeps its own.
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), starter);
}

TEST(CThreadBaseTest, StopOnIdleAnswersZero)
{
    CThreadBase thread;
    // Stopping a thread that was never started returns 0.
    EXPECT_EQ(thread.StopThread(INFINITE), 0);
    EXPECT_FALSE(thread.IsRunning());
}

TEST(CThreadBaseTest, StopSignalsAndJoinsAPollingBody)
{
    CThreadBase thread;
    Body body{&thread};
    ASSERT_EQ(thread.StartThread(pollUntilStopped, &body), 1);
    EXPECT_NE(thread.m_dwThreadId.load(), 0u);
    // A second start while the first worker runs is refused with 0 and does not replace it.
    EXPECT_EQ(thread.StartThread(pollUntilStopped, &body), 0); // already running
    EXPECT_EQ(thread.StopThread(INFINITE), 1);
    EXPECT_TRUE(body.returned);
    EXPECT_EQ(thread.m_dwThreadId.load(), 0u);
    EXPECT_TRUE(thread.IsStopRequested()); // stays signalled until the next start
    // Starting again resets the stop event, so the new body polls until the next StopThread.
    ASSERT_EQ(thread.StartThread(pollUntilStopped, &body), 1);
    EXPECT_FALSE(thread.IsStopRequested());
    thread.StopThread();
}

TEST(CThreadBaseTest, ABodyThatReturnsIsCollectedByTheNextStop)
{
    CThreadBase thread;
    Body body{&thread};
    ASSERT_EQ(thread.StartThread(returnAtOnce, &body), 1);
    // Finished or not, the thread is not collected: a new start is refused.
    EXPECT_EQ(thread.StartThread(returnAtOnce, &body), 0);
    // StopThread returns 1 even for a body that already returned, because it still joins and
    // clears the held thread.
    EXPECT_EQ(thread.StopThread(INFINITE), 1);
    EXPECT_TRUE(body.returned);
    EXPECT_EQ(thread.StartThread(returnAtOnce, &body), 1);
    EXPECT_EQ(thread.StopThread(INFINITE), 1);
}

TEST(CThreadBaseTest, DestroyingARunningWorkerStopsAndJoinsIt)
{
    Body body;
    {
        CThreadBase thread;
        body.owner = &thread;
        ASSERT_EQ(thread.StartThread(pollUntilStopped, &body), 1);
    }
    // The destructor signals the stop event and joins, so the polling body has returned by the
    // time the scope closes.
    EXPECT_TRUE(body.returned);
}

TEST(CThreadBaseTest, DefaultRunReturnsAtOnce)
{
    CThreadBase thread;
    ASSERT_EQ(thread.StartThread(), 1);
    EXPECT_EQ(thread.StopThread(), 1);
}

TEST(CMutexLockTest, ReentryAndNullGuard)
{
    CMutexLock lock;
    {
        CAutoLock outer(&lock);
        CAutoLock inner(&lock); // the same thread may take it again
        std::atomic<bool> tookIt{true};
        // TryLock from another thread fails while this thread holds the lock twice, so reentry
        // does not weaken exclusion.
        std::thread other([&] { tookIt = lock.TryLock(); });
        other.join();
        EXPECT_FALSE(tookIt);
    }
    // Once both guards have released, the lock is fully free and another thread can take and
    // release it.
    std::atomic<bool> free{false};
    std::thread other([&] {
        free = lock.TryLock();
        if (free) {
            lock.Unlock();
        }
    });
    other.join();
    EXPECT_TRUE(free);

    CAutoLock none(nullptr); // neither locks nor unlocks
    // A default guard holds nothing, so its Unlock and its destructor do nothing.
    CAutoLock empty;
    empty.Unlock();
}

TEST(CMutexLockTest, EarlyUnlockReleasesOnce)
{
    CMutexLock lock;
    CAutoLock guard(&lock);
    guard.Unlock();
    std::atomic<bool> free{false};
    std::thread other([&] {
        free = lock.TryLock();
        if (free) {
            lock.Unlock();
        }
    });
    other.join();
    EXPECT_TRUE(free);
} // the destructor must not unlock a second time

} // namespace
