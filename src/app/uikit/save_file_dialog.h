// The save dialogs of still pictures and reports: Qt's own file dialog, its list's dates written
// as the program's language writes them.
#pragma once

#include <QString>

class QWidget;

namespace tsr {

// Asks for the path to save to: proposedName (in the current folder) is offered, filters are
// the file types ("JPG File (*.jpg)", several joined by ";;"), an existing file is asked about.
// selectedFilter, when given, names the type shown first and answers the one chosen. Empty when
// the user cancelled. User-interface thread; runs a modal loop.
QString AskSaveFileName(QWidget *parent, const QString &proposedName, const QString &filters,
                        QString *selectedFilter = nullptr);

} // namespace tsr
