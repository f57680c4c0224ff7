/*
 * Makes a private scratch folder for each process and turns decoded fuzz images into real files
 * and folder trees inside it. The constructor picks a base folder and first deletes folders left
 * by runs whose process no longer exists. It then makes its own folder with mkdtemp, with a log
 * folder below it; the destructor removes the whole tree. freshWorkFolder empties and remakes the
 * work folder for each input, while the log folder stays. writeImage writes one raw or sparse
 * image, and writeFolder calls it for each file entry, makes folders and links, and adds up the
 * lengths.
 */
#include "scratch_folder.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace tsr::fuzz {

namespace fs = std::filesystem;

namespace {

fs::path baseFolder()
{
    // A non-empty TSR_FUZZ_TMP wins over every other choice. /dev/shm is taken only when it is a
    // folder this process may write to, so a read-only mount falls through to TMPDIR and then
    // /tmp.
    if (const char *own = std::getenv("TSR_FUZZ_TMP"); own != nullptr && *own != '\0') {
        return own;
    }
    std::error_code error;
    if (fs::is_directory("/dev/shm", error) && ::access("/dev/shm", W_OK) == 0) {
        return "/dev/shm";
    }
    if (const char *tmp = std::getenv("TMPDIR"); tmp != nullptr && *tmp != '\0') {
        return tmp;
    }
    return "/tmp";
}

// Writes at a fixed offset with pwrite, so the segments of a sparse image can arrive in any order
// without seeking. A short write moves data, size and offset on and loops, EINTR retries, and any
// other failure or a zero-byte write throws with the errno text.
void writeAll(int fd, const std::uint8_t *data, std::size_t size, std::uint64_t offset)
{
    while (size > 0) {
        const ssize_t done = ::pwrite(fd, data, size, static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            throw std::runtime_error(std::string("write failed: ") + std::strerror(errno));
        }
        data += done;
        size -= static_cast<std::size_t>(done);
        offset += static_cast<std::uint64_t>(done);
    }
}

// Folders of runs that ended without removing theirs (a finding ends a run with abort) carry
// the dead process's id: "tsr-fuzz-<pid>-XXXXXX".
void removeStaleFolders(const fs::path &base)
{
    std::error_code error;
    for (const fs::directory_entry &entry : fs::directory_iterator(base, error)) {
        const std::string name = entry.path().filename().string();
        int pid = 0;
        char rest[16] = {};
        // Only names of the form tsr-fuzz-<pid>-<rest> with a positive pid are considered. For
        // example tsr-fuzz-4711-a1B2c3 gives pid 4711; any other entry in the shared base folder
        // is left alone.
        if (std::sscanf(name.c_str(), "tsr-fuzz-%d-%15s", &pid, rest) != 2 || pid <= 0) {
            continue;
        }
        // Signal 0 only probes the process. The folder is removed only on ESRCH, so the folder of
        // a live run is kept, and so is one whose owner merely cannot be signalled (EPERM).
        if (::kill(pid, 0) != 0 && errno == ESRCH) {
            std::error_code ignored;
            fs::remove_all(entry.path(), ignored);
        }
    }
}

} // namespace

ScratchFolder::ScratchFolder()
{
    const fs::path base = baseFolder();
    removeStaleFolders(base);
    // The pid in the name lets a later process tell that this folder's owner is gone. mkdtemp
    // replaces the six X's and makes the folder with mode 0700.
    std::string pattern = (base / ("tsr-fuzz-" + std::to_string(::getpid()) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a scratch folder from " + pattern);
    }
    m_root = pattern;
    // Made once here, so the log folder survives every freshWorkFolder call; create_directories
    // throws if it cannot be made.
    fs::create_directories(logFolder());
}

ScratchFolder::~ScratchFolder()
{
    std::error_code ignored;
    fs::remove_all(m_root, ignored);
}

fs::path ScratchFolder::freshWorkFolder()
{
    const fs::path work = m_root / "work";
    std::error_code ignored;
    // Removing and remaking the folder clears files, links and sub-folders of the previous input
    // in one step. Errors of the removal are ignored, but the create throws when the folder cannot
    // be made.
    fs::remove_all(work, ignored);
    fs::create_directories(work);
    return work;
}

WrittenImage writeImage(const fs::path &path, std::span<const std::uint8_t> image, bool sparse,
                        std::uint64_t capBytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        // A path that cannot be opened answers a zero length instead of an error, so writeFolder
        // adds nothing for it.
        return {};
    }
    WrittenImage written;
    try {
        if (sparse) {
            // sizeBytes may exceed the bytes written: ftruncate sets the file to the decoded
            // length, which leaves the gaps between segments as holes.
            const SparseImage decoded = decodeSparse(image, capBytes);
            for (const Segment &segment : decoded.segments) {
                writeAll(fd, segment.bytes.data(), segment.bytes.size(), segment.offset);
            }
            written.sizeBytes = decoded.sizeBytes;
            if (::ftruncate(fd, static_cast<off_t>(decoded.sizeBytes)) != 0) {
                throw std::runtime_error("cannot size " + path.string());
            }
        } else {
            writeAll(fd, image.data(), image.size(), 0);
            written.sizeBytes = image.size();
        }
    } catch (...) {
        ::close(fd);
        // The descriptor is closed before the exception goes on, so a failed write does not leave
        // it open.
        throw;
    }
    ::close(fd);
    return written;
}

std::uint64_t writeFolder(const fs::path &root, const FolderImage &image, std::uint64_t capBytes)
{
    std::uint64_t held = 0;
    for (const FolderEntry &entry : image.entries) {
        const fs::path path = root / entry.name;
        std::error_code error;
        // Making the parent first lets entries come in any order. When a part of the path is
        // already a file, the error is set and the entry is skipped.
        fs::create_directories(path.parent_path(), error);
        if (error) {
            continue; // a part of the path is already a file
        }
        switch (entry.kind) {
        case EntryKind::RawFile:
        case EntryKind::SparseFile:
            // symlink_status does not follow links, so an existing entry of any kind, a link
            // included, is never opened for writing; only a new path gets a file.
            if (!fs::exists(fs::symlink_status(path, error))) {
                held += writeImage(path, entry.content, entry.kind == EntryKind::SparseFile,
                                   capBytes)
                                .sizeBytes;
            }
            break;
        case EntryKind::Folder:
            fs::create_directories(path, error);
            break;
        case EntryKind::Link: {
            // Targets stay below the root: ".", "..", or a path inside the tree.
            std::string target(entry.content.begin(), entry.content.end());
            // The target ends at its first NUL byte, since a path cannot hold one.
            target.erase(std::find(target.begin(), target.end(), '\0'), target.end());
            if (target != "." && target != "..") {
                std::string cleaned;
                // Empty, root, "." and ".." components are dropped and the rest joined with "/".
                // So "../../etc/x" becomes "etc/x" and "/a/./b" becomes "a/b"; a target with
                // nothing left becomes ".".
                for (const auto &part : fs::path(target)) {
                    const std::string text = part.string();
                    if (text.empty() || text == "/" || text == "." || text == "..") {
                        continue;
                    }
                    cleaned += (cleaned.empty() ? "" : "/") + text;
                }
                target = cleaned.empty() ? "." : (root / cleaned).string();
            }
            // The error is ignored: a name that already exists keeps its earlier entry.
            fs::create_symlink(target, path, error);
            break;
        }
        }
    }
    return held;
}

} // namespace tsr::fuzz
