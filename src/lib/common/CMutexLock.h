#pragma once

#include <mutex>

// A re-entrant lock: the thread that holds it may take it again (the frame queue and the engine
// rely on that). Take it through CAutoLock.
class CMutexLock {
public:
    CMutexLock() = default;
    virtual ~CMutexLock() = default;

    CMutexLock(const CMutexLock &) = delete;
    CMutexLock &operator=(const CMutexLock &) = delete;

    void Lock() { m_section.lock(); }

    void Unlock() { m_section.unlock(); }

    bool TryLock() { return m_section.try_lock(); }

    // For a std::condition_variable_any wait; the wait releases one level only, so never wait
    // while holding the lock twice.
    std::recursive_mutex &native() { return m_section; }

private:
    std::recursive_mutex m_section;
};
