#pragma once

#include "winport.h"

#include <atomic>
#include <string>
#include <thread>

// A thread body: takes the argument given to StartThread and returns the exit code.
typedef int(STDCALL *ThreadBaseProc)(void *argument);

// A worker thread told to stop through a manual-reset event that its body polls. The owner's
// thread starts and stops it; a stop always waits for the body to return (a thread is never
// killed), and destroying a running worker stops and joins it.
class CThreadBase {
public:
    CThreadBase();
    virtual ~CThreadBase();

    CThreadBase(const CThreadBase &) = delete;
    CThreadBase &operator=(const CThreadBase &) = delete;

    // 1 when the thread was started; 0 when one is already running (or was not yet collected
    // by StopThread) or could not be created. A null body runs Run().
    int StartThread(ThreadBaseProc function = nullptr, void *argument = nullptr);

    // 0 when no thread was started; otherwise signals the stop event, waits until the body
    // returned and answers 1. The wait is unbounded whatever the given time: bodies poll the
    // stop event, so the wait ends.
    int StopThread(DWORD milliseconds = INFINITE);

    virtual int Run();

    // True once the stop event is signalled; waits up to the given time for it.
    bool IsStopRequested(DWORD milliseconds = 0) const;

    bool IsRunning() const { return m_thread.joinable(); }

    // True on a thread started by StartThread (of this module's copy of the class): such a
    // thread may be the one that an object's teardown has to join, so it must not run one.
    static bool OnWorkerThread();

    // Role name shown by debuggers and `top -H` (at most 15 characters are kept).
    void SetThreadName(const char *name) { m_name = name ? name : ""; }

    // A thread below normal gives way to the program's other threads when they compete for a
    // processor (it runs kBelowNormalNice steps nicer than the thread that started it): work
    // with room in its timing, such as a channel starting on a picture before it is due, so that
    // the user interface answers at once. Taken when the thread starts.
    enum class Priority { Normal, BelowNormal };
    static constexpr int kBelowNormalNice = 2;
    void SetThreadPriority(Priority priority) { m_priority = priority; }

    HANDLE m_hStopEvent = nullptr; // manual-reset; bodies poll it
    // The running thread's id, known when StartThread returns; 0 when idle.
    std::atomic<DWORD> m_dwThreadId{0};

protected:
    static void ThreadEntry(CThreadBase *self);
    int ThreadProc();

private:
    std::thread m_thread;
    ThreadBaseProc m_pfnThread = nullptr;
    void *m_pArgument = nullptr;
    std::string m_name;
    Priority m_priority = Priority::Normal;
};
