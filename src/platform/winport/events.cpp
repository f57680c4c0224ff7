// Threads ids, events and debug output.

#include "winport.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Tag that asEvent checks before any handle is used as an Event; CloseHandle clears it before the
// memory is freed.
constexpr std::uint32_t kEventMagic = 0x45564E54; // "EVNT"

struct Event {
    std::uint32_t magic = kEventMagic;
    bool manualReset = true;
    bool signalled = false;
    std::mutex lock;
    std::condition_variable changed;
};

// Answers null for a null handle or one whose first field is not the tag, so each call below
// reports failure for it.
Event *asEvent(HANDLE handle)
{
    auto *event = static_cast<Event *>(handle);
    return event != nullptr && event->magic == kEventMagic ? event : nullptr;
}

bool debugEnabled()
{
    // The variable is read once, on the first call, and later changes to it are ignored. Any
    // non-empty value other than "0" turns output on: "1" or "yes" enables it, while "0" or an
    // empty value leaves it off.
    static const bool enabled = [] {
        const char *value = std::getenv("TESSARO_DEBUG");
        return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
    }();
    return enabled;
}

} // namespace

extern "C" {

DWORD GetCurrentThreadId(void)
{
    // The kernel's id for the calling thread, which is distinct for each thread of the process.
    return static_cast<DWORD>(::syscall(SYS_gettid));
}

HANDLE CreateEventA(void *, BOOL manualReset, BOOL initialState, LPCSTR)
{
    auto *event = new Event;
    event->manualReset = manualReset != FALSE;
    event->signalled = initialState != FALSE;
    return event;
}

BOOL SetEvent(HANDLE handle)
{
    Event *event = asEvent(handle);
    if (event == nullptr) {
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> guard(event->lock);
        event->signalled = true;
    }
    // An auto-reset event wakes one waiter, because only one wait can consume the signal; a
    // manual-reset event wakes them all. The notify happens after the lock is released.
    if (event->manualReset) {
        event->changed.notify_all();
    } else {
        event->changed.notify_one();
    }
    return TRUE;
}

BOOL ResetEvent(HANDLE handle)
{
    Event *event = asEvent(handle);
    if (event == nullptr) {
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(event->lock);
    event->signalled = false;
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    Event *event = asEvent(handle);
    if (event == nullptr) {
        return WAIT_FAILED;
    }
    std::unique_lock<std::mutex> guard(event->lock);
    const auto ready = [event] { return event->signalled; };
    if (milliseconds == 0) {
        // Workers poll their stop event every step: answer without entering the kernel.
        if (!event->signalled) {
            return WAIT_TIMEOUT;
        }
    } else if (milliseconds == INFINITE) {
        // The predicate makes spurious wake-ups go back to waiting.
        event->changed.wait(guard, ready);
    } else if (!event->changed.wait_for(guard, std::chrono::milliseconds(milliseconds), ready)) {
        return WAIT_TIMEOUT;
    }
    // An auto-reset event is consumed by a successful wait, so the next waiter blocks until the
    // next SetEvent.
    if (!event->manualReset) {
        event->signalled = false;
    }
    return WAIT_OBJECT_0;
}

BOOL CloseHandle(HANDLE handle)
{
    Event *event = asEvent(handle);
    if (event == nullptr) {
        return FALSE;
    }
    event->magic = 0;
    delete event;
    return TRUE;
}

void OutputDebugStringA(LPCSTR text)
{
    if (text == nullptr || !debugEnabled()) {
        return;
    }
    std::fputs(text, stderr);
}

} // extern "C"
