// The open handles of one kind of engine object, as the exported functions see them.
#pragma once

#include "CThreadBase.h"
#include "ReleaseQueue.h"

#include <map>
#include <memory>
#include <mutex>

namespace tsr {

// The handle is the object's address; a call looks it up here and works on the object only when
// it is open, so a closed, stale or never-issued handle is answered like a null one and no
// memory behind it is touched. A lookup hands out a reference that keeps the object alive for
// the call, so a close by another thread meanwhile only removes the handle: the object is torn
// down when the last call inside it returns. A teardown never runs on an engine worker thread
// (a callback that closes its own handle), whose object would have to join that very thread;
// the release queue's thread does it then.
template <class T>
class HandleRegistry {
public:
    // The registry of the kind (never destroyed: a caller may still close a handle while the
    // process ends).
    static HandleRegistry &instance()
    {
        static auto *registry = new HandleRegistry();
        return *registry;
    }

    HandleRegistry(const HandleRegistry &) = delete;
    HandleRegistry &operator=(const HandleRegistry &) = delete;

    // Takes an opened object and answers its handle.
    T *Add(std::unique_ptr<T> object)
    {
        std::shared_ptr<T> shared(object.release(), &HandleRegistry::Release);
        T *handle = shared.get();
        std::lock_guard<std::mutex> hold(m_lock);
        m_open.emplace(handle, std::move(shared));
        return handle;
    }

    // The open object of the handle, held for as long as the answer is kept; null for a null,
    // closed or unknown handle.
    std::shared_ptr<T> Find(T *handle)
    {
        if (handle == nullptr) {
            return nullptr;
        }
        std::lock_guard<std::mutex> hold(m_lock);
        const auto it = m_open.find(handle);
        return it != m_open.end() ? it->second : nullptr;
    }

    // Closes the handle: 0, or 1 when it was not open. The object goes with the last call inside
    // it, at once when there is none.
    int Close(T *handle)
    {
        std::shared_ptr<T> object;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            const auto it = m_open.find(handle);
            if (it == m_open.end()) {
                return 1;
            }
            object = std::move(it->second);
            m_open.erase(it);
        }
        object.reset(); // outside the lock: a teardown may take long
        return 0;
    }

private:
    HandleRegistry() = default;

    static void Release(T *object) noexcept
    {
        if (!CThreadBase::OnWorkerThread()) {
            delete object;
            return;
        }
        // When it cannot be queued it stays, closed, rather than freed under a running thread
        // (the queue has logged it).
        ReleaseQueue::instance().post([object] { delete object; });
    }

    std::mutex m_lock;
    // Guarded by m_lock:
    std::map<T *, std::shared_ptr<T>> m_open;
};

} // namespace tsr
