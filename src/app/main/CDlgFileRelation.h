// The association list behind the configuration's file association button: one checked row per
// extension the program may open (the fixed recording extensions, then those of the play
// list's groups); OK associates the checked rows and takes the program's own association away
// from the others.
#pragma once

#include "CDlgPopupBase.h"
#include "play_list_records.h"

#include <QString>
#include <QStringList>

#include <vector>

class CCxTextButton;
class QTreeWidget;

class CDlgFileRelation : public CDlgPopupBase {
    Q_OBJECT
public:
    static constexpr int kExtensionList = 1188;

    // playList: the main window's play list, read while the dialog runs (null: none).
    explicit CDlgFileRelation(QWidget *parent = nullptr,
                              const std::vector<FILEGROUP_ITEM> *playList = nullptr);
    ~CDlgFileRelation() override;

    BOOL OnInitDialog() override;
    void OnOK() override;

    // The rows' extensions, in row order.
    const QStringList &GetExtensions() const { return m_extensions; }

    QTreeWidget *GetList() const { return m_list; }

    // The fixed rows, in their order: ".mdv", ".mdvx", ".avi", ".264", ".grec".
    static QStringList FixedExtensions();
    // The extension of a recording path: the file name's text from its last dot on; empty for a
    // name without a dot or with nothing after it, for a text longer than 63 characters and
    // for one the association cannot take (only letters, digits and "_+-" after the dot).
    static QString ExtensionOfPath(const QString &path);

protected:
    void OnPopupPaint(QPainter &dc) override;
    void OnPopupSize(UINT type, int cx, int cy) override;

private:
    void AddRow(const QString &extension);

    const std::vector<FILEGROUP_ITEM> *m_pPlayList;
    QTreeWidget *m_list = nullptr;
    QStringList m_extensions;
    CCxTextButton *m_btnOk = nullptr;
    CCxTextButton *m_btnCancel = nullptr;
};
