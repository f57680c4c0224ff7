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
    if (times.firstPictureUs) {
        // The pictures are the truth: where they carry times, their first is the begin.
        out.beginUs = *times.firstPictureUs;
        out.beginSource = TimeSource::Picture;
    }
    out.endUs = out.beginUs;
    if (times.lastPictureEndUs) {
        if (*times.lastPictureEndUs > out.beginUs) {
            out.endUs = Wide{*times.lastPictureEndUs} - out.beginUs > kLongestRecordingUs
                                ? out.beginUs + kLongestRecordingUs
                                : *times.lastPictureEndUs;
        }
        out.endBelieved = true;
        return out;
    }
    if (times.picturesUs && *times.picturesUs > 0) {
        // Pictures without times of their own last their number at the frame rate.
        out.endUs = out.beginUs + std::min(*times.picturesUs, kLongestRecordingUs);
        return out;
    }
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
        if (w.us > out.beginUs && believable(w.us, out.beginUs) && startAgrees(w.source) &&
            (chosen == nullptr || w.source < chosen->source)) {
            chosen = &w;
        }
    }
    if (chosen != nullptr) {
        out.endUs = chosen->us;
        out.endBelieved = true;
    }
    return out;
}

namespace {

std::int64_t clampedSum(std::int64_t a, std::int64_t b)
{
    const Wide sum = Wide{a} + Wide{b};
    if (sum > std::numeric_limits<std::int64_t>::max()) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (sum < std::numeric_limits<std::int64_t>::min()) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(sum);
}

bool inSpanOf(std::int64_t us, std::optional<std::int64_t> earliest,
              std::optional<std::int64_t> latest)
{
    return (!earliest || us >= *earliest) && (!latest || us <= *latest);
}

} // namespace

bool stepFollows(std::int64_t a, std::int64_t b)
{
    return b >= a && Wide{b} - Wide{a} <= kLongestStepUs;
}

void TimeLine::setSpan(std::optional<std::int64_t> earliestUs, std::optional<std::int64_t> latestUs)
{
    m_earliest = earliestUs;
    m_latest = latestUs;
}

void TimeLine::restart(std::optional<std::int64_t> notBeforeUs)
{
    m_last.reset();
    m_notBefore = notBeforeUs;
}

void TimeLine::continueAfter(std::int64_t predecessorUs)
{
    m_last = predecessorUs;
    m_notBefore.reset();
}

bool TimeLine::inSpan(std::int64_t us) const
{
    return inSpanOf(us, m_earliest, m_latest);
}

bool TimeLine::follows(std::int64_t predecessorUs, std::int64_t us) const
{
    return stepFollows(predecessorUs, us) && inSpan(us);
}

std::int64_t TimeLine::peek(std::int64_t stampUs, std::optional<std::int64_t> nextStampUs) const
{
    if (!m_last) {
        // The first time after a start or a seek: believed where it lies in the span and the
        // time after it follows from it; else placed a period before a good successor.
        const auto good = [&](std::int64_t t) {
            return inSpan(t) && (!m_notBefore || t >= *m_notBefore);
        };
        if (good(stampUs) &&
            (!nextStampUs || !good(*nextStampUs) || stepFollows(stampUs, *nextStampUs))) {
            return stampUs;
        }
        if (nextStampUs && good(*nextStampUs)) {
            const std::int64_t before = clampedSum(*nextStampUs, -m_periodUs);
            return m_notBefore ? std::max(before, *m_notBefore) : before;
        }
        if (m_notBefore) {
            return *m_notBefore;
        }
        return m_earliest.value_or(stampUs);
    }
    const std::int64_t predecessor = *m_last;
    if (stampUs >= predecessor && inSpan(stampUs)) {
        if (Wide{stampUs} - Wide{predecessor} <= kLongestStepUs) {
            return stampUs;
        }
        // A pause longer than a few steps: only where the recording's end allows it and the
        // time after it (where known) follows from it.
        if (m_latest && (!nextStampUs || follows(stampUs, *nextStampUs))) {
            return stampUs;
        }
    }
    return clampedSum(predecessor, m_periodUs);
}

std::int64_t TimeLine::next(std::int64_t stampUs, std::optional<std::int64_t> nextStampUs)
{
    const std::int64_t out = peek(stampUs, nextStampUs);
    m_lastMended = out != stampUs;
    if (m_lastMended) {
        ++m_mended;
    }
    m_last = out;
    m_notBefore.reset();
    return out;
}

std::optional<std::int64_t> firstPictureTime(const std::vector<std::int64_t> &stamps,
                                             std::int64_t periodUs,
                                             std::optional<std::int64_t> earliestUs,
                                             std::optional<std::int64_t> latestUs)
{
    const std::size_t n = std::min(stamps.size(), kFirstTimesWeighed);
    const std::int64_t period = periodUs > 0 ? periodUs : 1;
    const auto placed = [&](std::size_t i) {
        return clampedSum(stamps[i], -period * static_cast<std::int64_t>(i));
    };
    // The first stamp its successor follows from.
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (inSpanOf(stamps[i], earliestUs, latestUs) &&
            inSpanOf(stamps[i + 1], earliestUs, latestUs) && stepFollows(stamps[i], stamps[i + 1])) {
            return placed(i);
        }
    }
    // None follows another: the first that lies in the span.
    for (std::size_t i = 0; i < n; ++i) {
        if (inSpanOf(stamps[i], earliestUs, latestUs)) {
            return placed(i);
        }
    }
    return std::nullopt;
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
