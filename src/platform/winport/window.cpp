// Windows as ids, posted messages handed to the owner, and each window's present mailbox.

#include "winport.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

// Rows start on a 64-byte boundary so converters can use their wide stores.
constexpr int kRowAlign = 64;
// Pictures kept for reuse per window: enough for one producer writing while one picture waits,
// one is shown and the most a producer holds wait their turn. A window whose producer holds
// none never has more than three buffers to keep.
constexpr std::size_t kHeldPictures = 8;
constexpr std::size_t kSparePictures = 2 + kHeldPictures;

struct PictureBuffer {
    int width = 0;
    int height = 0;
    int stride = 0;
    std::size_t sizeBytes = 0;
    BYTE *bits = nullptr;

    PictureBuffer() = default;
    PictureBuffer(const PictureBuffer &) = delete;
    PictureBuffer &operator=(const PictureBuffer &) = delete;

    ~PictureBuffer() { ::operator delete(bits, std::align_val_t(kRowAlign)); }

    void resize(int w, int h)
    {
        const int rowBytes = (w * 4 + kRowAlign - 1) / kRowAlign * kRowAlign;
        // Room past the last row: libswscale's converters write whole groups of pixels, up to
        // a few dozen bytes past a row's end.
        const std::size_t needed =
                static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(h) + kRowAlign;
        if (needed > sizeBytes) {
            ::operator delete(bits, std::align_val_t(kRowAlign));
            bits = nullptr;
            sizeBytes = 0;
            bits = static_cast<BYTE *>(::operator new(needed, std::align_val_t(kRowAlign)));
            sizeBytes = needed;
        }
        width = w;
        height = h;
        stride = rowBytes;
    }
};

struct Window {
    // Lock order: sinkLock, then stateLock; the registry lock is never held with either.
    std::mutex sinkLock;
    // Guarded by sinkLock (cleared by DestroyPortWindow, so no call reaches a gone owner):
    void *owner = nullptr;
    WINPORT_MESSAGEPROC onMessage = nullptr;
    WINPORT_PRESENTPROC onPresent = nullptr;
    bool alive = true;

    std::mutex stateLock;
    // Guarded by stateLock:
    RECT screenRect{};
    std::unique_ptr<PictureBuffer> ready; // newest picture the owner has not taken
    std::unique_ptr<PictureBuffer> front; // picture the owner shows
    std::vector<std::unique_ptr<PictureBuffer>> spare;
    DWORD serial = 0;
    int frontLocks = 0;
    // Pictures the producer made ahead of their time, oldest first, each with its tag; a show
    // made on holdThread while holdTag is not 0 joins them.
    struct Held {
        DWORD tag = 0;
        std::unique_ptr<PictureBuffer> picture;
    };
    std::vector<Held> held;
    DWORD holdTag = 0;
    std::thread::id holdThread;
};

// Under the window's state lock: a picture nobody needs any more is kept for reuse if there is
// room.
void giveBack(Window &window, std::unique_ptr<PictureBuffer> picture)
{
    if (picture != nullptr && window.spare.size() < kSparePictures) {
        window.spare.push_back(std::move(picture));
    }
}

// Under the window's state lock: the picture becomes the one the owner takes next, in place of
// one it has not taken yet.
void makeNewest(Window &window, std::unique_ptr<PictureBuffer> picture)
{
    giveBack(window, std::move(window.ready));
    window.ready = std::move(picture);
    ++window.serial;
}

// Hands the owner the notice of a new picture, unless the window went away.
BOOL notifyPresent(Window &window)
{
    std::lock_guard<std::mutex> guard(window.sinkLock);
    if (!window.alive) {
        return FALSE;
    }
    if (window.onPresent != nullptr) {
        window.onPresent(window.owner);
    }
    return TRUE;
}

struct Registry {
    std::mutex lock;
    // Guarded by lock:
    std::unordered_map<std::uintptr_t, std::shared_ptr<Window>> windows;
    std::uintptr_t nextId = 0x10000;
};

Registry &registry()
{
    static Registry *instance = new Registry; // outlives every static destructor that posts
    return *instance;
}

std::shared_ptr<Window> findWindow(HWND handle)
{
    if (handle == nullptr) {
        return nullptr;
    }
    Registry &r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    const auto it = r.windows.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == r.windows.end() ? nullptr : it->second;
}

void fillPicture(WINPORT_PICTURE *out, PictureBuffer *buffer)
{
    out->bits = buffer->bits;
    out->width = buffer->width;
    out->height = buffer->height;
    out->stride = buffer->stride;
    out->token = buffer;
}

} // namespace

extern "C" {

HWND CreatePortWindow(void *owner, WINPORT_MESSAGEPROC onMessage, WINPORT_PRESENTPROC onPresent)
{
    auto window = std::make_shared<Window>();
    window->owner = owner;
    window->onMessage = onMessage;
    window->onPresent = onPresent;
    Registry &r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    const std::uintptr_t id = r.nextId++;
    r.windows.emplace(id, std::move(window));
    return reinterpret_cast<HWND>(id);
}

BOOL DestroyPortWindow(HWND handle)
{
    std::shared_ptr<Window> window;
    {
        Registry &r = registry();
        std::lock_guard<std::mutex> guard(r.lock);
        const auto it = r.windows.find(reinterpret_cast<std::uintptr_t>(handle));
        if (handle == nullptr || it == r.windows.end()) {
            return FALSE;
        }
        window = std::move(it->second);
        r.windows.erase(it);
    }
    // Waits for a post or present notice that is running now; later ones find no window.
    std::lock_guard<std::mutex> guard(window->sinkLock);
    window->alive = false;
    window->owner = nullptr;
    window->onMessage = nullptr;
    window->onPresent = nullptr;
    return TRUE;
}

BOOL SetPortWindowRect(HWND handle, const RECT *rect)
{
    const std::shared_ptr<Window> window = findWindow(handle);
    if (window == nullptr || rect == nullptr || rect->right < rect->left ||
        rect->bottom < rect->top) {
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(window->stateLock);
    window->screenRect = *rect;
    return TRUE;
}

BOOL IsWindow(HWND handle)
{
    return findWindow(handle) != nullptr ? TRUE : FALSE;
}

BOOL GetClientRect(HWND handle, RECT *out)
{
    const std::shared_ptr<Window> window = findWindow(handle);
    if (window == nullptr || out == nullptr) {
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(window->stateLock);
    out->left = 0;
    out->top = 0;
    out->right = window->screenRect.right - window->screenRect.left;
    out->bottom = window->screenRect.bottom - window->screenRect.top;
    return TRUE;
}

BOOL GetWindowRect(HWND handle, RECT *out)
{
    const std::shared_ptr<Window> window = findWindow(handle);
    if (window == nullptr || out == nullptr) {
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(window->stateLock);
    *out = window->screenRect;
    return TRUE;
}

BOOL PostMessageA(HWND handle, UINT message, WPARAM wParam, LPARAM lParam)
{
    const std::shared_ptr<Window> window = findWindow(handle);
    if (window == nullptr) {
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(window->sinkLock);
    if (!window->alive) {
        return FALSE;
    }
    if (window->onMessage != nullptr) {
        window->onMessage(window->owner, message, wParam, lParam);
    }
    return TRUE;
}

BOOL BeginPresent(HWND handle, int width, int height, WINPORT_PICTURE *out)
{
    if (out == nullptr) {
        return FALSE;
    }
    std::memset(out, 0, sizeof *out);
    // A side past 32767 pixels is no window's; it also keeps the byte count far from overflow.
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767) {
        return FALSE;
    }
    const std::shared_ptr<Window> window = findWindow(handle);
    if (window == nullptr) {
        return FALSE;
    }
    std::unique_ptr<PictureBuffer> buffer;
    {
        std::lock_guard<std::mutex> guard(window->stateLock);
        if (!window->spare.empty()) {
            buffer = std::move(window->spare.back());
            window->spare.pop_back();
        }
    }
    if (buffer == nullptr) {
        buffer = std::make_unique<PictureBuffer>();
    }
    buffer->resize(width, height);
    // The producer owns the buffer until EndPresent, so a window destroyed meanwhile cannot free
    // it under the producer's hands.
    fillPicture(out, buffer.release());
    return TRUE;
}

BOOL EndPresent(HWND handle, WINPORT_PICTURE *picture, BOOL show)
{
    if (picture == nullptr || picture->token == nullptr) {
        return FALSE;
    }
    std::unique_ptr<PictureBuffer> buffer(static_cast<PictureBuffer *>(picture->token));
    std::memset(picture, 0, sizeof *picture);
    const std::shared_ptr<Window> window = findWindow(handle);
    if (window == nullptr) {
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> guard(window->stateLock);
        if (!show) {
            giveBack(*window, std::move(buffer));
            return TRUE;
        }
        if (window->holdTag != 0 && window->holdThread == std::this_thread::get_id()) {
            if (window->held.size() >= kHeldPictures) {
                giveBack(*window, std::move(window->held.front().picture));
                window->held.erase(window->held.begin());
            }
            window->held.push_back(Window::Held{window->holdTag, std::move(buffer)});
            return TRUE;
        }
        makeNewest(*window, std::move(buffer));
    }
    return notifyPresent(*window);
}

BOOL HoldPresents(HWND handle, DWORD tag)
{
    const std::shared_ptr<Window> window = findWindow(handle);
    if (window == nullptr) {
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(window->stateLock);
    window->holdTag = tag;
    window->holdThread = std::this_thread::get_id();
    return TRUE;
}

BOOL ShowHeldPresent(HWND handle, DWORD tag)
{
    const std::shared_ptr<Window> window = findWindow(handle);
    if (window == nullptr || tag == 0) {
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> guard(window->stateLock);
        auto it = window->held.begin();
        while (it != window->held.end() && it->tag != tag) {
            ++it;
        }
        if (it == window->held.end()) {
            return FALSE;
        }
        std::unique_ptr<PictureBuffer> picture = std::move(it->picture);
        // Pictures held before it were passed over; they are never shown now.
        for (auto before = window->held.begin(); before != it; ++before) {
            giveBack(*window, std::move(before->picture));
        }
        window->held.erase(window->held.begin(), it + 1);
        const RECT &r = window->screenRect;
        if (picture->width != r.right - r.left || picture->height != r.bottom - r.top) {
            // Made for a size the window no longer has.
            giveBack(*window, std::move(picture));
            return FALSE;
        }
        makeNewest(*window, std::move(picture));
    }
    return notifyPresent(*window);
}

BOOL DropHeldPresents(HWND handle)
{
    const std::shared_ptr<Window> window = findWindow(handle);
    if (window == nullptr) {
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(window->stateLock);
    for (Window::Held &h : window->held) {
        giveBack(*window, std::move(h.picture));
    }
    window->held.clear();
    return TRUE;
}

BOOL LockPresentedPicture(HWND handle, WINPORT_PICTURE *out, DWORD *serial)
{
    const std::shared_ptr<Window> window = findWindow(handle);
    if (window == nullptr || out == nullptr) {
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(window->stateLock);
    if (window->ready != nullptr && window->frontLocks == 0) {
        giveBack(*window, std::move(window->front));
        window->front = std::move(window->ready);
    }
    if (serial != nullptr) {
        *serial = window->serial;
    }
    if (window->front == nullptr) {
        std::memset(out, 0, sizeof *out);
        return FALSE;
    }
    ++window->frontLocks;
    fillPicture(out, window->front.get());
    out->token = nullptr; // the owner's view; it is not a producer's buffer
    return TRUE;
}

BOOL UnlockPresentedPicture(HWND handle)
{
    const std::shared_ptr<Window> window = findWindow(handle);
    if (window == nullptr) {
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(window->stateLock);
    if (window->frontLocks == 0) {
        return FALSE;
    }
    --window->frontLocks;
    return TRUE;
}

} // extern "C"
