// Set-up shared by the tests of the small windows: the build's theme and English texts, and
// a modal run driven from inside its own event loop.
#pragma once

#include "CLanguage.h"
#include "CPathManager.h"
#include "ui_test_support.h"
#include "ui_text.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>

namespace tsr::test {

inline void UseProgramTheme()
{
    // The settings and the accounts live in a private per-user folder, made once.
    static QTemporaryDir home;
    if (qEnvironmentVariable("XDG_CONFIG_HOME") != home.path()) {
        qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
        qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
        qputenv("XDG_STATE_HOME", (home.path() + QStringLiteral("/state")).toUtf8());
    }
    CPathManager::ResetGlobal(ProgramFolder());
    GetLanguage()->LoadFile(ProgramFolder() + QStringLiteral("language/english"));
    SetLanguageTextSource([](int id) { return GetLanguage()->GetString(id); });
}

// Runs `act` on the modal widget of type T once it is up, while `run` (which starts the modal
// loop) waits. A box the action leaves open is closed after a while, so a fault fails the test
// instead of hanging it.
template <class T>
void DriveModal(const std::function<void(T *)> &act, const std::function<void()> &run)
{
    bool acted = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *modal = qobject_cast<T *>(QApplication::activeModalWidget());
        if (modal == nullptr || !modal->isVisible() || acted) {
            return;
        }
        acted = true;
        act(modal);
    });
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            ADD_FAILURE() << "the modal window stayed open";
            modal->close();
        }
    });
    poll.start();
    giveUp.start(5000);
    run();
    EXPECT_TRUE(acted) << "no modal window came up";
}

// Writes the widget's picture when TSR_SHOT_DIR names a folder.
inline void SaveShot(QWidget *widget, const QString &name)
{
    const QString dir = qEnvironmentVariable("TSR_SHOT_DIR");
    if (!dir.isEmpty()) {
        widget->grab().save(QDir(dir).filePath(name));
    }
}

} // namespace tsr::test
