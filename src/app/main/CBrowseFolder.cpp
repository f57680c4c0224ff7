#include "CBrowseFolder.h"

#include "FolderDialog.h"

CBrowseFolder::CBrowseFolder() = default;

CBrowseFolder::~CBrowseFolder() = default;

QString CBrowseFolder::Browse(const QString &startFolder, QWidget *owner)
{
    m_strInitPath = startFolder;
    m_strPath.clear();
    // The program's own dialog: it lists and chooses folders by their bytes, the same on every
    // desktop (and without one).
    tsr::FolderDialog dialog(m_strInitPath, owner);
    if (dialog.exec() == QDialog::Accepted) {
        m_strPath = dialog.chosenFolder();
    }
    return m_strPath;
}
