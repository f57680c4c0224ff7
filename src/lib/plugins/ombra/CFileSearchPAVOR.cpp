/*
 * Finds the recorders' AVI files and reads what their base names carry, as in
 * "3_20150109-104929_1030h.avi": channel digit at 0, "_" at 1, date at 2-9, "-" at 10, time at
 * 11-16, record type digit at 19 and a two-digit frame rate at 20-21. CheckFileName vets a name
 * before any field is read, so each reader works at fixed offsets. Folder checks and file searches
 * recurse into "video" and "alarm" sub-folders (and, for the check, "20*" day folders). Files
 * found are grouped by record type and start, each group is handed to the caller's callback, and
 * opening a file builds a CFileAviOmbra.
 */
#include "CFileSearchPAVOR.h"

#include "CFileAviOmbra.h"
#include "CLogWriter.h"
#include "RemainingEntries.h"
#include "folder_listing.h"
#include "runtime_helpers.h"
#include "text_fields.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace {

// Name layout: "3_20150109-104929_1030h.avi".
constexpr std::size_t kMinBaseNameChars = 23;
// Characters 0-16 of the example: "3_20150109-104929".
constexpr std::size_t kSameRecordingChars = 17; // channel, date and time
// Files at most 4 whole seconds apart belong together: less than 5 s in ticks of 100 ns.
constexpr std::int64_t kGroupTicks = 5 * 10'000'000;
constexpr char kVideoFolder[] = "video";
constexpr char kAlarmFolder[] = "alarm";

bool endsWithAvi(std::string_view path)
{
    // Shorter than ".avi" itself, so it cannot end with it.
    if (path.size() < 4) {
        return false;
    }
    const std::string_view tail = path.substr(path.size() - 4);
    return tail[0] == '.' && std::tolower(static_cast<unsigned char>(tail[1])) == 'a' &&
           std::tolower(static_cast<unsigned char>(tail[2])) == 'v' &&
           std::tolower(static_cast<unsigned char>(tail[3])) == 'i';
}

// A decimal field of at most width digits; 0 when it starts with no digit.
int readDecimal(const char *text, std::size_t width)
{
    int value = 0;
    // Stops at the first non-digit, so "3x" reads as 3 and "x3" as 0; at most width digits are
    // read, so "0301" with width 2 gives 3.
    for (std::size_t i = 0; i < width && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

std::string withSeparator(const char *folder)
{
    std::string path(folder);
    // A folder already ending in "/" or "\" is kept as it is; an empty one becomes "/".
    if (path.empty() || (path.back() != '/' && path.back() != '\\')) {
        path += '/';
    }
    return path;
}

// The real name of a fixed sub-folder ("video", "alarm"): memory cards carry it in either case.
// Empty when there is none (links are not followed).
std::string findSubFolder(const std::string &folder, const char *name)
{
    std::vector<tsr::FolderEntry> entries;
    if (!tsr::listFolder(folder + name, &entries)) {
        return {};
    }
    // The first entry that is a folder gives the name as it is spelt on disk.
    for (const tsr::FolderEntry &entry : entries) {
        if (entry.isFolder) {
            return entry.name;
        }
    }
    return {};
}

std::vector<std::string> dayCandidates(const std::string &folder)
{
    std::vector<tsr::FolderEntry> entries;
    std::vector<std::string> names;
    if (tsr::listFolder(folder + "20*", &entries)) {
        for (const tsr::FolderEntry &entry : entries) {
            if (entry.isFolder) {
                names.push_back(entry.name);
            }
        }
    }
    return names;
}

// The start in ticks of 100 ns; none when it is not a calendar time (a damaged name).
std::optional<std::int64_t> startTicks(const SYSTEMTIME &start)
{
    FILETIME file{};
    // Fails for fields that are no calendar date, such as month 13 or day 0.
    if (!SystemTimeToFileTime(&start, &file)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(std::uint64_t{file.dwHighDateTime} << 32 | file.dwLowDateTime);
}

const char *baseNameOf(const char *path)
{
    // When the path holds any "/", the part after the last "/" is taken even if a "\" follows it.
    const char *slash = std::strrchr(path, '/');
    if (slash == nullptr) {
        slash = std::strrchr(path, '\\');
    }
    // A bare name with no separator gives nullptr, so CheckFileName refuses it.
    return slash != nullptr ? slash + 1 : nullptr;
}

// The channel, date and time of a listed name (CheckFileName let only longer names in).
std::string_view recordingPrefix(const char *base)
{
    // Precondition: base holds at least kMinBaseNameChars characters, which CheckFileName makes
    // sure of.
    return std::string_view(base, kSameRecordingChars);
}

} // namespace

CRecSearch *tsr::createSearch()
{
    // The caller owns the returned search.
    return new CFileSearchPAVOR;
}

CRecFile *CFileSearchPAVOR::OpenFile(const char *path, int channel, const char *password,
                                     int passwordLength, int checkPassword, int *error)
{
    int ignored = 0;
    // A null error pointer makes the codes land in a local that nobody reads.
    int &code = error != nullptr ? *error : ignored;
    if (path == nullptr || !endsWithAvi(path)) {
        code = 1;
        return nullptr;
    }
    auto file = std::make_unique<CFileAviOmbra>();
    const int answer = file->Open(path, channel, password, passwordLength, checkPassword);
    if (answer != 0) {
        // Open's own code passes through (1 unreadable, 2 wrong password, QUILLON_NO_KEY missing
        // key); the unique_ptr frees the file.
        code = answer;
        return nullptr;
    }
    code = 0;
    // Ownership of the opened file passes to the caller.
    return file.release();
}

const char *CFileSearchPAVOR::CheckFileName(const char *path)
{
    if (path == nullptr) {
        return nullptr;
    }
    const char *base = baseNameOf(path);
    // The "_" after the channel digit and the "-" between date and time tell these names apart
    // from other ".avi" files.
    if (base == nullptr || std::strlen(base) < kMinBaseNameChars || base[1] != '_' ||
        base[10] != '-' || !endsWithAvi(path)) {
        return nullptr;
    }
    // A pointer into path itself, valid as long as path is.
    return base;
}

int CFileSearchPAVOR::GetChannels(const char *path, std::vector<int> *channels)
{
    const char *base = CheckFileName(path);
    // Digits "1" to "8" only; "3" gives channel index 2.
    if (base == nullptr || base[0] < '1' || base[0] > '8') {
        return 0;
    }
    if (channels != nullptr) {
        channels->push_back(base[0] - '1');
    }
    return 1;
}

int CFileSearchPAVOR::GetRecordType(const char *path)
{
    const char *base = CheckFileName(path);
    // The example's character 19 is "0", so its type is 0; a non-digit there also gives 0.
    return base != nullptr ? readDecimal(base + 19, 1) : 0;
}

int CFileSearchPAVOR::GetStartTime(const char *path, SYSTEMTIME *out)
{
    const char *base = CheckFileName(path);
    if (base == nullptr || out == nullptr) {
        return 0;
    }
    out->wYear = static_cast<WORD>(readDecimal(base + 2, 4));
    out->wMonth = static_cast<WORD>(readDecimal(base + 6, 2));
    out->wDay = static_cast<WORD>(readDecimal(base + 8, 2));
    out->wHour = static_cast<WORD>(readDecimal(base + 11, 2));
    out->wMinute = static_cast<WORD>(readDecimal(base + 13, 2));
    out->wSecond = static_cast<WORD>(readDecimal(base + 15, 2));
    // Fields are read as they stand; whether they make a real date is left to the caller
    // (startTicks, for one).
    return 1;
}

int CFileSearchPAVOR::GetFrameRate(const char *path, int *out)
{
    const char *base = CheckFileName(path);
    if (base == nullptr || out == nullptr) {
        return 0;
    }
    *out = readDecimal(base + 20, 2);
    return 1;
}

// The flags say which exports write their name to the log and when.
unsigned CFileSearchPAVOR::loggedExports() const
{
    // The folder check and the day search write their names once the folder is known to exist,
    // the file search at each folder it enters.
    return tsr::kLogInitialize | tsr::kLogCheckFileName | tsr::kLogFEOpenFile;
}

int CFileSearchPAVOR::exportCheckFolder(const char *folder, const char *password,
                                        int passwordLength, int checkPassword,
                                        QUILLON_TERMINALINFO *terminal, QUILLON_IONAME *names)
{
    return CheckFolderTree(withSeparator(folder), password, passwordLength, checkPassword, terminal,
                           names);
}

int CFileSearchPAVOR::CheckFolderTree(const std::string &folder, const char *password,
                                      int passwordLength, int checkPassword,
                                      QUILLON_TERMINALINFO *terminal, QUILLON_IONAME *names)
{
    if (!tsr::folderExists(folder)) {
        return 1;
    }
    GetLogWriter()->WriteLog(2, "QUILLON_CheckFolder");
    // The folder itself is tried first; only when it is not accepted are the sub-folders tried.
    int answer = CheckFolder(folder.c_str(), password, passwordLength, checkPassword, terminal,
                             names, 1);
    if (answer == 0) {
        return 0;
    }
    // Each sub-folder is checked as a tree of its own, so "video/20150109/" is reached too.
    for (const char *sub : {kVideoFolder, kAlarmFolder}) {
        const std::string name = findSubFolder(folder, sub);
        answer = name.empty() ? 1
                              : CheckFolderTree(folder + name + "/", password, passwordLength,
                                                checkPassword, terminal, names);
        if (answer == 0) {
            return 0;
        }
    }
    for (const std::string &name : dayCandidates(folder)) {
        answer = CheckFolderTree(folder + name + "/", password, passwordLength, checkPassword,
                                 terminal, names);
        if (answer == 0) {
            return 0;
        }
    }
    // With no day folders this is the alarm sub-folder's answer, or 1 when it has none.
    return answer;
}

int CFileSearchPAVOR::exportSearchDay(const char *folder, void *user,
                                      QUILLON_SearchDayCallBack callback)
{
    const std::string root = withSeparator(folder);
    if (!tsr::folderExists(root)) {
        return 1;
    }
    GetLogWriter()->WriteLog(2, "QUILLON_SearchDay");
    // Day paths use "\" when the given folder already does, otherwise "/".
    const char *separator = root.find('\\') != std::string::npos ? "\\" : "/";
    for (const std::string &name : dayCandidates(root)) {
        if (name.size() < 8 || !IsAllDigits(name.substr(0, 8).c_str())) {
            continue;
        }
        QUILLON_DAYINFO day{};
        day.nYear = readDecimal(name.c_str(), 4);
        day.nMonth = readDecimal(name.c_str() + 4, 2);
        day.nDay = readDecimal(name.c_str() + 6, 2);
        // Only the ranges are checked, so "20150231" passes as 31 February.
        if (day.nYear < 1970 || day.nYear > 2050 || day.nMonth < 1 || day.nMonth > 12 ||
            day.nDay < 1 || day.nDay > 31) {
            continue;
        }
        const std::string path = root + name + separator;
        if (!tsr::copyFixed(day.szPath, path)) {
            GetLogWriter()->WriteLog(2, "SearchDay: path too long, skipped: %s", path.c_str());
            continue;
        }
        // A true answer from the callback stops the search and gives 1.
        if (tsr::deliverDay(callback, &day, user)) {
            return 1;
        }
    }
    return 0;
}

int CFileSearchPAVOR::exportSearchFile(const char *folder, void *user,
                                       QUILLON_SearchFileCallBack callback)
{
    bool stopped = false;
    const int answer = SearchFileTree(withSeparator(folder), user, callback, &stopped);
    // A stop by the callback turns into 1 whatever the tree search answered.
    return stopped ? 1 : answer;
}

int CFileSearchPAVOR::SearchFileTree(const std::string &folder, void *user,
                                     QUILLON_SearchFileCallBack callback, bool *stopped)
{
    GetLogWriter()->WriteLog(2, "QUILLON_SearchFile");
    if (!tsr::folderExists(folder)) {
        return 1;
    }
    // False here means the callback asked to stop; that stop is passed up through every level of
    // the recursion.
    if (!SearchFolderGroups(folder, user, callback)) {
        *stopped = true;
        return 1;
    }
    // A card with only one of the two sub-folders is searched as well as one with both.
    for (const char *sub : {kVideoFolder, kAlarmFolder}) {
        const std::string name = findSubFolder(folder, sub);
        if (name.empty()) {
            continue;
        }
        // A missing or empty sub-folder does not change the answer; only a stop does.
        SearchFileTree(folder + name + "/", user, callback, stopped);
        if (*stopped) {
            return 1;
        }
    }
    return 0;
}

bool CFileSearchPAVOR::SearchFolderGroups(const std::string &folder, void *user,
                                          QUILLON_SearchFileCallBack callback)
{
    std::vector<REC_FILE_ENTRY> listed;
    // The pattern needs the "_" and "-" of the name layout; CheckFileName still vets each name
    // during listing.
    ListFiles(folder.c_str(), (folder + "*_*-*.avi").c_str(), &listed);
    GetLogWriter()->WriteLog(2, "SearchFile ddddddddddddd %d", static_cast<int>(listed.size()));
    // Keyed by record type and start (in ticks), each read once; a name whose date or time is
    // no calendar time joins no other file.
    tsr::RemainingEntries entries(std::move(listed), [this](const REC_FILE_ENTRY &entry) {
        const std::optional<std::int64_t> ticks = startTicks(entry.stStart);
        return ticks ? std::optional<tsr::EntryKey>{tsr::EntryKey{GetRecordType(entry.szPath),
                                                                  *ticks, entry.nChannel}}
                     : std::nullopt;
    });
    // The files sharing the channel, date and time of a name, in listing order.
    std::unordered_map<std::string_view, std::vector<std::size_t>> sameName;
    for (std::size_t i = 0; i < entries.total(); ++i) {
        // The keys are views into the entries' own paths, so entries must keep its storage for as
        // long as sameName lives.
        sameName[recordingPrefix(baseNameOf(entries.at(i).szPath))].push_back(i);
    }
    int reported = 0;
    while (!entries.empty()) {
        // The group is built around the first entry still remaining; files are not chained, so one
        // 4 s after a grouped file but 8 s after the reference begins a group of its own.
        const REC_FILE_ENTRY &reference = entries.at(entries.takeFirst());
        const char *referenceBase = baseNameOf(reference.szPath);
        std::vector<REC_FILE_ENTRY> group{reference};
        // A second file of the same channel and second is a copy of the same recording.
        for (std::size_t position : sameName[recordingPrefix(referenceBase)]) {
            // These copies leave the remaining entries without joining the group, and the
            // reference is among them.
            entries.take(position);
        }
        if (const std::optional<std::int64_t> ticks = startTicks(reference.stStart)) {
            // At most 4 whole seconds apart, date included.
            for (std::size_t position :
                 entries.allInRange(GetRecordType(reference.szPath), *ticks - (kGroupTicks - 1),
                                    *ticks + (kGroupTicks - 1))) {
                group.push_back(entries.at(position));
                entries.take(position);
            }
        }
        QUILLON_FILEGROUP record;
        tsr::placeByChannel(group, &record);
        GetLogWriter()->WriteLog(2, "SearchFile ddddddddddddd %d %s",
                                 static_cast<int>(group.size()), reference.szPath);
        // A group whose files give no information is dropped without counting it.
        if (FillGroupInfo(&record) == 0) {
            GetLogWriter()->WriteLog(2, "SearchFile ddddddddddddd %d NULL", record.nCount);
            continue;
        }
        // The group's alarm is taken from the record type of the file placed first.
        record.nAlarm = GetRecordType(record.szPath[0]);
        ++reported;
        if (tsr::deliverGroup(callback, &record, user)) {
            return false;
        }
        GetLogWriter()->WriteLog(2, "SearchFile ddddddddddddd end %d %s", record.nCount,
                                 record.szPath[0]);
    }
    GetLogWriter()->WriteLog(2, "SearchFileByList %d", reported);
    return true;
}

int CFileSearchPAVOR::exportSearchEvent(const char *folder, void *user,
                                        QUILLON_SearchEventCallBack callback)
{
    (void)user;
    (void)callback;
    // Only the folder tree is walked here; user and callback are not used.
    return SearchEventTree(withSeparator(folder));
}

int CFileSearchPAVOR::SearchEventTree(const std::string &folder)
{
    if (!tsr::folderExists(folder)) {
        return 1;
    }
    for (const char *sub : {kVideoFolder, kAlarmFolder}) {
        const std::string name = findSubFolder(folder, sub);
        if (!name.empty()) {
            // The answer from a sub-folder is not used; 1 comes back only when the given folder is
            // missing.
            SearchEventTree(folder + name + "/");
        }
    }
    return 0;
}
