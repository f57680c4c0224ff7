#include "close_signals.h"

#include "CLogWriter.h"

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QWidget>

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tsr {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

// The write end of the pipe of the object installed, read by the handler.
std::atomic<int> g_writeEnd{-1};

void writeSignalNumber(int signal)
{
    const int saved = errno;
    const int fd = g_writeEnd.load();
    if (fd >= 0) {
        const auto number = static_cast<unsigned char>(signal);
        // Non-blocking: when the pipe is full, the signals before this one are still unread.
        [[maybe_unused]] const ssize_t n = ::write(fd, &number, 1);
    }
    errno = saved;
}

} // namespace

CloseSignals::CloseSignals(std::function<void(int)> onSignal)
    : m_onSignal(std::move(onSignal))
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, m_fds) != 0) {
        GetLogWriter()->WriteLog(2, "no pipe for the close signals, errno %d", errno);
        m_fds[0] = m_fds[1] = -1;
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_fds[0], QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { onReadable(); });
    g_writeEnd.store(m_fds[1]);

    struct sigaction action {};

    action.sa_handler = &writeSignalNumber;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND: the second signal of a kind is handled as by default and ends the program,
    // should its close hang.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    m_bInstalled = true;
    for (const int signal : kSignals) {
        m_bInstalled = ::sigaction(signal, &action, nullptr) == 0 && m_bInstalled;
    }
}

CloseSignals::~CloseSignals()
{
    struct sigaction action {};

    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int signal : kSignals) {
        ::sigaction(signal, &action, nullptr);
    }
    g_writeEnd.store(-1);
    m_notifier.reset();
    for (const int fd : m_fds) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

void CloseSignals::onReadable()
{
    unsigned char numbers[16];
    const ssize_t n = ::read(m_fds[0], numbers, sizeof numbers);
    for (ssize_t i = 0; i < n; ++i) {
        GetLogWriter()->WriteLog(3, "signal %d: the program closes", numbers[i]);
        if (m_onSignal) {
            m_onSignal(numbers[i]);
        }
    }
}

void CloseOpenDialogs()
{
    // Bounded: a dialog that will not go (one that asks first) is left to its own loop.
    constexpr int kMaxWindows = 32;
    for (int i = 0; i < kMaxWindows; ++i) {
        if (QWidget *popup = QApplication::activePopupWidget()) {
            popup->close();
            continue;
        }
        QWidget *modal = QApplication::activeModalWidget();
        if (modal == nullptr) {
            return;
        }
        if (auto *dialog = qobject_cast<QDialog *>(modal)) {
            dialog->reject();
        } else {
            modal->close();
        }
        if (QApplication::activeModalWidget() == modal) {
            return;
        }
    }
}

} // namespace tsr
