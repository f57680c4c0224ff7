// The exported CORVANE_ functions of playback handles. Handles are looked up in the registry of
// the open ones, so a closed handle answers like a null one instead of reaching freed memory,
// and a handle closed while another thread is inside a call stays whole until that call returns.

#include "CDraw.h"
#include "CMulPlay.h"
#include "CPlayer.h"
#include "HandleRegistry.h"
#include "abi_guard.h"
#include "corvane.h"
#include "runtime_helpers.h"

#include <array>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using PlayRegistry = tsr::HandleRegistry<CMulPlay>;

// Runs body with the open handle; a null or closed handle answers closedAnswer.
template <class Body>
int withPlay(const char *function, CMulPlay *handle, Body &&body, int closedAnswer = 1)
{
    // The handle is held as a shared_ptr from Find for the whole run of body, so a Close on
    // another thread cannot free the CMulPlay under it. The lookup and body both run inside
    // tsr::guardAbi under the export's name.
    return tsr::guardAbi(function, [&] {
        const std::shared_ptr<CMulPlay> play = PlayRegistry::instance().Find(handle);
        // closedAnswer defaults to 1, the failure code of most exports; CORVANE_IsPause passes 0
        // so that a null or closed handle reads as not paused.
        return play != nullptr ? body(*play) : closedAnswer;
    });
}

// Runs body with the channel in the slot; a bad channel answers 1.
template <class Body>
int withChannel(const char *function, CMulPlay *handle, int channel, Body &&body)
{
    return withPlay(function, handle, [&](CMulPlay &play) {
        // Channel answers null for a slot with no player, and body is then never called; the
        // caller cannot tell that 1 from a 1 that body returns itself.
        CPlayer *player = play.Channel(channel);
        return player != nullptr ? body(*player) : 1;
    });
}

// Runs body with the first channel that opened.
template <class Body>
int withFirstChannel(const char *function, CMulPlay *handle, Body &&body)
{
    return withPlay(function, handle, [&](CMulPlay &play) {
        // Exports that report recording-wide facts (terminal, I/O names) read them from this one
        // channel only.
        CPlayer *player = play.FirstChannel();
        return player != nullptr ? body(*player) : 1;
    });
}

// Shared by both open exports. The out pointer is written only on success, so on any failure the
// caller's handle keeps whatever it held before.
int openPlay(const char *pluginName, const char names[][MAX_PATH], const int channels[],
             const HWND windows[], int count, const char *password, int passwordLength,
             int checkPassword, CMulPlay **handle)
{
    // Checked before anything is opened, so a null out pointer costs no work and leaks nothing.
    if (handle == nullptr) {
        return 1;
    }
    // The unique_ptr owns the new handle until the registry takes it; on an early return it is
    // destroyed here.
    auto play = std::make_unique<CMulPlay>();
    const int result = play->Open(pluginName, names, channels, windows, count, password,
                                  passwordLength, checkPassword);
    // Open's non-zero code is passed to the caller unchanged.
    if (result != 0) {
        return result; // the handle closes everything it made as it goes
    }
    *handle = PlayRegistry::instance().Add(std::move(play));
    return 0;
}

// The items of a ';'-separated list; false when there are more than the tables hold.
bool splitList(const char *text, std::vector<std::string> &items)
{
    // The same cap holds for every list, whatever count asks for: 17 names fail even when count is
    // 2.
    constexpr std::size_t kMaxItems = 16;
    SplitString(text, ';', items);
    if (!items.empty() && items.back().empty()) {
        items.pop_back(); // a list may end with its separator
    }
    // The cap is checked after a trailing empty item is dropped, so "a;b;" counts as two items.
    return items.size() <= kMaxItems;
}

// Accepts only a whole base-10 integer; strtoll allows leading blanks and a sign, but any trailing
// text such as "12a" leaves end off the terminator and fails.
bool parseNumber(const std::string &text, long long &value)
{
    // Needed because strtoll on an empty string stops at once with end on the terminator, which
    // the test below would take as a valid 0.
    if (text.empty()) {
        return false;
    }
    char *end = nullptr;
    // strtoll sets errno only on failure and never clears it, so a stale ERANGE would otherwise
    // fail a good number.
    errno = 0;
    value = std::strtoll(text.c_str(), &end, 10);
    // An out-of-range number sets ERANGE and fails here instead of yielding the clamped LLONG_MAX
    // or LLONG_MIN.
    return errno == 0 && end != nullptr && *end == '\0';
}

} // namespace

extern "C" {

// The table form: the arrays and password go to openPlay as given, with no checks of their own
// here.
CORVANE_API int STDCALL CORVANE_OpenFile(const char *pluginName, const char names[][MAX_PATH],
                                         const int channels[], const HWND windows[], int count,
                                         const char *password, int passwordLength,
                                         int checkPassword, CMulPlay **handle)
{
    return tsr::guardAbi("CORVANE_OpenFile", [&] {
        return openPlay(pluginName, names, channels, windows, count, password, passwordLength,
                        checkPassword, handle);
    });
}

CORVANE_API int STDCALL CORVANE_OpenFileEx(const char *pluginName, const char *nameList,
                                           const char *channelList, const char *windowList,
                                           int count, CMulPlay **handle)
{
    return tsr::guardAbi("CORVANE_OpenFileEx", [&] {
        // Each list and the out pointer are checked here because splitList and openPlay's table
        // path would otherwise read through them.
        if (pluginName == nullptr || nameList == nullptr || channelList == nullptr ||
            windowList == nullptr || handle == nullptr) {
            return 1;
        }
        std::vector<std::string> nameItems;
        std::vector<std::string> channelItems;
        std::vector<std::string> windowItems;
        // count must be 1 to kMaxChannels; the lists may hold more items than count, and the extra
        // ones are never read.
        if (!splitList(nameList, nameItems) || !splitList(channelList, channelItems) ||
            !splitList(windowList, windowItems) || count <= 0 || count > CMulPlay::kMaxChannels) {
            return 1;
        }
        const auto wanted = static_cast<std::size_t>(count);
        // Each list must hold at least count items, e.g. count 3 with names "a;b" answers 1.
        if (nameItems.size() < wanted || channelItems.size() < wanted ||
            windowItems.size() < wanted) {
            return 1;
        }
        // Fixed MAX_PATH rows, laid out like the char[][MAX_PATH] table that the table form takes.
        std::vector<std::array<char, MAX_PATH>> names(wanted);
        std::vector<int> channels(wanted);
        std::vector<HWND> windows(wanted);
        for (std::size_t i = 0; i < wanted; ++i) {
            long long channel = 0;
            long long window = 0;
            // A name of MAX_PATH or more characters is refused, so every row keeps at least one
            // zero after the memset and stays terminated. The channel must fit an int; the window
            // text is a plain integer.
            if (nameItems[i].size() >= MAX_PATH || !parseNumber(channelItems[i], channel) ||
                !parseNumber(windowItems[i], window) || channel < INT32_MIN ||
                channel > INT32_MAX) {
                return 1;
            }
            std::memset(names[i].data(), 0, MAX_PATH);
            std::memcpy(names[i].data(), nameItems[i].data(), nameItems[i].size());
            channels[i] = static_cast<int>(channel);
            // The parsed number is taken as the window handle's integer value, through uintptr_t.
            windows[i] = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window));
        }
        // This form passes no password and 0 for checkPassword.
        return openPlay(pluginName, reinterpret_cast<const char(*)[MAX_PATH]>(names.data()),
                        channels.data(), windows.data(), count, nullptr, 0, 0, handle);
    });
}

// The answer is whatever the registry's Close gives for this handle.
CORVANE_API int STDCALL CORVANE_CloseFile(CMulPlay *handle)
{
    // The handle stops and closes its channels as it goes (with the last call inside it).
    return tsr::guardAbi("CORVANE_CloseFile",
                         [&] { return PlayRegistry::instance().Close(handle); });
}

CORVANE_API int STDCALL CORVANE_SetMsgInitDraw(CMulPlay *handle, HWND window, UINT message)
{
    return withPlay("CORVANE_SetMsgInitDraw", handle,
                    [&](CMulPlay &play) { return play.SetMsgInitDraw(window, message); });
}

CORVANE_API int STDCALL CORVANE_GetVideoSize(CMulPlay *handle, int channel, int *width, int *height)
{
    // The pointers are checked inside body, so a closed handle or bad channel answers 1 before
    // they are looked at.
    return withChannel("CORVANE_GetVideoSize", handle, channel, [&](CPlayer &player) {
        if (width == nullptr || height == nullptr) {
            return 1;
        }
        player.GetVideoSize(width, height);
        return 0;
    });
}

CORVANE_API int STDCALL CORVANE_GetFileInfo(CMulPlay *handle, QUILLON_FILEINFO *info)
{
    return withPlay("CORVANE_GetFileInfo", handle,
                    [&](CMulPlay &play) { return play.GetFileInfo(info); });
}

// text must have room for 128 bytes; snprintf cuts a longer line short and still ends it with a
// terminator.
CORVANE_API int STDCALL CORVANE_GetFileInfoEx(CMulPlay *handle, char *text)
{
    return withPlay("CORVANE_GetFileInfoEx", handle, [&](CMulPlay &play) {
        QUILLON_FILEINFO info{};
        if (text == nullptr || play.GetFileInfo(&info) != 0) {
            return 1;
        }
        const SYSTEMTIME &t = info.stStart;
        // The start time prints as fourteen digits, each field first taken modulo its width (year
        // %10000, the others %100) so that no field can spill past its width; then duration,
        // channel, alarm and the begin and end values, comma-separated.
        std::snprintf(text, 128, "%04u%02u%02u%02u%02u%02u,%d,%d,%d,%" PRId64 ",%" PRId64,
                      t.wYear % 10000u, t.wMonth % 100u, t.wDay % 100u, t.wHour % 100u,
                      t.wMinute % 100u, t.wSecond % 100u, info.nDuration, info.nChannel,
                      info.nAlarm, info.llBegin, info.llEnd);
        return 0;
    });
}

// Uses the first channel that opened; the other channels are never asked.
CORVANE_API int STDCALL CORVANE_GetTerminalInfo(CMulPlay *handle, QUILLON_TERMINALINFO *info)
{
    return withFirstChannel("CORVANE_GetTerminalInfo", handle,
                            [&](CPlayer &player) { return player.GetTerminalInfo(info); });
}

CORVANE_API int STDCALL CORVANE_GetIOName(CMulPlay *handle, QUILLON_IONAME *names)
{
    return withFirstChannel("CORVANE_GetIOName", handle,
                            [&](CPlayer &player) { return player.GetIOName(names); });
}

CORVANE_API int STDCALL CORVANE_ReadFirstGPSInfo(CMulPlay *handle, int channel, int maxFrames,
                                                 QUILLON_GPSINFO *gps)
{
    return withChannel("CORVANE_ReadFirstGPSInfo", handle, channel,
                       [&](CPlayer &player) { return player.ReadFirstGPSInfo(maxFrames, gps); });
}

CORVANE_API int STDCALL CORVANE_ReadInfoFrame(CMulPlay *handle)
{
    return withPlay("CORVANE_ReadInfoFrame", handle,
                    [&](CMulPlay &play) { return play.ReadInfoFrame(); });
}

CORVANE_API int STDCALL CORVANE_Play(CMulPlay *handle)
{
    return withPlay("CORVANE_Play", handle, [&](CMulPlay &play) { return play.Play(); });
}

CORVANE_API int STDCALL CORVANE_Stop(CMulPlay *handle)
{
    return withPlay("CORVANE_Stop", handle, [&](CMulPlay &play) { return play.Stop(); });
}

CORVANE_API int STDCALL CORVANE_Pause(CMulPlay *handle, int pause)
{
    return withPlay("CORVANE_Pause", handle, [&](CMulPlay &play) { return play.Pause(pause); });
}

// A closed handle answers 0 here, not 1.
CORVANE_API int STDCALL CORVANE_IsPause(CMulPlay *handle)
{
    return withPlay(
            "CORVANE_IsPause", handle, [&](CMulPlay &play) { return play.IsPause(); }, 0);
}

CORVANE_API int STDCALL CORVANE_SetPlayRate(CMulPlay *handle, int rate)
{
    return withPlay("CORVANE_SetPlayRate", handle,
                    [&](CMulPlay &play) { return play.SetPlayRate(rate); });
}

CORVANE_API int STDCALL CORVANE_SetMinPlayRate(CMulPlay *handle, int rate)
{
    return withPlay("CORVANE_SetMinPlayRate", handle,
                    [&](CMulPlay &play) { return play.SetMinPlayRate(rate); });
}

CORVANE_API int STDCALL CORVANE_SetPlayMode(CMulPlay *handle, int channel, int mode)
{
    return withPlay("CORVANE_SetPlayMode", handle,
                    [&](CMulPlay &play) { return play.SetPlayMode(channel, mode); });
}

CORVANE_API int STDCALL CORVANE_SetFrameMode(CMulPlay *handle, int mode)
{
    return withPlay("CORVANE_SetFrameMode", handle,
                    [&](CMulPlay &play) { return play.SetFrameMode(mode); });
}

CORVANE_API int STDCALL CORVANE_GetPlayTime(CMulPlay *handle, int *ms)
{
    return withPlay("CORVANE_GetPlayTime", handle, [&](CMulPlay &play) {
        // The time is written only through a non-null pointer; a null one answers 1.
        if (ms == nullptr) {
            return 1;
        }
        *ms = play.GetPlayTime();
        return 0;
    });
}

CORVANE_API int STDCALL CORVANE_SetPlayTime(CMulPlay *handle, int ms)
{
    return withPlay("CORVANE_SetPlayTime", handle,
                    [&](CMulPlay &play) { return play.SetPlayTime(ms); });
}

CORVANE_API int STDCALL CORVANE_PlayFirstFrame(CMulPlay *handle)
{
    return withPlay("CORVANE_PlayFirstFrame", handle,
                    [&](CMulPlay &play) { return play.PlayFirstFrame(); });
}

CORVANE_API int STDCALL CORVANE_PlayOneFrame(CMulPlay *handle, int channel, int type)
{
    return withPlay("CORVANE_PlayOneFrame", handle,
                    [&](CMulPlay &play) { return play.PlayOneFrame(channel, type); });
}

// Takes no handle and changes nothing: 0 answers 1, any other value answers 0.
CORVANE_API int STDCALL CORVANE_PlayOneByOne(int value)
{
    return value == 0 ? 1 : 0;
}

CORVANE_API int STDCALL CORVANE_PlaySound(CMulPlay *handle, int channel)
{
    return withPlay("CORVANE_PlaySound", handle,
                    [&](CMulPlay &play) { return play.PlaySound(channel); });
}

CORVANE_API int STDCALL CORVANE_StopSound(CMulPlay *handle)
{
    return withPlay("CORVANE_StopSound", handle, [&](CMulPlay &play) { return play.StopSound(); });
}

// Sets every open channel; the players' answers are ignored, so an open handle always answers 0.
CORVANE_API int STDCALL CORVANE_SetVolume(CMulPlay *handle, int percent)
{
    return withPlay("CORVANE_SetVolume", handle, [&](CMulPlay &play) {
        for (int slot = 0; slot < CMulPlay::kMaxChannels; ++slot) {
            if (CPlayer *player = play.Channel(slot)) {
                player->SetVolume(percent);
            }
        }
        return 0;
    });
}

// Every open channel's display is told its window was adjusted; the answer is always 0.
CORVANE_API int STDCALL CORVANE_AdjustedWnd(CMulPlay *handle)
{
    return withPlay("CORVANE_AdjustedWnd", handle, [&](CMulPlay &play) {
        for (int slot = 0; slot < CMulPlay::kMaxChannels; ++slot) {
            if (CPlayer *player = play.Channel(slot)) {
                player->GetDraw().AdjustedWnd();
            }
        }
        return 0;
    });
}

// channel -1 means every open channel; any other value means that one slot, and a slot without a
// player answers 1.
CORVANE_API int STDCALL CORVANE_ShowOSDText(CMulPlay *handle, int channel, int line,
                                            const char *text, int x, int y, int anchor,
                                            COLORREF colour)
{
    return withPlay("CORVANE_ShowOSDText", handle, [&](CMulPlay &play) {
        if (channel != -1) {
            CPlayer *player = play.Channel(channel);
            return player != nullptr
                           ? player->GetDraw().SetOSDText(line, text, x, y, anchor, colour)
                           : 1;
        }
        // Every open channel; a refusal of any display is reported.
        int result = 0;
        // The loop does not stop at a refusal, so every display still gets the text and only the
        // overall answer shows that one failed.
        for (int slot = 0; slot < CMulPlay::kMaxChannels; ++slot) {
            if (CPlayer *player = play.Channel(slot)) {
                if (player->GetDraw().SetOSDText(line, text, x, y, anchor, colour) != 0) {
                    result = 1;
                }
            }
        }
        return result;
    });
}

// Takes no handle: the switch is handed to tsr::setWatermarkSwitch and holds beyond any single
// handle.
CORVANE_API int STDCALL CORVANE_SetVideoParam(int watermark)
{
    tsr::setWatermarkSwitch(watermark);
    return 0;
}

// The value is ignored and 0 is always answered.
CORVANE_API int STDCALL CORVANE_SetDDrawParam(int)
{
    return 0;
}

CORVANE_API int STDCALL CORVANE_SetDisplayCallBack(CMulPlay *handle, void *user,
                                                   CORVANE_DisplayCallBack callback)
{
    // The callback is given to each channel's display that is open at the time of the call.
    return withPlay("CORVANE_SetDisplayCallBack", handle, [&](CMulPlay &play) {
        for (int slot = 0; slot < CMulPlay::kMaxChannels; ++slot) {
            if (CPlayer *player = play.Channel(slot)) {
                player->GetDraw().SetDisplayCB(user, callback);
            }
        }
        return 0;
    });
}

// The arguments are ignored and 0 is always answered, with or without a valid handle.
CORVANE_API int STDCALL CORVANE_SetDecCallBack(CMulPlay *, void *, CORVANE_DecCallBack)
{
    return 0;
}

CORVANE_API int STDCALL CORVANE_SetPlayRect(CMulPlay *handle, int channel, const RECT *rect)
{
    // This and the display exports below answer whatever the channel's display returns.
    return withChannel("CORVANE_SetPlayRect", handle, channel,
                       [&](CPlayer &player) { return player.GetDraw().SetPlayRect(rect); });
}

CORVANE_API int STDCALL CORVANE_SetMirrorMode(CMulPlay *handle, int channel, int mode)
{
    return withChannel("CORVANE_SetMirrorMode", handle, channel,
                       [&](CPlayer &player) { return player.GetDraw().SetMirrorMode(mode); });
}

CORVANE_API int STDCALL CORVANE_SetZoom(CMulPlay *handle, int channel, int x, int y, int factor)
{
    return withChannel("CORVANE_SetZoom", handle, channel,
                       [&](CPlayer &player) { return player.GetDraw().SetZoom(x, y, factor); });
}

CORVANE_API int STDCALL CORVANE_SetMosaics(CMulPlay *handle, int channel, int left, int top,
                                           int right, int bottom)
{
    // The four ints become the RECT in left, top, right, bottom order.
    return withChannel("CORVANE_SetMosaics", handle, channel, [&](CPlayer &player) {
        return player.GetDraw().SetMosaics(RECT{left, top, right, bottom});
    });
}

CORVANE_API int STDCALL CORVANE_SetRClickPt(CMulPlay *handle, int channel, int x, int y)
{
    return withChannel("CORVANE_SetRClickPt", handle, channel,
                       [&](CPlayer &player) { return player.GetDraw().SetRClickPt(x, y); });
}

CORVANE_API int STDCALL CORVANE_UpdateMosaics(CMulPlay *handle, int channel, int add)
{
    return withChannel("CORVANE_UpdateMosaics", handle, channel,
                       [&](CPlayer &player) { return player.GetDraw().UpdateMosaics(add); });
}

CORVANE_API int STDCALL CORVANE_SetOffsetStart(CMulPlay *handle, int channel, int flag, int x,
                                               int y)
{
    return withChannel("CORVANE_SetOffsetStart", handle, channel, [&](CPlayer &player) {
        return player.GetDraw().SetOffsetStart(flag, x, y);
    });
}

CORVANE_API int STDCALL CORVANE_SetOffsetEnd(CMulPlay *handle, int channel, int x, int y)
{
    return withChannel("CORVANE_SetOffsetEnd", handle, channel,
                       [&](CPlayer &player) { return player.GetDraw().SetOffsetEnd(x, y); });
}

CORVANE_API int STDCALL CORVANE_CaptureBMP(CMulPlay *handle, int channel, const char *path)
{
    return withChannel("CORVANE_CaptureBMP", handle, channel,
                       [&](CPlayer &player) { return player.CaptureBMP(path); });
}

CORVANE_API int STDCALL CORVANE_CaptureJPEG(CMulPlay *handle, int channel, const char *path)
{
    return withChannel("CORVANE_CaptureJPEG", handle, channel,
                       [&](CPlayer &player) { return player.CaptureJPEG(path); });
}

CORVANE_API int STDCALL CORVANE_SetBFrameCallBack(CMulPlay *handle, void *user,
                                                  CORVANE_BFrameCallBack callback)
{
    // Set on the handle itself, not on each channel.
    return withPlay("CORVANE_SetBFrameCallBack", handle,
                    [&](CMulPlay &play) { return play.SetBFrameCallBack(user, callback); });
}

CORVANE_API int STDCALL CORVANE_SetEndCallBack(CMulPlay *handle, void *user,
                                               CORVANE_EndCallBack callback)
{
    // Set on the handle itself; its answer is passed through unchanged.
    return withPlay("CORVANE_SetEndCallBack", handle,
                    [&](CMulPlay &play) { return play.SetEndCallBack(user, callback); });
}

} // extern "C"
