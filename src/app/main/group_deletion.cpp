/*
 * Deletes a play-list group's recording files from disk and removes them from the group's slot
 * arrays. ListForDeletion picks the slots and records each file's device and inode with lstat, and
 * DeletionQuestion builds the confirmation text from those slots. DeleteGroupFiles then removes a
 * path only if its identity still matches the listing and the file lies inside the searched
 * folder. The remaining slots are compacted in their original order. ListForDeletion must run
 * before the question is shown, so the identities reflect what the user saw.
 */
#include "group_deletion.h"

#include "CLanguage.h"
#include "path_bytes.h"
#include "text_fields.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace tsr {

namespace {

// Clamps a damaged nCount so it never indexes past the slot arrays: -3 gives 0, and anything above
// QUILLON_MAX_CHANNELS gives the maximum.
int fileCount(const QUILLON_FILEGROUP &group)
{
    return std::clamp<int>(group.nCount, 0, QUILLON_MAX_CHANNELS);
}

// The stored bytes of a slot, as the plug-in found them on the card.
QByteArray bytesOf(const QUILLON_FILEGROUP &group, int slot)
{
    const std::string_view path = fixedText(group.szPath[slot]);
    return QByteArray(path.data(), static_cast<qsizetype>(path.size()));
}

// The resolved path of a folder, empty when it does not resolve.
QByteArray resolved(const QByteArray &folder)
{
    // realpath with a null buffer allocates the result, and free releases it through the
    // unique_ptr; a folder that does not resolve gives a null result, which becomes the empty
    // array.
    std::unique_ptr<char, void (*)(void *)> real(::realpath(folder.constData(), nullptr),
                                                 &std::free);
    return real == nullptr ? QByteArray() : QByteArray(real.get());
}

// lstat rather than stat, so a symbolic link is identified as the link itself; an empty path or a
// failed lstat gives found = false.
ListedFile identify(const QByteArray &path)
{
    struct stat info {};

    if (path.isEmpty() || ::lstat(path.constData(), &info) != 0) {
        return {};
    }
    return {true, info.st_dev, info.st_ino};
}

} // namespace

// Only absolute paths qualify. The last name is never resolved, so a link inside the folder counts
// as inside even when it points elsewhere; "/a/b/" is refused because its name is empty.
bool IsInsideFolder(const QByteArray &path, const QByteArray &folder)
{
    if (path.isEmpty() || folder.isEmpty() || !path.startsWith('/')) {
        return false;
    }
    const QByteArray root = resolved(folder);
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray name = path.mid(slash + 1);
    if (root.isEmpty() || name.isEmpty() || name == "." || name == "..") {
        return false;
    }
    // The folder the file lies in, resolved; the file itself is not followed.
    const QByteArray dir = resolved(slash == 0 ? QByteArray("/") : path.left(slash));
    if (dir.isEmpty()) {
        return false;
    }

    struct stat target {};

    // Only a resolved "/" ends with '/', so this avoids building "//name".
    const QByteArray full = (dir.endsWith('/') ? dir : dir + '/') + name;
    if (::lstat(full.constData(), &target) != 0 || S_ISDIR(target.st_mode)) {
        return false;
    }
    if (dir == root) {
        return true;
    }
    // The trailing '/' stops a sibling from matching: with root "/data", the folder "/data2" does
    // not start with "/data/" and is refused.
    const QByteArray prefix = root.endsWith('/') ? root : root + '/';
    return dir.startsWith(prefix);
}

// Slot paths A, B, A with fileIndex 2 give {0, 2}; the chosen slot is always among the matches.
std::vector<int> FilesToDelete(const QUILLON_FILEGROUP &group, int fileIndex)
{
    const int count = fileCount(group);
    std::vector<int> files;
    if (fileIndex < 0) {
        for (int i = 0; i < count; ++i) {
            files.push_back(i);
        }
        return files;
    }
    if (fileIndex >= count) {
        return files;
    }
    const std::string_view chosen = fixedText(group.szPath[fileIndex]);
    for (int i = 0; i < count; ++i) {
        if (fixedText(group.szPath[i]) == chosen) {
            files.push_back(i);
        }
    }
    return files;
}

DeletionListing ListForDeletion(const QUILLON_FILEGROUP &group, int fileIndex)
{
    DeletionListing listing;
    listing.files = FilesToDelete(group, fileIndex);
    for (int slot : listing.files) {
        const QByteArray path = bytesOf(group, slot);
        // Slots sharing a path yield one map entry, because emplace keeps the first.
        listing.listed.emplace(path.toStdString(), identify(path));
    }
    return listing;
}

QString DeletionQuestion(const QUILLON_FILEGROUP &group, const std::vector<int> &files)
{
    QString text;
    for (int slot : files) {
        // Widened before the +1, so a slot number of INT_MAX cannot overflow.
        const long long channel = static_cast<long long>(group.nChannel[slot]) + 1;
        text += QStringLiteral("%1%2:%3\n")
                        .arg(LangText(10004), QString::number(channel),
                             ShownPath(PathFromBytes(bytesOf(group, slot))));
    }
    text += QLatin1Char('\n');
    text += LangText(20603);
    return text;
}

DeletionResult DeleteGroupFiles(QUILLON_FILEGROUP &group, const DeletionListing &listing,
                                const QString &folder,
                                const std::function<bool(const QByteArray &path)> &remove)
{
    DeletionResult result;
    const int count = fileCount(group);
    // Listing slots outside 0..count-1 are ignored, so a listing made before the group shrank
    // cannot index past the arrays.
    std::vector<bool> asked(static_cast<std::size_t>(count), false);
    for (int slot : listing.files) {
        if (slot >= 0 && slot < count) {
            asked[static_cast<std::size_t>(slot)] = true;
        }
    }
    const QByteArray root = PathBytes(folder);
    // A path several slots share is removed once; every slot naming it shares the outcome.
    std::map<QByteArray, std::pair<bool, int>> outcome;
    int kept = 0;
    for (int slot = 0; slot < count; ++slot) {
        bool gone = false;
        if (asked[static_cast<std::size_t>(slot)]) {
            const QByteArray path = bytesOf(group, slot);
            auto known = outcome.find(path);
            if (known == outcome.end()) {
                bool removed = false;
                // 20602 stays the text for every case that removes nothing, including a file
                // outside the folder.
                int text = 20602;
                const auto listed = listing.listed.find(path.toStdString());
                const ListedFile now = identify(path);
                const ListedFile then =
                        listed == listing.listed.end() ? ListedFile{} : listed->second;
                if (!then.found && !now.found) {
                    text = 20602;
                } else if (!then.found || !now.found || now.device != then.device ||
                           now.inode != then.inode) {
                    // Another file took the name since the user saw the list (or it was never
                    // listed): it is not the user's to lose.
                    text = 20700;
                } else if (IsInsideFolder(path, root)) {
                    // With no callback, unlink decides; a return of 0 means the file was removed.
                    removed = remove ? remove(path) : ::unlink(path.constData()) == 0;
                    text = removed ? 20601 : 20602;
                }
                known = outcome.emplace(path, std::make_pair(removed, text)).first;
            }
            gone = known->second.first;
            result.report += QStringLiteral("%1 %2\n").arg(ShownPath(PathFromBytes(path)),
                                                           LangText(known->second.second));
            // Counted per slot, so a path shared by two deleted slots adds 2 to deleted and writes
            // two report lines.
            ++(gone ? result.deleted : result.failed);
        }
        // Stable compaction: with 4 slots and only slot 1 gone, slots 2 and 3 move to 1 and 2,
        // slot 3 is cleared, and nCount becomes 3.
        if (!gone) {
            if (kept != slot) {
                std::memcpy(group.szPath[kept], group.szPath[slot], sizeof group.szPath[kept]);
                group.nChannel[kept] = group.nChannel[slot];
            }
            ++kept;
        }
    }
    // The vacated tail is zeroed so no stale path or channel remains beyond nCount.
    for (int slot = kept; slot < count; ++slot) {
        std::memset(group.szPath[slot], 0, sizeof group.szPath[slot]);
        group.nChannel[slot] = 0;
    }
    group.nCount = kept;
    return result;
}

} // namespace tsr
