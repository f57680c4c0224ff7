// The gallery's user-dialogs page: the recording password dialog, the user list with a few
// accounts, the user editor and the find-file dialog on a generated card, each drawn in place.
#pragma once

#include <QPoint>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>
#include <utility>
#include <vector>

class CUserMgr;

class UserDialogsPage : public QWidget {
public:
    // The language and the program folder are set up by the caller.
    UserDialogsPage();
    ~UserDialogsPage() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    // The accounts and the card live in a private folder for as long as the page.
    QTemporaryDir m_dir;
    std::unique_ptr<CUserMgr> m_users;
    std::vector<std::pair<QWidget *, QPoint>> m_places;
};
