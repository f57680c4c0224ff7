// Theme pictures are named by the windows that show them; a theme folder written on another
// system may spell a name in other letter case ("report.JPG"), so lookups ignore case.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstddef>

namespace tsr {

// The path itself when it exists; otherwise the existing path whose components match it
// regardless of letter case (the first in name order), or the path unchanged when none does.
QString FindFileNoCase(const QString &path);

// A theme picture is a few megabytes at most; a larger file is none.
inline constexpr std::size_t kMaxThemePictureBytes = 32u * 1024u * 1024u;

// The bytes of the theme file found by FindFileNoCase, read with ReadUserFile of libwinport:
// empty for a missing file and for one that is no picture file (a pipe, a device, a folder, a
// file beyond kMaxThemePictureBytes), which is never waited for.
QByteArray ReadThemeFile(const QString &path);
// The picture in that file; a null image when there is none.
QImage ReadThemeImage(const QString &path);

} // namespace tsr
