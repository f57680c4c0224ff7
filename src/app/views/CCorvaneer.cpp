/*
 * Wraps one engine playback handle. Most calls return early while nothing is open, forward to the
 * matching CORVANE_ function and answer TRUE only when the engine returns 0. Open alternates
 * between the engine and a password prompt until the group opens, the user declines, or the engine
 * gives a code other than 2; it reads the password list from the settings on each pass. The play,
 * pause and sound flags sit beside the handle and Reset clears them on Close and Stop, while the
 * chosen rate and volume persist. The QString overloads convert to 260-byte narrow buffers and
 * refuse text that does not fit.
 */
#include "CCorvaneer.h"

#include "CPasswordPrompt.h"
#include "CSetting.h"
#include "path_bytes.h"
#include "runtime_helpers.h"
#include "text_fields.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QThread>

#include <atomic>
#include <climits>
#include <cstring>
#include <string>

namespace {

// One default for every wrapper. It is atomic, so a load and a store on different threads do not
// race.
std::atomic<CPasswordPrompt *> g_defaultPrompt{nullptr};

// Also false before the application object exists, so nobody is prompted and no password is kept
// then.
bool onUserInterfaceThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

// The program's text as the engine's narrow text in a 260-byte buffer; false when it does not
// fit (it is never cut).
bool toNarrow(const QString &text, char (&out)[MAX_PATH])
{
    // UTF-8 counts each non-ASCII character as several bytes, so fewer than 260 characters may
    // already be too long.
    return tsr::copyFixed(out, text.toUtf8().toStdString());
}

// A path as the file system's bytes in a 260-byte buffer; false when it does not fit.
bool toNarrowPath(const QString &path, char (&out)[MAX_PATH])
{
    const QByteArray bytes = tsr::PathBytes(path);
    return tsr::copyFixed(
            out, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

} // namespace

CCorvaneer::CCorvaneer()
{
    // Cleared before any name is set, so PluginName answers empty until SetPluginName.
    std::memset(m_szPluginName, 0, sizeof m_szPluginName);
    Reset();
}

CCorvaneer::~CCorvaneer()
{
    Stop();
    Close();
}

void CCorvaneer::SetDefaultPasswordPrompt(CPasswordPrompt *prompt)
{
    g_defaultPrompt.store(prompt);
}

QString CCorvaneer::PluginName() const
{
    // strnlen stops at the buffer's end, so a name that fills the buffer without a terminator is
    // still read within it. Latin-1 maps each byte to one character.
    return QString::fromLatin1(
            m_szPluginName, static_cast<qsizetype>(strnlen(m_szPluginName, sizeof m_szPluginName)));
}

void CCorvaneer::SetPluginName(const char name[CORVANE_PLUGINNAME_BYTES])
{
    if (name == nullptr) {
        std::memset(m_szPluginName, 0, sizeof m_szPluginName);
        return;
    }
    // Copies the full stored width, not just up to the terminator.
    std::memcpy(m_szPluginName, name, sizeof m_szPluginName);
}

void CCorvaneer::Reset()
{
    // Rate and volume are left alone, which lets the chosen rate carry over to the next Open. The
    // sound channel goes back to -1, so the next PlaySound always stops the sound first.
    m_bPlaying = FALSE;
    m_bPaused = FALSE;
    m_bSoundOn = FALSE;
    m_nSoundChannel = -1;
}

int CCorvaneer::Open(const char names[][MAX_PATH], const int channels[], const HWND windows[],
                     int count, int openFlag)
{
    // Any earlier handle is released first, so a failed Open leaves nothing open.
    Close();
    // Once the user has typed a password, a refusal means that it was wrong.
    bool typed = false;
    for (;;) {
        // The list as it stands now: a password confirmed in the prompt has joined it.
        const auto list = GetSetting()->GetPasswordList();
        CMulPlay *handle = nullptr;
        // The list is re-read on every pass, so a password just typed is tried at once.
        const int result = CORVANE_OpenFile(m_szPluginName, names, channels, windows, count,
                                            list->data(), list->count(), openFlag, &handle);
        if (result == 0) {
            m_pPlay = handle;
            if (onUserInterfaceThread()) {
                // A password typed for this group is kept now that it opened the group.
                GetSetting()->PasswordAccepted();
            }
            return 0;
        }
        // Only code 2 leads to a prompt. The first prompt says nothing of a wrong password, and
        // each later one does: open gives 2, prompt(false), the user types, open gives 2 again,
        // prompt(true).
        if (result != 2 || !AskPassword(typed)) {
            return result;
        }
        typed = true;
    }
}

bool CCorvaneer::AskPassword(bool wrongPassword)
{
    // A worker's wrapper (the preview pictures) never shows a window: the group stays shut.
    if (!onUserInterfaceThread()) {
        return false;
    }
    // The wrapper's own prompt comes first, then the shared default, then a popup made just for
    // this question.
    CPasswordPrompt *prompt = m_pPrompt != nullptr ? m_pPrompt : g_defaultPrompt.load();
    if (prompt != nullptr) {
        return prompt->AskPassword(nullptr, wrongPassword);
    }
    CPopupPasswordPrompt popup;
    return popup.AskPassword(nullptr, wrongPassword);
}

void CCorvaneer::Close()
{
    if (m_pPlay != nullptr) {
        // The handle is nulled right after closing, so a second Close, or the destructor after
        // Close, does nothing more.
        CORVANE_CloseFile(m_pPlay);
        m_pPlay = nullptr;
    }
    Reset();
}

BOOL CCorvaneer::Play()
{
    if (!IsOpen()) {
        return FALSE;
    }
    const int result = CORVANE_Play(m_pPlay);
    // The flags follow the request whatever the engine answers; only the return value carries the
    // engine's result.
    m_bPlaying = TRUE;
    m_bPaused = FALSE;
    return result == 0;
}

BOOL CCorvaneer::Pause(BOOL pause)
{
    if (!IsOpen()) {
        return FALSE;
    }
    const int result = CORVANE_Pause(m_pPlay, pause);
    m_bPaused = pause;
    return result == 0;
}

BOOL CCorvaneer::IsPaused() const
{
    return IsOpen() ? m_bPaused : FALSE;
}

BOOL CCorvaneer::Stop()
{
    if (!IsOpen()) {
        return FALSE;
    }
    // Reset clears the playing, paused and sound flags but keeps the rate.
    const int result = CORVANE_Stop(m_pPlay);
    Reset();
    return result == 0;
}

BOOL CCorvaneer::Faster()
{
    if (!IsOpen()) {
        return FALSE;
    }
    // The step stops at the ends: at rate 6, Faster asks for 6 again.
    return SetRate(m_nRate < kMaxRate ? m_nRate + 1 : kMaxRate);
}

BOOL CCorvaneer::Slower()
{
    if (!IsOpen()) {
        return FALSE;
    }
    return SetRate(m_nRate > kMinRate ? m_nRate - 1 : kMinRate);
}

BOOL CCorvaneer::SetRate(int rate)
{
    if (!IsOpen()) {
        return FALSE;
    }
    const int result = CORVANE_SetPlayRate(m_pPlay, rate);
    // The rate is stored whatever the engine answers, so GetChosenRate reports the request.
    m_nRate = rate;
    return result == 0;
}

int CCorvaneer::GetRate() const
{
    return IsOpen() ? m_nRate : 0;
}

BOOL CCorvaneer::SetPlayTime(std::int64_t ms)
{
    // For example, 3,000,000,000 ms is above INT_MAX and is refused without a call to the engine.
    if (!IsOpen() || ms < INT_MIN || ms > INT_MAX) {
        return FALSE;
    }
    return CORVANE_SetPlayTime(m_pPlay, static_cast<int>(ms)) == 0;
}

std::int64_t CCorvaneer::GetPlayTime() const
{
    int ms = 0;
    // A failed read answers 0, the same as the group's start.
    if (!IsOpen() || CORVANE_GetPlayTime(m_pPlay, &ms) != 0) {
        return 0;
    }
    return ms;
}

std::int64_t CCorvaneer::GetDuration() const
{
    if (!IsOpen()) {
        return 0;
    }
    // Zero-initialised, and the engine's result is not checked.
    QUILLON_FILEINFO info{};
    CORVANE_GetFileInfo(m_pPlay, &info);
    return info.nDuration;
}

BOOL CCorvaneer::PlaySound(int channel)
{
    if (!IsOpen()) {
        return FALSE;
    }
    // A new channel stops the old sound before the new one starts; asking again for the same
    // channel skips the stop.
    if (channel != m_nSoundChannel) {
        m_nSoundChannel = channel;
        CORVANE_StopSound(m_pPlay);
    }
    const int result = CORVANE_PlaySound(m_pPlay, channel);
    // The channel whose sound plays is also the one the engine follows.
    SetPlayMode(channel);
    m_bSoundOn = TRUE;
    return result == 0;
}

BOOL CCorvaneer::StopSound()
{
    if (!IsOpen()) {
        return FALSE;
    }
    const int result = CORVANE_StopSound(m_pPlay);
    m_bSoundOn = FALSE;
    return result == 0;
}

BOOL CCorvaneer::IsSoundOff() const
{
    // FALSE while closed, so a closed wrapper does not report sound as off.
    return IsOpen() && !m_bSoundOn;
}

BOOL CCorvaneer::SetVolume(int percent)
{
    if (!IsOpen()) {
        return FALSE;
    }
    const int result = CORVANE_SetVolume(m_pPlay, percent);
    m_nVolume = percent;
    return result == 0;
}

BOOL CCorvaneer::Capture(int channel, const char *path, int kind)
{
    if (!IsOpen() || path == nullptr) {
        return FALSE;
    }
    switch (kind) {
    case kCaptureBmp:
        return CORVANE_CaptureBMP(m_pPlay, channel, path) == 0;
    case kCaptureJpeg:
        return CORVANE_CaptureJPEG(m_pPlay, channel, path) == 0;
    case kCaptureBoth: {
        // Both names must fit whole: a cut name would write somewhere else.
        const std::string base(path);
        char jpeg[MAX_PATH];
        char bmp[MAX_PATH];
        if (!tsr::copyFixed(jpeg, base + ".jpg") || !tsr::copyFixed(bmp, base + ".bmp")) {
            return FALSE;
        }
        // The JPEG's result is ignored; the answer is the BMP's.
        CORVANE_CaptureJPEG(m_pPlay, channel, jpeg);
        return CORVANE_CaptureBMP(m_pPlay, channel, bmp) == 0;
    }
    default:
        return TRUE;
    }
}

BOOL CCorvaneer::Capture(int channel, const QString &path, int kind)
{
    char narrow[MAX_PATH];
    // A null string is refused, but an empty non-null one goes on to the narrow overload.
    if (path.isNull() || !toNarrowPath(path, narrow)) {
        return FALSE;
    }
    return Capture(channel, narrow, kind);
}

BOOL CCorvaneer::PlayFirstFrame()
{
    return IsOpen() && CORVANE_PlayFirstFrame(m_pPlay) == 0;
}

BOOL CCorvaneer::StepFrame(int channel, int type)
{
    if (!IsOpen()) {
        return FALSE;
    }
    // The engine pauses the clock for a step whatever the step's result.
    m_bPaused = TRUE;
    return CORVANE_PlayOneFrame(m_pPlay, channel, type) == 0;
}

BOOL CCorvaneer::SetZoom(int channel, int x, int y, int factor)
{
    return IsOpen() && CORVANE_SetZoom(m_pPlay, channel, x, y, factor) == 0;
}

BOOL CCorvaneer::SetOffsetStart(int channel, int flag, int x, int y)
{
    return IsOpen() && CORVANE_SetOffsetStart(m_pPlay, channel, flag, x, y) == 0;
}

BOOL CCorvaneer::SetOffsetEnd(int channel, int x, int y)
{
    return IsOpen() && CORVANE_SetOffsetEnd(m_pPlay, channel, x, y) == 0;
}

void CCorvaneer::AdjustWindows()
{
    if (IsOpen()) {
        CORVANE_AdjustedWnd(m_pPlay);
    }
}

void CCorvaneer::SetMirrorMode(int channel, int mode)
{
    if (IsOpen()) {
        CORVANE_SetMirrorMode(m_pPlay, channel, mode);
    }
}

BOOL CCorvaneer::ReadFirstGPSInfo(int channel, QUILLON_GPSINFO *gps)
{
    // The engine searches at most 500 frames.
    return IsOpen() && CORVANE_ReadFirstGPSInfo(m_pPlay, channel, 500, gps) == 0;
}

BOOL CCorvaneer::ShowOSDText(int channel, int line, const char *text, int x, int y, int anchor,
                             COLORREF colour)
{
    if (!IsOpen() || text == nullptr) {
        return FALSE;
    }
    return CORVANE_ShowOSDText(m_pPlay, channel, line, text, x, y, anchor, colour) == 0;
}

BOOL CCorvaneer::ShowOSDText(int channel, int line, const QString &text, int x, int y, int anchor,
                             COLORREF colour)
{
    char narrow[MAX_PATH];
    // The UTF-8 form must fit 260 bytes whole, or the text is refused without reaching the engine.
    if (text.isNull() || !toNarrow(text, narrow)) {
        return FALSE;
    }
    return ShowOSDText(channel, line, narrow, x, y, anchor, colour);
}

void CCorvaneer::SetBFrameCallBack(void *user, CORVANE_BFrameCallBack callback)
{
    if (IsOpen()) {
        CORVANE_SetBFrameCallBack(m_pPlay, user, callback);
    }
}

void CCorvaneer::SetEndCallBack(void *user, CORVANE_EndCallBack callback)
{
    if (IsOpen()) {
        CORVANE_SetEndCallBack(m_pPlay, user, callback);
    }
}

BOOL CCorvaneer::SetMsgInitDraw(HWND window, UINT message)
{
    if (!IsOpen()) {
        return FALSE;
    }
    CORVANE_SetMsgInitDraw(m_pPlay, window, message);
    return TRUE;
}

BOOL CCorvaneer::GetVideoSize(int channel, int *width, int *height)
{
    if (!IsOpen()) {
        return FALSE;
    }
    CORVANE_GetVideoSize(m_pPlay, channel, width, height);
    return TRUE;
}

BOOL CCorvaneer::IsChannelOpen(int channel) const
{
    // The engine answers no size for a slot it left empty.
    int width = 0;
    int height = 0;
    // A zero result from the size query means the slot holds a file.
    return IsOpen() && CORVANE_GetVideoSize(m_pPlay, channel, &width, &height) == 0;
}

BOOL CCorvaneer::GetFileInfo(QUILLON_FILEINFO *info)
{
    if (!IsOpen()) {
        return FALSE;
    }
    CORVANE_GetFileInfo(m_pPlay, info);
    return TRUE;
}

BOOL CCorvaneer::GetTerminalInfo(QUILLON_TERMINALINFO *info)
{
    if (!IsOpen()) {
        return FALSE;
    }
    CORVANE_GetTerminalInfo(m_pPlay, info);
    return TRUE;
}

BOOL CCorvaneer::SetPlayMode(int channel)
{
    return IsOpen() && CORVANE_SetPlayMode(m_pPlay, channel, 0) == 0;
}

BOOL CCorvaneer::SetMinPlayRate(int rate)
{
    return IsOpen() && CORVANE_SetMinPlayRate(m_pPlay, rate) == 0;
}

namespace tsr {

QString PluginKeyFile(const QString &plugin)
{
    // For "libquillon_ombra.so", capture 1 is "quillon_ombra" and capture 2 is "ombra", which give
    // "plugin/quillon_ombra/ombra.ini". Upper-case letters or any other form give no match.
    static const QRegularExpression form(QStringLiteral("^lib(quillon_([a-z0-9]+))\\.so$"));
    const QRegularExpressionMatch match = form.match(plugin);
    // The engine finds its plug-ins beside its own file.
    const HMODULE engine = GetModuleFromAddress(reinterpret_cast<const void *>(&CORVANE_OpenFile));
    if (!match.hasMatch() || engine == nullptr) {
        return {};
    }
    char folder[MAX_PATH] = {};
    // The folder of the loaded engine file, as bytes, is turned back into a path before the
    // plug-in part is added.
    GetModuleFolder(engine, folder, sizeof folder);
    return PathFromBytes(std::string_view(folder)) + QStringLiteral("plugin/") + match.captured(1) +
           QLatin1Char('/') + match.captured(2) + QStringLiteral(".ini");
}

} // namespace tsr
