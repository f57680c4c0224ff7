// The folder browser's dialog. It lists folders by the file system's bytes, so a folder whose name
// is not UTF-8 (a card written by a recorder or another computer) is listed, shown with U+FFFD
// where a byte is not text, and chosen with its very bytes. The toolkit's file dialog names files
// as text and can neither list nor choose such a folder.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;

namespace tsr {

// The folders in folder, by full path (every byte kept), sorted by their bytes; "." and ".."
// and names that start with '.' are left out. Symbolic links to folders count as folders.
QStringList ListSubFolders(const QString &folder);

class FolderDialog : public QDialog {
    Q_OBJECT

public:
    // Opens at startFolder when it is a folder, else at the user's home folder.
    FolderDialog(const QString &startFolder, QWidget *owner);

    // The folder whose folders are listed.
    QString directory() const { return m_folder; }

    // Lists folder (when it is one).
    void setDirectory(const QString &folder);

    // After acceptance: the chosen folder, without a trailing '/' (except "/").
    QString chosenFolder() const { return m_chosen; }

    QListWidget *folderList() const { return m_pList; }

    QLineEdit *nameEdit() const { return m_pName; }

public slots:
    void accept() override;

private:
    void onItemChosen(QListWidgetItem *item);
    void onItemOpened(QListWidgetItem *item);

    QString m_folder;
    QString m_chosen;
    // The path behind the name field while it shows the text put there (a listed folder's
    // shown path); typed text stands for itself.
    QString m_namePath;
    QString m_nameShown;
    QLabel *m_pFolderLabel = nullptr;
    QListWidget *m_pList = nullptr;
    QLineEdit *m_pName = nullptr;
};

} // namespace tsr
