#pragma once

#include "winport.h"

#include <QFont>
#include <QImage>
#include <QPushButton>

// A flat push button showing one of up to four bitmaps (0 hover, 1 normal, 2 pressed and
// selected, 3 disabled), black being transparent, with a centred caption in its own font.
// SetSelected keeps the pressed look, so a row of them works as a group of toggles. A double
// click acts as two clicks. User-interface thread only.
class CButtonSTEX : public QPushButton {
    Q_OBJECT
public:
    explicit CButtonSTEX(QWidget *parent = nullptr);
    ~CButtonSTEX() override;

    // Gives the button its parent, place and id; shown with WS_VISIBLE (0x10000000). TRUE.
    BOOL Create(const QString &caption, DWORD style, const RECT &rc, QWidget *parent, UINT id);

    // Loads the ".bmp" files (an empty name or a failed load leaves that slot empty). 0 on
    // success, 1 when a bitmap's size cannot be read.
    DWORD SetBitmapFiles(const QString &hover, const QString &normal, const QString &pressed,
                         const QString &disabled);
    // The caption (the window text when text is null) in a 12-pixel font; the position and
    // colour arguments are kept only, the caption is always centred.
    DWORD SetCaption(const QString &text, BOOL centreX = TRUE, BOOL centreY = TRUE, int x = 0,
                     int y = 0, int cx = 0, int cy = 0, COLORREF textColor = 0,
                     COLORREF textColorHover = 0);
    void SetSelected(BOOL selected);

    BOOL IsSelected() const { return m_bSelected; }

    // The eight colours: face while hovered or pressed, 0xEFDFCF, face at rest, white, face
    // while focused, white, 0xEFDFCF, white (faces from the system palette).
    void SetDefaultColors(BOOL repaint);

    // Which bitmap the button shows now: 0 to 3, or -1 for none.
    int GetBitmapIndex() const;
    // True when the disabled look uses the grey copy of bitmap 0.
    bool ShowsGreyCopy() const;

    BOOL IsHovering() const { return m_bIsHovering; }

    const QImage &GetBitmap(int index) const;

    const QImage &GetGreyCopy() const { return m_greyCopy; }

    const QString &GetCaptionText() const { return m_strCaption; }

    QImage RenderImage(qreal devicePixelRatio = 1.0) const;

protected:
    virtual void DrawBackground(QPainter &dc, const QRect &rc) const;
    virtual void DrawBorder(QPainter &dc, const QRect &rc) const;
    virtual void DrawBitmap(QPainter &dc, const QRect &item, bool pressed, bool disabled) const;

    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void EndHover();
    void FreeBitmaps();

    BOOL m_bIsFlat = TRUE;
    BOOL m_bIsHovering = FALSE;
    BOOL m_bDrawBorder = TRUE;
    BOOL m_bDrawFlatFocus = FALSE;
    COLORREF m_crColors[8] = {};
    QImage m_bitmaps[4];
    QImage m_greyCopy;
    QFont m_captionFont;
    bool m_bCaptionSet = false;
    QString m_strCaption;
    BOOL m_bSelected = FALSE;
    // Kept from SetCaption; the caption is drawn centred regardless.
    RECT m_rcCaption = {};
    COLORREF m_crCaption[2] = {};
};
