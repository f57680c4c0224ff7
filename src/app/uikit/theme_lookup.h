// Theme pictures are named by the windows that show them; a theme folder written on another
// system may spell a name in other letter case ("report.JPG"), so lookups ignore case.
#pragma once

#include <QString>

namespace tsr {

// The path itself when it exists; otherwise the existing path whose components match it
// regardless of letter case (the first in name order), or the path unchanged when none does.
QString FindFileNoCase(const QString &path);

} // namespace tsr
