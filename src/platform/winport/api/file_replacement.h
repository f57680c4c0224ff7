// The replacement of a file the user names or keeps (a still picture, a report, a conversion),
// over BeginFileReplacement and CommitFileReplacement: the content goes into a new file beside
// the name, which takes the name only once whole; one that is not committed is removed.
#pragma once

#include "winport.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include <limits.h>
#include <unistd.h>

namespace winport {

class FileReplacement {
public:
    // Begins at once; descriptor() is -1 and error() tells why when what has the name is refused
    // or no new file could be made beside it. mode as for a new file (less the umask).
    FileReplacement(const char *path, unsigned mode)
        : m_path(path != nullptr ? path : "")
    {
        char temporary[PATH_MAX] = {};
        m_fd = BeginFileReplacement(m_path.c_str(), mode, temporary, sizeof temporary);
        if (m_fd < 0) {
            m_error = errno;
        } else {
            m_temporary = temporary;
        }
    }

    ~FileReplacement() { discard(); }

    FileReplacement(const FileReplacement &) = delete;
    FileReplacement &operator=(const FileReplacement &) = delete;

    // The new file, for writing; -1 when the replacement could not begin.
    int descriptor() const { return m_stream == nullptr ? m_fd : -1; }

    // A stream over the new file (owning it from then on); null when there is none.
    std::FILE *stream()
    {
        if (m_stream == nullptr && m_fd >= 0) {
            m_stream = ::fdopen(m_fd, "wb");
            if (m_stream == nullptr) {
                m_error = errno;
            }
        }
        return m_stream;
    }

    // The new file's path, for a writer that opens it by name (empty when there is none).
    const std::string &temporaryPath() const { return m_temporary; }

    // Closes the new file and gives it the name when everything written reached it (flags as for
    // CommitFileReplacement). On failure the new file is gone, what has the name stays as it
    // was and error() tells why.
    bool commit(DWORD flags = 0)
    {
        if (m_temporary.empty()) {
            return false;
        }
        const bool closed = closeFile();
        if (!closed) {
            discard();
            return false;
        }
        const BOOL named = CommitFileReplacement(m_temporary.c_str(), m_path.c_str(), flags);
        if (named == FALSE) {
            m_error = errno;
        }
        m_temporary.clear();
        return named != FALSE;
    }

    // Closes and removes the new file; what has the name stays as it was.
    void discard()
    {
        closeFile();
        if (!m_temporary.empty()) {
            DiscardFileReplacement(m_temporary.c_str());
            m_temporary.clear();
        }
    }

    // The errno of the step that failed (0 when none did).
    int error() const { return m_error; }

private:
    bool closeFile()
    {
        bool ok = true;
        if (m_stream != nullptr) {
            ok = std::fflush(m_stream) == 0 && std::ferror(m_stream) == 0;
            if (!ok) {
                m_error = errno != 0 ? errno : EIO;
            }
            if (std::fclose(m_stream) != 0 && ok) {
                m_error = errno;
                ok = false;
            }
        } else if (m_fd >= 0 && ::close(m_fd) != 0) {
            m_error = errno;
            ok = false;
        }
        m_stream = nullptr;
        m_fd = -1;
        return ok;
    }

    std::string m_path;
    std::string m_temporary;
    int m_fd = -1;
    std::FILE *m_stream = nullptr;
    int m_error = 0;
};

} // namespace winport
