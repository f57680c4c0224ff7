// The per-user folders of the program (freedesktop base directories) and the program folder's
// writable stand-ins.
#pragma once

#include <QString>

namespace tsr {

// The user's home folder ($HOME, else the home the user database gives), never the root of the
// file system: without a home, the user's private folder below $TMPDIR (GetPrivateUserFolder of
// libwinport). No trailing '/'; empty when not even that could be made.
QString homeFolder();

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

// Whether replaceFile follows a link at the name to its target (a settings file kept elsewhere)
// or refuses it, when the write begins and again when the new file takes the name (ELOOP).
enum class LinkRule { Follow, Refuse };

// Replaces the file's content as one step (ReplaceFileContent of libwinport): a killed or failed
// write leaves the old content. False when any step failed, errno telling why.
bool replaceFile(const QString &path, const QByteArray &bytes, unsigned mode, FileMode how,
                 LinkRule links = LinkRule::Follow);

// The mode a new file of the user's gets, as every file the toolkit or the C library makes for
// the program has it: read and write for all, less the user's umask.
unsigned userFileMode();

// The narrow (UTF-8) form of a path for the C and profile functions.
inline QByteArray narrowPath(const QString &path)
{
    return path.toUtf8();
}

} // namespace tsr
