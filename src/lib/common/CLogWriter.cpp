#include "CLogWriter.h"

#include "CAutoLock.h"
#include "program_folders.h"
#include "runtime_helpers.h"
#include "text_escape.h"
#include "winport.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr DWORD kReloadMs = 60'000;
constexpr int kMaxNameSuffix = 1000;

} // namespace

CLogWriter::CLogWriter()
    : CLogWriter(tsr::LogWriterSetup{})
{}

CLogWriter::CLogWriter(tsr::LogWriterSetup setup)
    : m_setup(std::move(setup))
{
    if (m_setup.baseFolder.empty()) {
        m_setup.baseFolder = tsr::writableProgramFolder(tsr::UserFolder::State);
    }
    if (m_setup.baseFolder.back() != '/') {
        m_setup.baseFolder.push_back('/');
    }
    if (m_setup.exeBaseName.empty()) {
        m_setup.exeBaseName = GetExeBaseName();
    }
    if (!m_setup.tick) {
        m_setup.tick = [] { return GetTickCount(); };
    }
    if (!m_setup.now) {
        m_setup.now = [](SYSTEMTIME *t) { GetLocalTime(t); };
    }
    m_iniPath = m_setup.baseFolder + "LOG.INI";
    m_folder = m_setup.baseFolder + "Log/";
    m_setup.now(&m_openTimeA);
    m_openTimeB = m_openTimeA;
    m_settingsTick = m_setup.tick();
    LoadSettings();
}

CLogWriter::~CLogWriter()
{
    CloseFile();
}

void CLogWriter::SetModuleName(const char *name)
{
    CAutoLock guard(&m_lock);
    m_moduleName = name ? name : "";
}

void CLogWriter::SetBaseFolder(const char *folder)
{
    if (folder == nullptr || *folder == '\0') {
        return;
    }
    CAutoLock guard(&m_lock);
    CloseFile();
    m_setup.baseFolder = folder;
    if (m_setup.baseFolder.back() != '/') {
        m_setup.baseFolder.push_back('/');
    }
    m_iniPath = m_setup.baseFolder + "LOG.INI";
    m_folder = m_setup.baseFolder + "Log/";
    LoadSettings();
}

void CLogWriter::LoadSettings()
{
    const int level = static_cast<int>(GetPrivateProfileIntA("LOG", "LEVEL", 2, m_iniPath.c_str()));
    int size = static_cast<int>(GetPrivateProfileIntA("LOG", "SIZE", 5, m_iniPath.c_str()));
    if (size < 6 || size > 1024) {
        size = 5;
    }
    CAutoLock guard(&m_lock);
    m_level = level;
    m_sizeLimitMB = size;
}

int CLogWriter::GetLevel() const
{
    CAutoLock guard(&m_lock);
    return m_level;
}

int CLogWriter::GetSizeLimitMB() const
{
    CAutoLock guard(&m_lock);
    return m_sizeLimitMB;
}

std::string CLogWriter::GetFolder() const
{
    CAutoLock guard(&m_lock);
    return m_folder;
}

std::string CLogWriter::GetFileName() const
{
    CAutoLock guard(&m_lock);
    return m_fileName;
}

void CLogWriter::WriteLog(int level, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    WriteLogV(level, format, args);
    va_end(args);
}

void CLogWriter::WriteLogV(int level, const char *format, va_list args)
{
    if (format == nullptr) {
        return;
    }
    CAutoLock guard(&m_lock);
    // The reload runs under the lock, so a line never sees half-read settings.
    if (IsTickElapsed(&m_settingsTick, kReloadMs, m_setup.tick())) {
        LoadSettings();
        m_settingsTick = m_setup.tick();
    }
    if (level < m_level) {
        return;
    }
    char text[kBufferSize];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::vsnprintf(text, sizeof text, format, args);
#pragma GCC diagnostic pop
    // Lines carry names from cards and the command line: escaped, a name can neither end its
    // line and forge the next one nor reach a terminal that shows the log as control bytes.
    WriteLine(tsr::escapeText(text).c_str());
}

int CLogWriter::WriteLine(const char *text)
{
    if (m_fd < 0 && OpenFile() == 0) {
        return 0;
    }

    struct stat st {};

    if (::fstat(m_fd, &st) == 0 && st.st_size >= kRollOverBytes) {
        CloseFile();
        if (OpenFile() == 0) {
            return 0;
        }
    }
    SYSTEMTIME now{};
    m_setup.now(&now);
    char prefix[48];
    std::snprintf(prefix, sizeof prefix, "%04d-%02d-%02d   %02d:%02d:%02d   ", now.wYear,
                  now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond);
    // A cut line keeps its CR LF.
    std::string line(prefix);
    const std::size_t room = kBufferSize - 1 - 2 - line.size();
    line.append(text, strnlen(text, room));
    line += "\r\n";
    // One write on an O_APPEND descriptor: lines of other writers never interleave.
    const ssize_t written = ::write(m_fd, line.data(), line.size());
    if (written > 0) {
        m_bytesWritten += written;
    }
    return written == static_cast<ssize_t>(line.size()) ? 1 : 0;
}

int CLogWriter::OpenFile()
{
    if (m_fd >= 0) {
        return 1;
    }
    TrimFolderSize(m_folder.c_str(), m_sizeLimitMB);
    m_setup.now(&m_openTimeA);
    MakeFileName();
    const std::string stem = m_fileName.substr(0, m_fileName.size() - 4); // without ".log"
    CreateFolderTree(m_folder.c_str());
    // A roll-over within the same second must not reopen the full file, and a link, a pipe or a
    // folder standing under the name is passed over, never written through or waited on: the
    // next number is taken.
    for (int n = 1; n < kMaxNameSuffix; ++n) {
        std::string name = stem;
        if (n > 1) {
            name += "_" + std::to_string(n);
        }
        name += ".log";
        const int fd = OpenFileForWriting(name.c_str(), WRITE_FILE_APPEND, 0644);
        if (fd < 0) {
            if (errno == ELOOP || errno == ENXIO || errno == EISDIR) {
                continue;
            }
            return 0;
        }

        struct stat st {};

        if (::fstat(fd, &st) != 0 || st.st_size >= kRollOverBytes) {
            ::close(fd);
            continue;
        }
        // Held while the file is open, so that another module's trimming leaves it alone.
        ::flock(fd, LOCK_SH | LOCK_NB);
        m_fd = fd;
        m_fileName = std::move(name);
        m_bytesWritten = static_cast<long>(st.st_size);
        return 1;
    }
    return 0;
}

void CLogWriter::CloseFile()
{
    CAutoLock guard(&m_lock);
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

// The first name of the next file; OpenFile numbers it on where that name cannot be used.
void CLogWriter::MakeFileName()
{
    m_setup.now(&m_openTimeB);
    const SYSTEMTIME &a = m_openTimeA;
    const SYSTEMTIME &b = m_openTimeB;
    char stem[4096];
    std::snprintf(stem, sizeof stem,
                  "%s%s----%s----%4d-%02d-%02d %02d-%02d-%02d----%4d-%02d-%02d %02d-%02d-%02d",
                  m_folder.c_str(), m_setup.exeBaseName.c_str(), m_moduleName.c_str(), a.wYear,
                  a.wMonth, a.wDay, a.wHour, a.wMinute, a.wSecond, b.wYear, b.wMonth, b.wDay,
                  b.wHour, b.wMinute, b.wSecond);
    m_fileName = std::string(stem) + ".log";
}

namespace {

std::mutex g_writerLock;
std::atomic<CLogWriter *> g_writer{nullptr};

} // namespace

CLogWriter *GetLogWriter()
{
    CLogWriter *writer = g_writer.load(std::memory_order_acquire);
    if (writer != nullptr) {
        return writer;
    }
    std::lock_guard<std::mutex> guard(g_writerLock);
    writer = g_writer.load(std::memory_order_relaxed);
    if (writer == nullptr) {
        writer = new CLogWriter;
        g_writer.store(writer, std::memory_order_release);
    }
    return writer;
}

void ReleaseLogWriter()
{
    std::lock_guard<std::mutex> guard(g_writerLock);
    delete g_writer.exchange(nullptr, std::memory_order_acq_rel);
}
