/*
 * Filters the play list by day, starting hour and alarm event, and keeps groups and events ordered
 * by start time on insertion. It also copies reported groups into play-list records with bounded
 * paths, and finds a day's folder. StartSiblingPlayer hands a folder to another player by writing
 * it into that player's profile file and then starting it. None of these keep state between calls.
 */
#include "group_filter.h"

#include "CLanguage.h"
#include "path_bytes.h"
#include "runtime_helpers.h"
#include "winport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <cstring>

namespace tsr {

namespace {

// A list of one element -1, or an empty one, filters nothing.
bool isFilter(const std::vector<int> &list)
{
    return !list.empty() && !(list.size() == 1 && list.front() == -1);
}

// Only the first limit elements are searched: with 70 alarm types and a limit of 64, the last 6
// are never matched.
bool contains(const std::vector<int> &list, int value, std::size_t limit)
{
    const std::size_t n = std::min(list.size(), limit);
    return std::find(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(n), value) !=
           list.begin() + static_cast<std::ptrdiff_t>(n);
}

// Whether a profile file gives the value back exactly as written: text on one line, without
// blanks or quotes around it. A line break would start a line of its own, a section or a key the
// player takes instead; other control characters change what a reader sees; a byte that is not
// UTF-8 is no text; and readers take the blanks and one pair of quotes around a value away.
bool isProfileValue(const QByteArray &value)
{
    // A UTF-8 round trip replaces invalid bytes, so any byte that is not UTF-8 makes the
    // comparison fail.
    if (QString::fromUtf8(value).toUtf8() != value) {
        return false;
    }
    for (const char c : value) {
        const auto u = static_cast<unsigned char>(c);
        // Tab, CR, LF and DEL all fall in this range.
        if (u < 0x20 || u == 0x7F) {
            return false;
        }
    }
    const QByteArray trimmed = value.trimmed();
    // Quotes only count when the same character appears at both ends: "'a" passes, while "'a'" and
    // "\"a\"" are refused.
    const bool quoted = trimmed.size() >= 2 && trimmed.front() == trimmed.back() &&
                        (trimmed.front() == '"' || trimmed.front() == '\'');
    return trimmed == value && !quoted;
}

} // namespace

// Three criteria are applied in turn, and each can drop a group: the day range (inclusive at both
// ends), then the starting hour, then the presence of a matching event.
std::vector<FILEGROUP_ITEM> FilterGroups(const std::vector<FILEGROUP_ITEM> &list,
                                         const std::vector<QUILLON_EVENTINFO> &events,
                                         const GroupFilterInputs &inputs)
{
    const bool byType = isFilter(inputs.alarmTypes);
    const bool byHour = isFilter(inputs.hourSegments);
    std::vector<FILEGROUP_ITEM> kept;
    for (const FILEGROUP_ITEM &item : list) {
        const std::int64_t start = SystemTimeToTime(item.group.stStart);
        if (start < inputs.dayStartSeconds || start > inputs.dayEndSeconds) {
            continue;
        }
        // A group starting at 13:05 passes only if 14 is among the first 24 hour entries.
        if (byHour && !contains(inputs.hourSegments, item.group.stStart.wHour + 1, 24)) {
            continue;
        }
        if (byType) {
            // A group whose duration a reader reported negative covers its start second only.
            const std::int64_t end = start + std::max(0, item.group.nDuration) / 1000;
            bool found = false;
            // A linear scan over every event, which is why events need not be sorted.
            for (const QUILLON_EVENTINFO &event : events) {
                const std::int64_t at = SystemTimeToTime(event.stTime);
                if (at >= start && at <= end &&
                    contains(inputs.alarmTypes, event.nEventCode, kMaxAlarmTypes)) {
                    found = true;
                    break;
                }
            }
            if (!found) {
                continue;
            }
        }
        kept.push_back(item);
    }
    return kept;
}

void InsertGroupSorted(std::vector<FILEGROUP_ITEM> &list, const FILEGROUP_ITEM &item)
{
    // A linear search for the first element that starts strictly later, so an item with an equal
    // start goes after those already present.
    const auto later = std::find_if(list.begin(), list.end(), [&](const FILEGROUP_ITEM &other) {
        return CompareSystemTime(other.group.stStart, item.group.stStart) > 0;
    });
    list.insert(later, item);
}

void InsertEventSorted(std::vector<QUILLON_EVENTINFO> &list, const QUILLON_EVENTINFO &event)
{
    const auto later = std::find_if(list.begin(), list.end(), [&](const QUILLON_EVENTINFO &other) {
        return CompareSystemTime(other.stTime, event.stTime) > 0;
    });
    list.insert(later, event);
}

FILEGROUP_ITEM CopyFileGroup(const QUILLON_FILEGROUP &group)
{
    // Zero-initialisation supplies each path's terminating zero and the zero-filled preview path.
    FILEGROUP_ITEM item{};
    for (int i = 0; i < QUILLON_MAX_CHANNELS; ++i) {
        // A path the reader left without its terminating zero is cut at the field's end.
        const std::size_t len = strnlen(group.szPath[i], MAX_PATH - 1);
        std::memcpy(item.group.szPath[i], group.szPath[i], len);
        item.group.nChannel[i] = group.nChannel[i];
    }
    item.group.nCount = std::clamp(group.nCount, 0, QUILLON_MAX_CHANNELS);
    item.group.stStart = group.stStart;
    item.group.nDuration = group.nDuration;
    item.group.nAlarm = group.nAlarm;
    item.group.ioName = group.ioName;
    return item;
}

std::vector<FILEGROUP_ITEM> GroupsOfDay(const std::vector<FILEGROUP_ITEM> &list, int year,
                                        int month, int day)
{
    std::vector<FILEGROUP_ITEM> kept;
    for (const FILEGROUP_ITEM &item : list) {
        const SYSTEMTIME &s = item.group.stStart;
        if (s.wYear == year && s.wMonth == month && s.wDay == day) {
            kept.push_back(item);
        }
    }
    return kept;
}

QString DayFolder(const std::vector<QUILLON_DAYINFO> &days, int year, int month, int day)
{
    // Only the first entry with the date counts; strnlen stops a path without a terminating zero
    // at the field's end.
    for (const QUILLON_DAYINFO &d : days) {
        if (d.nYear == year && d.nMonth == month && d.nDay == day) {
            const std::size_t len = strnlen(d.szPath, MAX_PATH);
            if (len == 0) {
                return QString::asprintf("%04d-%02d-%02d", year, month, day);
            }
            return PathFromBytes(std::string_view(d.szPath, len));
        }
    }
    return {};
}

SiblingStart StartSiblingPlayer(const QString &programFolder, const QString &folder, QString *error)
{
    // programFolder is joined without a separator, so it must already end with '/'.
    const QString playerFolder = programFolder + QStringLiteral("oldplay/");
    const QString player = playerFolder + QStringLiteral("Pandrel");
    const QFileInfo info(player);
    auto fail = [&](SiblingStart result, const QString &why) {
        if (error != nullptr) {
            *error = why;
        }
        return result;
    };
    // Checks run in order (player present, name acceptable, file written, process started), so a
    // refused name leaves the profile file untouched.
    if (!info.isFile() || !info.isExecutable()) {
        return fail(SiblingStart::NoPlayer, QStringLiteral("no executable %1").arg(player));
    }
    const QString iniPath = playerFolder + QStringLiteral("TEMP_DIR.INI");
    const QByteArray iniFile = PathBytes(iniPath);
    const QByteArray dir = PathBytes(folder);
    if (!isProfileValue(dir)) {
        return fail(SiblingStart::NameRefused,
                    QStringLiteral("the player would not read the folder's name as it is"));
    }
    if (!WritePrivateProfileStringA("DIROPEN", "DIR", dir.constData(), iniFile.constData())) {
        return fail(SiblingStart::Failed, QStringLiteral("cannot write %1").arg(iniPath));
    }
    // No arguments are passed; the player starts in its own folder, where it finds TEMP_DIR.INI.
    if (!QProcess::startDetached(player, {}, playerFolder)) {
        return fail(SiblingStart::Failed, QStringLiteral("cannot start %1").arg(player));
    }
    return SiblingStart::Started;
}

} // namespace tsr
