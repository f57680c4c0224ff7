// The one rule for every time a reader takes from a recording: its header's start and stop, its
// index entries, its summaries and its frames' stamps. Each is held against the other times the
// recording gives (the start in its file name, its index, its first and last pictures). No
// recorder writes a file of more than a day, and none stamps a frame long before the file
// begins, so a time outside [first picture - 1 minute, first picture + 1 day] is damage and is
// not believed. A recording is described by the times that agree; where none can be believed
// at all the search lists it as damaged. It is never hidden and never longer than its pictures.
#pragma once

#include "winport.h"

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
    // the frame rate): the end when no other end can be believed.
    std::optional<std::int64_t> picturesUs;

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

// The clock time a file name or header gives, as microseconds since 1970 on the recorder's own
// clock (no time-zone change); nothing for an impossible date.
std::optional<std::int64_t> calendarUs(const SYSTEMTIME &time);
// The reverse: the calendar time of a recorder-clock time; zero for one outside the calendar.
SYSTEMTIME calendarTime(std::int64_t us);

} // namespace tsr
