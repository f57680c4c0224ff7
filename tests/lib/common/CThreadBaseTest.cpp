#include "CAutoLock.h"
#include "CMutexLock.h"
#include "CThreadBase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

struct Body {
    CThreadBase *owner = nullptr;
    std::atomic<int> loops{0};
    std::atomic<bool> returned{false};
};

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

TEST(CThreadBaseTest, StopOnIdleAnswersZero)
{
    CThreadBase thread;
    EXPECT_EQ(thread.StopThread(INFINITE), 0);
    EXPECT_FALSE(thread.IsRunning());
}

TEST(CThreadBaseTest, StopSignalsAndJoinsAPollingBody)
{
    CThreadBase thread;
    Body body{&thread};
    ASSERT_EQ(thread.StartThread(pollUntilStopped, &body), 1);
    EXPECT_NE(thread.m_dwThreadId.load(), 0u);
    EXPECT_EQ(thread.StartThread(pollUntilStopped, &body), 0); // already running
    EXPECT_EQ(thread.StopThread(INFINITE), 1);
    EXPECT_TRUE(body.returned);
    EXPECT_EQ(thread.m_dwThreadId.load(), 0u);
    EXPECT_TRUE(thread.IsStopRequested()); // stays signalled until the next start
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
        std::thread other([&] { tookIt = lock.TryLock(); });
        other.join();
        EXPECT_FALSE(tookIt);
    }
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
