// Path, time, folder and text helpers every deliverable carries.
#pragma once

#include "CStringEx.h"
#include "winport.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Formats at most 511 characters to the debug output, then a line break.
void DebugPrint(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The running executable's file name without folder and extension.
const char *GetExeBaseName();
// The module's path cut after its last '/' (kept). A null module is the executable. A path
// that does not fit leaves the buffer empty.
void GetModuleFolder(HMODULE module, char *folder, std::size_t size = MAX_PATH);
// The executable's folder with a trailing '/'.
const char *GetExeFolder();

// 1 when the path existed; otherwise creates its missing parents and itself and answers 0.
int CreateFolderTree(const char *path);
int CreateFolderTreeW(const WCHAR *path);

// True when every character is a decimal digit; an empty text is true.
bool IsAllDigits(const char *text);

// True when now minus *stored is at least the interval. Below a wrap of the counter the
// difference is taken modulo 2^32 - 1, as the system always has.
bool IsTickElapsed(const DWORD *stored, DWORD intervalMs);
bool IsTickElapsed(const DWORD *stored, DWORD intervalMs, DWORD now);

// "YYYY-MM-DD hh:mm:ss".
CStringEx DateTimeToText(const SYSTEMTIME &time);
// out = in + seconds (negative subtracts). An invalid input is copied unchanged.
void AddSeconds(SYSTEMTIME *out, const SYSTEMTIME *in, std::int64_t seconds);
// (a - b) in whole seconds, truncated toward zero.
std::int32_t DiffSeconds(const SYSTEMTIME &a, const SYSTEMTIME &b);
// The sign of DiffSeconds(a, b): times within the same second compare equal.
int CompareSystemTime(const SYSTEMTIME &a, const SYSTEMTIME &b);
// Local calendar time to seconds since 1970, following the zone's daylight saving rule.
std::int64_t SystemTimeToTime(const SYSTEMTIME &local);

struct FOLDER_FILE_ENTRY {
    std::string path;
    std::uint64_t sizeBytes = 0;
    WORD dosDate = 0; // local last-write time, two-second resolution
    WORD dosTime = 0;
};

// The files of a folder whose names end in the suffix (all files for an empty suffix), oldest
// first by last-write time; equal stamps keep name order. Sub-folders and links are left out.
void ListFolderFiles(const char *folder, std::vector<FOLDER_FILE_ENTRY> &list,
                     std::int64_t &totalBytes, const char *suffix = ".log");
// Deletes the folder's oldest log files until it holds less than limitMB megabytes of them. A
// file that another writer holds open (advisory lock) is skipped.
void TrimFolderSize(const char *folder, int limitMB);

// Appends every piece between separators; the piece after the last separator is always
// appended, also when empty.
void SplitString(const char *text, char separator, std::vector<std::string> &pieces);
