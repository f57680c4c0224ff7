#include "CAVConvertor.h"

#include "CLogWriter.h"
#include "CPasswordPrompt.h"
#include "CSetting.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

// More candidates than any folder holds under one name.
constexpr int kMaxSuffix = 100000;

QByteArray narrow(const QString &path)
{
    return QFile::encodeName(path);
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

enum class Linked { Done, Taken, Failed };

// Gives the file its new name only when nothing has that name; the old name goes.
Linked renameNoReplace(const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) {
        return Linked::Done;
    }
    if (errno == EEXIST) {
        return Linked::Taken;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        return Linked::Failed;
    }
    // File systems without the flag: a hard link is made only where nothing is.
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return Linked::Done;
    }
    if (errno == EEXIST) {
        return Linked::Taken;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) {
        return Linked::Failed;
    }
    // Memory cards (FAT) have neither: the name is claimed exclusively first, then the file
    // replaces only that empty claim of our own.
    const int fd = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        return errno == EEXIST ? Linked::Taken : Linked::Failed;
    }
    ::close(fd);
    if (std::rename(from.constData(), to.constData()) != 0) {
        ::unlink(to.constData());
        return Linked::Failed;
    }
    return Linked::Done;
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
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) {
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
        switch (renameNoReplace(from, narrow(path))) {
        case Linked::Done:
            *target = path;
            return true;
        case Linked::Taken:
            break;
        case Linked::Failed:
            GetLogWriter()->WriteLog(2, "CAVConvertor: %s cannot be named %s (errno %d)",
                                     from.constData(), narrow(path).constData(), errno);
            return false;
        }
        // Someone took the name while the file was written: the next free one of the rule.
        do {
            path = candidate(folder, base, extension, ++n);
        } while (n < kMaxSuffix && QFileInfo::exists(path));
    }
    return false;
}

int AviFrameCount(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray head = file.read(52);
    if (head.size() < 52 || !head.startsWith("RIFF") || head.mid(8, 4) != "AVI " ||
        head.mid(24, 4) != "avih") {
        return -1;
    }
    const auto *bytes = reinterpret_cast<const unsigned char *>(head.constData() + 48);
    const std::uint32_t frames = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) |
                                 (static_cast<std::uint32_t>(bytes[3]) << 24);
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
        if (!prompt->AskPassword(nullptr)) {
            return 2;
        }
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
    const QString target = tsr::FreeTargetPath(folder, base, extension);
    if (target.isEmpty()) {
        return false;
    }
    // The engine writes into an existing file as it finds it, so the file is made here, only
    // where nothing is, and hidden until it is complete.
    QByteArray pattern = narrow(folder + QStringLiteral(".") + base + QStringLiteral(".XXXXXX"));
    if (pattern.size() > tsr::kConvertPathBytes) {
        pattern = narrow(folder + QStringLiteral(".convert.XXXXXX"));
    }
    if (pattern.size() > tsr::kConvertPathBytes) {
        return false;
    }
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        GetLogWriter()->WriteLog(2, "CAVConvertor: no file can be made in %s (errno %d)",
                                 narrow(folder).constData(), errno);
        return false;
    }
    ::close(fd);
    if (CORVANE_StartConvert(m_pConvert, startMs, endMs, pattern.constData(), maxGap) != 0) {
        ::unlink(pattern.constData());
        return false;
    }
    m_strFolder = folder;
    m_strBase = base;
    m_strExtension = extension;
    m_strTarget = target;
    m_strTemporary = QFile::decodeName(pattern);
    return true;
}

bool CAVConvertor::Stop()
{
    if (m_pConvert == nullptr) {
        return false;
    }
    const bool complete = CORVANE_StopConvert(m_pConvert) == 0;
    if (!IsStarted()) {
        return false;
    }
    if (!complete || tsr::AviFrameCount(m_strTemporary) <= 0) {
        Discard();
        return false;
    }
    QString target = m_strTarget;
    if (!tsr::PublishFile(m_strTemporary, m_strFolder, m_strBase, m_strExtension, &target)) {
        Discard();
        return false;
    }
    m_strTarget = target;
    m_strTemporary.clear();
    return true;
}

void CAVConvertor::Discard()
{
    QFile::remove(m_strTemporary);
    m_strTemporary.clear();
}

void CAVConvertor::Close()
{
    if (m_pConvert == nullptr) {
        return;
    }
    Stop();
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
