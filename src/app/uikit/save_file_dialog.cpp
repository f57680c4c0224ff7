#include "save_file_dialog.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>

namespace tsr {

namespace {

// The file list's column of the last change.
constexpr int kDateColumn = 3;

// The file model writes its dates in the system's locale; the program's language sets the
// default one, which every other date the dialog shows follows.
class LanguageDates : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role == Qt::DisplayRole && index.column() == kDateColumn) {
            if (const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel())) {
                const QDateTime changed = files->lastModified(mapToSource(index));
                if (changed.isValid()) {
                    return QLocale().toString(changed, QLocale::ShortFormat);
                }
            }
        }
        return QIdentityProxyModel::data(index, role);
    }
};

} // namespace

QString AskSaveFileName(QWidget *parent, const QString &proposedName, const QString &filters,
                        QString *selectedFilter)
{
    QFileDialog dialog(parent, QString(), proposedName, filters);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setProxyModel(new LanguageDates(&dialog));
    if (selectedFilter != nullptr && !selectedFilter->isEmpty()) {
        dialog.selectNameFilter(*selectedFilter);
    }
    if (dialog.exec() != QDialog::Accepted) {
        return {};
    }
    if (selectedFilter != nullptr) {
        *selectedFilter = dialog.selectedNameFilter();
    }
    return dialog.selectedFiles().value(0);
}

} // namespace tsr
