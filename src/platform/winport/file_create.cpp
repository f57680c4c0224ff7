// Opening the files the program makes by name without being led elsewhere by what stands there.

#include "winport.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" int OpenFileForWriting(LPCSTR path, UINT how, UINT mode)
{
    if (path == nullptr || *path == '\0' || how > WRITE_FILE_UPDATE) {
        errno = EINVAL;
        return -1;
    }
    // O_NONBLOCK: a pipe without a reader fails at once (ENXIO) instead of holding the caller;
    // one with a reader opens and is refused below. O_NOCTTY: a terminal never becomes ours.
    int flags = O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    switch (how) {
    case WRITE_FILE_NEW:
        flags |= O_WRONLY | O_EXCL;
        break;
    case WRITE_FILE_APPEND:
        flags |= O_WRONLY | O_APPEND;
        break;
    case WRITE_FILE_REPLACE:
        flags |= O_WRONLY; // cut below, once it is known to be a file
        break;
    default:
        flags |= O_RDWR;
        break;
    }
    const int fd = ::open(path, flags, static_cast<mode_t>(mode));
    if (fd < 0) {
        return -1;
    }

    struct stat info {};

    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        errno = ENXIO;
        return -1;
    }
    const int status = ::fcntl(fd, F_GETFL);
    if ((status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) ||
        (how == WRITE_FILE_REPLACE && ::ftruncate(fd, 0) != 0)) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}
