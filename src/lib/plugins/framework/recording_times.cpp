#include "recording_times.h"

#include <algorithm>
#include <limits>

namespace {

__extension__ typedef __int128 Wide;

// Microseconds from 1601-01-01 (the FILETIME epoch) to 1970-01-01.
constexpr std::int64_t kEpochDeltaUs = 11'644'473'600LL * 1'000'000;
// The last microsecond a calendar time can hold (9999-12-31 23:59:59.999999) since 1970.
constexpr std::int64_t kLastCalendarUs = 253'402'300'799LL * 1'000'000 + 999'999;

Wide distance(std::int64_t a, std::int64_t b)
{
    const Wide d = Wide{a} - Wide{b};
    return d < 0 ? -d : d;
}

} // namespace

namespace tsr {

namespace {

// The start most others agree with (within a minute), the most trusted of equals; null when
// there is none.
const TimeWitness *anchorOf(const std::vector<TimeWitness> &starts)
{
    // A damaged start agrees with none, so two that agree outvote it whatever their source.
    const TimeWitness *anchor = nullptr;
    std::size_t anchorVotes = 0;
    for (const TimeWitness &w : starts) {
        std::size_t votes = 0;
        for (const TimeWitness &other : starts) {
            if (&other != &w && distance(other.us, w.us) <= kTimeLeewayUs) {
                ++votes;
            }
        }
        if (anchor == nullptr || votes > anchorVotes ||
            (votes == anchorVotes && w.source < anchor->source)) {
            anchor = &w;
            anchorVotes = votes;
        }
    }
    return anchor;
}

} // namespace

std::optional<std::int64_t> believedBegin(const std::vector<TimeWitness> &starts,
                                          TimeSource *source)
{
    const TimeWitness *anchor = anchorOf(starts);
    if (anchor == nullptr) {
        return std::nullopt;
    }
    // The recording begins with the earliest start of its own that agrees (one channel's picture
    // before another's, a header in whole seconds): a name only tells which minute, and a copy
    // named after the time asked for may start at a key frame before it. The name begins the
    // recording only when nothing else agrees with it.
    std::optional<std::int64_t> own;
    for (const TimeWitness &w : starts) {
        if (w.source != TimeSource::Name && distance(w.us, anchor->us) <= kTimeLeewayUs &&
            (!own || w.us < *own)) {
            own = w.us;
        }
    }
    const std::int64_t begin = own.value_or(anchor->us);
    if (source != nullptr) {
        *source = anchor->source;
    }
    return begin;
}

bool sameStart(std::int64_t aUs, std::int64_t bUs)
{
    return distance(aUs, bUs) <= kTimeLeewayUs;
}

bool believable(std::int64_t stampUs, std::int64_t beginUs)
{
    const Wide offset = Wide{stampUs} - Wide{beginUs};
    return offset >= -Wide{kTimeLeewayUs} && offset <= Wide{kLongestRecordingUs};
}

std::optional<BelievedTimes> believeTimes(const RecordingTimes &times)
{
    BelievedTimes out;
    const std::optional<std::int64_t> begin = believedBegin(times.starts, &out.beginSource);
    if (!begin) {
        return std::nullopt;
    }
    out.beginUs = *begin;
    out.endUs = *begin;
    // An end is told on the clock of its part of the recording: it is believed only where that
    // part's start (if it gives one) agrees with the begin, and within a day of it.
    const TimeWitness *anchor = anchorOf(times.starts);
    const auto startAgrees = [&](TimeSource source) {
        bool gives = false;
        for (const TimeWitness &w : times.starts) {
            if (w.source == source) {
                gives = true;
                if (distance(w.us, anchor->us) <= kTimeLeewayUs) {
                    return true;
                }
            }
        }
        return !gives;
    };
    const TimeWitness *chosen = nullptr;
    for (const TimeWitness &w : times.ends) {
        if (w.us > *begin && believable(w.us, *begin) && startAgrees(w.source) &&
            (chosen == nullptr || w.source < chosen->source)) {
            chosen = &w;
        }
    }
    if (chosen != nullptr) {
        out.endUs = chosen->us;
        out.endBelieved = true;
    } else if (times.picturesUs && *times.picturesUs > 0) {
        out.endUs = *begin + std::min(*times.picturesUs, kLongestRecordingUs);
    }
    return out;
}

std::optional<std::int64_t> calendarUs(const SYSTEMTIME &time)
{
    FILETIME ft{};
    if (!SystemTimeToFileTime(&time, &ft)) {
        return std::nullopt;
    }
    const std::uint64_t ticks = std::uint64_t{ft.dwHighDateTime} << 32 | ft.dwLowDateTime;
    return static_cast<std::int64_t>(ticks / 10) - kEpochDeltaUs;
}

SYSTEMTIME calendarTime(std::int64_t us)
{
    SYSTEMTIME out{};
    if (us < -kEpochDeltaUs || us > kLastCalendarUs) {
        return out;
    }
    const auto ticks = static_cast<std::uint64_t>(us + kEpochDeltaUs) * 10;
    const FILETIME ft{static_cast<DWORD>(ticks & 0xffffffffu), static_cast<DWORD>(ticks >> 32)};
    if (!FileTimeToSystemTime(&ft, &out)) {
        out = SYSTEMTIME{};
    }
    return out;
}

} // namespace tsr
