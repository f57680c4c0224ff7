// A reader plug-in that hands out the frames a test wrote, exactly as written: the engine sees
// whatever times a reader may give it. The file it opens holds "TFRM", the begin (int64 us) and
// duration (int32 ms) it reports, then frames of {int64 time stamp, int32 kind, int32 length,
// payload}, little-endian. There is no search.

#include "quillon.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace {

// One frame as stored in the file; payload holds its length bytes.
struct Frame {
    std::int64_t stampUs = 0;
    std::int32_t kind = 0;
    std::vector<BYTE> payload;
};

// next is the index of the frame handed out next. FESeekBegin and FESeekIFrame move it, and each
// read advances it.
struct Recording {
    std::int64_t beginUs = 0;
    std::int32_t durationMs = 0;
    std::vector<Frame> frames;
    std::size_t next = 0;
};

std::mutex g_lock;
// Every Recording made by FEOpenFile and not yet closed. The set owns them through raw pointers
// until FECloseFile deletes them.
std::set<Recording *> g_open; // guarded by g_lock

// Gives back the handle only when it is in g_open, so an unknown or closed handle yields nullptr.
// The lock is released on return, so the caller works on the Recording unguarded.
Recording *opened(void *handle)
{
    std::lock_guard<std::mutex> guard(g_lock);
    auto *file = static_cast<Recording *>(handle);
    return g_open.count(file) != 0 ? file : nullptr;
}

template <typename T>
bool take(const std::vector<char> &bytes, std::size_t *at, T *out)
{
    // Compares against the bytes that remain, so *at + sizeof cannot overflow. Example: 10 bytes,
    // at 8, an int32 leaves 2 < 4, so it returns false and *at does not move.
    if (bytes.size() - *at < sizeof(T)) {
        return false;
    }
    std::memcpy(out, bytes.data() + *at, sizeof(T));
    *at += sizeof(T);
    return true;
}

bool load(const char *path, Recording *out)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    std::size_t at = 4;
    // The size check comes before memcmp, so a file shorter than the tag is refused without
    // reading past its end.
    if (bytes.size() < at || std::memcmp(bytes.data(), "TFRM", 4) != 0 ||
        !take(bytes, &at, &out->beginUs) || !take(bytes, &at, &out->durationMs)) {
        return false;
    }
    out->frames.clear();
    out->next = 0;
    // One Frame is reused for every record; assign replaces the payload, and push_back stores a
    // copy.
    Frame frame;
    std::int32_t length = 0;
    // The loop ends when less than a full frame header remains; a trailing partial header is
    // dropped and the load still succeeds.
    while (take(bytes, &at, &frame.stampUs) && take(bytes, &at, &frame.kind) &&
           take(bytes, &at, &length)) {
        // A negative length, or one longer than the bytes left, fails the whole open.
        if (length < 0 || bytes.size() - at < static_cast<std::size_t>(length)) {
            return false;
        }
        frame.payload.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                             bytes.begin() + static_cast<std::ptrdiff_t>(at) + length);
        at += static_cast<std::size_t>(length);
        out->frames.push_back(frame);
    }
    return true;
}

int handOut(void *handle, QUILLON_FRAME *frame, QUILLON_FRAME *side)
{
    Recording *file = opened(handle);
    if (file == nullptr || file->next >= file->frames.size() || frame == nullptr) {
        return 1;
    }
    // pData points into the Recording's own vector, which is not changed after the load, so it
    // stays valid until FECloseFile deletes the Recording.
    Frame &f = file->frames[file->next++];
    frame->nType = f.kind;
    frame->llTimeStamp = f.stampUs;
    frame->pData = f.payload.data();
    frame->nLength = static_cast<std::int32_t>(f.payload.size());
    if (side != nullptr) {
        // Side data is reported as empty on every frame.
        side->nLength = 0;
    }
    return 0;
}

} // namespace

extern "C" {

QUILLON_API int STDCALL QUILLON_Initialize(void)
{
    return 0;
}

QUILLON_API int STDCALL QUILLON_CheckFileName(const char *)
{
    return 1;
}

QUILLON_API int STDCALL QUILLON_CheckFolder(const char *, const char *, int, int,
                                            QUILLON_TERMINALINFO *, QUILLON_IONAME *)
{
    return 1;
}

QUILLON_API int STDCALL QUILLON_SearchDay(const char *, void *, QUILLON_SearchDayCallBack)
{
    return 0;
}

QUILLON_API int STDCALL QUILLON_SearchFile(const char *, void *, QUILLON_SearchFileCallBack)
{
    return 0;
}

QUILLON_API int STDCALL QUILLON_SearchEvent(const char *, void *, QUILLON_SearchEventCallBack)
{
    return 0;
}

QUILLON_API int STDCALL QUILLON_FEOpenFile(const char *path, int, const char *, int, int,
                                           void **handle)
{
    // The unique_ptr frees the Recording if the load fails, before the Recording is ever
    // registered.
    auto file = std::make_unique<Recording>();
    if (path == nullptr || handle == nullptr || !load(path, file.get())) {
        return 1;
    }
    std::lock_guard<std::mutex> guard(g_lock);
    *handle = file.get();
    g_open.insert(file.release());
    return 0;
}

QUILLON_API int STDCALL QUILLON_FECloseFile(void *handle)
{
    std::lock_guard<std::mutex> guard(g_lock);
    auto *file = static_cast<Recording *>(handle);
    // erase returns 0 for a handle that is not open, so closing twice returns 1 and never deletes
    // twice.
    if (g_open.erase(file) == 0) {
        return 1;
    }
    delete file;
    return 0;
}

QUILLON_API int STDCALL QUILLON_FEGetWaveFormat(void *, WAVEFORMATEX *, int *, int *, int *)
{
    return 1;
}

QUILLON_API int STDCALL QUILLON_FEGetFileInfo(void *handle, QUILLON_FILEINFO *info)
{
    const Recording *file = opened(handle);
    if (file == nullptr || info == nullptr) {
        return 1;
    }
    *info = QUILLON_FILEINFO{};
    info->llBegin = file->beginUs;
    // Example: begin 1000000 us and 2500 ms give an end of 3500000 us.
    info->llEnd = file->beginUs + std::int64_t{file->durationMs} * 1000;
    info->nDuration = file->durationMs;
    info->nFrameRate = 25;
    return 0;
}

QUILLON_API int STDCALL QUILLON_FEGetIOName(void *, QUILLON_IONAME *)
{
    return 1;
}

QUILLON_API int STDCALL QUILLON_FEGetTerminalInfo(void *, QUILLON_TERMINALINFO *)
{
    return 1;
}

QUILLON_API int STDCALL QUILLON_FESeekBegin(void *handle)
{
    Recording *file = opened(handle);
    if (file == nullptr) {
        return 1;
    }
    file->next = 0;
    return 0;
}

QUILLON_API int STDCALL QUILLON_FEReadFrame(void *handle, QUILLON_FRAME *frame, QUILLON_FRAME *side)
{
    return handOut(handle, frame, side);
}

// The last key frame stamped at or before the time, else the first frame.
QUILLON_API int STDCALL QUILLON_FESeekIFrame(void *handle, std::uint32_t low, std::uint32_t high)
{
    Recording *file = opened(handle);
    if (file == nullptr) {
        return 0;
    }
    // The two halves form one 64-bit microsecond stamp: high 1 and low 5 give 4294967301.
    const auto ts = static_cast<std::int64_t>(std::uint64_t{high} << 32 | low);
    file->next = 0;
    // Every frame is scanned and the last match is kept, so the frames need not be sorted. With
    // keys at 0, 40000 and 80000 us and a time of 50000, next becomes the frame stamped 40000. An
    // unknown handle also returns 0.
    for (std::size_t i = 0; i < file->frames.size(); ++i) {
        if (file->frames[i].kind == QUILLON_FRAME_KEY && file->frames[i].stampUs <= ts) {
            file->next = i;
        }
    }
    return 0;
}

QUILLON_API int STDCALL QUILLON_FEBackwardIFrame(void *handle, QUILLON_FRAME *frame,
                                                 QUILLON_FRAME *side)
{
    // Reads forward from the current position, dropping frames that are not key frames, until a
    // key frame is handed out. It returns 1 once the frames run out; a null frame ends the loop at
    // once, because handOut refuses it.
    while (handOut(handle, frame, side) == 0) {
        if (frame->nType == QUILLON_FRAME_KEY) {
            return 0;
        }
    }
    return 1;
}

QUILLON_API int STDCALL QUILLON_FEForwardIFrame(void *, QUILLON_FRAME *, QUILLON_FRAME *)
{
    return 1;
}

QUILLON_API int STDCALL QUILLON_CheckWaterMark(const BYTE *, int)
{
    // Every frame passes the watermark check.
    return 0;
}

} // extern "C"
