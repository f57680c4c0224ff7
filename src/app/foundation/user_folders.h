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

// Replaces the file's content as one step: a new file (made exclusively, with the mode) in the
// same folder is written and synced, then renamed over the path. False when any step failed
// (the old file then stays as it was).
bool replaceFile(const QString &path, const QByteArray &bytes, unsigned mode);

// The narrow (UTF-8) form of a path for the C and profile functions.
inline QByteArray narrowPath(const QString &path)
{
    return path.toUtf8();
}

} // namespace tsr
