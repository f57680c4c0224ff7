// Making the program the opener of recording files, the freedesktop way: our desktop file in
// $XDG_DATA_HOME/applications, a shared-mime-info type for an extension the system does not
// know yet, and our default for the type in $XDG_CONFIG_HOME/mimeapps.list.
#pragma once

#include <QString>

namespace tsr {

inline constexpr char kDesktopFileId[] = "tessaro-player.desktop";

// The MIME type an extension is associated through: the type the system's database already
// gives the extension, or else our own type made from the ProgID ("VARU.264" gives
// "video/x-varu-264"). Empty for an extension or ProgID we refuse (only letters, digits and
// "_+-" after the dot, at most 15 of them).
QString associationMimeType(const QString &extension, const QString &progId);

QString desktopFilePath();
QString mimeAppsListPath();
// The package file that defines our own type, below $XDG_DATA_HOME/mime/packages.
QString mimePackagePath(const QString &mimeType);

// The Exec value of our desktop file: the program path quoted and escaped, then the file
// argument.
QString desktopExecValue(const QString &programPath);

// Takes our default away for the extension's type when it is ours (IsFileAssociated); other
// programs' entries stay as they are. True when something was removed.
bool RemoveFileAssociation(const QString &extension, const QString &progId,
                           const QString &programPath);

} // namespace tsr

// True when our desktop file, naming the program (letter case aside), is the first default of
// the extension's type.
bool IsFileAssociated(const QString &extension, const QString &progId, const QString &programPath);

// Installs our type for the extension when the system has none (description as its comment),
// writes our desktop file for the program (icon: an absolute picture path, used when it
// exists) and puts us first among the type's defaults, keeping the others behind us. Failures
// are logged, not reported.
void SetFileAssociation(const QString &extension, const QString &programPath, const QString &progId,
                        const QString &icon, const QString &description);
