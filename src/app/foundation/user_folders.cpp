/*
 * Finds the per-user base folders from the XDG variables or the home folder, creates folders, and
 * wraps libwinport's whole-file replacement. configHome and dataHome fall back to homeFolder only
 * when their variable is unset or relative. userDataFolder and writableFolderBelow build on
 * dataHome and makeFolders.
 */
#include "user_folders.h"

#include "winport.h"

#include <QDir>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace tsr {

QString homeFolder()
{
    char folder[4096] = {};
    // GetPrivateUserFolder is asked only when no home folder was found; when both return 0 the
    // result is the empty string.
    if (GetUserHomeFolder(folder, sizeof folder) == 0 &&
        GetPrivateUserFolder(folder, sizeof folder) == 0) {
        return {};
    }
    QString home = QString::fromUtf8(folder);
    while (home.size() > 1 && home.endsWith(u'/')) {
        home.chop(1);
    }
    return home;
}

namespace {

QString baseFolder(const char *variable, const char *belowHome)
{
    // A relative value is invalid by the base-directory rules and is ignored.
    if (const char *value = std::getenv(variable); value != nullptr && value[0] == '/') {
        QString folder = QString::fromUtf8(value);
        while (folder.size() > 1 && folder.endsWith(u'/')) {
            folder.chop(1);
        }
        return folder;
    }
    return homeFolder() + QString::fromLatin1(belowHome);
}

} // namespace

QString configHome()
{
    return baseFolder("XDG_CONFIG_HOME", "/.config");
}

QString dataHome()
{
    return baseFolder("XDG_DATA_HOME", "/.local/share");
}

QString userDataFolder()
{
    const QString folder = dataHome() + QStringLiteral("/tessaro/");
    makeFolders(folder, 0700);
    return folder;
}

QString writableFolderBelow(const QString &programFolder)
{
    // access checks with the real user and group ids. The result always ends with "/".
    if (!programFolder.isEmpty() && ::access(narrowPath(programFolder).constData(), W_OK) == 0) {
        return programFolder.endsWith(u'/') ? programFolder : programFolder + u'/';
    }
    return userDataFolder();
}

bool makeFolders(const QString &path, unsigned mode)
{
    if (path.isEmpty()) {
        return false;
    }
    const QByteArray narrow = narrowPath(path);

    struct stat st {};

    // An existing name counts only when it is a folder; a file there gives false.
    if (::stat(narrow.constData(), &st) == 0) {
        return S_ISDIR(st.st_mode);
    }
    // "/a/b/" is trimmed to "/a/b" and its parent "/a" is made first. The recursion stops at a
    // slash at index 0, the root.
    QString parent = path;
    while (parent.size() > 1 && parent.endsWith(u'/')) {
        parent.chop(1);
    }
    const qsizetype slash = parent.lastIndexOf(u'/');
    if (slash > 0) {
        makeFolders(parent.left(slash), mode);
    }
    // EEXIST is accepted because another process may make the folder between the stat and the
    // mkdir. The final stat decides the result.
    if (::mkdir(narrow.constData(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
        return false;
    }
    return ::stat(narrow.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

unsigned userFileMode()
{
    // The umask is read where the kernel tells it: setting it to read it back would change it for
    // every thread meanwhile.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            // The value is octal: "Umask:\t0022" gives 0666 & ~022 = 0644. Without that line, 0644
            // is returned as well.
            const unsigned long mask = std::strtoul(line.c_str() + 6, nullptr, 8);
            return 0666u & ~static_cast<unsigned>(mask);
        }
    }
    return 0644u;
}

bool replaceFile(const QString &path, const QByteArray &bytes, unsigned mode, FileMode how,
                 LinkRule links)
{
    // Exact sets the mode exactly, and Refuse forbids writing through a link at the name.
    const DWORD flags = (how == FileMode::Exact ? REPLACE_FILE_EXACT_MODE : 0) |
                        (links == LinkRule::Refuse ? REPLACE_FILE_NOT_THROUGH_LINK : 0);
    return ReplaceFileContent(narrowPath(path).constData(), bytes.constData(),
                              static_cast<std::size_t>(bytes.size()), mode, flags) != FALSE;
}

} // namespace tsr
