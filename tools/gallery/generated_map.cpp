/*
 * Writes a 7 x 7 block of zoom-16 tiles centred on the tile that holds (lng, lat). It then writes
 * a settings file that names that folder as the first map, and exports two environment variables.
 * Those variables point the map library at the settings and keep its cache inside dir.
 */
#include "generated_map.h"

#include "tile_fixture.h"

#include <QFile>

bool tsr::gallery::UseGeneratedMap(const QTemporaryDir &dir, double lng, double lat,
                                   const QString &extraIni, QString *error)
{
    constexpr int kZoom = 16;
    const QString tiles = dir.filePath(QStringLiteral("tiles"));
    const QPointF centre = tsr::test::worldPixel(lng, lat, kZoom);
    // Tiles are 256 world pixels wide, so integer division of the world pixel gives the tile
    // index. The range tx-3 to tx+3 is seven tiles on each axis.
    const int tx = int(centre.x() / 256);
    const int ty = int(centre.y() / 256);
    if (!tsr::test::writeTiles(tiles, kZoom, tx - 3, tx + 3, ty - 3, ty + 3)) {
        *error = QStringLiteral("cannot write the tiles");
        return false;
    }
    QFile ini(dir.filePath(QStringLiteral("orvenil.ini")));
    if (!ini.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write the map settings");
        return false;
    }
    ini.write(QStringLiteral("[Map0]\nName=Generated tiles\nSource=%1\nMaxZoom=16\n%2")
                      .arg(tiles, extraIni)
                      .toUtf8());
    ini.close();
    // Both variables are set in this process's environment, so the map library must read them
    // after this call for the generated map to be used.
    qputenv("ORVENIL_CONFIG", ini.fileName().toUtf8());
    qputenv("XDG_CACHE_HOME", dir.filePath(QStringLiteral("cache")).toUtf8());
    return true;
}
