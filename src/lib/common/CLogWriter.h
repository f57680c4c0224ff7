#pragma once

#include "CMutexLock.h"
#include "winport.h"

#include <cstdarg>
#include <functional>
#include <string>

namespace tsr {

// What a log writer depends on, replaceable in tests.
struct LogWriterSetup {
    // Folder holding "LOG.INI" and the "Log/" folder, ending with '/'. Empty: the executable's
    // folder while writable, else the per-user state folder.
    std::string baseFolder;
    std::string exeBaseName;               // empty: the running executable's
    std::function<DWORD()> tick;           // empty: GetTickCount
    std::function<void(SYSTEMTIME *)> now; // empty: GetLocalTime
};

} // namespace tsr

// The module's log writer: levelled lines with a local time stamp into "Log/" files of its
// own, a new file after 1 MiB, and the folder kept below the size limit of "LOG.INI".
// Thread-safe; one per module (each deliverable keeps its own).
class CLogWriter {
public:
    CLogWriter();
    explicit CLogWriter(tsr::LogWriterSetup setup);
    ~CLogWriter();

    CLogWriter(const CLogWriter &) = delete;
    CLogWriter &operator=(const CLogWriter &) = delete;

    void SetModuleName(const char *name);
    // Moves "LOG.INI" and "Log/" below another folder; the open file is closed.
    void SetBaseFolder(const char *folder);
    // Writes the line when level is at least LEVEL. The formatted text is escaped (escapeText):
    // a line break, a control byte or a byte that is not UTF-8 in it shows as a visible escape,
    // so one call writes exactly one line. Long messages are cut at 10240 bytes; the line always
    // ends with CR LF.
    void WriteLog(int level, const char *format, ...) __attribute__((format(printf, 3, 4)));
    void WriteLogV(int level, const char *format, va_list args);
    // Reads LEVEL and SIZE from "LOG.INI".
    void LoadSettings();

    int GetLevel() const;
    int GetSizeLimitMB() const;
    std::string GetFolder() const;
    std::string GetFileName() const;

    static constexpr std::size_t kBufferSize = 10240;
    static constexpr long kRollOverBytes = 0x100001;

private:
    int OpenFile();
    int WriteLine(const char *text);
    void CloseFile();
    void MakeFileName();

    tsr::LogWriterSetup m_setup;
    mutable CMutexLock m_lock;
    // Guarded by m_lock:
    std::string m_iniPath;
    std::string m_folder;
    std::string m_fileName;
    std::string m_moduleName = "unknow";
    SYSTEMTIME m_openTimeA{};
    SYSTEMTIME m_openTimeB{};
    long m_bytesWritten = 0;
    int m_fd = -1;
    int m_sizeLimitMB = 5;
    int m_level = 2;
    DWORD m_settingsTick = 0;
};

// The module's writer, made on first use (safe when threads ask at once).
CLogWriter *GetLogWriter();
// Destroys the module's writer; the next GetLogWriter makes a new one.
void ReleaseLogWriter();
