// Loads a reader plug-in and drives it through its nineteen exports the way the playback engine
// does: bind every name, Initialize, recognise, search with callbacks, open a file with the
// caller's password list, read and step, ask for the file's blocks, close, UnInitialize.
// Records handed out by the plug-in are copied at once (they are only valid until the next
// call), and anything that breaks the interface's rules is noted in problems().
#pragma once

#include "quillon.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tsr::test {

// The nineteen entry points, in the order the engine binds them.
struct QuillonExports {
    QUILLON_PFN_Initialize Initialize = nullptr;
    QUILLON_PFN_UnInitialize UnInitialize = nullptr;
    QUILLON_PFN_CheckFileName CheckFileName = nullptr;
    QUILLON_PFN_CheckFolder CheckFolder = nullptr;
    QUILLON_PFN_SearchDay SearchDay = nullptr;
    QUILLON_PFN_SearchFile SearchFile = nullptr;
    QUILLON_PFN_SearchEvent SearchEvent = nullptr;
    QUILLON_PFN_FEOpenFile FEOpenFile = nullptr;
    QUILLON_PFN_FECloseFile FECloseFile = nullptr;
    QUILLON_PFN_FEGetWaveFormat FEGetWaveFormat = nullptr;
    QUILLON_PFN_FEGetFileInfo FEGetFileInfo = nullptr;
    QUILLON_PFN_FEGetIOName FEGetIOName = nullptr;
    QUILLON_PFN_FEGetTerminalInfo FEGetTerminalInfo = nullptr;
    QUILLON_PFN_FESeekBegin FESeekBegin = nullptr;
    QUILLON_PFN_FEReadFrame FEReadFrame = nullptr;
    QUILLON_PFN_FESeekIFrame FESeekIFrame = nullptr;
    QUILLON_PFN_FEBackwardIFrame FEBackwardIFrame = nullptr;
    QUILLON_PFN_FEForwardIFrame FEForwardIFrame = nullptr;
    QUILLON_PFN_CheckWaterMark CheckWaterMark = nullptr;
};

// One 40-byte entry of the caller's password list.
using Password = std::array<char, QUILLON_PASSWORD_BYTES>;
Password makePassword(std::string_view text);

// A copy of one frame record.
struct CopiedFrame {
    std::int64_t stampUs = 0;
    std::int32_t kind = 0;
    std::int32_t auxLength = 0;
    std::int32_t auxLength2 = 0;
    std::vector<std::uint8_t> payload;
};

// What one read or step call handed out: each record when its length is non-zero.
struct FrameRead {
    int answer = 1;
    std::optional<CopiedFrame> frame;
    std::optional<CopiedFrame> side;
};

// When a search callback asks the plug-in to stop: at the n-th record (1-based), by answering
// non-zero (groups only) or by writing "stop" into the record's path.
struct StopRule {
    enum class Kind { Never, Answer, Text };
    Kind kind = Kind::Never;
    std::size_t atRecord = 0;
};

struct WaveDescription {
    WAVEFORMATEX format{};
    int frameBytes = 0;
    int audioType = 0;
    int audioSubType = 0;
};

class PluginHarness;

// An open file handle of the plug-in; closed at the latest by the destructor.
class PluginFile {
public:
    PluginFile(PluginHarness &owner, void *handle);
    ~PluginFile();

    PluginFile(const PluginFile &) = delete;
    PluginFile &operator=(const PluginFile &) = delete;

    void *handle() const { return m_handle; }

    // QUILLON_FEReadFrame; the request code (QUILLON_REQ_*) goes into the second record's kind.
    FrameRead read(std::int32_t request = 0);
    // Reads until the plug-in answers non-zero (or limit calls), collecting every record.
    std::vector<CopiedFrame> readAll(std::size_t limit = 1000000);
    int seekBegin();
    int seekIFrame(std::int64_t stampUs);
    // The engine's forward step (QUILLON_FEBackwardIFrame) and backward step
    // (QUILLON_FEForwardIFrame).
    FrameRead stepForward();
    FrameRead stepBack();

    int fileInfo(QUILLON_FILEINFO *out);
    int waveFormat(WaveDescription *out);
    int terminalInfo(QUILLON_TERMINALINFO *out);
    int ioName(QUILLON_IONAME *out);
    // QUILLON_FECloseFile; further calls on this object answer 1.
    int close();

private:
    using StepFn = int(STDCALL *)(void *, QUILLON_FRAME *, QUILLON_FRAME *);
    FrameRead call(StepFn fn, std::int32_t request);

    PluginHarness &m_owner;
    void *m_handle;
};

class PluginHarness {
public:
    // Loads the library (LoadLibraryA), binds the nineteen names (GetProcAddress) and calls
    // QUILLON_Initialize. ok() tells whether all went well.
    explicit PluginHarness(const std::string &libraryPath);
    // QUILLON_UnInitialize and FreeLibrary.
    ~PluginHarness();

    PluginHarness(const PluginHarness &) = delete;
    PluginHarness &operator=(const PluginHarness &) = delete;

    bool ok() const { return m_module != nullptr && m_error.empty(); }

    const std::string &error() const { return m_error; }

    const QuillonExports &exports() const { return m_fn; }

    int initializeAnswer() const { return m_initializeAnswer; }

    int checkFileName(const std::string &path);

    struct FolderCheck {
        int answer = 1;
        QUILLON_TERMINALINFO terminal{};
        QUILLON_IONAME names{};
    };

    FolderCheck checkFolder(const std::string &folder, const std::vector<Password> &passwords = {},
                            int checkPassword = 0);

    struct DaySearch {
        int answer = 1;
        std::vector<QUILLON_DAYINFO> days;
    };

    DaySearch searchDay(const std::string &folder, StopRule stop = {});

    struct FileSearch {
        int answer = 1;
        std::vector<QUILLON_FILEGROUP> groups;
    };

    FileSearch searchFile(const std::string &folder, StopRule stop = {});

    struct EventSearch {
        int answer = 1;
        std::vector<QUILLON_EVENTINFO> events;
    };

    EventSearch searchEvent(const std::string &folder);

    // QUILLON_FEOpenFile; *answer receives the plug-in's code. Null unless it answered 0.
    std::unique_ptr<PluginFile> open(const std::string &path, int channel,
                                     const std::vector<Password> &passwords = {},
                                     int checkPassword = 0, int *answer = nullptr);

    int checkWaterMark(const void *data, int length);

    // Breaches of the interface's rules seen so far (a record with a length but no data, a
    // negative length, an unknown kind, a callback outside a search, a handle given out on
    // failure...).
    const std::vector<std::string> &problems() const { return m_problems; }

    void noteProblem(std::string text) { m_problems.push_back(std::move(text)); }

private:
    HMODULE m_module = nullptr;
    QuillonExports m_fn;
    std::string m_error;
    int m_initializeAnswer = 1;
    std::vector<std::string> m_problems;
};

// Copies a record the plug-in handed out, noting breaches in the harness.
std::optional<CopiedFrame> copyFrame(const QUILLON_FRAME &frame, PluginHarness &harness);

} // namespace tsr::test
