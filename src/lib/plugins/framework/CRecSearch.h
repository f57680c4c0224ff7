// The base of a plug-in's search object: recognises names, walks folders, lists files and
// groups them into recordings. A format derives one class, overrides the name slots and
// OpenFile, and whatever else its recorders do differently.
//
// How a format joins the framework: its sources define
//
//     CRecSearch *tsr::createSearch() { return new CMySearch; }
//
// and are built with tsr_add_plugin(<family> SOURCES ...). The framework's exports make the
// search object with it on first use (tsr::recSearch()) and delete it when the library is
// unloaded. Readers are made by the search object's OpenFile slot.
#pragma once

#include "quillon.h"

#include <cstdint>
#include <vector>

class CRecFile;

namespace tsr {
class RemainingEntries;
}

// One file and channel found by a listing.
struct REC_FILE_ENTRY {
    char szPath[MAX_PATH];
    SYSTEMTIME stStart;    // from GetStartTime; zero when the name gives none
    std::int32_t nChannel; // from GetChannels
};

class CRecSearch {
public:
    CRecSearch() = default;
    virtual ~CRecSearch() = default;

    CRecSearch(const CRecSearch &) = delete;
    CRecSearch &operator=(const CRecSearch &) = delete;

    // The generic folder walk: day folders (recursively, top 0) and files of this format in
    // name order; checks each file with CheckFile until one answers 0. folder ends with '/'.
    // 0 found, 1 none, 2 password (of the last file checked).
    virtual int CheckFolder(const char *folder, const char *password, int passwordLength,
                            int checkPassword, QUILLON_TERMINALINFO *terminal,
                            QUILLON_IONAME *names, int top);
    // Makes the format's reader and opens the file with it. Answers the open reader, or null
    // with *error set (1 when no reader could be made, else the reader's Open error); a reader
    // whose Open failed is deleted here.
    virtual CRecFile *OpenFile(const char *path, int channel, const char *password,
                               int passwordLength, int checkPassword, int *error) = 0;
    // The address of the base name inside path when the name is of this format, else null.
    virtual const char *CheckFileName(const char *path) = 0;
    // Called for every accepted file while listing.
    virtual void OnFileFound(const char *path);
    // Appends the channels the file holds; non-zero when the name is of this format.
    virtual int GetChannels(const char *path, std::vector<int> *channels) = 0;
    // The record type from the name; non-zero = alarm recording.
    virtual int GetRecordType(const char *path) = 0;
    // The start from the name (year to second); non-zero on success.
    virtual int GetStartTime(const char *path, SYSTEMTIME *out) = 0;
    // The frame rate from the name; non-zero on success.
    virtual int GetFrameRate(const char *path, int *out) = 0;
    // Completes a group (start, duration, alarm flag, input names) from its files before it is
    // reported; non-zero = report it. Each file is opened with its own channel of the group; a
    // file that cannot be opened is taken out of the group.
    virtual int FillGroupInfo(QUILLON_FILEGROUP *group);
    // Lists patternPath (folder + a pattern with '*' and '?', matched without regard to case)
    // in name order; appends one entry per channel of every file that CheckFileName accepts.
    // folder is the prefix of the listed paths.
    virtual void ListFiles(const char *folder, const char *patternPath,
                           std::vector<REC_FILE_ENTRY> *out);
    // Moves the entries of first's recording from remaining to group, in listing order. Exact:
    // the same date and second; loose: the same date and less than 7 seconds apart. An entry
    // whose channel is already in the group stays for a later group. remaining is keyed by
    // tsr::startKey.
    virtual void GroupFiles(const REC_FILE_ENTRY *first, int exact,
                            tsr::RemainingEntries *remaining, std::vector<REC_FILE_ENTRY> *group);

    // ---- Entry points of the exports. A format overrides the ones its recorders need. ----
    // QUILLON_CheckFolder; the generic walk by default.
    virtual int exportCheckFolder(const char *folder, const char *password, int passwordLength,
                                  int checkPassword, QUILLON_TERMINALINFO *terminal,
                                  QUILLON_IONAME *names);
    // QUILLON_SearchDay; SearchDay by default.
    virtual int exportSearchDay(const char *folder, void *user, QUILLON_SearchDayCallBack callback);
    // QUILLON_SearchFile; SearchFile with filePattern() by default.
    virtual int exportSearchFile(const char *folder, void *user,
                                 QUILLON_SearchFileCallBack callback);
    // QUILLON_SearchEvent; no recorder family reports events: 0 without a call by default.
    virtual int exportSearchEvent(const char *folder, void *user,
                                  QUILLON_SearchEventCallBack callback);
    // QUILLON_CheckWaterMark; tsr::checkWaterMark by default.
    virtual int exportCheckWaterMark(const BYTE *data, int length);
    // The listing pattern of the generic file search ("*.*" by default).
    virtual const char *filePattern() const;
    // The exports that write their own name to the log on entry (tsr::ExportLog bits); none by
    // default.
    virtual unsigned loggedExports() const;

    // The generic day search: every sub-folder named like a day ("2015-01-09", ParseDayFolder)
    // is reported with the path folder + name + '/'. 0, or 1 when the caller stopped it.
    int SearchDay(const char *folder, void *user, QUILLON_SearchDayCallBack callback);
    // The generic group search over folder + pattern: list, group (CollectGroup), place by
    // channel, FillGroupInfo, report. 0, or 1 when the caller stopped it.
    int SearchFile(const char *folder, const char *pattern, void *user,
                   QUILLON_SearchFileCallBack callback);
    // GroupFiles exact; when the group then holds fewer than 4 entries, loose as well.
    void CollectGroup(const REC_FILE_ENTRY *first, tsr::RemainingEntries *remaining,
                      std::vector<REC_FILE_ENTRY> *group);
    // Opens the file through OpenFile, copies its terminal block and input names out (either
    // may be null), closes it; answers the open error, 0 on success.
    int CheckFile(const char *path, int channel, const char *password, int passwordLength,
                  int checkPassword, QUILLON_TERMINALINFO *terminal, QUILLON_IONAME *names);
    // Day folder names: "YYYY-MM-DD" with anything after the day ("2015-01-09_x"); year 1970 to
    // 2050. Non-zero when the name is one; the out pointers may be null.
    static int ParseDayFolder(const char *name, int *year, int *month, int *day);
    // The reader, just opened, hands out a coded picture among its first records (or only sound
    // and side data so far); false when it fails first or every picture it gives is noise.
    static bool GivesPicture(CRecFile *file);
};

namespace tsr {

// Made by the format (see above).
CRecSearch *createSearch();

// The plug-in's search object, made with createSearch on first use.
CRecSearch *recSearch();
// Deletes the search object (when the library is unloaded).
void releaseRecSearch();

// Bits of CRecSearch::loggedExports.
enum ExportLog : unsigned {
    kLogInitialize = 1u << 0,
    kLogCheckFileName = 1u << 1,
    kLogCheckFolder = 1u << 2,
    kLogSearchDay = 1u << 3,
    kLogSearchFile = 1u << 4,
    kLogSearchEvent = 1u << 5,
    kLogFEOpenFile = 1u << 6,
};

// Watermark test of a frame payload: 0 match, 1 no match (also for a payload shorter than the
// four bytes the test reads).
int checkWaterMark(const BYTE *data, int length);

// True when a search callback wrote "stop" at the start of the record's path.
bool callerAskedStop(const char *path);
// Hands a day / group to the caller's callback; true when the caller asked the search to stop
// (the "stop" text, or a non-zero answer of the group callback).
bool deliverDay(QUILLON_SearchDayCallBack callback, QUILLON_DAYINFO *day, void *user);
bool deliverGroup(QUILLON_SearchFileCallBack callback, QUILLON_FILEGROUP *group, void *user);

// A zero group record with the start of the group's first entry and, for channel c = 0 to 15 in
// turn, the first entry of channel c in the next path slot. Entries of other channels and
// further entries of a channel are left out.
void placeByChannel(const std::vector<REC_FILE_ENTRY> &group, QUILLON_FILEGROUP *out);

// Fills a listing entry; false (with a log line) when the path does not fit its field.
bool makeEntry(const char *path, const SYSTEMTIME &start, int channel, REC_FILE_ENTRY *out);

} // namespace tsr
