/*
 * Lists one folder by a name pattern and sorts the result by name. listFolder splits the path at
 * its last '/', reads the folder with readdir, keeps the names that matchPattern accepts and,
 * judged by lstat, only real folders and regular files, then sorts by name. withSeparator and
 * folderExists prepare and test the folder paths the searches are given.
 */
#include "folder_listing.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <sys/stat.h>

namespace tsr {

namespace {

char lower(char c)
{
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool matchFrom(const char *pattern, const char *name)
{
    // Iterative '*' matching with one back-track point: linear in practice, never recursive.
    const char *star = nullptr;
    const char *resume = nullptr;
    while (*name != '\0') {
        // Remember the star and the place in the name; the star first tries to match nothing.
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?' || (*pattern != '\0' && lower(*pattern) == lower(*name))) {
            ++pattern;
            ++name;
        } else if (star != nullptr) {
            // After a star, a mismatch lets the star take one more character and tries the rest
            // again; e.g. "*.avi" against "a.b.avi" moves on from "a.b.avi" to ".b.avi", "b.avi"
            // and ".avi", which matches.
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    // Stars left at the end match the empty rest, so "abc*" matches "abc".
    while (*pattern == '*') {
        ++pattern;
    }
    return *pattern == '\0';
}

} // namespace

bool matchPattern(const char *pattern, const char *name)
{
    if (pattern == nullptr || name == nullptr) {
        return false;
    }
    // The system's "every file" pattern also matches names without a dot.
    if (std::strcmp(pattern, "*.*") == 0) {
        return true;
    }
    return matchFrom(pattern, name);
}

bool listFolder(const std::string &patternPath, std::vector<FolderEntry> *out)
{
    const std::size_t slash = patternPath.rfind('/');
    if (slash == std::string::npos) {
        return false;
    }
    const std::string folder = patternPath.substr(0, slash + 1);
    const std::string pattern = patternPath.substr(slash + 1);
    // closedir runs through the unique_ptr on every return.
    std::unique_ptr<DIR, int (*)(DIR *)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) {
        return false;
    }
    std::vector<FolderEntry> found;
    while (const dirent *entry = ::readdir(dir.get())) {
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
            continue;
        }
        if (!matchPattern(pattern.c_str(), name)) {
            continue;
        }

        struct stat st {};

        // lstat does not follow links, so a link to a file or folder is left out as well as a
        // broken one; a name removed since readdir is skipped.
        if (::lstat((folder + name).c_str(), &st) != 0 || S_ISLNK(st.st_mode)) {
            continue;
        }
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
            continue;
        }
        found.push_back(FolderEntry{name, S_ISDIR(st.st_mode)});
    }
    // std::string compares bytes, so the order heeds case: "B.avi" comes before "a.avi".
    std::sort(found.begin(), found.end(),
              [](const FolderEntry &a, const FolderEntry &b) { return a.name < b.name; });
    // With out null the call only tells whether the folder can be read.
    if (out != nullptr) {
        *out = std::move(found);
    }
    return true;
}

std::string withSeparator(const char *folder)
{
    std::string path = folder != nullptr ? folder : "";
    // An empty text stays empty rather than becoming "/".
    if (!path.empty() && path.back() != '/') {
        path.push_back('/');
    }
    return path;
}

bool folderExists(const std::string &path)
{
    struct stat st {};

    // stat follows links, unlike listFolder, so a link to a folder counts as a folder here.
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace tsr
