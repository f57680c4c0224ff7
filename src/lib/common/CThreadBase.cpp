/*
 * Runs a caller-supplied body, or the virtual Run, on a std::thread and stops it cooperatively
 * through a manual-reset event. StartThread records the body, clears the event, spawns ThreadEntry
 * and blocks until the new thread has published its id. ThreadEntry marks the thread as a worker,
 * applies the name and priority set beforehand, then calls ThreadProc. StopThread sets the event,
 * joins, and clears the id and body so the object can be started again.
 */
#include "CThreadBase.h"

#include <system_error>

#include <cerrno>

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Set only in ThreadEntry, so it is true only on threads this class started.
thread_local bool t_workerThread = false;

} // namespace

CThreadBase::CThreadBase()
{
    m_hStopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

CThreadBase::~CThreadBase()
{
    StopThread(INFINITE);
    CloseHandle(m_hStopEvent);
}

int CThreadBase::StartThread(ThreadBaseProc function, void *argument)
{
    if (m_thread.joinable()) {
        return 0;
    }
    m_pfnThread = function;
    m_pArgument = argument;
    // Cleared before the thread exists, so a stop left over from an earlier run does not end the
    // new body at once.
    ResetEvent(m_hStopEvent);
    try {
        m_thread = std::thread(&CThreadBase::ThreadEntry, this);
    } catch (const std::system_error &) {
        m_pfnThread = nullptr;
        m_pArgument = nullptr;
        return 0;
    }
    // Blocks until ThreadEntry stores a nonzero id, which makes m_dwThreadId valid by the time
    // StartThread returns.
    m_dwThreadId.wait(0);
    return 1;
}

int CThreadBase::StopThread(DWORD)
{
    if (!m_thread.joinable()) {
        return 0;
    }
    SetEvent(m_hStopEvent);
    // join waits however long the body takes; the DWORD argument is ignored.
    m_thread.join();
    m_dwThreadId = 0;
    m_pfnThread = nullptr;
    m_pArgument = nullptr;
    return 1;
}

int CThreadBase::Run()
{
    return 0;
}

bool CThreadBase::OnWorkerThread()
{
    return t_workerThread;
}

bool CThreadBase::IsStopRequested(DWORD milliseconds) const
{
    return WaitForSingleObject(m_hStopEvent, milliseconds) == WAIT_OBJECT_0;
}

void CThreadBase::ThreadEntry(CThreadBase *self)
{
    t_workerThread = true;
    // The id is stored and waiters woken before anything else, so the starter is released without
    // waiting for naming or priority changes.
    self->m_dwThreadId = GetCurrentThreadId();
    self->m_dwThreadId.notify_all();
    if (!self->m_name.empty()) {
        ::pthread_setname_np(::pthread_self(), self->m_name.substr(0, 15).c_str());
    }
    if (self->m_priority == Priority::BelowNormal) {
        // A new thread starts with its starter's niceness; this one's own is set relative to
        // it. Making a thread nicer needs no privilege; should it fail, the thread just runs at
        // normal priority.
        const auto thread = static_cast<id_t>(::gettid());
        // getpriority can legitimately return -1, so failure is detected through errno, which is
        // cleared first.
        errno = 0;
        const int nice = ::getpriority(PRIO_PROCESS, thread);
        if (errno == 0) {
            ::setpriority(PRIO_PROCESS, thread, nice + kBelowNormalNice);
        }
    }
    self->ThreadProc();
}

int CThreadBase::ThreadProc()
{
    if (m_pfnThread != nullptr) {
        return m_pfnThread(m_pArgument);
    }
    // With no body given, the virtual Run supplies the exit code; the base Run returns 0 at once.
    return Run();
}
