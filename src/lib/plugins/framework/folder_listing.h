// Folder listings of the searches, in name order.
#pragma once

#include <string>
#include <vector>

namespace tsr {

struct FolderEntry {
    std::string name;
    bool isFolder = false;
};

// Lists the folder part of patternPath (up to the last '/') with the name pattern after it.
// The pattern knows '*' (any run) and '?' (one character) and matches without regard to case,
// as recorders' cards are named in either case; "*.*" matches every name. "." and ".." and
// symbolic links are left out, so a search never leaves the searched tree. Entries are sorted
// by name. False when the folder cannot be read or patternPath holds no '/'.
bool listFolder(const std::string &patternPath, std::vector<FolderEntry> *out);

// True when the name matches the pattern as listFolder matches it.
bool matchPattern(const char *pattern, const char *name);

// The folder with a '/' at its end (added when missing; an empty text stays empty).
std::string withSeparator(const char *folder);

// True when the path names an existing folder.
bool folderExists(const std::string &path);

} // namespace tsr
