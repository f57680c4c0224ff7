// The signals with which the session or the user ends the program from outside: SIGTERM (a
// logout, a kill), SIGHUP (its terminal went away) and SIGINT (Ctrl+C). Each closes the program
// as its close button does, so that its settings are saved and its private folders removed.
#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace tsr {

class CloseSignals : public QObject {
public:
    // Installs the handlers; onSignal runs on the thread that made the object (the user-interface
    // thread) after one of the signals came, with its number. The handler itself only writes the
    // number into a pipe, which is all a signal handler may safely do. A second signal of the
    // same kind ends the program at once, as it would without the handler. One object at a time.
    explicit CloseSignals(std::function<void(int signal)> onSignal);
    // Gives the signals back their default handling.
    ~CloseSignals() override;

    CloseSignals(const CloseSignals &) = delete;
    CloseSignals &operator=(const CloseSignals &) = delete;

    // Whether the handlers could be installed.
    bool IsInstalled() const { return m_bInstalled; }

private:
    void onReadable();

    std::function<void(int)> m_onSignal;
    int m_fds[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_bInstalled = false;
};

// Closes the open menus and the modal dialogs and message boxes, the innermost first, each as its
// Cancel does: every loop that runs one returns.
void CloseOpenDialogs();

} // namespace tsr
