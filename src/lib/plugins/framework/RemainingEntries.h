// The entries of a listing that no group has taken yet, in listing order. Each entry may carry a
// key (a major part such as the start date, a minor part such as the second, and its channel);
// the range queries look only at the keys in range, so a search finds a group's files without
// walking the whole listing for every group. Every entry is passed over a bounded number of
// times during a whole search: grouping n entries costs O(n log n).
#pragma once

#include "CRecSearch.h"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace tsr {

struct EntryKey {
    std::int64_t major = 0;
    std::int64_t minor = 0;
    std::int32_t channel = 0;

    auto operator<=>(const EntryKey &) const = default;
};

class RemainingEntries {
public:
    // The key of an entry; none keeps the entry out of every range query.
    using KeyOf = std::function<std::optional<EntryKey>(const REC_FILE_ENTRY &)>;

    RemainingEntries(std::vector<REC_FILE_ENTRY> entries, const KeyOf &keyOf);

    bool empty() const;
    // The count of listed entries, taken or not.
    std::size_t total() const;
    // The entry at a listing position, taken or not; valid while this object lives.
    const REC_FILE_ENTRY &at(std::size_t position) const;
    bool isTaken(std::size_t position) const;
    // Takes the first remaining entry out and answers its position; the list must not be empty.
    std::size_t takeFirst();
    // Takes the entry at a listing position out (again is harmless).
    void take(std::size_t position);

    // The remaining entries whose key has this major part and a minor part from minorLow to
    // minorHigh: of each channel the first in listing order, answered in listing order.
    std::vector<std::size_t> firstOfEachChannel(std::int64_t major, std::int64_t minorLow,
                                                std::int64_t minorHigh);
    // The same range: every remaining entry, in listing order.
    std::vector<std::size_t> allInRange(std::int64_t major, std::int64_t minorLow,
                                        std::int64_t minorHigh);

private:
    // The positions of one key in listing order; those before head are taken.
    struct Bucket {
        std::vector<std::size_t> positions;
        std::size_t head = 0;
    };

    using Buckets = std::map<EntryKey, Bucket>;

    // Calls visit(bucket) for each bucket in range that still holds a remaining entry, after
    // dropping its taken entries from the front (and buckets that hold none).
    void forEachBucket(std::int64_t major, std::int64_t minorLow, std::int64_t minorHigh,
                       const std::function<void(const EntryKey &, const Bucket &)> &visit);

    std::vector<REC_FILE_ENTRY> m_entries;
    std::vector<bool> m_taken;
    Buckets m_buckets;
    std::size_t m_next = 0;
    std::size_t m_left = 0;
};

// The key of the generic grouping: the start's date, its second of the day and the channel.
std::optional<EntryKey> startKey(const REC_FILE_ENTRY &entry);

// a + b without leaving the range of std::int64_t.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b);

} // namespace tsr
