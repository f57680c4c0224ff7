// The map types the map library is configured with, as its own type page offers them: the
// [Map0] to [Map9] sections of orvenil.ini, in type order, each by the language text its Text
// key numbers, else by its Name.
#pragma once

#include <QList>
#include <QString>

namespace tsr {

struct MapTypeName {
    int type = 0;
    QString name;
};

// The settings file the map library reads: the file named by ORVENIL_CONFIG, else the user's
// $XDG_CONFIG_HOME/player/orvenil.ini, else the one in programFolder (beside the library);
// empty when there is none.
QString mapConfigPath(const QString &programFolder);
// The types of the file at path, in type order; a section without a Name is called "Map N" as
// the library calls it. None for a missing or unreadable file.
QList<MapTypeName> readMapTypeNames(const QString &path);

} // namespace tsr
