/*
 * Answers the host's search calls for the data files, with the block index as a shortcut.
 * CheckFolder loads the index and walks folders recursively. GetChannels and FillGroupInfo later
 * read that same m_blockIndex, so their results depend on the check that came before.
 * FillGroupInfo takes its times from a valid index record or from the opened data file, and it
 * rewrites the group to one entry per channel when the file is the source. It then probes the
 * file's channels for a picture. Start times can also come from a fixed offset in the name, read
 * by a small parser that works like scanf.
 */
#include "CFileSearchTALUS.h"

#include "CFileTALUS.h"
#include "CLogWriter.h"
#include "folder_listing.h"
#include "recording_times.h"
#include "talus_format.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

namespace {

// A base name shorter than this has no start text.
constexpr std::size_t kStartTextOffset = 28;

// A sub-folder walked by the folder check: "MEDIADATA", "RECFILE", or a leading part of either
// (recorders shorten the name on some cards), compared with case.
bool isRecordingFolder(const std::string &name)
{
    // A name matches when it is a leading part of a known name: "MEDIA" and "REC" match, but
    // "MEDIADATA1" does not.
    for (const char *known : {"MEDIADATA", "RECFILE"}) {
        if (name.size() <= std::strlen(known) &&
            std::strncmp(name.c_str(), known, name.size()) == 0) {
            return true;
        }
    }
    return false;
}

// One "%d" of the C library: optional white space and sign, at least one digit. The number
// stops growing at the largest int.
bool scanInt(const char **text, int *out)
{
    const char *p = *text;
    while (std::isspace(static_cast<unsigned char>(*p))) {
        ++p;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // A sign without digits fails, and *text is left where it was.
    if (*p < '0' || *p > '9') {
        return false;
    }
    long long value = 0;
    while (*p >= '0' && *p <= '9') {
        // Clamping at each step keeps the value within int: "99999999999" gives 2147483647, and
        // with a minus sign it gives -2147483647.
        value = std::min<long long>(value * 10 + (*p - '0'), std::numeric_limits<int>::max());
        ++p;
    }
    *out = static_cast<int>(negative ? -value : value);
    *text = p;
    return true;
}

// A literal of the format: a space matches any run of white space (also none).
bool scanLiteral(const char **text, char literal)
{
    const char *p = *text;
    // A space in the format always succeeds, even when there is no white space.
    if (literal == ' ') {
        while (std::isspace(static_cast<unsigned char>(*p))) {
            ++p;
        }
    } else if (*p == literal) {
        ++p;
    } else {
        return false;
    }
    *text = p;
    return true;
}

} // namespace

// Each call hands out a new search object.
CRecSearch *tsr::createSearch()
{
    return new CFileSearchTALUS;
}

int CFileSearchTALUS::CheckFolder(const char *folder, const char *password, int passwordLength,
                                  int checkPassword, QUILLON_TERMINALINFO *terminal,
                                  QUILLON_IONAME *names, int top)
{
    if (folder == nullptr) {
        return 1;
    }
    const std::string base = folder;
    // An index left from another card must not describe this one: a new check starts without
    // one unless the folder has its own (a sub-folder's index replaces it on the way).
    if (!m_blockIndex.load(base) && top != 0) {
        m_blockIndex.clear();
    }
    std::vector<tsr::FolderEntry> entries;
    // All entries are listed; files are filtered by CheckFileName below, and folders by
    // isRecordingFolder.
    if (!tsr::listFolder(base + "*.*", &entries)) {
        return 1;
    }
    // answer keeps the last result, and stays 1 when nothing was checked. The walk stops at a
    // sub-folder answering 0 or 2, or at a file giving 0 or hand-over; later entries overwrite any
    // other result.
    int answer = 1;
    for (const tsr::FolderEntry &entry : entries) {
        const std::string path = base + entry.name;
        if (entry.isFolder) {
            if (!isRecordingFolder(entry.name)) {
                continue;
            }
            // top is 0 here, so a sub-folder without its own index keeps the one loaded so far.
            answer = CheckFolder((path + "/").c_str(), password, passwordLength, checkPassword,
                                 terminal, names, 0);
            if (answer == 0 || answer == 2) {
                break;
            }
            continue;
        }
        if (CheckFileName(path.c_str()) == nullptr) {
            continue;
        }
        // A hand-over name ends the walk at once, before any index lookup.
        if (tsr::talus::isHandOverName(path.c_str())) {
            answer = QUILLON_HAND_OVER;
            break;
        }
        const std::optional<int> number = tsr::talus::fileNumber(path.c_str());
        const std::optional<tsr::talus::HeaderFields> record =
                number ? m_blockIndex.record(*number) : std::nullopt;
        // A file that the index lists counts as found without being opened; only the vehicle name
        // is taken from its record.
        if (record) {
            if (terminal != nullptr) {
                tsr::talus::copyVehicle(record->raw.vehicle, terminal->szVehicle);
            }
            answer = 0;
        } else {
            // Without a record, CheckFile decides for this path.
            answer = CheckFile(path.c_str(), 0, password, passwordLength, checkPassword, terminal,
                               names);
        }
        if (answer == 0) {
            break;
        }
    }
    return answer;
}

CRecFile *CFileSearchTALUS::OpenFile(const char *path, int channel, const char *password,
                                     int passwordLength, int checkPassword, int *error)
{
    // The object goes to the caller only when Open returns 0; otherwise it is destroyed here and
    // Open's result goes to *error.
    auto file = std::make_unique<CFileTALUS>();
    const int result = file->Open(path, channel, password, passwordLength, checkPassword);
    if (result != 0) {
        if (error != nullptr) {
            *error = result;
        }
        return nullptr;
    }
    return file.release();
}

const char *CFileSearchTALUS::CheckFileName(const char *path)
{
    if (tsr::talus::isDataFileName(path) || tsr::talus::isHandOverName(path)) {
        return tsr::talus::baseName(path);
    }
    return nullptr;
}

int CFileSearchTALUS::GetChannels(const char *path, std::vector<int> *channels)
{
    if (channels == nullptr) {
        return 0;
    }
    // The value pushed is the highest channel number: 3 by default, and 7 only when the index
    // record says 8 channels; any other count keeps 3.
    int count = 4;
    if (const std::optional<int> number = tsr::talus::fileNumber(path)) {
        if (const auto record = m_blockIndex.record(*number); record && record->channelCount == 8) {
            count = 8;
        }
    }
    channels->push_back(count - 1);
    // The value is pushed even for a name that is not recognised; the return is 0 then.
    return CheckFileName(path) != nullptr ? 1 : 0;
}

int CFileSearchTALUS::GetRecordType(const char *path)
{
    (void)path;
    return 0;
}

int CFileSearchTALUS::GetStartTime(const char *path, SYSTEMTIME *out)
{
    const char *base = tsr::talus::baseName(path);
    if (base == nullptr || out == nullptr || std::strlen(base) < kStartTextOffset) {
        return 0;
    }
    // Six numbers are read, with the separators '-', '-', ' ', ':' and ':' between them; any
    // mismatch returns 0 and leaves *out unchanged.
    const char *p = base + kStartTextOffset;
    int values[6] = {};
    const char separators[5] = {'-', '-', ' ', ':', ':'};
    for (int i = 0; i < 6; ++i) {
        if ((i > 0 && !scanLiteral(&p, separators[i - 1])) || !scanInt(&p, &values[i])) {
            return 0;
        }
    }
    SYSTEMTIME start{};
    // The numbers are not range-checked; each is cast to WORD as read.
    start.wYear = static_cast<WORD>(values[0]);
    start.wMonth = static_cast<WORD>(values[1]);
    start.wDay = static_cast<WORD>(values[2]);
    start.wHour = static_cast<WORD>(values[3]);
    start.wMinute = static_cast<WORD>(values[4]);
    start.wSecond = static_cast<WORD>(values[5]);
    *out = start;
    return 1;
}

int CFileSearchTALUS::GetFrameRate(const char *path, int *out)
{
    (void)path;
    (void)out;
    return 0;
}

int CFileSearchTALUS::FillGroupInfo(QUILLON_FILEGROUP *group)
{
    if (group == nullptr || group->nCount < 1) {
        return 0;
    }
    // At most QUILLON_MAX_CHANNELS paths are looked at, and every one is opened on the first
    // entry's channel.
    const int count = std::min(group->nCount, QUILLON_MAX_CHANNELS);
    const int channel = group->nChannel[0];
    for (int i = 0; i < count; ++i) {
        const std::string path = group->szPath[i];
        // Only the last path, or a single one, must decide. An earlier path with a duration of 0
        // is skipped so that a later one fills the group, which means the last path is never
        // skipped.
        const bool decide = count < 2 || i == count - 1;
        SYSTEMTIME start{};
        std::int32_t durationMs = 0;
        const std::optional<int> number = tsr::talus::fileNumber(path.c_str());
        const std::optional<tsr::talus::HeaderFields> found =
                number ? m_blockIndex.validRecord(*number) : std::nullopt;
        bool useRecord = found.has_value();
        // When no valid record was found, the default record is never read, because useRecord is
        // false.
        const tsr::talus::HeaderFields record = found.value_or(tsr::talus::HeaderFields{});
        int error = 1;
        // The open may fail; a valid record can still fill the group on its own.
        std::unique_ptr<CRecFile> file(OpenFile(path.c_str(), channel, nullptr, 0, 0, &error));
        QUILLON_FILEINFO info{};
        if (file) {
            file->GetFileInfo(&info);
            // The index's record is held against the data file's own times: it describes the
            // group only when it starts with the file.
            if (useRecord && !tsr::sameStart(std::int64_t{record.raw.startSeconds} * 1000000,
                                             info.llBegin)) {
                GetLogWriter()->WriteLog(2, "FillGroupInfo: index record of %s not believed",
                                         path.c_str());
                useRecord = false;
            }
        }
        if (useRecord) {
            // The data file's pictures tell its times where it opens; the record only where
            // it does not.
            if (file) {
                start = info.stStart;
                durationMs = info.nDuration;
            } else {
                // With start 1000 s and end 1600 s the duration is 600000 ms. validRecord
                // guarantees start < end, and the product is capped at the largest int32.
                start = tsr::talus::calendarTime(record.raw.startSeconds);
                const std::uint64_t ms = static_cast<std::uint64_t>(record.raw.endSeconds -
                                                                    record.raw.startSeconds) *
                                         1000;
                durationMs = static_cast<std::int32_t>(
                        std::min<std::uint64_t>(ms, std::numeric_limits<std::int32_t>::max()));
            }
            if (!decide && durationMs == 0) {
                continue;
            }
        } else {
            if (!file) {
                return 0;
            }
            if (!decide && info.nDuration == 0) {
                continue;
            }
            // The data file holds every channel: the group plays each of them from it.
            const int channels = std::min(static_cast<CFileTALUS *>(file.get())->channelCount(),
                                          QUILLON_MAX_CHANNELS);
            // Every slot is cleared first, so slots past the file's channel count hold no old
            // path.
            for (int k = 0; k < QUILLON_MAX_CHANNELS; ++k) {
                std::memset(group->szPath[k], 0, MAX_PATH);
                group->nChannel[k] = 0;
            }
            for (int k = 0; k < channels; ++k) {
                std::memcpy(group->szPath[k], path.c_str(), path.size() + 1);
                group->nChannel[k] = k;
            }
            group->nCount = channels;
            file->GetIOName(&group->ioName);
            start = info.stStart;
            durationMs = info.nDuration;
        }
        // A zero year means no start was found, and the name's text is tried instead. If that also
        // fails, stStart keeps what the caller put there.
        if (start.wYear != 0) {
            group->stStart = start;
        } else {
            GetStartTime(path.c_str(), &group->stStart);
        }
        group->nDuration = durationMs;
        group->nAlarm = 0;
        // The index tells the time even of a data file whose pictures are lost: the probe of the
        // file decides whether the group is damaged. The file holds every channel of the group,
        // and a camera left unplugged gives none: the group is damaged only when no channel
        // gives a picture.
        bool pictures = false;
        // channels starts at 1 and takes the file's channel count from the first probe that opens,
        // so channel 0 is tried first and then the others, until one gives a picture.
        int channels = 1;
        for (int k = 0; k < channels && !pictures; ++k) {
            // The file opened above serves the probe of its own channel.
            int probeError = 1;
            // At the group's channel, the file already open is moved into the probe; file is then
            // null and the Close below is skipped.
            std::unique_ptr<CRecFile> probe(
                    file && k == channel ? file.release()
                                         : OpenFile(path.c_str(), k, nullptr, 0, 0, &probeError));
            if (!probe) {
                // A channel that cannot be opened ends the probing with pictures false, so the
                // group is marked damaged.
                break;
            }
            channels = std::min(static_cast<CFileTALUS *>(probe.get())->channelCount(),
                                QUILLON_MAX_CHANNELS);
            pictures = GivesPicture(probe.get());
            probe->Close();
        }
        if (file) {
            file->Close();
        }
        if (!pictures) {
            GetLogWriter()->WriteLog(2, "FillGroupInfo: %s gives no picture", path.c_str());
            group->nDuration = QUILLON_DURATION_DAMAGED;
        }
        // The first path that is not skipped fills the group and returns 1.
        return 1;
    }
    return 0;
}

void CFileSearchTALUS::GroupFiles(const REC_FILE_ENTRY *first, int exact,
                                  tsr::RemainingEntries *remaining,
                                  std::vector<REC_FILE_ENTRY> *group)
{
    (void)remaining;
    if (first == nullptr || group == nullptr || exact == 0) {
        return;
    }
    // The channel value counts the copies, clamped to 0 through QUILLON_MAX_CHANNELS - 1: nChannel
    // 3, the value GetChannels gives for four channels, pushes three copies.
    const int copies = std::clamp(first->nChannel, 0, QUILLON_MAX_CHANNELS - 1);
    for (int i = 0; i < copies; ++i) {
        group->push_back(*first);
    }
}

int CFileSearchTALUS::exportSearchFile(const char *folder, void *user,
                                       QUILLON_SearchFileCallBack callback)
{
    if (folder == nullptr) {
        return 0;
    }
    const std::string base = folder;
    // A nonzero answer from the folder's own search is returned at once.
    int answer = SearchFile(base.c_str(), filePattern(), user, callback);
    if (answer != 0) {
        // The caller stopped the search.
        return answer;
    }
    std::vector<tsr::FolderEntry> entries;
    if (tsr::listFolder(base + "MEDIADATA", &entries)) {
        // Only the first folder entry listed for "MEDIADATA" is searched; any further match is
        // not.
        const auto it = std::find_if(entries.begin(), entries.end(),
                                     [](const tsr::FolderEntry &e) { return e.isFolder; });
        if (it != entries.end()) {
            answer = SearchFile((base + it->name + "/").c_str(), filePattern(), user, callback);
        }
    }
    return answer;
}

int CFileSearchTALUS::exportCheckWaterMark(const BYTE *data, int length)
{
    (void)data;
    (void)length;
    return 0;
}

const char *CFileSearchTALUS::filePattern() const
{
    return "DVSMEDIADATA*.H264";
}
