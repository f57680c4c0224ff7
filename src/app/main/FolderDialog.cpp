/*
 * Lists a folder's subfolders from the file system's bytes and lets the user walk the tree and
 * pick one. ListSubFolders reads the entries with opendir/readdir, keeps those that stat calls
 * directories, and builds full paths from their bytes. setDirectory fills the list from it, with a
 * ".." row unless the folder is "/". Selecting a row puts its shown path in the name field and
 * keeps its real path in m_namePath. Activating a row lists that folder. accept turns the name
 * field into a path and closes only on an existing folder.
 */
#include "FolderDialog.h"

#include "CLanguage.h"
#include "path_bytes.h"
#include "user_folders.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

namespace tsr {

namespace {

// "/" stays "/", so joining it with a name gives "/name", not "//name".
QString withSlash(const QString &folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// Marks the list's ".." row.
constexpr int kUpRole = Qt::UserRole + 1;

// "/media/card/" cleans to "/media/card" and gives "/media"; "/media" has its slash at 0 and gives
// "/".
QString parentOf(const QString &folder)
{
    const QString clean = QDir::cleanPath(folder);
    const qsizetype slash = clean.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : clean.left(slash);
}

} // namespace

QStringList ListSubFolders(const QString &folder)
{
    // The trailing slash lets root + name form each entry's full path for stat.
    const QByteArray root = PathBytes(withSlash(folder));
    std::unique_ptr<DIR, int (*)(DIR *)> dir(::opendir(root.constData()), ::closedir);
    QStringList found;
    if (dir == nullptr) {
        return found;
    }
    std::vector<QByteArray> names;
    while (const dirent *entry = ::readdir(dir.get())) {
        const QByteArray name(entry->d_name);
        if (name.isEmpty() || name.startsWith('.')) {
            continue;
        }

        struct stat info {};

        // stat follows symbolic links, so a link to a folder is kept; an entry that stat cannot
        // read is skipped.
        if (::stat((root + name).constData(), &info) == 0 && S_ISDIR(info.st_mode)) {
            names.push_back(name);
        }
    }
    // QByteArray compares bytes, so the order is byte order, not the locale's.
    std::sort(names.begin(), names.end());
    const QString prefix = withSlash(folder);
    for (const QByteArray &name : names) {
        found.append(prefix + PathFromBytes(name));
    }
    return found;
}

FolderDialog::FolderDialog(const QString &startFolder, QWidget *owner)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("folderBrowser"));
    setWindowTitle(LangText(10101));
    setModal(true);
    resize(520, 420);
    auto *layout = new QVBoxLayout(this);
    m_pFolderLabel = new QLabel(this);
    m_pFolderLabel->setObjectName(QStringLiteral("folderLabel"));
    m_pFolderLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(m_pFolderLabel);
    m_pList = new QListWidget(this);
    m_pList->setObjectName(QStringLiteral("folderList"));
    layout->addWidget(m_pList, 1);
    m_pName = new QLineEdit(this);
    m_pName->setObjectName(QStringLiteral("fileNameEdit"));
    layout->addWidget(m_pName);
    auto *buttons = new QDialogButtonBox(this);
    // Enter opens the folder of the list or takes the name typed, never a button by default.
    for (QPushButton *button :
         {buttons->addButton(LangText(10001), QDialogButtonBox::AcceptRole),
          buttons->addButton(LangText(10003), QDialogButtonBox::RejectRole)}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &FolderDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &FolderDialog::reject);
    // The name field follows the selection, not the current item: the list makes its first row
    // current as it takes the focus, which chooses nothing.
    connect(m_pList, &QListWidget::itemSelectionChanged, this, [this] {
        const QList<QListWidgetItem *> selected = m_pList->selectedItems();
        onItemChosen(selected.isEmpty() ? nullptr : selected.front());
    });
    connect(m_pList, &QListWidget::itemActivated, this,
            [this](QListWidgetItem *item) { onItemOpened(item); });
    connect(m_pName, &QLineEdit::returnPressed, this, &FolderDialog::accept);

    // An empty start folder or one that is no folder opens the home folder instead.
    if (!startFolder.isEmpty() && IsFolder(startFolder)) {
        setDirectory(AbsolutePath(startFolder));
    } else {
        setDirectory(PathFromBytes(QFile::encodeName(homeFolder())));
    }
}

void FolderDialog::setDirectory(const QString &folder)
{
    if (!IsFolder(folder)) {
        return;
    }
    // cleanPath drops a trailing slash and "." parts, so the root test below and parentOf see one
    // form of the path.
    m_folder = QDir::cleanPath(folder);
    m_pFolderLabel->setText(ShownPath(m_folder));
    m_pList->clear();
    if (m_folder != QLatin1String("/")) {
        auto *up = new QListWidgetItem(QStringLiteral(".."), m_pList);
        up->setData(Qt::UserRole, parentOf(m_folder));
        up->setData(kUpRole, true);
    }
    for (const QString &path : ListSubFolders(m_folder)) {
        // The row shows only the last part of the path; the full path, bytes kept, rides in
        // Qt::UserRole.
        auto *item = new QListWidgetItem(
                ShownPath(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1)), m_pList);
        item->setData(Qt::UserRole, path);
    }
    // With nothing chosen the name field shows the folder listed, so accepting at once takes it.
    onItemChosen(nullptr);
}

void FolderDialog::onItemChosen(QListWidgetItem *item)
{
    // ".." only leads up (by a double click); chosen, it stands for the folder shown, as
    // nothing chosen does.
    const bool folder = item != nullptr && !item->data(kUpRole).toBool();
    m_namePath = folder ? item->data(Qt::UserRole).toString() : m_folder;
    m_nameShown = ShownPath(m_namePath);
    m_pName->setText(m_nameShown);
}

void FolderDialog::onItemOpened(QListWidgetItem *item)
{
    if (item == nullptr) {
        return;
    }
    // The list is refilled once the view is done with the item it reported.
    const QString folder = item->data(Qt::UserRole).toString();
    // Queued, so the item is not deleted by clear() while the activation signal is still being
    // handled.
    QMetaObject::invokeMethod(
            this, [this, folder] { setDirectory(folder); }, Qt::QueuedConnection);
}

void FolderDialog::accept()
{
    const QString typed = m_pName->text();
    QString path;
    // Untouched text stands for m_namePath, whose bytes survive even where the shown text has
    // U+FFFD in their place.
    if (typed == m_nameShown) {
        path = m_namePath;
    } else if (typed.startsWith(QLatin1Char('/'))) {
        path = typed;
    } else {
        path = withSlash(m_folder) + typed;
    }
    // A typed path that is no folder leaves the dialog open with the text as typed.
    if (path.isEmpty() || !IsFolder(path)) {
        return;
    }
    m_chosen = QDir::cleanPath(path);
    QDialog::accept();
}

} // namespace tsr
