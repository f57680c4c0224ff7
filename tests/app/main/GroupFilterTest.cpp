// The play list filter by day, hours and alarm types, the ordered insertion of search results and
// the day folders of the calendar.

#include "group_filter.h"
#include "runtime_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

FILEGROUP_ITEM group(int day, int hour, int minute, int second, int durationMs, const char *path)
{
    FILEGROUP_ITEM item{};
    // SYSTEMTIME fields run year, month, day of week, day, hour, minute, second, milliseconds; the
    // day of week stays 0 and every helper uses January 2015, so only day and time vary.
    item.group.stStart = SYSTEMTIME{2015,
                                    1,
                                    0,
                                    static_cast<WORD>(day),
                                    static_cast<WORD>(hour),
                                    static_cast<WORD>(minute),
                                    static_cast<WORD>(second),
                                    0};
    item.group.nDuration = durationMs;
    item.group.nCount = 1;
    // Copying at most MAX_PATH - 1 bytes into the value-initialised item leaves the last byte
    // zero, so szPath[0] stays terminated even for a long path.
    std::strncpy(item.group.szPath[0], path, MAX_PATH - 1);
    return item;
}

QUILLON_EVENTINFO event(int day, int hour, int minute, int second, int code)
{
    QUILLON_EVENTINFO e{};
    e.stTime = SYSTEMTIME{2015,
                          1,
                          0,
                          static_cast<WORD>(day),
                          static_cast<WORD>(hour),
                          static_cast<WORD>(minute),
                          static_cast<WORD>(second),
                          0};
    e.nEventCode = code;
    return e;
}

// Uses the same date as group() and event(), so these bounds compare directly with the groups' and
// events' times.
std::int64_t seconds(int day, int hour, int minute, int second)
{
    return SystemTimeToTime(SYSTEMTIME{2015, 1, 0, static_cast<WORD>(day), static_cast<WORD>(hour),
                                       static_cast<WORD>(minute), static_cast<WORD>(second), 0});
}

// Joins each kept group's first path in list order, so one string check covers both which groups
// survive and their order, e.g. "bc".
std::string names(const std::vector<FILEGROUP_ITEM> &list)
{
    std::string out;
    for (const FILEGROUP_ITEM &item : list) {
        out += item.group.szPath[0];
    }
    return out;
}

TEST(GroupFilter, DayHoursAndAlarmTypes)
{
    // a: 00:30 on the 9th, 60 s; b: 10:00:00, 10 s; c: 23:59:59; d: the 10th at 00:00:00.
    const std::vector<FILEGROUP_ITEM> list = {
            group(9, 0, 30, 0, 60000, "a"), group(9, 10, 0, 0, 10000, "b"),
            group(9, 23, 59, 59, 1000, "c"), group(10, 0, 0, 0, 1000, "d")};
    // 1001 at b's last second (the span's end counts), 1002 a second after b, 1003 within a.
    const std::vector<QUILLON_EVENTINFO> events = {
            event(9, 10, 0, 10, 1001), event(9, 10, 0, 11, 1002), event(9, 0, 30, 59, 1003)};

    // An empty types or hours list adds no filter; kept lists the surviving paths in input order.
    struct Case {
        const char *name;
        std::vector<int> types;
        std::vector<int> hours;
        const char *kept;
    };

    const Case cases[] = {
            {"the day alone, both ends included", {}, {}, "abc"},
            {"-1 filters nothing", {-1}, {-1}, "abc"},
            {"hour + 1: 00:30 is hour 1", {}, {1}, "a"},
            {"hour 0 matches nothing", {}, {0}, ""},
            {"hour 24 is the last", {}, {24, 11}, "bc"},
            {"an event at the span's last second", {1001}, {}, "b"},
            {"an event after the span", {1002}, {}, ""},
            {"types and hours together", {1001, 1003}, {1}, "a"},
            {"a group without events drops out", {1003}, {}, "a"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tsr::GroupFilterInputs in;
        // Both bounds are inclusive: c at 23:59:59 is kept, and d at 00:00:00 of the 10th falls
        // outside.
        in.dayStartSeconds = seconds(9, 0, 0, 0);
        in.dayEndSeconds = seconds(9, 23, 59, 59);
        in.alarmTypes = c.types;
        in.hourSegments = c.hours;
        EXPECT_EQ(names(tsr::FilterGroups(list, events, in)), c.kept);
    }
}

TEST(GroupFilter, AGroupWithANegativeDurationCoversItsStartSecondOnly)
{
    // A duration of -5000 ms gives a span of the start second alone, 10:00:00.
    const std::vector<FILEGROUP_ITEM> list = {group(9, 10, 0, 0, -5000, "a")};
    tsr::GroupFilterInputs in;
    in.dayStartSeconds = seconds(9, 0, 0, 0);
    in.dayEndSeconds = seconds(9, 23, 59, 59);
    in.alarmTypes = {7};
    EXPECT_EQ(names(tsr::FilterGroups(list, {event(9, 10, 0, 0, 7)}, in)), "a");
    // An event at 09:59:59 is one second before that span, so the group drops out.
    EXPECT_EQ(names(tsr::FilterGroups(list, {event(9, 9, 59, 59, 7)}, in)), "");
}

TEST(GroupFilter, InsertionKeepsArrivalOrderWithinASecond)
{
    std::vector<FILEGROUP_ITEM> list;
    // Milliseconds differ but the second is the same: the order of arrival holds.
    FILEGROUP_ITEM first = group(9, 10, 0, 5, 0, "1");
    // If milliseconds counted, 900 ms would put "1" after "2". "E12L" shows that only the whole
    // second orders groups and ties keep arrival order.
    first.group.stStart.wMilliseconds = 900;
    FILEGROUP_ITEM second = group(9, 10, 0, 5, 0, "2");
    for (const FILEGROUP_ITEM &item :
         {group(9, 11, 0, 0, 0, "L"), first, second, group(9, 9, 0, 0, 0, "E")}) {
        tsr::InsertGroupSorted(list, item);
    }
    EXPECT_EQ(names(list), "E12L");

    std::vector<QUILLON_EVENTINFO> events;
    for (const QUILLON_EVENTINFO &e :
         {event(9, 10, 0, 0, 2), event(9, 9, 0, 0, 1), event(9, 10, 0, 0, 3)}) {
        tsr::InsertEventSorted(events, e);
    }
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].nEventCode, 1);
    EXPECT_EQ(events[1].nEventCode, 2);
    EXPECT_EQ(events[2].nEventCode, 3);
}

TEST(GroupFilter, CopiedGroupsAreBoundedAndDayFoldersFollowTheDayList)
{
    QUILLON_FILEGROUP reported{};
    // Every byte of the path buffer is 'x', so CopyFileGroup must bound the copy itself.
    std::memset(reported.szPath[0], 'x', MAX_PATH); // no terminating zero
    reported.nCount = 99;
    const FILEGROUP_ITEM copy = tsr::CopyFileGroup(reported);
    // The copy keeps MAX_PATH - 1 characters and ends with a terminator.
    EXPECT_EQ(std::strlen(copy.group.szPath[0]), std::size_t(MAX_PATH - 1));
    // A reported count of 99 comes back as QUILLON_MAX_CHANNELS.
    EXPECT_EQ(copy.group.nCount, QUILLON_MAX_CHANNELS);
    EXPECT_EQ(copy.szPreviewPath[0], '\0');

    std::vector<QUILLON_DAYINFO> days(2);
    days[0] = QUILLON_DAYINFO{2015, 1, 9, {}};
    std::strcpy(days[0].szPath, "/card/20150109/");
    // The 10th is listed without a folder path of its own, so DayFolder falls back to a yyyy-MM-dd
    // name built from the date.
    days[1] = QUILLON_DAYINFO{2015, 1, 10, {}};
    EXPECT_EQ(tsr::DayFolder(days, 2015, 1, 9), QStringLiteral("/card/20150109/"));
    EXPECT_EQ(tsr::DayFolder(days, 2015, 1, 10), QStringLiteral("2015-01-10"));
    // A day absent from the list gives an empty string, not a made-up name.
    EXPECT_TRUE(tsr::DayFolder(days, 2015, 1, 11).isEmpty());
}

} // namespace
