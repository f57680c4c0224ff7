#pragma once

#include "CImgBase.h"
#include "winport.h"

#include <QFont>
#include <QPushButton>

#include <memory>

// An image button with a caption: picture 0 normal, 1 hover, pressed or checked, 3 disabled,
// stretched over the button, and the caption in the state's colour. Clicks reach the owner
// through clicked(). User-interface thread only.
class CCxMorvelButton : public QPushButton {
    Q_OBJECT
public:
    explicit CCxMorvelButton(QWidget *parent = nullptr);
    ~CCxMorvelButton() override;

    // Gives the button its parent, place, caption and control id; shown with WS_VISIBLE.
    BOOL Create(const QString &caption, DWORD style, const RECT &rc, QWidget *parent, UINT id);

    // The normal picture for the normal and disabled looks, the active one for hover, pressed
    // and checked.
    void SetImages(const QString &normal, const QString &active);
    void SetText(const QString &text);

    const QString &GetCaption() const { return m_strCaption; }

    void SetTextColors(COLORREF normal, COLORREF active);
    // Left edge of the caption (-1 centres it) and its top.
    void SetTextLeft(int x);
    void SetTextTop(int y);
    void SetTextFont(int height, int weight);
    // While set, the active picture shows; repainted at once.
    void SetChecked(BOOL on);

    BOOL IsChecked() const { return m_bChecked; }

    int GetStateIndex() const;

    BOOL IsHovering() const { return m_bHover; }

    const CImgBase *GetImage(int index) const;
    COLORREF GetTextColor(int index) const;

    QImage RenderImage(qreal devicePixelRatio = 1.0) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    std::unique_ptr<CImgBase> m_pImages[4];
    COLORREF m_crText[4] = {0xFFFFFF, 0xFF0000, 0xFF0000, 0xFFFFFF};
    QString m_strCaption;
    QFont m_font;
    int m_nTextLeft = -1;
    int m_nTextTop = -1;
    BOOL m_bChecked = FALSE;
    BOOL m_bHover = FALSE;
};
