/*
 * Runs a reader library's exported functions, reached through an Exports table, against files and
 * folders written from fuzz input, and reports every answer outside the expected rules through a
 * ProblemFn. runReaderInput writes one file image and hands it to a ReaderDriver under a
 * HeapWatch. The driver probes opens and null-handle calls, opens the file, reads its info blocks,
 * then plays, seeks and steps through it before closing. runFolderInput writes a folder tree;
 * driveFolder checks each name, searches the root and its first sub-folder, then reads a few
 * records of the first group found. Both runs end with a heap check against a cap derived from the
 * bytes written.
 */
#include "quillon_driver.h"

#include "heap_watch.h"
#include "scratch_folder.h"
#include "side_data.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <vector>

namespace tsr::fuzz {

namespace fs = std::filesystem;

namespace {

// No format has a frame anywhere near this size; a longer record is a length the reader took
// from the file without a check.
constexpr std::int32_t kMaxRecordBytes = 16 * 1024 * 1024;
// Reads after a seek, and the most records a search may report.
constexpr int kReadsAfterSeek = 6;
// tooMany reports when a search's callback count reaches exactly this number.
constexpr std::size_t kMaxSearchRecords = 10000;

using Password = tsr::test::Password;

// The seed password comes first, so an open with the list can succeed on a seed recording.
std::vector<Password> seedPasswords()
{
    return {tsr::test::makePassword(kSeedPassword), tsr::test::makePassword("wrong")};
}

// The sum of a record's bytes, kept where the compiler cannot drop the reads.
volatile unsigned g_touched = 0;

// Reads every byte of the record, so in sanitizer builds a length that overstates the reader's
// buffer turns into a reported bad read.
void touch(const BYTE *data, std::int32_t length)
{
    unsigned sum = 0;
    for (std::int32_t i = 0; i < length; ++i) {
        sum += data[i];
    }
    g_touched = g_touched + sum;
}

// True if a zero appears anywhere within the array's N bytes, not only in its last byte.
template <std::size_t N>
bool terminated(const char (&text)[N])
{
    return std::memchr(text, 0, N) != nullptr;
}

void checkTerminal(const QUILLON_TERMINALINFO &t, const char *call, const ProblemFn &problem)
{
    if (!terminated(t.szTerminalId) || !terminated(t.szTerminalText) || !terminated(t.szVehicle) ||
        !terminated(t.szDriver) || !terminated(t.szShortText)) {
        problem(std::string(call) + ": terminal text without its terminating zero");
    }
}

// The check stops at the first unterminated name. The count must lie in 0..16 whatever the names
// hold.
void checkNames(const QUILLON_IONAME &names, const char *call, const ProblemFn &problem)
{
    for (const auto &name : names.szName) {
        if (!terminated(name)) {
            problem(std::string(call) + ": input name without its terminating zero");
            return;
        }
    }
    if (names.nCount < 0 || names.nCount > 16) {
        problem(std::string(call) + ": input name count " + std::to_string(names.nCount));
    }
}

// Owns one open of one file for a single run(). It gathers key-frame stamps and the last stamp
// during playback and later uses them as seek targets.
class ReaderDriver {
public:
    // With fileBytes 4096 the bound is 4096/8 + 64 = 576 records; no file gets more than 200000.
    ReaderDriver(const ReaderRun &run, const ProblemFn &problem)
        : m_fn(*run.fn)
        , m_run(run)
        , m_problem(problem)
        // Every record a reader delivers takes at least eight bytes of its file (a chunk or
        // frame header, an index entry), so a file cannot hold more records than this.
        , m_recordBound(static_cast<int>(std::min<std::uint64_t>(run.fileBytes / 8 + 64, 200000)))
    {}

    RunStats run();

private:
    void probeOpens();
    void blocks();
    // One read or step call; false when it answered non-zero.
    bool call(QUILLON_PFN_FEReadFrame fn, const char *name, std::int32_t request);
    void checkRecord(const QUILLON_FRAME &record, const char *name);
    // Calls fn until it answers non-zero, at most limit times; a reader still delivering after
    // the file's record bound is reported.
    int repeat(QUILLON_PFN_FEReadFrame fn, const char *name, int limit, bool requests);
    void seek(std::int64_t stampUs);
    std::int32_t requestFor(int i) const;

    const Exports &m_fn;
    const ReaderRun &m_run;
    const ProblemFn &m_problem;
    const int m_recordBound;
    void *m_handle = nullptr;
    QUILLON_FILEINFO m_info{};
    // At most 64 stamps of key frames, in the order read.
    std::vector<std::int64_t> m_keyStamps;
    // Stamp of the last non-empty record checked, whatever its kind.
    std::int64_t m_lastStamp = 0;
    RunStats m_stats;
};

// With the side-data bit set, calls 2, 5, 8, … ask for side data only. The other calls ask for the
// play channel when that bit is set, and 0 otherwise.
std::int32_t ReaderDriver::requestFor(int i) const
{
    if ((m_run.options & kSideDataRequests) != 0 && i % 3 == 2) {
        return QUILLON_REQ_SIDEDATA_ONLY;
    }
    return (m_run.options & kPlayChannelRequest) != 0 ? QUILLON_REQ_PLAY_CHANNEL : 0;
}

void ReaderDriver::checkRecord(const QUILLON_FRAME &record, const char *name)
{
    // An empty record is skipped entirely, so it neither adds a key stamp nor moves m_lastStamp.
    if (record.nLength == 0) {
        return;
    }
    const std::string where = std::string(name) + ": ";
    if (record.nLength < 0 || record.nLength > kMaxRecordBytes) {
        m_problem(where + "record length " + std::to_string(record.nLength));
        return;
    }
    if (record.pData == nullptr) {
        m_problem(where + "record of " + std::to_string(record.nLength) + " bytes without data");
        return;
    }
    touch(record.pData, record.nLength);
    if (record.nType == QUILLON_FRAME_SIDEDATA) {
        // A side-data record must fit QUILLON_SIDEDATA before parseSideData reads it.
        if (static_cast<std::size_t>(record.nLength) > sizeof(QUILLON_SIDEDATA)) {
            m_problem(where + "side-data record of " + std::to_string(record.nLength) +
                      " bytes, longer than QUILLON_SIDEDATA");
            return;
        }
        // As the main program reads it.
        SideDataView view;
        parseSideData(record.pData, static_cast<std::size_t>(record.nLength), &view);
    } else {
        m_fn.CheckWaterMark(record.pData, record.nLength);
    }
    if (record.nType == QUILLON_FRAME_KEY && m_keyStamps.size() < 64) {
        m_keyStamps.push_back(record.llTimeStamp);
    }
    m_lastStamp = record.llTimeStamp;
}

// Both records are checked after each call that answered 0. Only those calls add to
// m_stats.records.
bool ReaderDriver::call(QUILLON_PFN_FEReadFrame fn, const char *name, std::int32_t request)
{
    // As the engine calls: both records empty, a request code in the second one's kind.
    QUILLON_FRAME frame{};
    QUILLON_FRAME side{};
    side.nType = request;
    if (fn(m_handle, &frame, &side) != 0) {
        return false;
    }
    checkRecord(frame, name);
    checkRecord(side, name);
    ++m_stats.records;
    return true;
}

int ReaderDriver::repeat(QUILLON_PFN_FEReadFrame fn, const char *name, int limit, bool requests)
{
    // A reader is allowed m_recordBound + 1 calls at most. If it answers 0 on all of them, it is
    // reported. With a bound of 576 and no limit, the reader gets 577 calls. A limit at or below
    // the bound never reports.
    const int calls = std::min(limit, m_recordBound + 1);
    for (int i = 0; i < calls; ++i) {
        if (!call(fn, name, requests ? requestFor(i) : 0)) {
            return i;
        }
    }
    if (calls > m_recordBound) {
        m_problem(std::string(name) + ": still delivering after " + std::to_string(m_recordBound) +
                  " records from a file of " + std::to_string(m_run.fileBytes) + " bytes");
    }
    return calls;
}

void ReaderDriver::seek(std::int64_t stampUs)
{
    // The 64-bit stamp goes in as low and high 32-bit halves; -1 becomes two all-ones halves. Up
    // to kReadsAfterSeek reads follow, with requests.
    const auto stamp = static_cast<std::uint64_t>(stampUs);
    m_fn.FESeekIFrame(m_handle, static_cast<std::uint32_t>(stamp),
                      static_cast<std::uint32_t>(stamp >> 32));
    repeat(m_fn.FEReadFrame, "QUILLON_FEReadFrame after QUILLON_FESeekIFrame", kReadsAfterSeek,
           true);
}

// Opens twice, once without a password list and once with a wrong one. A failed open must leave
// the handle at its sentinel; a successful one is queried and closed. The probe then checks that a
// null handle pointer and every call on a null handle answer 1. CheckWaterMark gets lengths from
// -1 up to the buffer's size, and a null buffer.
void ReaderDriver::probeOpens()
{
    const int channel = m_run.options & kChannelMask;
    const Password wrong = tsr::test::makePassword("wrong");

    struct Variant {
        const char *list;
        int count;
    };

    for (const Variant &v : {Variant{nullptr, 0}, Variant{wrong.data(), 1}}) {
        // The address of m_info is a known non-null value, so any write to the handle shows, even
        // a write of null.
        void *const untouched = &m_info;
        void *handle = untouched;
        const int answer =
                m_fn.FEOpenFile(m_run.path.c_str(), channel, v.list, v.count, 1, &handle);
        if (answer != 0) {
            if (handle != untouched) {
                m_problem("QUILLON_FEOpenFile: handle given out with error " +
                          std::to_string(answer));
            }
            continue;
        }
        QUILLON_FILEINFO info{};
        m_fn.FEGetFileInfo(handle, &info);
        m_fn.FECloseFile(handle);
    }
    if (m_fn.FEOpenFile(m_run.path.c_str(), channel, nullptr, 0, 0, nullptr) != 1) {
        m_problem("QUILLON_FEOpenFile: a null handle pointer did not answer 1");
    }
    // Calls on no file at all answer 1 and touch nothing.
    QUILLON_FRAME frame{};
    QUILLON_FRAME side{};
    const int answers[] = {m_fn.FEReadFrame(nullptr, &frame, &side),
                           m_fn.FEBackwardIFrame(nullptr, &frame, &side),
                           m_fn.FEForwardIFrame(nullptr, &frame, &side),
                           m_fn.FESeekBegin(nullptr),
                           m_fn.FESeekIFrame(nullptr, 0, 0),
                           m_fn.FEGetFileInfo(nullptr, nullptr),
                           m_fn.FECloseFile(nullptr)};
    for (int answer : answers) {
        if (answer != 1) {
            m_problem("a QUILLON_FE function answered " + std::to_string(answer) +
                      " for a null handle");
        }
    }
    const BYTE tail[3] = {1, 2, 3};
    for (int length = -1; length <= 3; ++length) {
        m_fn.CheckWaterMark(tail, length);
    }
    m_fn.CheckWaterMark(nullptr, 0);
}

// Runs once after the open and again before the close. The first run fills m_info, whose begin and
// end times the seeks use. FEGetWaveFormat is also called with every out-pointer null.
void ReaderDriver::blocks()
{
    m_fn.FEGetFileInfo(m_handle, &m_info);
    WAVEFORMATEX format{};
    int frameBytes = 0;
    int audioType = 0;
    int audioSubType = 0;
    m_fn.FEGetWaveFormat(m_handle, &format, &frameBytes, &audioType, &audioSubType);
    m_fn.FEGetWaveFormat(m_handle, nullptr, nullptr, nullptr, nullptr);
    QUILLON_TERMINALINFO terminal{};
    m_fn.FEGetTerminalInfo(m_handle, &terminal);
    checkTerminal(terminal, "QUILLON_FEGetTerminalInfo", m_problem);
    QUILLON_IONAME names{};
    m_fn.FEGetIOName(m_handle, &names);
    checkNames(names, "QUILLON_FEGetIOName", m_problem);
}

// The order matters. blocks() fills m_info, and the full playback fills m_keyStamps and
// m_lastStamp, before the seek targets are built from them.
RunStats ReaderDriver::run()
{
    m_fn.CheckFileName(m_run.path.c_str());
    probeOpens();

    const int channel = m_run.options & kChannelMask;
    const std::vector<Password> passwords = seedPasswords();
    // With kCheckPassword the open gets the whole password list and a non-zero check flag; without
    // it, no list and 0.
    const bool check = (m_run.options & kCheckPassword) != 0;
    void *const untouched = &m_info;
    void *handle = untouched;
    const int answer =
            m_fn.FEOpenFile(m_run.path.c_str(), channel, check ? passwords.front().data() : nullptr,
                            check ? static_cast<int>(passwords.size()) : 0, check ? 1 : 0, &handle);
    m_stats.openAnswer = answer;
    if (answer != 0) {
        if (handle != untouched) {
            m_problem("QUILLON_FEOpenFile: handle given out with error " + std::to_string(answer));
        }
        return m_stats;
    }
    // An answer of 0 must come with a handle that is neither the sentinel nor null.
    if (handle == untouched || handle == nullptr) {
        m_problem("QUILLON_FEOpenFile: answered 0 without a handle");
        return m_stats;
    }
    m_handle = handle;
    blocks();

    if ((m_run.options & kStepsBeforeRead) != 0) {
        repeat(m_fn.FEBackwardIFrame, "QUILLON_FEBackwardIFrame", 3, false);
        repeat(m_fn.FEForwardIFrame, "QUILLON_FEForwardIFrame", 2, false);
    }

    // Playback from the start to the end.
    m_fn.FESeekBegin(m_handle);
    // An unlimited limit still stops at m_recordBound + 1 calls inside repeat.
    repeat(m_fn.FEReadFrame, "QUILLON_FEReadFrame", std::numeric_limits<int>::max(), true);

    // Jumps: the file's own times, around and far outside them, and frames seen.
    const std::int64_t begin = m_info.llBegin;
    const std::int64_t end = m_info.llEnd;
    const std::int64_t seconds = 1000000;
    // The file's times may be anything, so the targets around them wrap.
    auto plus = [](std::int64_t a, std::int64_t b) {
        return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) +
                                         static_cast<std::uint64_t>(b));
    };
    // The midpoint is begin/2 + end/2 so that begin + end cannot overflow; begin 10 and end 20
    // give 15.
    std::vector<std::int64_t> targets{begin,
                                      end,
                                      begin / 2 + end / 2,
                                      plus(begin, seconds),
                                      plus(begin, -1),
                                      plus(end, seconds),
                                      0,
                                      -1,
                                      std::numeric_limits<std::int64_t>::max(),
                                      std::numeric_limits<std::int64_t>::min(),
                                      m_lastStamp};
    // First, middle and last key stamps seen during playback.
    if (!m_keyStamps.empty()) {
        targets.push_back(m_keyStamps.front());
        targets.push_back(m_keyStamps[m_keyStamps.size() / 2]);
        targets.push_back(m_keyStamps.back());
    }
    for (std::int64_t target : targets) {
        seek(target);
    }

    // Key-frame steps: forward to the end, back to the start, then mixed with reads.
    m_fn.FESeekBegin(m_handle);
    // Stepping back from the start first tests the call at the file's beginning, then the forward
    // steps run to the end.
    repeat(m_fn.FEBackwardIFrame, "QUILLON_FEBackwardIFrame", std::numeric_limits<int>::max(),
           false);
    repeat(m_fn.FEForwardIFrame, "QUILLON_FEForwardIFrame", std::numeric_limits<int>::max(), false);
    seek(begin / 2 + end / 2);
    // Three rounds of forward, back, read and forward from the middle. Their answers are ignored,
    // but each record returned is still checked.
    for (int i = 0; i < 3; ++i) {
        call(m_fn.FEForwardIFrame, "QUILLON_FEForwardIFrame", 0);
        call(m_fn.FEBackwardIFrame, "QUILLON_FEBackwardIFrame", 0);
        call(m_fn.FEReadFrame, "QUILLON_FEReadFrame", requestFor(i));
        call(m_fn.FEForwardIFrame, "QUILLON_FEForwardIFrame", 0);
    }

    // Replays the start, reads the blocks again after all the moves, and then requires the close
    // to answer 0.
    m_fn.FESeekBegin(m_handle);
    repeat(m_fn.FEReadFrame, "QUILLON_FEReadFrame", 3, true);
    blocks();
    if (m_fn.FECloseFile(m_handle) != 0) {
        m_problem("QUILLON_FECloseFile: did not answer 0");
    }
    m_handle = nullptr;
    return m_stats;
}

// ---- Searches ---------------------------------------------------------------------------------

struct SearchContext {
    const ProblemFn *problem = nullptr;
    std::size_t stopAt = 0; // 1-based record that stops the search; 0 never
    bool stopByAnswer = false;
    // Callbacks seen so far; the count starts at 1 on the first callback.
    std::size_t records = 0;
    bool haveGroup = false;
    // Copy of the first group that passed the count check, kept for the reading pass in
    // driveFolder.
    QUILLON_FILEGROUP firstGroup{};
};

// The == test makes the report fire once, on reaching kMaxSearchRecords; later callbacks still
// count.
bool tooMany(SearchContext *ctx, const char *what)
{
    if (++ctx->records == kMaxSearchRecords) {
        (*ctx->problem)(std::string(what) + ": more than " + std::to_string(kMaxSearchRecords) +
                        " records");
        return true;
    }
    return false;
}

void STDCALL onDay(QUILLON_DAYINFO *day, void *user)
{
    auto *ctx = static_cast<SearchContext *>(user);
    tooMany(ctx, "QUILLON_SearchDay");
    if (!terminated(day->szPath)) {
        (*ctx->problem)("QUILLON_SearchDay: path without its terminating zero");
    }
    if (day->nMonth < 1 || day->nMonth > 12 || day->nDay < 1 || day->nDay > 31) {
        (*ctx->problem)("QUILLON_SearchDay: day " + std::to_string(day->nYear) + "-" +
                        std::to_string(day->nMonth) + "-" + std::to_string(day->nDay));
    }
    // With stopAt 0 this never matches, since records is at least 1 here. On a match, the first
    // four path bytes are overwritten with "stop".
    if (ctx->records == ctx->stopAt) {
        std::memcpy(day->szPath, "stop", 4);
    }
}

int STDCALL onGroup(QUILLON_FILEGROUP *group, void *user)
{
    auto *ctx = static_cast<SearchContext *>(user);
    tooMany(ctx, "QUILLON_SearchFile");
    // A group with a path count outside 1..QUILLON_MAX_CHANNELS returns at once. It is neither
    // checked further, kept as firstGroup, nor used to stop the search.
    if (group->nCount < 1 || group->nCount > QUILLON_MAX_CHANNELS) {
        (*ctx->problem)("QUILLON_SearchFile: group of " + std::to_string(group->nCount) + " paths");
        return 0;
    }
    for (int i = 0; i < group->nCount; ++i) {
        if (!terminated(group->szPath[i])) {
            (*ctx->problem)("QUILLON_SearchFile: path without its terminating zero");
        }
        if (group->nChannel[i] < 0 || group->nChannel[i] >= QUILLON_MAX_CHANNELS) {
            (*ctx->problem)("QUILLON_SearchFile: channel " + std::to_string(group->nChannel[i]));
        }
    }
    checkNames(group->ioName, "QUILLON_SearchFile", *ctx->problem);
    if (!ctx->haveGroup) {
        ctx->firstGroup = *group;
        ctx->haveGroup = true;
    }
    if (ctx->records == ctx->stopAt) {
        // At stopAt the search is stopped either by the answer 1 or by overwriting the first
        // path's first four bytes, as the options choose.
        if (ctx->stopByAnswer) {
            return 1;
        }
        std::memcpy(group->szPath[0], "stop", 4);
    }
    return 0;
}

void STDCALL onEvent(QUILLON_EVENTINFO *, void *user)
{
    tooMany(static_cast<SearchContext *>(user), "QUILLON_SearchEvent");
}

// Calls CheckFolder twice, once with the password setting and out-blocks and once with nulls
// everywhere. Then come the day, group and event searches in turn. The caller supplies the group
// context so it can read firstGroup afterwards. Only the count and stop settings are reset here,
// so a group kept from an earlier search is not replaced.
void searchFolder(const Exports &fn, const std::string &folder, std::uint8_t options,
                  const ProblemFn &problem, SearchContext *groups, RunStats *stats)
{
    const std::vector<Password> passwords = seedPasswords();
    const bool check = (options & kFolderPassword) != 0;
    QUILLON_TERMINALINFO terminal{};
    QUILLON_IONAME names{};
    fn.CheckFolder(folder.c_str(), check ? passwords.front().data() : nullptr,
                   check ? static_cast<int>(passwords.size()) : 0, check ? 1 : 0, &terminal,
                   &names);
    checkTerminal(terminal, "QUILLON_CheckFolder", problem);
    checkNames(names, "QUILLON_CheckFolder", problem);
    fn.CheckFolder(folder.c_str(), nullptr, 0, 0, nullptr, nullptr);

    // The day search's stop record comes from the options' day bits; the group search's from the
    // group bits shifted down by two.
    SearchContext days{&problem, static_cast<std::size_t>(options & kStopDayMask)};
    fn.SearchDay(folder.c_str(), &days, onDay);
    stats->days += static_cast<int>(days.records);

    groups->records = 0;
    groups->stopAt = static_cast<std::size_t>((options & kStopGroupMask) >> 2);
    groups->stopByAnswer = (options & kStopByAnswer) != 0;
    fn.SearchFile(folder.c_str(), groups, onGroup);
    stats->groups += static_cast<int>(groups->records);

    // The event search has no stop record; it is only counted and bounded.
    SearchContext events{&problem};
    fn.SearchEvent(folder.c_str(), &events, onEvent);
}

// A file's holes are zeros it holds like any other bytes, so its length is what backs what a
// reader may take for it.
void heapCheck(const HeapWatch &watch, const FamilyTraits &family, std::uint64_t held,
               const ProblemFn &problem)
{
    if (!HeapWatch::available()) {
        return;
    }
    // The largest block and the peak are both held to the same cap, which heapCap derives from the
    // family and the bytes written.
    const std::size_t cap = heapCap(family, held);
    if (watch.largestBlock() > cap || watch.peakBytes() > cap) {
        problem("heap: largest block " + std::to_string(watch.largestBlock()) + " bytes, peak " +
                std::to_string(watch.peakBytes()) + " bytes; files of " + std::to_string(held) +
                " bytes allows " + std::to_string(cap));
    }
}

// The first folder below the root that an entry is made in or is.
fs::path firstSubFolder(const FolderRun &run)
{
    // Takes the first entry with a component below the root and returns root/<that component> if
    // it is a real folder. symlink_status keeps links to folders out, and a failed status counts
    // as not a folder. For example, root/a/b/file gives root/a when a is a folder.
    for (const fs::path &path : run.all) {
        const fs::path relative = path.lexically_relative(run.root);
        if (relative.empty()) {
            continue;
        }
        const fs::path first = run.root / *relative.begin();
        std::error_code error;
        if (fs::is_directory(fs::symlink_status(first, error))) {
            return first;
        }
    }
    return {};
}

} // namespace

// One line of the run's figures, for logs.
std::string describe(const RunStats &stats)
{
    return "open " + std::to_string(stats.openAnswer) + ", records " +
           std::to_string(stats.records) + ", days " + std::to_string(stats.days) + ", groups " +
           std::to_string(stats.groups) + ", largest block " + std::to_string(stats.largestBlock) +
           ", peak heap " + std::to_string(stats.peakBytes);
}

RunStats driveReader(const ReaderRun &run, const ProblemFn &problem)
{
    return ReaderDriver(run, problem).run();
}

// Every entry path goes through CheckFileName before any search. A group from the sub-folder
// search is used only when the root search found none.
RunStats driveFolder(const FolderRun &run, const ProblemFn &problem)
{
    const Exports &fn = *run.fn;
    RunStats stats;
    for (const fs::path &path : run.all) {
        fn.CheckFileName(path.c_str());
    }
    SearchContext groups{&problem};
    searchFolder(fn, run.root.string(), run.options, problem, &groups, &stats);
    // The first sub-folder as a searched folder of its own (recorders' channel and day folders,
    // which the main program searches one by one).
    if (const fs::path sub = firstSubFolder(run); !sub.empty()) {
        SearchContext more{&problem};
        searchFolder(fn, sub.string(), run.options, problem, &more, &stats);
        if (!groups.haveGroup && more.haveGroup) {
            groups.firstGroup = more.firstGroup;
            groups.haveGroup = true;
        }
    }
    if (!groups.haveGroup) {
        return stats;
    }
    // Playing the first group found starts with its first file.
    QUILLON_FILEGROUP &group = groups.firstGroup;
    // Forces a zero into the first path's last byte, so the string built from it stays within the
    // array.
    group.szPath[0][MAX_PATH - 1] = '\0';
    ReaderRun read;
    read.fn = run.fn;
    read.path = group.szPath[0];
    void *handle = nullptr;
    // Opens the group's first file on its first channel, without a password. It reads at most 16
    // records and touches only frames with a plausible length and data.
    stats.openAnswer = fn.FEOpenFile(read.path.c_str(), group.nChannel[0], nullptr, 0, 0, &handle);
    if (stats.openAnswer == 0 && handle != nullptr) {
        for (int i = 0; i < 16; ++i) {
            QUILLON_FRAME frame{};
            QUILLON_FRAME side{};
            if (fn.FEReadFrame(handle, &frame, &side) != 0) {
                break;
            }
            if (frame.nLength > 0 && frame.nLength <= kMaxRecordBytes && frame.pData != nullptr) {
                touch(frame.pData, frame.nLength);
            }
            ++stats.records;
        }
        fn.FECloseFile(handle);
    }
    return stats;
}

// An empty input does nothing and returns zeroed stats. The first byte is the options and the rest
// is the file image. The watch starts after writeImage, so the writing's own allocations are not
// counted against the reader.
RunStats runReaderInput(const FamilyTraits &family, const Exports &fn, const fs::path &work,
                        std::span<const std::uint8_t> input, const ProblemFn &problem)
{
    if (input.empty()) {
        return {};
    }
    ReaderRun run;
    run.fn = &fn;
    run.options = input[0];
    run.path = (work / family.fileName).string();
    const WrittenImage written =
            writeImage(run.path, input.subspan(1), family.sparse, family.capBytes);
    run.fileBytes = written.sizeBytes;
    HeapWatch watch;
    RunStats stats = driveReader(run, problem);
    stats.largestBlock = watch.largestBlock();
    stats.peakBytes = watch.peakBytes();
    heapCheck(watch, family, written.sizeBytes, problem);
    return stats;
}

RunStats runFolderInput(const FamilyTraits &family, const Exports &fn, const fs::path &work,
                        std::span<const std::uint8_t> input, const ProblemFn &problem)
{
    const FolderImage image = decodeFolder(input);
    FolderRun run;
    run.fn = &fn;
    run.root = work / "root";
    run.options = image.options;
    fs::create_directories(run.root);
    // The bytes the written files hold become the base for the heap cap.
    const std::uint64_t held = writeFolder(run.root, image, family.capBytes);
    for (const FolderEntry &entry : image.entries) {
        run.all.push_back(run.root / entry.name);
    }
    // The watch starts after the folder is written, so only the search and read pass is counted.
    HeapWatch watch;
    RunStats stats = driveFolder(run, problem);
    stats.largestBlock = watch.largestBlock();
    stats.peakBytes = watch.peakBytes();
    heapCheck(watch, family, held, problem);
    return stats;
}

} // namespace tsr::fuzz
