/*
 * Paints the bottom strip by drawing a gradient between the greys 0xE3E3E3 and 0xB1B1B1 over the
 * whole widget into an off-screen image, which paintEvent then copies onto the widget.
 */
#include "CDlgBottom.h"

#include "draw_functions.h"
#include "ui_color.h"

#include <QPainter>

CDlgBottom::CDlgBottom(QWidget *parent)
    : QWidget(parent)
{
    // The gradient covers every pixel, so Qt need not clear the background before each paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CDlgBottom::~CDlgBottom() = default;

QImage CDlgBottom::RenderImage(qreal devicePixelRatio) const
{
    QImage buffer = tsr::MakePaintBuffer(size(), devicePixelRatio);
    QPainter dc(&buffer);
    const RECT rc = tsr::FromQRect(rect());
    DrawGradientRect(&dc, &rc, 0xE3E3E3, 0xB1B1B1);
    return buffer;
}

void CDlgBottom::paintEvent(QPaintEvent * /*event*/)
{
    QPainter p(this);
    p.drawImage(0, 0, RenderImage(devicePixelRatioF()));
}
