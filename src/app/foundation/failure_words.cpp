#include "failure_words.h"

#include "CLanguage.h"
#include "file_replacement.h"
#include "path_bytes.h"
#include "program_folders.h"
#include "text_escape.h"
#include "winport.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace tsr {

namespace {

QString parentFolder(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) {
        return QStringLiteral(".");
    }
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

// What stands at a recording's name now, as a reader finds it: a file that opens for reading,
// or why none does. The open never waits (a pipe, a device) and the kind is taken from what was
// opened.
struct FoundAtName {
    int err = 0; // errno of the failed open; 0 when it opened
    mode_t type = S_IFREG;
};

FoundAtName lookAtName(const QString &path)
{
    const QByteArray name = PathBytes(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return {errno, 0};
    }

    struct stat info {};

    const int statError = ::fstat(fd, &info) == 0 ? 0 : errno;
    ::close(fd);
    if (statError != 0) {
        return {statError, 0};
    }
    return {0, static_cast<mode_t>(info.st_mode & S_IFMT)};
}

// Whether the name holds a readable file whose reader alone can have refused it.
bool isReadableFile(const FoundAtName &found)
{
    return found.err == 0 && found.type == S_IFREG;
}

} // namespace

int WriteWholeFile(const QString &path, const QByteArray &bytes)
{
    // Never waits for a reader and never writes through a link; a file of that name is replaced
    // only once the new content is whole on the disk.
    winport::FileReplacement replacement(PathBytes(path).constData(), 0666);
    const int fd = replacement.descriptor();
    if (fd < 0) {
        return replacement.error();
    }
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done,
                                  static_cast<std::size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            const int error = n < 0 ? errno : ENOSPC;
            replacement.discard();
            return error;
        }
        done += n;
    }
    return replacement.commit() ? 0 : replacement.error();
}

int FolderWriteError(const QString &path)
{
    const QByteArray folder = PathBytes(parentFolder(path));

    struct stat info {};

    if (::stat(folder.constData(), &info) != 0) {
        return ENOENT;
    }
    if (!S_ISDIR(info.st_mode)) {
        return ENOTDIR;
    }

    struct statvfs disk {};

    if (::statvfs(folder.constData(), &disk) == 0) {
        if ((disk.f_flag & ST_RDONLY) != 0) {
            return EROFS;
        }
        // A write that failed with less than this left most likely filled the disk.
        constexpr unsigned long long kNearlyFullBytes = 1 << 20;
        if (static_cast<unsigned long long>(disk.f_bavail) * disk.f_frsize < kNearlyFullBytes) {
            return ENOSPC;
        }
    }
    if (::access(folder.constData(), W_OK) != 0) {
        return errno == EROFS ? EROFS : EACCES;
    }
    return 0;
}

QString WriteFailureReason(const QString &path, int err)
{
    if (err == 0 || err == EIO || err == EINVAL) {
        const int found = FolderWriteError(path);
        err = found != 0 ? found : err;
    }
    switch (err) {
    case ENOENT:
    case ENOTDIR:
        return LangText(20913);
    case EACCES:
    case EPERM:
        return LangText(20914);
    case EROFS:
        return LangText(20915);
    case ENOSPC:
    case EDQUOT:
        return LangText(20916);
    case ELOOP:
    case ENXIO:
    case EISDIR:
        return LangText(20960);
    case 0:
        // Nothing to blame was found: the system's word for a failed write.
        err = EIO;
        break;
    default:
        break;
    }
    return QString::fromLocal8Bit(std::strerror(err));
}

void TellRefusedLogFolders(int fd, const std::string &exeFolder)
{
    const std::vector<RefusedFolder> refused = refusedProgramFolders(UserFolder::State, exeFolder);
    if (refused.empty()) {
        return;
    }
    QStringList folders;
    for (const RefusedFolder &folder : refused) {
        int reason = 20991;
        switch (folder.why) {
        case FolderRefusal::Unusable:
            reason = 20991;
            break;
        case FolderRefusal::Link:
            reason = 20992;
            break;
        case FolderRefusal::NotFolder:
            reason = 20993;
            break;
        case FolderRefusal::OthersFolder:
            reason = 20994;
            break;
        case FolderRefusal::OpenToOthers:
            reason = 20995;
            break;
        }
        folders << QStringLiteral("%1 (%2)").arg(QString::fromStdString(escapeText(folder.path)),
                                                 LangText(reason));
    }
    const QByteArray line = LangText(20990).arg(folders.join(QStringLiteral("; "))).toUtf8() + '\n';
    qsizetype done = 0;
    while (done < line.size()) {
        const ssize_t n =
                ::write(fd, line.constData() + done, static_cast<std::size_t>(line.size() - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        done += n;
    }
}

QString NoKeyMessage(const QString &recording, const QString &keyFile)
{
    return LangText(20912).arg(ShownPath(recording), ShownPath(keyFile));
}

QString OpenFailureMessage(const QStringList &files)
{
    for (const QString &file : files) {
        if (!isReadableFile(lookAtName(file))) {
            return LangText(20970).arg(ShownPath(file), ReadFailureReason(file));
        }
    }
    return LangText(20970).arg(files.isEmpty() ? QString() : ShownPath(files.front()),
                               LangText(20973));
}

QString ReadFailureReason(const QString &path)
{
    const FoundAtName found = lookAtName(path);
    if (found.err == 0) {
        switch (found.type) {
        case S_IFREG:
            return LangText(20973);
        case S_IFDIR:
            return LangText(20975);
        case S_IFIFO:
            return LangText(20976);
        default:
            return LangText(20977);
        }
    }
    const int err = found.err;
    switch (err) {
    case ENXIO: // a socket, or a device without its unit
        return LangText(20977);
    case ENOENT:
    case ENOTDIR:
        return LangText(20971);
    case EACCES:
    case EPERM:
        return LangText(20972);
    default:
        return QString::fromLocal8Bit(std::strerror(err));
    }
}

} // namespace tsr
