#include "CAVConvertor.h"

#include "CLogWriter.h"
#include "CPasswordPrompt.h"
#include "CSetting.h"
#include "failure_words.h"
#include "path_bytes.h"
#include "user_folders.h"
#include "winport.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// More candidates than any folder holds under one name.
constexpr int kMaxSuffix = 100000;

// The file system's bytes of a path (a name taken from a recording keeps the card's bytes).
QByteArray narrow(const QString &path)
{
    return tsr::PathBytes(path);
}

// Whether anything (a symbolic link too) has the name.
bool taken(const QString &path)
{
    struct stat info {};

    return ::lstat(narrow(path).constData(), &info) == 0;
}

QString candidate(const QString &folder, const QString &base, const QString &extension, int n)
{
    if (n == 0) {
        return folder + base + extension;
    }
    return folder + base + QStringLiteral("_%1").arg(n) + extension;
}

bool fits(const QString &path)
{
    return narrow(path).size() <= tsr::kConvertPathBytes;
}

} // namespace

namespace tsr {

QString FreeTargetPath(const QString &folder, const QString &base, const QString &extension)
{
    for (int n = 0; n < kMaxSuffix; ++n) {
        const QString path = candidate(folder, base, extension, n);
        if (!fits(path)) {
            return QString();
        }
        if (!taken(path)) {
            return path;
        }
    }
    return QString();
}

bool PublishFile(const QString &temporary, const QString &folder, const QString &base,
                 const QString &extension, QString *target)
{
    const QByteArray from = narrow(temporary);
    QString path = *target;
    int n = 0;
    while (n < kMaxSuffix) {
        if (!fits(path)) {
            return false;
        }
        // Given the name only where nothing has it, once whole on the disk.
        if (CommitFileReplacement(from.constData(), narrow(path).constData(),
                                  REPLACE_FILE_NEW_NAME) != FALSE) {
            *target = path;
            return true;
        }
        if (errno != EEXIST) {
            GetLogWriter()->WriteLog(2, "CAVConvertor: %s cannot be named %s (errno %d)",
                                     from.constData(), narrow(path).constData(), errno);
            return false;
        }
        // Someone took the name while the file was written: the next free one of the rule.
        do {
            path = candidate(folder, base, extension, ++n);
        } while (n < kMaxSuffix && taken(path));
    }
    return false;
}

namespace {

constexpr char kPartPrefix[] = ".tessaro-part.";

} // namespace

int MakeConversionPart(const QString &folder, const QString &base, QByteArray *path)
{
    const QString prefix = folder + QLatin1String(kPartPrefix);
    QByteArray pattern = narrow(prefix + base + QStringLiteral(".XXXXXX"));
    if (pattern.size() > kConvertPathBytes) {
        pattern = narrow(prefix + QStringLiteral("XXXXXX"));
    }
    if (pattern.size() > kConvertPathBytes) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    // mkostemp makes it for the user alone: the conversion gets the mode of every other file the
    // program writes (still pictures, reports), the user's umask.
    ::fchmod(fd, static_cast<mode_t>(tsr::userFileMode()));
    // Made just now and ours alone: the lock cannot be held by anyone else.
    ::flock(fd, LOCK_EX | LOCK_NB);
    *path = pattern;
    return fd;
}

bool IsConversionPartName(const QByteArray &name)
{
    constexpr qsizetype prefixLength = sizeof kPartPrefix - 1;
    if (!name.startsWith(kPartPrefix) || name.size() < prefixLength + 6) {
        return false;
    }
    const QByteArray unique = name.right(6);
    const bool alone = name.size() == prefixLength + 6;
    if (!alone && (name.size() < prefixLength + 8 || name[name.size() - 7] != '.')) {
        return false;
    }
    return std::all_of(unique.begin(), unique.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

int RemoveConversionLeftovers(const QString &folder, std::time_t start)
{
    QByteArray root = narrow(folder);
    if (root.isEmpty()) {
        return 0;
    }
    if (!root.endsWith('/')) {
        root += '/';
    }
    std::unique_ptr<DIR, int (*)(DIR *)> dir(::opendir(root.constData()), ::closedir);
    if (dir == nullptr) {
        return 0;
    }
    std::vector<QByteArray> names;
    while (const dirent *entry = ::readdir(dir.get())) {
        const QByteArray name(entry->d_name);
        if (IsConversionPartName(name)) {
            names.push_back(name);
        }
    }
    int removed = 0;
    for (const QByteArray &name : names) {
        const QByteArray path = root + name;
        // Opened without following a link; a part another run still writes is locked.
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }

        struct stat info {};

        const bool leftover = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                              info.st_uid == ::geteuid() && info.st_mtime < start &&
                              ::flock(fd, LOCK_EX | LOCK_NB) == 0;

        struct stat named {};

        // Still the file that was checked when it goes.
        if (leftover && ::lstat(path.constData(), &named) == 0 && named.st_dev == info.st_dev &&
            named.st_ino == info.st_ino && ::unlink(path.constData()) == 0) {
            ++removed;
            GetLogWriter()->WriteLog(3, "CAVConvertor: removed the leftover %s", path.constData());
        }
        ::close(fd);
    }
    return removed;
}

namespace {

std::uint32_t u32le(const QByteArray &bytes, qsizetype at)
{
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.constData() + at);
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

// The first bytes of a finished AVI file's header, up to its main header's end; empty when the
// file is no AVI file.
QByteArray aviHead(const QString &path)
{
    constexpr qsizetype kMainHeaderEnd = 88;
    QFile file;
    const int fd = ::open(narrow(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    const QByteArray head = file.read(kMainHeaderEnd);
    if (head.size() < kMainHeaderEnd || !head.startsWith("RIFF") || head.mid(8, 4) != "AVI " ||
        head.mid(24, 4) != "avih") {
        return {};
    }
    return head;
}

// The name rule of the recorders' AVI reader: "3_20150109-104929_1030h.avi", a channel digit 1
// to 8, '_' and '-' in their places, longer than 22 characters.
bool aviReaderName(const QString &name)
{
    return name.size() > 22 && name[0] >= u'1' && name[0] <= u'8' && name[1] == u'_' &&
           name[10] == u'-' && name.endsWith(QLatin1String(".avi"), Qt::CaseInsensitive);
}

} // namespace

bool AviFirstSecond(const QString &path, std::int64_t *seconds, int *frameRate)
{
    const QByteArray head = aviHead(path);
    if (head.isEmpty()) {
        return false;
    }
    // The recorders' words of the main header: the whole frame rate, the range's start.
    const std::uint32_t rate = u32le(head, 76);
    *seconds = u32le(head, 80);
    *frameRate = rate > 999 ? 0 : static_cast<int>(rate);
    return true;
}

QString CopyBaseName(const CopyNaming &naming, const QDateTime &first, int frameRate)
{
    const QString date = first.toString(QStringLiteral("yyyyMMdd"));
    const QString time = first.toString(QStringLiteral("HHmmss"));
    const QFileInfo source(naming.source);
    if (aviReaderName(source.fileName())) {
        QString base = source.completeBaseName();
        base.replace(2, 8, date);
        base.replace(11, 6, time);
        return base;
    }
    // The reader takes channels 1 to 8 and two digits of frame rate; a copy of a further
    // channel is named as the first. Before the file tells its rate, the recorders' usual one.
    const int channel = naming.channel >= 0 && naming.channel < 8 ? naming.channel + 1 : 1;
    const int rate = frameRate > 0 ? std::min(frameRate, 99) : 25;
    return QStringLiteral("%1_%2-%3_1%4%5h")
            .arg(channel)
            .arg(date, time)
            .arg(naming.alarm ? 1 : 0)
            .arg(rate, 2, 10, QLatin1Char('0'));
}

int AviFrameCount(const QString &path)
{
    const QByteArray head = aviHead(path);
    if (head.isEmpty()) {
        return -1;
    }
    const std::uint32_t frames = u32le(head, 48);
    return frames > 0x7FFFFFFF ? -1 : static_cast<int>(frames);
}

} // namespace tsr

CAVConvertor::CAVConvertor() = default;

CAVConvertor::~CAVConvertor()
{
    Close();
}

int CAVConvertor::Open(const char *pluginName, const char names[][MAX_PATH], const int channels[],
                       int count, int encode, int audioIndex, int widths[16], int heights[16])
{
    Close();
    // The engine bounds neither.
    if (count < 1 || count > tsr::kMaxConvertSources || audioIndex < 0 || audioIndex >= count) {
        return 1;
    }
    // Once the user has typed a password, a refusal means that it was wrong.
    bool typed = false;
    for (;;) {
        // The list as it stands: a password confirmed in the question has joined it.
        const auto list = GetSetting()->GetPasswordList();
        CAVConvert *handle = nullptr;
        const int result =
                CORVANE_OpenConvert(pluginName, names, channels, count, encode, audioIndex,
                                    list->data(), list->count(), widths, heights, &handle);
        if (result == 0) {
            m_pConvert = handle;
            GetSetting()->PasswordAccepted();
            return 0;
        }
        if (result != 2) {
            return result;
        }
        CPopupPasswordPrompt popup;
        CPasswordPrompt *prompt = m_pPrompt != nullptr ? m_pPrompt : &popup;
        if (!prompt->AskPassword(nullptr, typed)) {
            return 2;
        }
        typed = true;
    }
}

void CAVConvertor::SetCallBack(void *user, CORVANE_ConvertCallBack callback)
{
    if (m_pConvert != nullptr) {
        CORVANE_SetConvertCallBack(m_pConvert, user, callback);
    }
}

bool CAVConvertor::Start(int startMs, int endMs, const QString &folder, const QString &base,
                         const QString &extension, int maxGap)
{
    if (m_pConvert == nullptr || IsStarted()) {
        return false;
    }
    m_nWriteError = 0;
    const QString target = tsr::FreeTargetPath(folder, base, extension);
    if (target.isEmpty()) {
        m_strTarget = folder + base + extension;
        m_nWriteError = ENAMETOOLONG;
        return false;
    }
    m_strTarget = target;
    // The engine writes into an existing file as it finds it, so the file is made here, only
    // where nothing is, and hidden until it is complete.
    QByteArray pattern;
    const int fd = tsr::MakeConversionPart(folder, base, &pattern);
    if (fd < 0) {
        m_nWriteError = errno;
        GetLogWriter()->WriteLog(2, "CAVConvertor: no file can be made in %s (errno %d)",
                                 narrow(folder).constData(), m_nWriteError);
        return false;
    }
    if (CORVANE_StartConvert(m_pConvert, startMs, endMs, pattern.constData(), maxGap) != 0) {
        ::unlink(pattern.constData());
        ::close(fd);
        return false;
    }
    m_nPartLock = fd;
    m_strFolder = folder;
    m_strBase = base;
    m_strExtension = extension;
    m_strTemporary = tsr::PathFromBytes(pattern);
    return true;
}

bool CAVConvertor::Finish()
{
    if (m_pConvert == nullptr) {
        return false;
    }
    const bool complete = CORVANE_StopConvert(m_pConvert) == 0;
    if (!IsStarted()) {
        return false;
    }
    if (!complete || tsr::AviFrameCount(m_strTemporary) <= 0) {
        m_nWriteError = tsr::FolderWriteError(m_strTarget);
        Discard();
        return false;
    }
    if (m_naming) {
        // Named after its first picture, as its header places it.
        std::int64_t seconds = 0;
        int rate = 0;
        if (tsr::AviFirstSecond(m_strTemporary, &seconds, &rate)) {
            const QString base = tsr::CopyBaseName(
                    *m_naming, QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC), rate);
            const QString target = tsr::FreeTargetPath(m_strFolder, base, m_strExtension);
            if (!target.isEmpty()) {
                m_strBase = base;
                m_strTarget = target;
            }
        }
    }
    QString target = m_strTarget;
    if (!tsr::PublishFile(m_strTemporary, m_strFolder, m_strBase, m_strExtension, &target)) {
        m_nWriteError = errno;
        Discard();
        return false;
    }
    m_strTarget = target;
    m_strTemporary.clear();
    releasePart();
    return true;
}

int CAVConvertor::Cancel()
{
    if (m_pConvert == nullptr) {
        return -1;
    }
    CORVANE_StopConvert(m_pConvert);
    if (!IsStarted()) {
        return -1;
    }
    // The engine has completed the header of what it wrote, so the part tells its own length.
    const int pictures = std::max(0, tsr::AviFrameCount(m_strTemporary));
    Discard();
    return pictures;
}

void CAVConvertor::Discard()
{
    ::unlink(narrow(m_strTemporary).constData());
    m_strTemporary.clear();
    releasePart();
}

void CAVConvertor::releasePart()
{
    if (m_nPartLock >= 0) {
        ::close(m_nPartLock);
        m_nPartLock = -1;
    }
}

void CAVConvertor::Close()
{
    if (m_pConvert == nullptr) {
        return;
    }
    Cancel();
    CORVANE_CloseConvert(m_pConvert);
    m_pConvert = nullptr;
}

// ---- GPS data separation ------------------------------------------------------------------

CGpsSeparator::~CGpsSeparator()
{
    Close();
}

int CGpsSeparator::Open(const char *pluginName, const QString &file, int channel)
{
    Close();
    const QByteArray name = narrow(file);
    if (name.size() > tsr::kConvertPathBytes) {
        return 1;
    }
    // Without a password first, then each one the settings keep.
    const auto list = GetSetting()->GetPasswordList();
    int result = 1;
    for (int i = -1; i < list->count(); ++i) {
        const char *password = i < 0 ? nullptr : list->data() + i * tsr::kPasswordEntryBytes;
        CGPSDataSeparation *handle = nullptr;
        result = CORVANE_OpenGPSDataSeparation(pluginName, name.constData(), channel, password,
                                               &handle);
        if (result == 0) {
            m_pHandle = handle;
            return 0;
        }
        if (result != 2) {
            return result;
        }
    }
    return result;
}

bool CGpsSeparator::Start(FrameSink sink, std::function<void()> done)
{
    if (m_pHandle == nullptr) {
        return false;
    }
    // A running separation is stopped first: its thread must not read the sink while it is
    // replaced.
    CORVANE_StopSeparation(m_pHandle);
    m_sink = std::move(sink);
    m_done = std::move(done);
    CORVANE_SetGPSDataFrameCallBack(m_pHandle, this, &CGpsSeparator::OnFrame);
    CORVANE_SetGPSDataMsgCallBack(m_pHandle, this, &CGpsSeparator::OnMessage);
    return CORVANE_StartSeparation(m_pHandle) == 0;
}

void CGpsSeparator::Stop()
{
    if (m_pHandle != nullptr) {
        CORVANE_StopSeparation(m_pHandle);
    }
}

void CGpsSeparator::Close()
{
    if (m_pHandle != nullptr) {
        CORVANE_CloseSeparation(m_pHandle);
        m_pHandle = nullptr;
    }
    m_sink = nullptr;
    m_done = nullptr;
}

int STDCALL CGpsSeparator::OnFrame(int kind, const void *data, int length, std::uint32_t tsLow,
                                   std::uint32_t tsHigh, void *user)
{
    auto *self = static_cast<CGpsSeparator *>(user);
    if (self->m_sink && data != nullptr && length > 0) {
        self->m_sink(kind, data, length, tsLow, tsHigh);
    }
    return 0;
}

void STDCALL CGpsSeparator::OnMessage(int message, int, void *user)
{
    auto *self = static_cast<CGpsSeparator *>(user);
    if (message == 1 && self->m_done) {
        self->m_done();
    }
}
