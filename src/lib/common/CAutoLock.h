#pragma once

#include "CMutexLock.h"

// Scoped holder of a CMutexLock. A null lock is neither taken nor released.
class CAutoLock {
public:
    CAutoLock() = default;

    explicit CAutoLock(CMutexLock *lock)
        : m_pLock(lock)
    {
        if (m_pLock != nullptr) {
            m_pLock->Lock();
        }
    }

    virtual ~CAutoLock() { Unlock(); }

    CAutoLock(const CAutoLock &) = delete;
    CAutoLock &operator=(const CAutoLock &) = delete;

    // Releases the held lock early; the destructor then has nothing to do.
    void Unlock()
    {
        if (m_pLock != nullptr) {
            m_pLock->Unlock();
            m_pLock = nullptr;
        }
    }

private:
    CMutexLock *m_pLock = nullptr;
};
