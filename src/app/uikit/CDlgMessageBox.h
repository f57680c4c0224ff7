// The program's message box: a themed popup with the message and an OK button, in place of the
// system's own. Every message of the program goes through MessageText.
#pragma once

#include "CDlgPopupBase.h"

#include <QString>

#include <functional>

class CCxTextButton;
class QLabel;

class CDlgMessageBox : public CDlgPopupBase {
    Q_OBJECT
public:
    CDlgMessageBox(const QString &text, QWidget *parent = nullptr);
    ~CDlgMessageBox() override;

    BOOL OnInitDialog() override;

    QLabel *GetTextLabel() const { return m_pText; }

    CCxTextButton *GetOkButton() const { return m_pOk; }

protected:
    void OnPopupSize(UINT type, int cx, int cy) override;

private:
    QString m_strText;
    QLabel *m_pText = nullptr;
    CCxTextButton *m_pOk = nullptr;
};

namespace tsr {

// Shows the text in the program's message box, modally, and answers IDOK when it closed.
int MessageText(QWidget *parent, const QString &text);

// Tests and tools take the messages instead of a modal box; an empty function restores the box.
void SetMessageTextHandler(std::function<int(QWidget *, const QString &)> handler);

} // namespace tsr
