// The program's side of the engine's conversion to AVI and of its GPS data separation: one
// conversion handle, opened with the recording passwords the settings keep (asking for one when
// the engine wants it), and the output file of a conversion, which is written under a private
// temporary name in the target folder and takes its final name only once it is complete, never
// replacing a file that is there. User-interface thread only, unless said otherwise.
#pragma once

#include "corvane.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>

class CPasswordPrompt;

namespace tsr {

// Longest narrow path the engine takes, without its terminating zero.
inline constexpr int kConvertPathBytes = MAX_PATH - 1;
// The most files the engine converts together.
inline constexpr int kMaxConvertSources = 10;

// folder + base + extension when no such file exists, else the first free of base_1, base_2 ...
// (folder ends with '/'). Empty when no free name fits the engine's path length.
QString FreeTargetPath(const QString &folder, const QString &base, const QString &extension);

// Gives the complete file at temporary the name *target (a name of FreeTargetPath's rule for
// folder, base and extension) without replacing anything there: when that name was taken
// meanwhile, the next free name of the rule is used and written back to *target. False when no
// name could be given (errno tells why; what is left of the temporary file is the caller's).
bool PublishFile(const QString &temporary, const QString &folder, const QString &base,
                 const QString &extension, QString *target);

// The video frame count of a finished AVI file's main header; -1 when it cannot be read.
int AviFrameCount(const QString &path);

// Where a finished conversion's first picture lies (seconds on the recording's clock) and its
// whole frame rate, as its main header keeps them. False when they cannot be read.
bool AviFirstSecond(const QString &path, std::int64_t *seconds, int *frameRate);

// What names a copy: the first converted file and its channel (from 0), and whether the group
// is an alarm recording.
struct CopyNaming {
    QString source;
    int channel = 0;
    bool alarm = false;
};

// The base name of a copy whose first picture lies at first (the recording's clock) and which
// runs at frameRate: the program opens its copies with the recorders' AVI reader, so the name
// is one that reader takes, "<channel>_<yyyyMMdd>-<HHmmss>_1<alarm><rate>h". A source already
// named so keeps its name, with the date and time of its first picture.
QString CopyBaseName(const CopyNaming &naming, const QDateTime &first, int frameRate);

// The hidden file a conversion writes until it is complete: ".tessaro-part." + base + ".XXXXXX"
// (or ".tessaro-part.XXXXXX" when the base would not fit the engine's path), made exclusively in
// folder (ending with '/') and locked (flock) for as long as the answered descriptor is open, so
// that no other instance takes it for a leftover. -1 when it cannot be made; *path holds its
// bytes.
int MakeConversionPart(const QString &folder, const QString &base, QByteArray *path);

// Whether a file name is of MakeConversionPart's pattern.
bool IsConversionPartName(const QByteArray &name);

// Removes from folder the parts that conversions of earlier runs left behind (a conversion killed
// part-way): regular files of MakeConversionPart's pattern, of this user, last written before
// start and locked by no running conversion. Nothing else is touched. Answers how many went.
int RemoveConversionLeftovers(const QString &folder, std::time_t start);

} // namespace tsr

class CAVConvertor {
public:
    CAVConvertor();
    // Closes a conversion still open.
    virtual ~CAVConvertor();

    CAVConvertor(const CAVConvertor &) = delete;
    CAVConvertor &operator=(const CAVConvertor &) = delete;

    // Who asks for a recording password; null: the password dialog.
    void SetPasswordPrompt(CPasswordPrompt *prompt) { m_pPrompt = prompt; }

    // Opens a conversion of count files (1 to 10) with the engine: 0 and open, 2 when the
    // password was asked for and the user gave up, 1 for a count or sound index out of range,
    // otherwise the engine's code. widths and
    // heights (16 entries) receive the sources' picture sizes.
    int Open(const char *pluginName, const char names[][MAX_PATH], const int channels[], int count,
             int encode, int audioIndex, int widths[16], int heights[16]);
    // The engine's progress callback; it runs on the conversion's thread.
    void SetCallBack(void *user, CORVANE_ConvertCallBack callback);

    // Names the next conversions' files after the time of their first picture (CopyBaseName)
    // once they are complete, in place of the base given to Start.
    void SetCopyNaming(const tsr::CopyNaming &naming) { m_naming = naming; }

    // Converts startMs to endMs (from the group's begin) into a temporary file made exclusively
    // in folder (ending with '/'); its final name will be FreeTargetPath(folder, base,
    // extension), shown by Target() from now on. True when the engine started.
    bool Start(int startMs, int endMs, const QString &folder, const QString &base,
               const QString &extension, int maxGap);
    // Ends a conversion that ran to its end: stops the engine's thread and completes the file.
    // When the file is complete and holds at least one picture it is given its final name (see
    // PublishFile; with a copy naming, the base is that of the file's first picture; the name
    // given is kept in Target()) and true is answered; otherwise the
    // temporary file is removed and false answered. False as well when nothing was started.
    bool Finish();
    // Ends a conversion before its end: stops the engine's thread and removes the temporary
    // file, which never gets the final name. Answers the pictures it held (0 when none could be
    // read from it), -1 when nothing was started.
    int Cancel();
    // Cancel, then closes the handle.
    void Close();

    bool IsOpen() const { return m_pConvert != nullptr; }

    bool IsStarted() const { return !m_strTemporary.isEmpty(); }

    // The final name of the running or last conversion; after a Start that failed, the name
    // that conversion would have had.
    QString Target() const { return m_strTarget; }

    // The errno of the last write that failed (making the file, giving it its name); 0 when the
    // last failure was the engine's, which tells none.
    int WriteError() const { return m_nWriteError; }

private:
    void Discard();
    void releasePart();

    CAVConvert *m_pConvert = nullptr;
    CPasswordPrompt *m_pPrompt = nullptr;
    std::optional<tsr::CopyNaming> m_naming;
    QString m_strFolder;
    QString m_strBase;
    QString m_strExtension;
    QString m_strTarget;
    QString m_strTemporary;
    // The temporary file's lock while the conversion runs; -1 without one.
    int m_nPartLock = -1;
    int m_nWriteError = 0;
};

// The GPS data separation of one recording: every sound frame (kind 2) and side-data frame
// (kind 3) of the file, from its beginning to its end, handed to the sink on the separation's
// thread (data valid during the call only); done is called there once the file was read to its
// end (not after a stop).
class CGpsSeparator {
public:
    using FrameSink = std::function<void(int kind, const void *data, int length,
                                         std::uint32_t tsLow, std::uint32_t tsHigh)>;

    CGpsSeparator() = default;
    // Stops and closes.
    ~CGpsSeparator();

    CGpsSeparator(const CGpsSeparator &) = delete;
    CGpsSeparator &operator=(const CGpsSeparator &) = delete;

    // Opens the recording with the settings' first password that opens it; 0 or the engine's
    // code (2 = no password fits).
    int Open(const char *pluginName, const QString &file, int channel);
    // Starts reading; sink and done are kept until Close. True when started.
    bool Start(FrameSink sink, std::function<void()> done);
    void Stop();
    void Close();

    bool IsOpen() const { return m_pHandle != nullptr; }

private:
    static int STDCALL OnFrame(int kind, const void *data, int length, std::uint32_t tsLow,
                               std::uint32_t tsHigh, void *user);
    static void STDCALL OnMessage(int message, int value, void *user);

    CGPSDataSeparation *m_pHandle = nullptr;
    // Read by the separation's thread; set while it does not run.
    FrameSink m_sink;
    std::function<void()> m_done;
};
