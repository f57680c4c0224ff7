/*
 * Builds a fixed-size page that draws three of the program's dialogs (settings, association list
 * and start-up association question) as plain children at set positions. The constructor must run
 * its steps in order: it points the XDG config and data folders at a temporary folder, writes a
 * Player.ini there, and only then loads the settings and English texts that the dialogs read. Each
 * dialog's position is stored and applied in showEvent. The destructor releases the settings that
 * the constructor took with GetSetting.
 */
#include "config_page.h"

#include "CConfigDlg.h"
#include "CDlgFileRelation.h"
#include "CDlgRelation.h"
#include "CLanguage.h"
#include "CSetting.h"
#include "ui_text.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QShowEvent>

#include <cstring>

namespace {

// A caption over a sample.
void caption(QWidget *parent, int x, int y, const QString &text)
{
    // The label is owned by parent. It is a fixed 400 by 16 strip, so longer text is clipped.
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: #5a6270; font-weight: bold;"));
    label->setGeometry(x, y, 400, 16);
}

// Makes a play-list group holding one file, so the association list has extensions to show.
FILEGROUP_ITEM groupWithFile(const char *path)
{
    FILEGROUP_ITEM item;
    // Zeroing first leaves every other field and path slot empty. It also makes the last byte of
    // szPath[0] a terminator, because strncpy copies at most size - 1 bytes and so never
    // overwrites it.
    std::memset(&item, 0, sizeof item);
    item.group.nCount = 1;
    std::strncpy(item.group.szPath[0], path, sizeof item.group.szPath[0] - 1);
    return item;
}

} // namespace

ConfigPage::ConfigPage(const QString &programFolder)
{
    setWindowTitle(QStringLiteral("Configuration"));
    setFixedSize(1100, 680);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(0xF4, 0xF5, 0xF7));
    setPalette(palette);

    // Nothing the dialogs do here reaches the user's own settings or associations.
    qputenv("XDG_CONFIG_HOME", m_home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (m_home.path() + QStringLiteral("/data")).toUtf8());
    QDir().mkpath(m_home.path() + QStringLiteral("/player"));
    QFile ini(m_home.path() + QStringLiteral("/player/Player.ini"));
    // If the file cannot be opened, the page carries on with whatever the settings load finds.
    if (ini.open(QIODevice::WriteOnly)) {
        ini.write("[LANGUAGE]\nLANG=2\nCOUNT=2\nFILE1=chinese\nFILE2=english\nNAME21=Chinese\n"
                  "NAME22=English\n[SYSTEM]\nAUTOCHK=0\n[VIDEO]\nIOALARM=1\nACC=1\nWNDNUM=2\n");
        ini.close();
    }
    CSetting *setting = GetSetting();
    // The path is joined with no separator, so programFolder must end in '/': "/opt/t/" gives
    // "/opt/t/Tessaro".
    setting->SetProgramPath(programFolder + QStringLiteral("Tessaro"));
    setting->Load({programFolder + QStringLiteral("Tessaro")});
    GetLanguage()->LoadFile(programFolder + QStringLiteral("language/english"));
    tsr::SetLanguageTextSource([](int id) { return GetLanguage()->GetString(id); });

    // This is a member, so the pointer handed to CDlgFileRelation below stays valid as long as the
    // page.
    m_playList = {groupWithFile("/media/card/20240501/CH1_083000.dav"),
                  groupWithFile("/media/card/20240501/CH1_090000.MDV"),
                  groupWithFile("/media/card/20240502/CH2_101500.ts")};

    caption(this, 16, 8, QStringLiteral("Settings"));
    auto *config = new CConfigDlg(this);
    // Re-parenting with Qt::Widget turns the dialog from a separate window into a child drawn
    // inside the page.
    config->setParent(this, Qt::Widget);
    m_places.emplace_back(config, QPoint(16, 28));

    caption(this, 680, 8, QStringLiteral("Association list"));
    auto *list = new CDlgFileRelation(this, &m_playList);
    list->setParent(this, Qt::Widget);
    m_places.emplace_back(list, QPoint(680, 28));

    caption(this, 680, 420, QStringLiteral("Start-up association question"));
    auto *question = new CDlgRelation(this);
    question->setParent(this, Qt::Widget);
    m_places.emplace_back(question, QPoint(680, 440));
}

ConfigPage::~ConfigPage()
{
    // Pairs with the GetSetting call in the constructor.
    ReleaseSetting();
}

void ConfigPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    for (const auto &[popup, at] : m_places) {
        popup->show();
        // The move comes after show, so the stored place is the last position applied.
        popup->move(at);
    }
}
