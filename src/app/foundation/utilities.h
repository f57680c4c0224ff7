// Text, time, file, process and search helpers shared by the program's windows.
#pragma once

#include "play_list_records.h"
#include "winport.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string_view>

// The whole text with its terminator in the narrow code page (UTF-8). Answers the bytes
// written, terminator included; 0 when a pointer is null or size is not positive. A text that
// does not fit is refused: 0, and the buffer holds an empty text.
int WideToAnsi(const WCHAR *text, char *out, int size);
// The reverse; size and result in UTF-16 characters, the same refusal.
int AnsiToWide(const char *text, WCHAR *out, int size);

bool IsLeapYear(int year);
// Days of the month; 30 for a month outside 1 to 12.
int GetDaysInMonth(int year, int month);

// Seconds since 1970 of the calendar time (milliseconds and day of week ignored), taken as
// local time with the zone's daylight saving rule when local is set, as UTC otherwise.
std::int64_t SystemTimeToTime64(const SYSTEMTIME &time, BOOL local);
// Broken down as local time or UTC, milliseconds 0. Zero or less, or a time beyond the
// calendar fields, gives an all-zero SYSTEMTIME.
void Time64ToSystemTime(SYSTEMTIME *out, std::int64_t seconds, BOOL local);
// The local time plus the seconds (negative subtracts), across daylight saving changes.
void AddSecondsToSystemTime(SYSTEMTIME *out, const SYSTEMTIME &in, std::int32_t seconds);

// "hh:mm:ss" from one hour on, else "mm:ss": every duration the program shows is written so.
QString FormatDuration(unsigned seconds);
// "YYYY-MM-DD hh:mm:ss".
QString FormatDateTime(const SYSTEMTIME &time);

// A new, empty file (mode 0600) named prefix + a unique part + extension, created exclusively
// in the process's private temporary folder (mode 0700). Empty when the prefix holds a '/', or
// when the path would not fit a 260-byte field.
QString MakeTempFileName(const QString &prefix, const QString &extension);

// The roots the file page offers: "/" first, then the mount points of local disks (removable
// or fixed), sorted. Optical discs, network shares and memory file systems are left out.
QStringList ListDrives();

// Starts arguments[0] (looked up in PATH when it has no '/') with the whole vector as its
// arguments, never through a shell, in the caller's folder and environment, and does not wait.
// False for an empty vector or when the start failed.
bool StartProcess(const QStringList &arguments);

// Index of an element equal to key in the ascending array, or -1 (also for count 0).
int BinarySearch(const int *values, int count, int key);

// Copies the group fields (each path as a terminated text into its slot; a slot without a
// terminator stays empty) and clears the preview picture path.
void CopyFileGroup(FILEGROUP_ITEM *dst, const FILEGROUP_ITEM *src);

namespace tsr {

inline const WCHAR *wide(const QString &text)
{
    return reinterpret_cast<const WCHAR *>(text.utf16());
}

inline QString fromWide(const WCHAR *text)
{
    return text == nullptr ? QString() : QString::fromUtf16(text);
}

// The file name of a recording path of a play list record (at most its 260 bytes, up to a zero
// byte): what follows the last '\\', or without one the last '/'; nothing when the path holds
// neither. Every byte is kept (PathFromBytes): a window shows it through ShownPath.
std::optional<QString> RecordFileName(std::string_view stored);

// ListDrives over a mount table in the form of /proc/self/mounts.
QStringList listDrivesFrom(const QByteArray &mountTable);

// The process's private temporary folder (mode 0700, made exclusively on first use), ending
// with '/'; empty when it could not be made.
QString privateTempFolder();
// Removes the private temporary folder with everything in it (at exit).
void removePrivateTempFolder();
// Removes the private temporary folders that runs killed before `start` left behind: this
// user's own real folders (no links followed) named as privateTempFolder names them, last
// changed before `start`, whose run no longer holds their lock. The number removed.
int removeTempLeftovers(std::time_t start);

// Runs the program with the argument vector, output discarded, and waits for it. The exit
// status, or -1 when it could not be started or did not exit normally.
int runAndWait(const QStringList &arguments);

} // namespace tsr
