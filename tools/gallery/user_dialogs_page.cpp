/*
 * Builds a fixed 1240 x 580 page of user dialogs over a private temporary folder. A CUserMgr keeps
 * accounts under users/ and gets two sample accounts, and two empty day folders form a card for
 * the find-file dialog. The password dialog, user editor, user list and find-file dialog are
 * embedded as children, each captioned, and showEvent shows them and moves them to their recorded
 * places every time the page shows.
 */
#include "user_dialogs_page.h"

#include "CDlgPassword.h"
#include "CDlgSearchFile.h"
#include "CDlgUserInfo.h"
#include "CDlgUserMgr.h"
#include "CUserMgr.h"

#include <QDir>
#include <QLabel>
#include <QShowEvent>

#include <array>

namespace {

// A caption over a sample.
void caption(QWidget *parent, int x, int y, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: #5a6270; font-weight: bold;"));
    label->setGeometry(x, y, 400, 16);
}

} // namespace

UserDialogsPage::UserDialogsPage()
{
    setWindowTitle(QStringLiteral("User dialogs"));
    setFixedSize(1240, 580);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(0xF4, 0xF5, 0xF7));
    setPalette(palette);

    m_users = std::make_unique<CUserMgr>(tsr::UserStoreSetup{
            m_dir.path() + QStringLiteral("/users"), [] { return QStringLiteral("gallery"); }});
    m_users->AddUser(QStringLiteral("operator"), QStringLiteral("gallery"));
    m_users->AddUser(QStringLiteral("reviewer"), QStringLiteral("gallery"));
    QDir card(m_dir.path());
    // Two empty day folders under card/ serve as the recordings the find-file dialog lists.
    for (const char *day : {"card/2015-01-09", "card/2015-01-10"}) {
        card.mkpath(QString::fromLatin1(day));
    }

    // Captions the dialog, makes it a child and records its place 20 px below the caption; it is
    // shown only in showEvent.
    const auto place = [this](QWidget *dialog, int x, int y, const char *name) {
        caption(this, x, y, QString::fromLatin1(name));
        dialog->setParent(this, Qt::Widget);
        m_places.emplace_back(dialog, QPoint(x, y + 20));
    };
    place(new CDlgPassword(this), 16, 16, "Recording password");
    auto *editor = new CDlgUserInfo(*m_users, this);
    place(editor, 16, 280, "User editor (modify)");
    editor->SetMode(CDlgUserInfo::kModify);
    // Selects one of the two accounts added above.
    editor->SetUserName(QStringLiteral("operator"));
    place(new CDlgUserMgr(*m_users, this), 420, 16, "User list");

    auto *search = new CDlgSearchFile(this);
    std::array<QString, CDlgSearchFile::kMaxIO> names{};
    std::array<int, CDlgSearchFile::kMaxIO> flags{};
    flags.fill(1);
    // Every flag is 1 except index 2, and every name is left empty.
    flags[2] = 0;
    search->SetIONames(names, flags);
    // The only drive offered is the generated card folder.
    search->SetDrives({card.filePath(QStringLiteral("card"))});
    place(search, 800, 16, "Find files");
}

UserDialogsPage::~UserDialogsPage() = default;

void UserDialogsPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Shows, then moves, so the recorded position is the final one.
    for (const auto &[popup, at] : m_places) {
        popup->show();
        popup->move(at);
    }
}
