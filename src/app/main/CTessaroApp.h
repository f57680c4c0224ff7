// The program's life: prepares the process, initialises the engine and the map library, loads the
// settings and the language, runs the main window, then shuts everything down in order and, after
// a language or map-type change, starts the program again.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class CPlayKeyFilter;
class CTessaroDlg;

class CTessaroApp {
public:
    // The main window as the program runs it, with the play keys' filter installed in the
    // application and aimed at its play area. The filter goes before the window.
    class MainWindow {
    public:
        MainWindow();
        ~MainWindow();

        MainWindow(const MainWindow &) = delete;
        MainWindow &operator=(const MainWindow &) = delete;

        CTessaroDlg &Window() { return *m_window; }

        CPlayKeyFilter &KeyFilter() { return *m_filter; }

    private:
        std::unique_ptr<CPlayKeyFilter> m_filter;
        std::unique_ptr<CTessaroDlg> m_window;
    };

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
