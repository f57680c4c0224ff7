// The map types of the library's settings file orvenil.ini: [Map0] to [Map9], each with Name,
// Source (a tile server address with {z}/{x}/{y}, or a tile folder), MaxZoom and Attribution.
#pragma once

#include <QList>
#include <QString>

namespace tsr::map {

constexpr int kMapTypeCount = 10;

struct MapSource {
    int type = 0;
    QString name;
    // An http(s) address template, or empty when the tiles come from tileFolder.
    QString urlTemplate;
    // A folder of {z}/{x}/{y}.png tiles, or empty.
    QString tileFolder;
    int maxZoom = 19;
    QString attribution;
    // The player's language text that names the type (Text=), 0 for none: Name stands then.
    int textId = 0;

    bool hasTiles() const { return !urlTemplate.isEmpty() || !tileFolder.isEmpty(); }
};

// The folder of this library (the program folder), empty when it cannot be told.
QString libraryFolder();

// The settings file in use: ORVENIL_CONFIG, else $XDG_CONFIG_HOME/player/orvenil.ini (default
// ~/.config), else orvenil.ini beside the library. Empty when none of them exists.
QString configPath();

// The types of the file at path, in type order; a file that cannot be read gives none. A Source
// with another scheme than http, https or file is not a source (the type draws without tiles).
QList<MapSource> readMapSources(const QString &path);

// The disk cache of a type's tiles: $XDG_CACHE_HOME/player/tiles/<type> (default ~/.cache).
QString tileCacheFolder(int type);

} // namespace tsr::map
