#include "CBrowseFolder.h"

#include "CLanguage.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

CBrowseFolder::CBrowseFolder() = default;

CBrowseFolder::~CBrowseFolder() = default;

QString CBrowseFolder::Browse(const QString &startFolder, QWidget *owner)
{
    m_strInitPath = startFolder;
    m_strPath.clear();

    QFileDialog dialog(owner, LangText(10101));
    dialog.setFileMode(QFileDialog::Directory);
    // The toolkit's own dialog: it behaves the same on every desktop (and without one).
    dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    if (!m_strInitPath.isEmpty() && QFileInfo(m_strInitPath).isDir()) {
        dialog.setDirectory(m_strInitPath);
    }
    if (dialog.exec() != QDialog::Accepted) {
        return m_strPath;
    }
    const QStringList chosen = dialog.selectedFiles();
    if (!chosen.isEmpty() && QFileInfo(chosen.first()).isDir()) {
        m_strPath = QDir::cleanPath(chosen.first());
    }
    return m_strPath;
}
