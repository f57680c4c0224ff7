// Deleting the recording files of one group of the play list: all of them, or the file of one
// channel slot together with every slot that names the same file. Only files inside the searched
// folder are ever removed; what could not be deleted stays in the group.
#pragma once

#include "quillon.h"

#include <QString>

#include <functional>
#include <vector>

namespace tsr {

// Whether path names a file (not a folder) that lies inside folder, after both are resolved
// (".." and symbolic links of the folders on the way). A symbolic link inside the folder counts
// as inside: removing it removes the link only.
bool IsInsideFolder(const QString &path, const QString &folder);

// The files a deletion takes: every file of the group (fileIndex < 0), or the files whose path
// equals the path of slot fileIndex. Empty when fileIndex is not a slot of the group.
std::vector<int> FilesToDelete(const QUILLON_FILEGROUP &group, int fileIndex);

// The question before a deletion: one line per file (channel label, channel number counted from
// 1, path), a blank line and the question.
QString DeletionQuestion(const QUILLON_FILEGROUP &group, const std::vector<int> &files);

struct DeletionResult {
    // One line per file: its path and whether it was deleted.
    QString report;
    int deleted = 0;
    int failed = 0;
};

// Removes the given files of the group from the disk, each path once, and from the group: the
// files that were deleted leave it, the others (and the files not asked for) move down in their
// order and the count follows. A file outside folder is not touched and counts as failed.
// remove is the one removal (tests put a failing one in); unset: the file system's.
DeletionResult DeleteGroupFiles(QUILLON_FILEGROUP &group, const std::vector<int> &files,
                                const QString &folder,
                                const std::function<bool(const QString &path)> &remove = {});

} // namespace tsr
