// The start shared by the tests that drive the program's main window: the program's settings as
// such a test wants them, a folder of the test's own, and every message box answered.
#pragma once

#include "CDlgMsgTip.h"
#include "CDlgPopupBase.h"
#include "CLanguage.h"
#include "CSetting.h"
#include "CTessaroApp.h"
#include "CTessaroDlg.h"
#include "TempDir.h"
#include "ui_engine_support.h"
#include "ui_test_support.h"

#include <QString>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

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

} // namespace tsr::test
