// The pure parts of the main window's play list work: the filter of the play list by day, hours
// and alarm types, the ordered insertion of search results, and the hand-over of a folder to the
// sibling player. No widget is touched here.
#pragma once

#include "play_list_records.h"
#include "quillon.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace tsr {

// What the file page chooses for the play list: the selected day (local seconds of its 00:00:00
// and 23:59:59), the alarm types (event codes, at most 64 are looked at) and the hours (1 to 24,
// the hour a group starts in plus one). An empty list, or one element -1, means no filter for
// that criterion.
struct GroupFilterInputs {
    std::int64_t dayStartSeconds = 0;
    std::int64_t dayEndSeconds = 0;
    std::vector<int> alarmTypes;
    std::vector<int> hourSegments;
};

inline constexpr std::size_t kMaxAlarmTypes = 64;

// The groups of list that pass the filter, in their order. events: the events of the folder,
// sorted or not.
std::vector<FILEGROUP_ITEM> FilterGroups(const std::vector<FILEGROUP_ITEM> &list,
                                         const std::vector<QUILLON_EVENTINFO> &events,
                                         const GroupFilterInputs &inputs);

// Inserts before the first element that starts later (whole seconds), so equal starts keep
// their order of arrival.
void InsertGroupSorted(std::vector<FILEGROUP_ITEM> &list, const FILEGROUP_ITEM &item);
void InsertEventSorted(std::vector<QUILLON_EVENTINFO> &list, const QUILLON_EVENTINFO &event);

// A play list record of a reported group: paths copied as zero-terminated texts, the preview
// path zero-filled.
FILEGROUP_ITEM CopyFileGroup(const QUILLON_FILEGROUP &group);

// The groups starting on the day, in their order.
std::vector<FILEGROUP_ITEM> GroupsOfDay(const std::vector<FILEGROUP_ITEM> &list, int year,
                                        int month, int day);

// The folder of a day: the day list's first entry of that date, its path or, when empty,
// "YYYY-MM-DD" as a relative path; empty when no entry matches.
QString DayFolder(const std::vector<QUILLON_DAYINFO> &days, int year, int month, int day);

// The sibling player that takes one recorder family's folders: "oldplay/Pandrel" below the
// program folder (ending with '/'). Writes the folder into oldplay/TEMP_DIR.INI (section DIROPEN,
// key DIR) and starts the player there with an argument vector. A folder whose name the file
// cannot give back exactly (a line break, a byte that is not UTF-8, blanks around it) is refused:
// nothing is written or started. error (may be null) says what failed, for the log.
enum class SiblingStart {
    Started,
    NoPlayer,    // no executable player there
    NameRefused, // the folder's name cannot be handed over
    Failed,      // the file could not be written or the player not started
};
SiblingStart StartSiblingPlayer(const QString &programFolder, const QString &folder,
                                QString *error);

} // namespace tsr
