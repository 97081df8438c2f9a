// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/desktop/widgets/status_shape.h"

#include <QPainter>

// White brush from the member initialiser; opaque painting is declared because the paint event
// covers every pixel.
TStatusShape::TStatusShape(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TStatusShape::SetBrushColor(const QColor& color)
{
    if (color == FBrushColor)
        return;
    FBrushColor = color;
    update();
}

void TStatusShape::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Black over the whole rectangle, then the brush inset by one pixel, leaving a one-pixel
    // outline.
    painter.fillRect(rect(), Qt::black);
    painter.fillRect(rect().adjusted(1, 1, -1, -1), FBrushColor);
}
