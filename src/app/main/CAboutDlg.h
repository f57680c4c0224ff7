// The about dialog: the program's name and version and a line about it, on the themed popup.
#pragma once

#include "CDlgPopupBase.h"
#include "CImgGdiPlus.h"

#include <QString>

class CCxTextButton;
class QLabel;

class CAboutDlg : public CDlgPopupBase {
    Q_OBJECT
public:
    static constexpr int kVersionId = 1201;
    static constexpr int kTextId = 1202;

    // The logo file, when given, is shown beside the texts.
    explicit CAboutDlg(QWidget *parent = nullptr, const QString &logoFile = QString());
    ~CAboutDlg() override;

    BOOL OnInitDialog() override;

    CCxTextButton *GetOkButton() const { return m_pBtnOk; }

protected:
    void OnPopupPaint(QPainter &dc) override;
    void OnPopupSize(UINT type, int cx, int cy) override;

private:
    CImgGdiPlus m_imgLogo;
    QLabel *m_pName = nullptr;
    QLabel *m_pVersion = nullptr;
    QLabel *m_pText = nullptr;
    CCxTextButton *m_pBtnOk = nullptr;
};

namespace tsr {

// The program's version ("major.minor"), as the build states it.
QString ProgramVersion();

} // namespace tsr
