/*
 * Wraps a dynamically loaded reader plug-in. PluginHarness binds the exports, calls Initialize
 * once all are present, and exposes searches, open and checks. The searches pass a stack
 * SearchContext as the user pointer; the static callbacks copy each record into it and can ask the
 * plug-in to stop by a StopRule. open hands out a PluginFile that keeps a reference to the
 * harness, so the harness must outlive every file. PluginFile calls go through exports() and
 * copyFrame. Every breach is appended to the harness's problem list instead of throwing.
 */
#include "PluginHarness.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

namespace tsr::test {

namespace {

template <class Record>
struct SearchContext {
    PluginHarness *harness = nullptr;
    StopRule stop;
    std::vector<Record> records;
    // Set before the export is called and cleared once it returns, so a callback that finds it
    // false is reported instead of recorded.
    bool active = false;
};

bool stopHere(const StopRule &stop, std::size_t count, StopRule::Kind kind)
{
    // Compared after the record was appended, so atRecord is 1-based. A rule of kind Never, or
    // atRecord 0, never matches.
    return stop.kind == kind && count == stop.atRecord;
}

void STDCALL onDay(QUILLON_DAYINFO *day, void *user)
{
    auto *ctx = static_cast<SearchContext<QUILLON_DAYINFO> *>(user);
    if (!ctx->active) {
        ctx->harness->noteProblem("day callback outside its search");
        return;
    }
    // The record is copied before any stop text is written, so the stored copy holds the plug-in's
    // own path.
    ctx->records.push_back(*day);
    if (stopHere(ctx->stop, ctx->records.size(), StopRule::Kind::Text)) {
        // Writes the four letters over the start of the path in the plug-in's own record.
        std::memcpy(day->szPath, "stop", 4);
    }
}

int STDCALL onGroup(QUILLON_FILEGROUP *group, void *user)
{
    auto *ctx = static_cast<SearchContext<QUILLON_FILEGROUP> *>(user);
    if (!ctx->active) {
        ctx->harness->noteProblem("group callback outside its search");
        return 0;
    }
    // An out-of-range path count is noted but the group is still recorded.
    if (group->nCount < 1 || group->nCount > QUILLON_MAX_CHANNELS) {
        ctx->harness->noteProblem("group with " + std::to_string(group->nCount) + " paths");
    }
    ctx->records.push_back(*group);
    if (stopHere(ctx->stop, ctx->records.size(), StopRule::Kind::Text)) {
        std::memcpy(group->szPath[0], "stop", 4);
    }
    // Answer-kind rules stop through the return value; every other record answers 0 to continue.
    return stopHere(ctx->stop, ctx->records.size(), StopRule::Kind::Answer) ? 1 : 0;
}

void STDCALL onEvent(QUILLON_EVENTINFO *event, void *user)
{
    auto *ctx = static_cast<SearchContext<QUILLON_EVENTINFO> *>(user);
    if (!ctx->active) {
        ctx->harness->noteProblem("event callback outside its search");
        return;
    }
    ctx->records.push_back(*event);
}

const char *passwordList(const std::vector<Password> &passwords)
{
    // Vector elements are contiguous, so the first entry's data points at every password in turn,
    // one fixed-size entry after another. An empty list passes null with a count of 0.
    return passwords.empty() ? nullptr : passwords.front().data();
}

} // namespace

Password makePassword(std::string_view text)
{
    // Zero-filled first, so shorter text ends in zeros. Longer text is cut at the entry size, and
    // text of exactly that size has no zero terminator.
    Password p{};
    std::memcpy(p.data(), text.data(), std::min(text.size(), p.size()));
    return p;
}

std::optional<CopiedFrame> copyFrame(const QUILLON_FRAME &frame, PluginHarness &harness)
{
    // A zero length means no record and is not a breach.
    if (frame.nLength == 0) {
        return std::nullopt;
    }
    if (frame.nLength < 0) {
        harness.noteProblem("negative frame length " + std::to_string(frame.nLength));
        return std::nullopt;
    }
    if (frame.pData == nullptr) {
        harness.noteProblem("frame of " + std::to_string(frame.nLength) + " bytes without data");
        return std::nullopt;
    }
    // An unknown kind is noted, but the frame is still copied so the test can inspect it.
    if (frame.nType < QUILLON_FRAME_KEY || frame.nType > QUILLON_FRAME_SIDEDATA) {
        harness.noteProblem("frame kind " + std::to_string(frame.nType));
    }
    CopiedFrame copy;
    copy.stampUs = frame.llTimeStamp;
    copy.kind = frame.nType;
    copy.auxLength = frame.nAuxLength;
    copy.auxLength2 = frame.nAuxLength2;
    copy.payload.assign(frame.pData, frame.pData + frame.nLength);
    return copy;
}

// ---- PluginHarness ----------------------------------------------------------------------------

PluginHarness::PluginHarness(const std::string &libraryPath)
{
    // On load failure m_error is set and nothing else is bound, so ok() stays false and the
    // destructor does nothing.
    m_module = LoadLibraryA(libraryPath.c_str());
    if (m_module == nullptr) {
        m_error = std::string("cannot load ") + libraryPath + ": " + GetLastLoadError();
        return;
    }
    const std::pair<const char *, void **> names[] = {
            {"QUILLON_Initialize", reinterpret_cast<void **>(&m_fn.Initialize)},
            {"QUILLON_UnInitialize", reinterpret_cast<void **>(&m_fn.UnInitialize)},
            {"QUILLON_CheckFileName", reinterpret_cast<void **>(&m_fn.CheckFileName)},
            {"QUILLON_CheckFolder", reinterpret_cast<void **>(&m_fn.CheckFolder)},
            {"QUILLON_SearchDay", reinterpret_cast<void **>(&m_fn.SearchDay)},
            {"QUILLON_SearchFile", reinterpret_cast<void **>(&m_fn.SearchFile)},
            {"QUILLON_SearchEvent", reinterpret_cast<void **>(&m_fn.SearchEvent)},
            {"QUILLON_FEOpenFile", reinterpret_cast<void **>(&m_fn.FEOpenFile)},
            {"QUILLON_FECloseFile", reinterpret_cast<void **>(&m_fn.FECloseFile)},
            {"QUILLON_FEGetWaveFormat", reinterpret_cast<void **>(&m_fn.FEGetWaveFormat)},
            {"QUILLON_FEGetFileInfo", reinterpret_cast<void **>(&m_fn.FEGetFileInfo)},
            {"QUILLON_FEGetIOName", reinterpret_cast<void **>(&m_fn.FEGetIOName)},
            {"QUILLON_FEGetTerminalInfo", reinterpret_cast<void **>(&m_fn.FEGetTerminalInfo)},
            {"QUILLON_FESeekBegin", reinterpret_cast<void **>(&m_fn.FESeekBegin)},
            {"QUILLON_FEReadFrame", reinterpret_cast<void **>(&m_fn.FEReadFrame)},
            {"QUILLON_FESeekIFrame", reinterpret_cast<void **>(&m_fn.FESeekIFrame)},
            {"QUILLON_FEBackwardIFrame", reinterpret_cast<void **>(&m_fn.FEBackwardIFrame)},
            {"QUILLON_FEForwardIFrame", reinterpret_cast<void **>(&m_fn.FEForwardIFrame)},
            {"QUILLON_CheckWaterMark", reinterpret_cast<void **>(&m_fn.CheckWaterMark)},
    };
    // Keeps the table in step with the nineteen members of QuillonExports.
    static_assert(std::size(names) == 19);
    for (const auto &[name, slot] : names) {
        *slot = GetProcAddress(m_module, name);
        if (*slot == nullptr) {
            // Every missing name is collected into one message, e.g. "missing: QUILLON_SearchDay,
            // QUILLON_CheckWaterMark".
            m_error += std::string(m_error.empty() ? "missing: " : ", ") + name;
        }
    }
    if (m_error.empty()) {
        // Initialize runs only when all nineteen bound; otherwise initializeAnswer() stays 1.
        m_initializeAnswer = m_fn.Initialize();
    }
}

PluginHarness::~PluginHarness()
{
    if (m_module == nullptr) {
        return;
    }
    if (m_fn.UnInitialize != nullptr) {
        m_fn.UnInitialize();
    }
    FreeLibrary(m_module);
}

int PluginHarness::checkFileName(const std::string &path)
{
    // Calls through the bound pointer directly, so this and the other forwarders need ok() to be
    // true first.
    return m_fn.CheckFileName(path.c_str());
}

PluginHarness::FolderCheck PluginHarness::checkFolder(const std::string &folder,
                                                      const std::vector<Password> &passwords,
                                                      int checkPassword)
{
    FolderCheck result;
    // The plug-in fills terminal and names inside the returned FolderCheck.
    result.answer = m_fn.CheckFolder(folder.c_str(), passwordList(passwords),
                                     static_cast<int>(passwords.size()), checkPassword,
                                     &result.terminal, &result.names);
    return result;
}

PluginHarness::DaySearch PluginHarness::searchDay(const std::string &folder, StopRule stop)
{
    SearchContext<QUILLON_DAYINFO> ctx{this, stop, {}, true};
    DaySearch result;
    // Callbacks run inside this call, appending to ctx; the records are moved out only after the
    // export has returned.
    result.answer = m_fn.SearchDay(folder.c_str(), &ctx, onDay);
    ctx.active = false;
    result.days = std::move(ctx.records);
    return result;
}

PluginHarness::FileSearch PluginHarness::searchFile(const std::string &folder, StopRule stop)
{
    SearchContext<QUILLON_FILEGROUP> ctx{this, stop, {}, true};
    FileSearch result;
    result.answer = m_fn.SearchFile(folder.c_str(), &ctx, onGroup);
    ctx.active = false;
    result.groups = std::move(ctx.records);
    return result;
}

PluginHarness::EventSearch PluginHarness::searchEvent(const std::string &folder)
{
    SearchContext<QUILLON_EVENTINFO> ctx{this, {}, {}, true};
    EventSearch result;
    result.answer = m_fn.SearchEvent(folder.c_str(), &ctx, onEvent);
    ctx.active = false;
    result.events = std::move(ctx.records);
    return result;
}

std::unique_ptr<PluginFile> PluginHarness::open(const std::string &path, int channel,
                                                const std::vector<Password> &passwords,
                                                int checkPassword, int *answer)
{
    // A value the plug-in must leave alone unless it opens the file.
    void *const untouched = reinterpret_cast<void *>(static_cast<std::uintptr_t>(0x5a5a5a5a));
    // The sentinel lets both directions be checked: a changed handle on failure, or an unchanged
    // or null one on success.
    void *handle = untouched;
    const int code = m_fn.FEOpenFile(path.c_str(), channel, passwordList(passwords),
                                     static_cast<int>(passwords.size()), checkPassword, &handle);
    if (answer != nullptr) {
        *answer = code;
    }
    if (code != 0) {
        if (handle != untouched) {
            noteProblem("handle given out with open error " + std::to_string(code));
        }
        return nullptr;
    }
    if (handle == untouched || handle == nullptr) {
        noteProblem("open answered 0 without a handle");
        return nullptr;
    }
    // The file keeps a reference to this harness for every later call.
    return std::make_unique<PluginFile>(*this, handle);
}

int PluginHarness::checkWaterMark(const void *data, int length)
{
    return m_fn.CheckWaterMark(static_cast<const BYTE *>(data), length);
}

// ---- PluginFile -------------------------------------------------------------------------------

PluginFile::PluginFile(PluginHarness &owner, void *handle)
    : m_owner(owner)
    , m_handle(handle)
{}

PluginFile::~PluginFile()
{
    close();
}

FrameRead PluginFile::call(StepFn fn, std::int32_t request)
{
    FrameRead result;
    if (m_handle == nullptr) {
        // A closed file answers 1 with no records and the plug-in is not called.
        return result;
    }
    // As the engine does: both records empty, the request code in the second one's kind.
    QUILLON_FRAME frame{};
    QUILLON_FRAME side{};
    side.nType = request;
    result.answer = fn(m_handle, &frame, &side);
    if (result.answer == 0) {
        // The main record is always passed to copyFrame, which returns no record for a zero
        // length. The side record is copied only when it has a length.
        result.frame = copyFrame(frame, m_owner);
        if (side.nLength != 0) {
            result.side = copyFrame(side, m_owner);
        }
    }
    return result;
}

FrameRead PluginFile::read(std::int32_t request)
{
    return call(m_owner.exports().FEReadFrame, request);
}

std::vector<CopiedFrame> PluginFile::readAll(std::size_t limit)
{
    std::vector<CopiedFrame> frames;
    // limit caps the number of calls, not frames; each call can add up to two records, main before
    // side.
    for (std::size_t i = 0; i < limit; ++i) {
        FrameRead r = read();
        if (r.answer != 0) {
            break;
        }
        if (r.frame) {
            frames.push_back(std::move(*r.frame));
        }
        if (r.side) {
            frames.push_back(std::move(*r.side));
        }
    }
    return frames;
}

int PluginFile::seekBegin()
{
    return m_handle ? m_owner.exports().FESeekBegin(m_handle) : 1;
}

int PluginFile::seekIFrame(std::int64_t stampUs)
{
    const auto stamp = static_cast<std::uint64_t>(stampUs);
    // The 64-bit stamp goes out as low then high 32-bit halves, e.g. 0x100000002 as 2 and 1; a
    // negative stamp travels as its two's-complement bits.
    return m_handle ? m_owner.exports().FESeekIFrame(m_handle, static_cast<std::uint32_t>(stamp),
                                                     static_cast<std::uint32_t>(stamp >> 32))
                    : 1;
}

FrameRead PluginFile::stepForward()
{
    // Uses the same empty-record set-up as read, with request 0.
    return call(m_owner.exports().FEBackwardIFrame, 0);
}

FrameRead PluginFile::stepBack()
{
    return call(m_owner.exports().FEForwardIFrame, 0);
}

int PluginFile::fileInfo(QUILLON_FILEINFO *out)
{
    // These getters answer 1 without calling the plug-in once the file is closed.
    return m_handle ? m_owner.exports().FEGetFileInfo(m_handle, out) : 1;
}

int PluginFile::waveFormat(WaveDescription *out)
{
    return m_handle ? m_owner.exports().FEGetWaveFormat(m_handle, &out->format, &out->frameBytes,
                                                        &out->audioType, &out->audioSubType)
                    : 1;
}

int PluginFile::terminalInfo(QUILLON_TERMINALINFO *out)
{
    return m_handle ? m_owner.exports().FEGetTerminalInfo(m_handle, out) : 1;
}

int PluginFile::ioName(QUILLON_IONAME *out)
{
    return m_handle ? m_owner.exports().FEGetIOName(m_handle, out) : 1;
}

int PluginFile::close()
{
    if (m_handle == nullptr) {
        return 1;
    }
    const int answer = m_owner.exports().FECloseFile(m_handle);
    // Clearing the handle makes a second close, and the destructor's close, answer 1 instead of
    // closing twice.
    m_handle = nullptr;
    return answer;
}

} // namespace tsr::test
