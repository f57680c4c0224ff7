// Texts of the user interface by their numeric language id. The language file loader of the
// program installs itself as the source at start; until then (and in the gallery and tests) a
// few built-in English texts stand in, so every window has readable labels.
#pragma once

#include <QString>

#include <functional>

namespace tsr {

using LanguageTextSource = std::function<QString(int id)>;

// Installs the source; an empty function restores the built-in texts. User-interface thread.
void SetLanguageTextSource(LanguageTextSource source);
// The text of the id; the built-in text when the source gives an empty one; empty when neither
// knows the id.
QString LanguageText(int id);
// The built-in text alone.
QString BuiltInLanguageText(int id);

} // namespace tsr
