#include "failure_words.h"

#include "CLanguage.h"
#include "path_bytes.h"
#include "winport.h"

#include <cerrno>
#include <cstring>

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

// The errno with which the file does not open for reading now; 0 when it does.
int openError(const QString &path)
{
    const QByteArray name = PathBytes(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return 0;
    }
    return errno;
}

} // namespace

int WriteWholeFile(const QString &path, const QByteArray &bytes)
{
    const QByteArray name = PathBytes(path);
    // Never waits for a reader and never writes through a link: only a file is written.
    const int fd = OpenFileForWriting(name.constData(), WRITE_FILE_REPLACE, 0666);
    if (fd < 0) {
        return errno;
    }
    int error = 0;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done,
                                  static_cast<std::size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        done += n;
    }
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(name.constData());
    }
    return error;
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

QString NoKeyMessage(const QString &recording, const QString &keyFile)
{
    return LangText(20912).arg(ShownPath(recording), ShownPath(keyFile));
}

QString OpenFailureMessage(const QStringList &files)
{
    for (const QString &file : files) {
        if (openError(file) != 0) {
            return LangText(20970).arg(ShownPath(file), ReadFailureReason(file));
        }
    }
    return LangText(20970).arg(files.isEmpty() ? QString() : ShownPath(files.front()),
                               LangText(20973));
}

QString ReadFailureReason(const QString &path)
{
    const int err = openError(path);
    switch (err) {
    case 0:
        return LangText(20973);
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
