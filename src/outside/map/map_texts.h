// The few texts the map shows, in English or Simplified Chinese (MAP_InitLangague).
#pragma once

#include <QString>

namespace tsr::map {

enum class MapText { TilesMissing, ZoomIn, ZoomOut, CentreVehicle, MapTypes };

// Chooses the language for maps created afterwards: names starting with "chinese" (any case)
// give Chinese, every other name English.
void setMapLanguage(const char *languageName);
QString mapText(MapText id);

} // namespace tsr::map
