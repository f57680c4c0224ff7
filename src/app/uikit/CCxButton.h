#pragma once

#include "CImgBase.h"
#include "winport.h"

#include <QFont>
#include <QPushButton>

#include <memory>

// The skinned push button: one of four pictures (0 normal, 1 hover, 2 pressed, 3 disabled)
// stretched over the button, an optional caption over it, a hand cursor, and a hover look
// while the cursor is over it. Clicks reach the owner through clicked(). User-interface
// thread only.
class CCxButton : public QPushButton {
    Q_OBJECT
public:
    explicit CCxButton(QWidget *parent = nullptr);
    ~CCxButton() override;

    // Gives the button its parent, place, caption and control id and shows it when the style
    // has WS_VISIBLE (0x10000000). TRUE.
    BOOL Create(const QString &caption, DWORD style, const RECT &rc, QWidget *parent, UINT id);

    // Loads the pictures; an empty normal or pressed name loads the theme's text-button
    // pictures instead. The button keeps its top-left corner and takes the normal picture's
    // size; without a normal picture it keeps its size (and draws a plain face).
    virtual void SetImages(const QString &normal, const QString &pressed,
                           const QString &hover = QString(), const QString &disabled = QString());
    // The caption; the window text becomes it, or the alternate caption when the caption is
    // empty or a single blank.
    void SetCaption(const QString &text);
    void SetAltCaption(const QString &text);
    // The alternate caption for a selected button or the hover and pressed pictures, when set;
    // else the caption.
    QString GetDrawText(int index) const;

    // Text position (-1 centres), toggle look, text colours, bold shared font or an own font.
    void SetTextPos(int x, int y);
    void SetSelected(BOOL selected);

    BOOL IsSelected() const { return m_bSelected; }

    void SetTextColors(COLORREF normal, COLORREF active, COLORREF disabled);
    void SetBold(BOOL bold);
    void SetOwnFont(const QFont &font);

    // Hooks for subclasses, when the hover look starts and ends.
    virtual void OnMouseEnter();
    virtual void OnMouseLeave();

    // The picture the button shows in its current state.
    int GetPictureIndex() const;

    BOOL IsHovering() const { return m_bHover; }

    const CImgBase *GetImage(int index) const;
    // Where a text of the given size starts (top-left, before the one-pixel lift).
    QPoint TextOrigin(const QSize &client, const QSize &text) const;
    // The button as drawn now, at its size.
    QImage RenderImage(qreal devicePixelRatio = 1.0) const;

protected:
    // Draws the picture of the index and the text into the paint buffer.
    virtual void DrawItem(QPainter &dc, int index) const;
    void DrawFaceAndText(QPainter &dc, int index, const QString &text) const;

    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

    QString m_strCaption;
    QString m_strAltCaption;
    int m_nTextX = -1;
    int m_nTextY = -1;
    BOOL m_bSelected = FALSE;
    COLORREF m_crTextActive = 0;
    COLORREF m_crTextNormal = 0;
    COLORREF m_crTextDisabled = 0x7F7F7F;
    BOOL m_bBold = FALSE;
    std::unique_ptr<QFont> m_pFont;

private:
    void EndHover();

    std::unique_ptr<CImgBase> m_pImages[4];
    BOOL m_bHover = FALSE;
};

namespace tsr {

// Draws a button's picture stretched over client; when the picture is missing, a plain face
// (tinted for the hover and pressed looks) keeps the button visible and usable.
void DrawButtonFace(QPainter &dc, const QRect &client, CImgBase *image, bool active);

} // namespace tsr
