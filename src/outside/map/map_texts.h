// The few texts the map shows, in English or Simplified Chinese (MAP_InitLangague).
#pragma once

#include <QString>

namespace tsr::map {

enum class MapText { TilesMissing, ZoomIn, ZoomOut, CentreVehicle, MapTypes };

// Chooses the language for maps created afterwards: names starting with "chinese" (any case)
// give Chinese, every other name English. The name is also that of the player's language file
// in the "language" folder beside the library, whose texts name the map types (languageText).
void setMapLanguage(const char *languageName);
QString mapText(MapText id);

// The player's language text id of the language file chosen by setMapLanguage: empty without a
// language, for a name that is not a plain file name, a file that is not a regular one, or an id
// the file does not hold.
QString languageText(int id);

} // namespace tsr::map
