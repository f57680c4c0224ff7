/*
 * Counts heap use through AddressSanitizer's malloc and free hooks, which are installed once per
 * process. The malloc hook adds each block's size to a shared in-use total and raises the peak and
 * largest-block figures. The free hook subtracts the size of each freed block. The hooks count
 * only while g_watching is set. A HeapWatch resets the three figures before setting the flag, and
 * its destructor clears the flag, so every watch shares the same figures. Without the sanitizer no
 * hooks exist and the reset figures stay 0.
 */
#include "heap_watch.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TSR_HEAP_HOOKS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TSR_HEAP_HOOKS 1
#endif

#ifdef TSR_HEAP_HOOKS
#if __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#else
// The sanitizer runtime's allocator interface, for compilers that do not install its header.
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void *,
                                                                  std::size_t),
                                              void (*free_hook)(const volatile void *));
std::size_t __sanitizer_get_allocated_size(const volatile void *p);
int __sanitizer_get_ownership(const volatile void *p);
}
#endif
#endif

namespace tsr::fuzz {

namespace {

// The hooks run inside the allocator, on any thread: plain atomics, no allocation.
std::atomic<bool> g_watching{false};
// Counted from zero at the watch's start, so frees of blocks allocated earlier can take it below
// zero.
std::atomic<std::int64_t> g_inUse{0};
std::atomic<std::int64_t> g_peak{0};
std::atomic<std::size_t> g_largest{0};

#ifdef TSR_HEAP_HOOKS
void onMalloc(const volatile void *, std::size_t size)
{
    if (!g_watching.load(std::memory_order_relaxed)) {
        return;
    }
    const std::int64_t now =
            g_inUse.fetch_add(static_cast<std::int64_t>(size), std::memory_order_relaxed) +
            static_cast<std::int64_t>(size);
    std::int64_t peak = g_peak.load(std::memory_order_relaxed);
    // On failure compare_exchange_weak reloads peak. The loop ends once this thread stores now or
    // another thread has stored a value at least as high.
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
    std::size_t largest = g_largest.load(std::memory_order_relaxed);
    while (size > largest &&
           !g_largest.compare_exchange_weak(largest, size, std::memory_order_relaxed)) {
    }
}

void onFree(const volatile void *block)
{
    if (!g_watching.load(std::memory_order_relaxed) || block == nullptr) {
        return;
    }
    // The block is still owned while the hook runs, so its size can be asked.
    const void *plain = const_cast<const void *>(block);
    // Only blocks that the sanitizer's allocator reports as its own are taken off the total.
    if (__sanitizer_get_ownership(plain) != 0) {
        g_inUse.fetch_sub(static_cast<std::int64_t>(__sanitizer_get_allocated_size(plain)),
                          std::memory_order_relaxed);
    }
}

bool installHooks()
{
    // The function-local static installs the hooks on the first call only and keeps the answer for
    // later calls to available().
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
    return installed;
}
#endif

} // namespace

HeapWatch::HeapWatch()
{
#ifdef TSR_HEAP_HOOKS
    installHooks();
#endif
    // Resetting before raising the flag keeps the hooks from adding to figures left by an earlier
    // watch.
    g_inUse = 0;
    g_peak = 0;
    g_largest = 0;
    g_watching = true;
}

HeapWatch::~HeapWatch()
{
    g_watching = false;
}

std::size_t HeapWatch::largestBlock() const
{
    return g_largest.load();
}

std::size_t HeapWatch::peakBytes() const
{
    const std::int64_t peak = g_peak.load();
    // A negative value reads as 0.
    return peak > 0 ? static_cast<std::size_t>(peak) : 0;
}

bool HeapWatch::available()
{
#ifdef TSR_HEAP_HOOKS
    return installHooks();
#else
    return false;
#endif
}

} // namespace tsr::fuzz
