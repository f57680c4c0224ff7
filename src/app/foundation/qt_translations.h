// Qt's own texts (the standard buttons, the file and print dialogs) in the program's language.
#pragma once

#include <QString>

namespace tsr {

// Replaces the translation of Qt's own texts by the one of locale (a name such as "zh_CN"; empty
// or unknown: Qt's built-in English). The catalogues are looked for in the program folder's
// "translations" folder, then where the system keeps Qt's translations. True when one was
// installed. User-interface thread, with the application object made.
bool installQtTranslations(const QString &locale, const QString &programFolder);

// Makes locale (a name such as "zh_CN") the default of every widget made afterwards: month and
// day names, dates in lists and the calendars. The system's own locale stays where it is of that
// language and script (its formats are the user's); empty: the system's.
void setLanguageLocale(const QString &locale);

} // namespace tsr
