// The one rule for every time a reader takes from a recording: its header's start and stop, its
// index entries, its summaries and its frames' stamps. Each is held against the other times the
// recording gives (the start in its file name, its index, its first and last pictures). No
// recorder writes a file of more than a day, and none stamps a frame long before the file
// begins, so a time outside [first picture - 1 minute, first picture + 1 day] is damage and is
// not believed. The pictures are the truth: a recording lasts from its first picture that can be
// shown to the end of its last, each placed on one steady line of time (TimeLine); its header,
// index, summary, markers and name only help find these quickly. Where pictures carry no times
// of their own, their number at the frame rate tells how long they last. Where none of its
// times can be believed at all the search lists it as damaged. It is never hidden and never
// longer than its pictures.
#pragma once

#include "winport.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tsr {

// How far a frame may lie before the recording's first picture (a recorder writes one out of
// turn now and then), and how long after it a recording may still run.
inline constexpr std::int64_t kTimeLeewayUs = 60LL * 1'000'000;
inline constexpr std::int64_t kLongestRecordingUs = 86'400LL * 1'000'000;

// Where a time comes from, most trusted first: a picture's own stamp, the recording's index
// (or its markers), the start in its file name, its header (or summary).
enum class TimeSource { Picture, Index, Name, Header };

struct TimeWitness {
    TimeSource source = TimeSource::Header;
    std::int64_t us = 0; // on the recorder's clock
};

// What a recording tells of its times, all on the recorder's clock in microseconds.
struct RecordingTimes {
    // Each start the recording gives: its first picture's stamp, its index's first entry, the
    // name's start, the header's start.
    std::vector<TimeWitness> starts;
    // Each time the recording gives for the end of its last picture.
    std::vector<TimeWitness> ends;
    // How long its pictures last, where that is known without their stamps (their number at
    // the frame rate): then the end, whatever the other ends say.
    std::optional<std::int64_t> picturesUs;
    // Where the pictures carry times of their own: the first picture that can be shown (its
    // first key picture) as its successors place it (firstPictureTime), and the end of its last
    // picture as the time line of its pictures places it. Where given, these are the recording's
    // begin and end, whatever its other times say.
    std::optional<std::int64_t> firstPictureUs;
    std::optional<std::int64_t> lastPictureEndUs;

    void start(TimeSource source, std::int64_t us) { starts.push_back({source, us}); }
    void end(TimeSource source, std::int64_t us) { ends.push_back({source, us}); }
};

struct BelievedTimes {
    std::int64_t beginUs = 0;
    std::int64_t endUs = 0; // never before beginUs
    // Which start was believed, and whether an end of the recording's own was.
    TimeSource beginSource = TimeSource::Header;
    bool endBelieved = false;
};

// The first picture's time the starts agree on: the start that most others lie within a minute
// of (the most trusted of equals), then the earliest start other than the name's that agrees
// with it (the name's only when none does). Nothing when the recording gives no start at all.
std::optional<std::int64_t> believedBegin(const std::vector<TimeWitness> &starts,
                                          TimeSource *source = nullptr);

// True when two starts agree: within a minute of each other.
bool sameStart(std::int64_t aUs, std::int64_t bUs);

// True when stampUs lies within [beginUs - 1 minute, beginUs + 1 day].
bool believable(std::int64_t stampUs, std::int64_t beginUs);

// The begin the starts agree on and the most trusted end that is believable and after it, of
// a part of the recording whose own start (where it gives one) agrees; without one, the begin
// plus the pictures' length, else the begin. Nothing when the recording gives no start: it is
// then listed as damaged.
std::optional<BelievedTimes> believeTimes(const RecordingTimes &times);

// How far a picture (or sound block, or side-data record) may lie after its predecessor when the
// recording's other times tell nothing of its end; and a pause longer than this within a file is
// believed only where the picture after it follows from it.
inline constexpr std::int64_t kLongestStepUs = 3LL * 1'000'000;
// How many of a stream's first times firstPictureTime weighs.
inline constexpr std::size_t kFirstTimesWeighed = 8;

// True when b follows a on one line of time: not before it, and at most kLongestStepUs after it.
bool stepFollows(std::int64_t a, std::int64_t b);

// One steady line of time for one stream of a recording (its pictures, its sound blocks or its
// side-data records), taken in the order the file holds them. A time is believed where it
// follows its predecessor: forward, and no further than the recording's other times allow (the
// latest time set; without one, kLongestStepUs). Any other time (backwards, an outlier, a jump
// past the recording's end) is replaced by its predecessor's plus one period. A forward step
// longer than kLongestStepUs is believed only where the time after it (when the reader can
// tell it) follows from it, so a lone outlier never takes the line with it.
class TimeLine {
public:
    explicit TimeLine(std::int64_t periodUs = 40'000) { setPeriod(periodUs); }

    // One frame's time at the stream's rate (at least a microsecond).
    void setPeriod(std::int64_t periodUs) { m_periodUs = periodUs > 0 ? periodUs : 1; }
    std::int64_t period() const { return m_periodUs; }
    // The span the recording's times allow: nothing before earliest, nothing after latest.
    void setSpan(std::optional<std::int64_t> earliestUs, std::optional<std::int64_t> latestUs);

    // Forgets the predecessor (a seek): the next time is believed where it lies in the span and
    // not before `notBeforeUs` (where given); otherwise it is placed at notBeforeUs, else at the
    // span's start.
    void restart(std::optional<std::int64_t> notBeforeUs = std::nullopt);
    // Continues the line after a frame of known time (a seek to a frame whose time is known).
    void continueAfter(std::int64_t predecessorUs);

    // The time to hand out for the next frame, whose own stamp is stampUs; nextStampUs is the
    // following frame's own stamp where the reader can tell it.
    std::int64_t next(std::int64_t stampUs,
                      std::optional<std::int64_t> nextStampUs = std::nullopt);
    // What the line would hand out for a frame, without taking it.
    std::int64_t peek(std::int64_t stampUs,
                      std::optional<std::int64_t> nextStampUs = std::nullopt) const;

    // Whether the last time handed out replaced its frame's own, and how many times were.
    bool lastMended() const { return m_lastMended; }
    std::uint64_t mendedCount() const { return m_mended; }
    std::optional<std::int64_t> last() const { return m_last; }

private:
    bool inSpan(std::int64_t us) const;
    bool follows(std::int64_t predecessorUs, std::int64_t us) const;

    std::int64_t m_periodUs = 40'000;
    std::optional<std::int64_t> m_earliest;
    std::optional<std::int64_t> m_latest;
    std::optional<std::int64_t> m_last;
    std::optional<std::int64_t> m_notBefore;
    bool m_lastMended = false;
    std::uint64_t m_mended = 0;
};

// The time of a stream's first frame as its successors place it: the first of `stamps` (the
// stream's first times in file order, up to kFirstTimesWeighed) that lies in the span and is
// followed by its successor is believed, and the frames before it are placed one period apart
// before it. With a single stamp, that stamp where it lies in the span. Nothing when no stamp
// is followed by its successor.
std::optional<std::int64_t> firstPictureTime(const std::vector<std::int64_t> &stamps,
                                             std::int64_t periodUs,
                                             std::optional<std::int64_t> earliestUs = std::nullopt,
                                             std::optional<std::int64_t> latestUs = std::nullopt);

// The clock time a file name or header gives, as microseconds since 1970 on the recorder's own
// clock (no time-zone change); nothing for an impossible date.
std::optional<std::int64_t> calendarUs(const SYSTEMTIME &time);
// The reverse: the calendar time of a recorder-clock time; zero for one outside the calendar.
SYSTEMTIME calendarTime(std::int64_t us);

} // namespace tsr
