/*
 * A text button that draws its window text when GetDrawText returns nothing, over the shared face.
 */
#include "CCxTextButton.h"

CCxTextButton::CCxTextButton(QWidget *parent)
    : CCxButton(parent)
{
    m_crTextActive = 0;
    m_crTextNormal = 0;
}

void CCxTextButton::DrawItem(QPainter &dc, int index) const
{
    QString text = GetDrawText(index);
    if (text.isEmpty()) {
        text = this->text();
    }
    DrawFaceAndText(dc, index, text);
}
