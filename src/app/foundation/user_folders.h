// The per-user folders of the program (freedesktop base directories) and the program folder's
// writable stand-ins.
#pragma once

#include <QString>

namespace tsr {

// $XDG_CONFIG_HOME, or ~/.config when it is unset or not absolute. No trailing '/'.
QString configHome();
// $XDG_DATA_HOME, or ~/.local/share. No trailing '/'.
QString dataHome();

// The per-user data folder of the program ($XDG_DATA_HOME/tessaro/), created (mode 0700) when
// missing. Ends with '/'.
QString userDataFolder();

// Where a file that belongs beside the executable is written: the program folder itself while
// it is writable (as in the build tree), otherwise the per-user data folder. Ends with '/'.
QString writableFolderBelow(const QString &programFolder);

// Creates the folder and its missing parents with the given mode for new folders. True when
// the folder exists afterwards.
bool makeFolders(const QString &path, unsigned mode);

// How replaceFile sets a file's permissions: an existing file keeps its own and a new one gets
// the mode less the umask, or the file always gets exactly the mode (for secrets).
enum class FileMode { KeepExisting, Exact };

// Replaces the file's content as one step (ReplaceFileContent of libwinport): a killed or failed
// write leaves the old content. False when any step failed.
bool replaceFile(const QString &path, const QByteArray &bytes, unsigned mode, FileMode how);

// The narrow (UTF-8) form of a path for the C and profile functions.
inline QByteArray narrowPath(const QString &path)
{
    return path.toUtf8();
}

} // namespace tsr
