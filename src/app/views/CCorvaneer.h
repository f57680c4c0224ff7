// The main program's owner of one playback handle of the engine: it keeps the reader plug-in
// that the folder check chose, the play state that the user interface shows, answers yes or no
// for the engine's result codes, does nothing while no group is open and asks for a password
// when the engine refuses a group without one.
//
// No lock: a wrapper is used on one thread only (the play area's on the user-interface thread,
// the preview worker's own one on its thread).
#pragma once

#include "corvane.h"
#include "winport.h"

#include <QString>

#include <cstdint>

class CPasswordPrompt;

class CCorvaneer {
public:
    // The largest number of files an open takes.
    static constexpr int kMaxFiles = 16;
    // The kinds of Capture: a BMP file, a JPEG file, or both from one base name.
    static constexpr int kCaptureBmp = 0;
    static constexpr int kCaptureJpeg = 1;
    static constexpr int kCaptureBoth = 2;
    // The rate steps Faster and Slower move within.
    static constexpr int kMinRate = -6;
    static constexpr int kMaxRate = 6;

    CCorvaneer();
    virtual ~CCorvaneer();
    CCorvaneer(const CCorvaneer &) = delete;
    CCorvaneer &operator=(const CCorvaneer &) = delete;

    // The prompt every wrapper without one of its own uses (not owned; null: the popup password
    // dialog). Set on the user-interface thread before any open.
    static void SetDefaultPasswordPrompt(CPasswordPrompt *prompt);

    // This wrapper's own prompt (not owned; null: the default one).
    void SetPasswordPrompt(CPasswordPrompt *prompt) { m_pPrompt = prompt; }

    void SetPluginName(const char name[CORVANE_PLUGINNAME_BYTES]);
    // The plug-in file name set last (empty when none).
    QString PluginName() const;

    // Closes what is open, then opens count files (names of 260 bytes, their recorded channels
    // and the windows that show them) with the settings' recording passwords. Answers the
    // engine's code: 0 opened; 2 a password is missing or wrong and the user gave none (on a
    // thread other than the user-interface thread nobody is asked and 2 is answered at once).
    int Open(const char names[][MAX_PATH], const int channels[], const HWND windows[], int count,
             int openFlag);
    void Close();

    BOOL IsOpen() const { return m_pPlay != nullptr; }

    // The file of the channel slot opened: the engine plays a group whose other files open and
    // leaves the slot of a file it could not open (gone, not readable, refused) empty.
    BOOL IsChannelOpen(int channel) const;

    BOOL Play();
    BOOL Pause(BOOL pause);
    BOOL IsPaused() const;
    BOOL Stop();

    // One rate step faster or slower, within -6..6; the rate stays chosen across Close and the
    // next Open.
    BOOL Faster();
    BOOL Slower();
    BOOL SetRate(int rate);
    int GetRate() const;
    // The rate the next open plays at (the one chosen last), also while no group is open.
    int GetChosenRate() const { return m_nRate; }

    // Positions in ms from the group's begin. A position that the engine cannot take (beyond
    // its int) is refused.
    BOOL SetPlayTime(std::int64_t ms);
    std::int64_t GetPlayTime() const;
    std::int64_t GetDuration() const;

    BOOL PlaySound(int channel);
    BOOL StopSound();
    BOOL IsSoundOff() const;
    BOOL SetVolume(int percent);

    int GetSoundChannel() const { return m_nSoundChannel; }

    int GetVolume() const { return m_nVolume; }

    // Writes the channel's last picture: kind 0 a BMP file, kind 1 a JPEG file, kind 2 both,
    // path then being a base name to which ".jpg" and ".bmp" are appended (the answer is the
    // BMP's). Any other kind writes nothing and answers TRUE. A path (with its extension) that
    // does not fit 260 bytes is refused.
    BOOL Capture(int channel, const char *path, int kind);
    // The same with the program's text; a null text is refused.
    BOOL Capture(int channel, const QString &path, int kind);

    BOOL PlayFirstFrame();
    // Pauses and steps every channel one picture on (kStepForward) or back to the previous key
    // frame (kStepBack), led by the channel. TRUE when the engine moved.
    static constexpr int kStepBack = 1;
    static constexpr int kStepForward = 2;
    BOOL StepFrame(int channel, int type);
    // Zoom of a channel's picture about a point (view units 0..1000), factor 1..8 (1: whole
    // picture), and the drag of a zoomed picture: started (flag 1) and ended (flag 0) at a point,
    // moved to a point in between.
    BOOL SetZoom(int channel, int x, int y, int factor);
    BOOL SetOffsetStart(int channel, int flag, int x, int y);
    BOOL SetOffsetEnd(int channel, int x, int y);
    void AdjustWindows();
    void SetMirrorMode(int channel, int mode);
    // The first valid GPS record within the next 500 frames of the channel.
    BOOL ReadFirstGPSInfo(int channel, QUILLON_GPSINFO *gps);

    // On-screen text line of the channel (-1: every channel). A null text is refused; the
    // program's text must fit 260 bytes as UTF-8.
    BOOL ShowOSDText(int channel, int line, const char *text, int x, int y, int anchor,
                     COLORREF colour);
    BOOL ShowOSDText(int channel, int line, const QString &text, int x, int y, int anchor,
                     COLORREF colour);

    void SetBFrameCallBack(void *user, CORVANE_BFrameCallBack callback);
    void SetEndCallBack(void *user, CORVANE_EndCallBack callback);
    // These four answer TRUE whenever a group is open, whatever the engine said.
    BOOL SetMsgInitDraw(HWND window, UINT message);
    BOOL GetVideoSize(int channel, int *width, int *height);
    BOOL GetFileInfo(QUILLON_FILEINFO *info);
    BOOL GetTerminalInfo(QUILLON_TERMINALINFO *info);
    // The channel becomes the engine's main channel (mode 0).
    BOOL SetPlayMode(int channel);
    BOOL SetMinPlayRate(int rate);

private:
    void Reset();
    bool AskPassword(bool wrongPassword);

    CORVANE_PLUGINNAME m_szPluginName;
    CMulPlay *m_pPlay = nullptr;
    BOOL m_bPlaying = FALSE;
    BOOL m_bPaused = FALSE;
    BOOL m_bSoundOn = FALSE;
    int m_nVolume = 0;
    int m_nRate = 0;
    int m_nSoundChannel = -1;
    CPasswordPrompt *m_pPrompt = nullptr;
};

namespace tsr {

// The file in which the reader plug-in (a plug-in file name such as "libquillon_ombra.so") keeps
// its key: "plugin/quillon_ombra/ombra.ini" in the folder of the engine that loads the plug-ins.
// Empty for a name of another form.
QString PluginKeyFile(const QString &plugin);

} // namespace tsr
