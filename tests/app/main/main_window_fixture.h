// The start shared by the tests that drive the program's main window: the program's settings as
// such a test wants them, a folder of the test's own, and every message box answered.
#pragma once

#include "CDlgMsgTip.h"
#include "CDlgPopupBase.h"
#include "CDlgVideo.h"
#include "CLanguage.h"
#include "CSetting.h"
#include "CTessaroApp.h"
#include "CTessaroDlg.h"
#include "TempDir.h"
#include "avi_card.h"
#include "playback_support.h"
#include "runtime_helpers.h"
#include "ui_engine_support.h"
#include "ui_message.h"
#include "ui_test_support.h"

#include <QRegularExpression>
#include <QString>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tsr::test {

class MainWindowFixture : public testing::Test {
protected:
    // English texts, the settings file in the test's folder, no map tiles, `panes` panes, no
    // hand-over to the sibling player, no restart, Loop as given; every message box is answered
    // OK and its text kept in m_messages.
    explicit MainWindowFixture(int panes, int loop = 0)
    {
        GetLanguage()->LoadFile(ProgramFolder() + QStringLiteral("language/english"));
        CSetting *settings = GetSetting();
        settings->m_strAppDir = ProgramFolder();
        settings->m_strIniFile = qpath(m_dir.path() / "Player.ini");
        settings->m_nMapType = 0;
        settings->m_nWndNum = panes;
        settings->m_bHandOver = FALSE;
        settings->m_bRestart = FALSE;
        settings->SetLoop(loop);
        tsr::SetMessageTextHandler([this](QWidget *, const QString &text, const QString &, UINT) {
            m_messages.push_back(text);
            return IDOK;
        });
    }

    ~MainWindowFixture() override
    {
        tsr::SetMessageTextHandler({});
        CSetting *settings = GetSetting();
        settings->m_strIniFile.clear();
        settings->m_strOpenFile.clear();
    }

    // The lists are ready: no worker runs, the popup is hidden, the file page enabled.
    static bool ready(CTessaroDlg &w)
    {
        return !w.IsSearchRunning() && !w.IsPreviewRunning() && !w.IsLoadingShown() &&
               w.IsFilePageEnabled();
    }

    // The program's main window shown at 1280x900, once it is exposed.
    static CTessaroDlg &shown(CTessaroApp::MainWindow &program)
    {
        CTessaroDlg &w = program.Window();
        w.resize(1280, 900);
        w.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
        return w;
    }

    TempDir m_dir;
    std::vector<QString> m_messages;
};

// A MainWindowFixture with the program's main window built and shown from the start; whatever
// plays is stopped at the end.
class ShownMainWindowFixture : public MainWindowFixture {
protected:
    explicit ShownMainWindowFixture(int panes, int loop = 0)
        : MainWindowFixture(panes, loop)
    {
        shown(m_program);
    }

    ~ShownMainWindowFixture() override { video().StopPlay(); }

    CTessaroDlg &window() { return m_program.Window(); }

    CDlgVideo &video() { return *window().GetVideo(); }

    // Searches the folder whole and waits (45 s at most) until the lists are ready.
    bool open(const std::filesystem::path &folder)
    {
        CTessaroDlg &w = window();
        return w.StartSearch(qpath(folder), TRUE) == 1 && waitFor([&] { return ready(w); }, 45000);
    }

    CTessaroApp::MainWindow m_program;
};

// The map's vehicle is shown `ms` after its last fix until the answer goes (the setting's own
// value comes back then).
[[nodiscard]] inline std::shared_ptr<void> carTimeoutForTheTest(int ms)
{
    CSetting *settings = GetSetting();
    const int kept = settings->m_nCarTimeout;
    settings->m_nCarTimeout = ms;
    return {nullptr, [kept](void *) { GetSetting()->m_nCarTimeout = kept; }};
}

// The map's popup among the window's children (the widget with a plain and a rich text), or null.
inline QWidget *mapPopup(QWidget &w)
{
    QWidget *popup = nullptr;
    for (QWidget *child : w.findChildren<QWidget *>()) {
        if (child->property("plainText").isValid() && child->property("html").isValid()) {
            popup = child;
        }
    }
    return popup;
}

// What the map's popup shows of a group written with a fix every 25 video frames: the fix after
// video frame f lies at latitude 10 + f / 6000 and longitude 100. The frame its place names and
// the time the popup gives; nothing while the popup shows no fix.
struct PopupFix {
    int frame = 0;
    QString time;
};

inline std::optional<PopupFix> popupFix(const QWidget &popup)
{
    static const QRegularExpression kTime(
            QStringLiteral("(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d)"));
    static const QRegularExpression kPlace(QStringLiteral("100\\.0000000, (\\d+\\.\\d{7})"));
    const QString text = popup.property("plainText").toString();
    const QRegularExpressionMatch time = kTime.match(text);
    const QRegularExpressionMatch place = kPlace.match(text);
    if (!time.hasMatch() || !place.hasMatch()) {
        return std::nullopt;
    }
    return PopupFix{static_cast<int>(std::lround((place.captured(1).toDouble() - 10) * 6000)),
                    time.captured(1)};
}

// Plays the chosen group and reads the map's popup as it goes, until it has shown `count` fixes
// or 30 s have gone: the frame of each fix shown and the time the popup gave it.
inline std::map<int, QString> playAndReadPopup(CTessaroDlg &w, const QWidget &popup,
                                               std::size_t count)
{
    std::map<int, QString> shown;
    PostMessage(w.hwnd(), UM_PICKER_PLAY, 0, 0);
    waitFor(
            [&] {
                if (const auto fix = popupFix(popup)) {
                    shown[fix->frame] = fix->time;
                }
                return shown.size() >= count;
            },
            30000);
    return shown;
}

// The time `seconds` after `start` as the popup writes it.
inline QString popupTime(const SYSTEMTIME &start, int seconds)
{
    SYSTEMTIME at{};
    AddSeconds(&at, &start, seconds);
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", at.wYear, at.wMonth, at.wDay,
                             at.wHour, at.wMinute, at.wSecond);
}

} // namespace tsr::test
