// The program's life: prepares the process, initialises the engine and the map library, loads the
// settings and the language, runs the main window, then shuts everything down in order and, after
// a language or map-type change, starts the program again.
#pragma once

#include <QString>
#include <QStringList>

class CTessaroApp {
public:
    CTessaroApp();
    // Deletes the settings.
    ~CTessaroApp();

    CTessaroApp(const CTessaroApp &) = delete;
    CTessaroApp &operator=(const CTessaroApp &) = delete;

    // The whole run under an existing QApplication; arguments: the program's path, then at most
    // one recording file or folder. The process's exit status.
    int InitInstance(const QStringList &arguments);
    // Starts the program again when the settings ask for it, on the folder the main window
    // showed when it closed (none when it showed none).
    void ExitInstance();

    // The executable's base name (the program's log module).
    static QString ModuleBaseName(const QString &exePath);

private:
    // The folder whose recordings the main window showed at its end.
    QString m_strShownFolder;
};
