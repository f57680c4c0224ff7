// Watches the heap while a reader runs: the largest single block and the peak of the bytes in
// use above the level at the start. Works in builds with AddressSanitizer (its allocator calls
// our hooks); elsewhere it sees nothing and every figure stays 0.
#pragma once

#include <cstddef>

namespace tsr::fuzz {

class HeapWatch {
public:
    // Starts watching (one watch at a time).
    HeapWatch();
    ~HeapWatch();

    HeapWatch(const HeapWatch &) = delete;
    HeapWatch &operator=(const HeapWatch &) = delete;

    std::size_t largestBlock() const;
    std::size_t peakBytes() const;

    // False in builds where nothing can be watched.
    static bool available();
};

} // namespace tsr::fuzz
