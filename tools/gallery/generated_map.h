// The map settings of the gallery's map pages: generated tiles around a place, written into a
// page's own folder and named to the map library through the environment.
#pragma once

#include <QString>
#include <QTemporaryDir>

namespace tsr::gallery {

// Writes the zoom-16 tiles three either side of (lng, lat) and a settings file whose first map
// draws them (followed by extraIni, settings lines of further maps), and points the map library
// and its cache at dir. False with *error set when a file could not be written.
bool UseGeneratedMap(const QTemporaryDir &dir, double lng, double lat, const QString &extraIni,
                     QString *error);

} // namespace tsr::gallery
