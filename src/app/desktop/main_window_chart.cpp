// SPDX-License-Identifier: GPL-3.0-or-later
// Picking and dragging the control points on the chart, and the readout of
// the chart values under the mouse.
#include "app/desktop/main_window.h"

#include "app/desktop/chart_readout.h"
#include "app/desktop/widgets/curve_chart.h"
#include "app/desktop/widgets/step_slider.h"

#include <QLabel>

void TfmMain::BindChartEvents()
{
    Chart1->OnClickSeries = [this](TCurveChart* sender, TChartSeries* series, int valueIndex, Qt::MouseButton button,
                                   Qt::KeyboardModifiers shift, int x, int y) {
        Chart1ClickSeries(sender, series, valueIndex, button, shift, x, y);
    };
    Chart1->OnMouseMove = [this](TCurveChart* sender, Qt::KeyboardModifiers shift, int x, int y) {
        Chart1MouseMove(sender, shift, x, y);
    };
    Chart1->OnMouseUp = [this](TCurveChart* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) {
        Chart1MouseUp(sender, button, shift, x, y);
    };
}

void TfmMain::Chart1ClickSeries(TCurveChart* /*Sender*/, TChartSeries* Series, int ValueIndex,
                                Qt::MouseButton /*Button*/, Qt::KeyboardModifiers /*Shift*/, int X, int Y)
{
    // Only the markers can be picked: a click on the line selects nothing
    // and starts no drag.
    if (Series != Series2)
        return;
    PointDragging = true;
    const QPointF value = Chart1->PixelToValue(QPointF(X, Y));
    // The number of the point under the marker, which is its position in the
    // series only while the In values never decrease.
    DraggedPoint = PointAtSeriesPosition(CurrentPoints(), ValueIndex);
    lblMidiValues->setText(PointReadout(DraggedPoint, value.x(), value.y()));
    // Draws the selected point in yellow; the curve itself is unchanged.
    RecomputeCurve();
}

void TfmMain::Chart1MouseMove(TCurveChart* /*Sender*/, Qt::KeyboardModifiers /*Shift*/, int X, int Y)
{
    const QPointF value = Chart1->PixelToValue(QPointF(X, Y));
    if (!PointDragging) {
        lblMidiValues->setText(FreeReadout(value.x(), value.y()));
        return;
    }
    lblMidiValues->setText(PointReadout(DraggedPoint, value.x(), value.y()));
    if (DraggedPoint < 1 || DraggedPoint > EndPoint)
        return;
    // Both values move in one change of the curve; what lies past the axes
    // is clamped, and a movement that reads as the same whole values changes
    // nothing. The end point's In value is fixed at 127.
    CurvePoints points = Curve.Points();
    const std::size_t k = std::size_t(DraggedPoint - 1);
    if (DraggedPoint != EndPoint)
        points.In[k] = TruncatedValue(value.x());
    points.Out[k] = TruncatedValue(value.y());
    if (ClampCurvePoints(points) != Curve.Points())
        Curve.Edit(points);
}

void TfmMain::Chart1MouseUp(TCurveChart* /*Sender*/, Qt::MouseButton /*Button*/, Qt::KeyboardModifiers /*Shift*/,
                            int /*X*/, int /*Y*/)
{
    // The selection stays, and so does its yellow, until the next pick or
    // the next change of the point count.
    PointDragging = false;
}
