// Deleting the recording files of one group of the play list: all of them, or the file of one
// channel slot together with every slot that names the same file. Only files inside the searched
// folder are ever removed; what could not be deleted stays in the group.
#pragma once

#include "quillon.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <sys/types.h>

namespace tsr {

// Whether path names a file (not a folder) that lies inside folder, after both are resolved
// (".." and symbolic links of the folders on the way). A symbolic link inside the folder counts
// as inside: removing it removes the link only. Both are the file system's bytes.
bool IsInsideFolder(const QByteArray &path, const QByteArray &folder);

// The files a deletion takes: every file of the group (fileIndex < 0), or the files whose path
// equals the path of slot fileIndex. Empty when fileIndex is not a slot of the group.
std::vector<int> FilesToDelete(const QUILLON_FILEGROUP &group, int fileIndex);

// What the file system knew of a file when it was listed for the user: the deletion removes that
// file and no other, even when the name now leads elsewhere.
struct ListedFile {
    bool found = false;
    dev_t device = 0;
    ino_t inode = 0;
};

// The files of a deletion as they were listed in its question, by the path's bytes.
struct DeletionListing {
    std::vector<int> files;
    std::map<std::string, ListedFile> listed;
};

// FilesToDelete with what each file is now (the link itself for a symbolic link).
DeletionListing ListForDeletion(const QUILLON_FILEGROUP &group, int fileIndex);

// The question before a deletion: one line per file (channel label, channel number counted from
// 1, path), a blank line and the question.
QString DeletionQuestion(const QUILLON_FILEGROUP &group, const std::vector<int> &files);

struct DeletionResult {
    // One line per file: its path and whether it was deleted.
    QString report;
    int deleted = 0;
    int failed = 0;
};

// Removes the listed files of the group from the disk, each path once, and from the group: the
// files that were deleted leave it, the others (and the files not asked for) move down in their
// order and the count follows. A file outside folder is not touched and counts as failed; so is
// a file that is no longer the one listed (another device or inode, or gone), which the report
// says. remove is the one removal, given the path's bytes (tests put a failing one in); unset:
// the file system's.
DeletionResult DeleteGroupFiles(QUILLON_FILEGROUP &group, const DeletionListing &listing,
                                const QString &folder,
                                const std::function<bool(const QByteArray &path)> &remove = {});

} // namespace tsr
