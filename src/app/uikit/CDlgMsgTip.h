// The program's message box: a themed popup with an icon, the prompt and the buttons of its
// type, in place of the system's own. Every message of the program goes through MessageText.
#pragma once

#include "CDlgPopupBase.h"
#include "CImgGdiPlus.h"

#include <QString>

#include <functional>

class CCxTextButton;

// Message box icons (the four bits above the type).
inline constexpr UINT MB_ICONHAND = 0x10u;
inline constexpr UINT MB_ICONQUESTION = 0x20u;
inline constexpr UINT MB_ICONEXCLAMATION = 0x30u;
inline constexpr UINT MB_ICONASTERISK = 0x40u;
inline constexpr UINT MB_ICONMASK = 0xF0u;

class CDlgMsgTip : public CDlgPopupBase {
    Q_OBJECT
public:
    // The type is a message box style; its low four bits choose the buttons (MB_OK,
    // MB_OKCANCEL, MB_YESNOCANCEL, MB_YESNO; other types show OK alone and act as MB_OK). A
    // question (MB_ICONQUESTION, or a box without an icon of its own that asks with more than an
    // OK button) shows the question picture, every other box the information picture.
    explicit CDlgMsgTip(UINT type, QWidget *parent = nullptr);
    ~CDlgMsgTip() override;

    // The prompt (lines split at line feeds) and the caption of the title bar (empty: the
    // program's name). Sizes the box by
    // its widest line and its line count: 100 characters or fewer make one line, a longer line
    // counts one line per started 100 characters; 3 to 50 lines.
    void SetText(const QString &prompt, const QString &caption);

    BOOL OnInitDialog() override;
    // OK, Enter and Space: IDOK, or IDYES for the yes/no types.
    void OnOK() override;
    // Cancel, Escape and the close button: IDCANCEL, IDOK for MB_OK, IDNO for MB_YESNO.
    void OnCancel() override;
    // The No button: IDNO.
    void OnNo();

    UINT GetType() const { return m_nType; }

    bool IsQuestion() const;

    int GetWidestLine() const { return m_nWidestLine; }

    int GetLineCount() const { return m_nLineCount; }

    // The box's size for the prompt, in device-independent pixels: widest line x 6 + 120 wide
    // (at least wide enough for a readable box and its button row) and line count x 13 + 135
    // high, taller (up to the 50-line height) where the font wraps the prompt into more lines.
    QSize BoxSize() const;
    // The button of the control id (IDOK, IDCANCEL, IDNO); null for other ids.
    CCxTextButton *GetButton(int id) const;

    // Width a text takes in the box's character count: characters of the wide East Asian
    // scripts count twice, as they do in the system's narrow code page.
    static int TextColumns(const QString &line);

protected:
    void OnPopupPaint(QPainter &dc) override;
    void OnPopupSize(UINT type, int cx, int cy) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    UINT BaseType() const;
    void LayoutButtons(int cx, int cy);

    UINT m_nType;
    QString m_strCaption;
    QString m_strPrompt;
    int m_nWidestLine = 0;
    int m_nLineCount = 3;
    CImgGdiPlus m_imgTip;
    CCxTextButton *m_pBtnCancel = nullptr;
    CCxTextButton *m_pBtnOk = nullptr;
    CCxTextButton *m_pBtnNo = nullptr;
};

namespace tsr {

// Shows the text in the program's message box, modally, and answers the box's result (IDOK,
// IDCANCEL, IDYES or IDNO). The type is a message box style (MB_OK ...).
int MessageText(QWidget *parent, const QString &text, const QString &caption = {},
                UINT type = MB_OK);

using MessageTextHandler =
        std::function<int(QWidget *parent, const QString &text, const QString &caption, UINT type)>;

// Tests and tools take the messages instead of a modal box; an empty function restores the box.
void SetMessageTextHandler(MessageTextHandler handler);

} // namespace tsr
