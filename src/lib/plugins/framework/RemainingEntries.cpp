/*
 * Keeps a listing's entries in a vector with a taken flag per position, plus an ordered map from
 * each key to the positions that hold it, in listing order. takeFirst and take only set flags; the
 * range queries walk the map from the first key of (major, minorLow) and prune taken entries
 * lazily, moving a bucket's head forward or erasing the bucket once nothing in it remains.
 * startKey builds the date, second and channel key of the generic grouping, and saturatingAdd lets
 * a caller widen a minor range without overflow.
 */
#include "RemainingEntries.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace tsr {

RemainingEntries::RemainingEntries(std::vector<REC_FILE_ENTRY> entries, const KeyOf &keyOf)
    : m_entries(std::move(entries))
    , m_taken(m_entries.size(), false)
    , m_left(m_entries.size())
{
    // Positions are pushed in rising order, so every bucket stays in listing order, which the head
    // pruning and the minimum per channel rely on.
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (const std::optional<EntryKey> key = keyOf(m_entries[i])) {
            m_buckets[*key].positions.push_back(i);
        }
    }
}

bool RemainingEntries::empty() const
{
    return m_left == 0;
}

std::size_t RemainingEntries::total() const
{
    return m_entries.size();
}

const REC_FILE_ENTRY &RemainingEntries::at(std::size_t position) const
{
    return m_entries.at(position);
}

bool RemainingEntries::isTaken(std::size_t position) const
{
    return m_taken.at(position);
}

std::size_t RemainingEntries::takeFirst()
{
    // m_next only moves forward because every entry before it is taken, so all calls together cost
    // linear time. The list must not be empty: otherwise position equals the size and take's at()
    // throws std::out_of_range.
    while (m_next < m_taken.size() && m_taken[m_next]) {
        ++m_next;
    }
    const std::size_t position = m_next;
    take(position);
    return position;
}

void RemainingEntries::take(std::size_t position)
{
    // Only the first take of a position lowers m_left, so empty() stays right when a position is
    // taken twice.
    if (!m_taken.at(position)) {
        m_taken[position] = true;
        --m_left;
    }
}

void RemainingEntries::forEachBucket(
        std::int64_t major, std::int64_t minorLow, std::int64_t minorHigh,
        const std::function<void(const EntryKey &, const Bucket &)> &visit)
{
    // EntryKey compares major, minor, then channel, so the smallest channel value makes
    // lower_bound land on the first key with this major and a minor of at least minorLow, whatever
    // its channel.
    auto it = m_buckets.lower_bound(
            EntryKey{major, minorLow, std::numeric_limits<std::int32_t>::min()});
    // Keys are ordered by major then minor, so the walk ends at the first key of another major or
    // beyond minorHigh.
    while (it != m_buckets.end() && it->first.major == major && it->first.minor <= minorHigh) {
        Bucket &bucket = it->second;
        // Only a taken run at the front of a bucket is skipped; taken positions further in stay,
        // which is why allInRange checks m_taken again.
        while (bucket.head < bucket.positions.size() && m_taken[bucket.positions[bucket.head]]) {
            ++bucket.head;
        }
        if (bucket.head == bucket.positions.size()) {
            // erase answers the next iterator, so the loop goes on without incrementing.
            it = m_buckets.erase(it);
            continue;
        }
        visit(it->first, bucket);
        ++it;
    }
}

std::vector<std::size_t> RemainingEntries::firstOfEachChannel(std::int64_t major,
                                                              std::int64_t minorLow,
                                                              std::int64_t minorHigh)
{
    // Channel -> its first remaining position; a handful of channels per range.
    std::map<std::int32_t, std::size_t> first;
    forEachBucket(major, minorLow, minorHigh, [&](const EntryKey &key, const Bucket &bucket) {
        const std::size_t position = bucket.positions[bucket.head];
        // A channel can have one bucket per minor value in range, so the smallest head position
        // over them is kept; e.g. channel 2 with position 7 at second 10 and position 3 at second
        // 11 gives 3.
        const auto [it, added] = first.emplace(key.channel, position);
        if (!added) {
            it->second = std::min(it->second, position);
        }
    });
    std::vector<std::size_t> positions;
    positions.reserve(first.size());
    for (const auto &[channel, position] : first) {
        positions.push_back(position);
    }
    // The map is ordered by channel, not by position, so sorting restores listing order.
    std::sort(positions.begin(), positions.end());
    return positions;
}

std::vector<std::size_t> RemainingEntries::allInRange(std::int64_t major, std::int64_t minorLow,
                                                      std::int64_t minorHigh)
{
    std::vector<std::size_t> positions;
    forEachBucket(major, minorLow, minorHigh, [&](const EntryKey &, const Bucket &bucket) {
        for (std::size_t k = bucket.head; k < bucket.positions.size(); ++k) {
            // Positions past head may be taken already and are left out here.
            if (!m_taken[bucket.positions[k]]) {
                positions.push_back(bucket.positions[k]);
            }
        }
    });
    std::sort(positions.begin(), positions.end());
    return positions;
}

std::optional<EntryKey> startKey(const REC_FILE_ENTRY &entry)
{
    const SYSTEMTIME &t = entry.stStart;
    // Each field gets its own bits, so dates compare in calendar order; e.g. 2015-01-09 gives 2015
    // << 32 | 1 << 16 | 9. The second of the day for 10:02:03 is 36000 + 120 + 3 = 36123.
    const std::int64_t date = std::int64_t{t.wYear} << 32 | std::int64_t{t.wMonth} << 16 | t.wDay;
    const std::int64_t second = std::int64_t{t.wHour} * 3600 + t.wMinute * 60 + t.wSecond;
    return EntryKey{date, second, entry.nChannel};
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    // On overflow the sign of b gives the direction; e.g. max + 1 answers max and min + -1 answers
    // min.
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? std::numeric_limits<std::int64_t>::max()
                     : std::numeric_limits<std::int64_t>::min();
    }
    return sum;
}

} // namespace tsr
