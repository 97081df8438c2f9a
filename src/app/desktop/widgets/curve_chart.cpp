// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/desktop/widgets/curve_chart.h"

#include "app/desktop/widgets/named_colours.h"
#include "app/desktop/widgets/ui_font.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

constexpr int Pad = 4;
constexpr int TickLength = 4;
// TickLength is how far ticks stand outside the plot; LabelGap is the space between a tick, its
// label and the title.
constexpr int LabelGap = 2;
constexpr int TickStep = 16;

using namespace NamedColour;
const QColor AxisLine(128, 128, 128);
const QColor GridLine(48, 48, 48);
// Played velocities stay faint beside the curve's own colours: dim and
// opaque on the black plot (blending each pixel would triple a repaint).
const QColor ArrivingBar(28, 53, 90);
const QColor LeavingBar(90, 60, 21);
const QColor VelocityMark(200, 200, 200);
const QColor OverlayLine(255, 0, 255);
constexpr int BarShareOfPlot = 5; // the tallest bar takes a fifth of the plot
constexpr int MarkLength = 4;

// Axis marks: every 16 and the end of the axis.
std::vector<int> TickValues()
{
    // With TickStep 16 and AxisMax 127 this gives 0, 16, 32, 48, 64, 80, 96, 112, then 127: nine
    // marks, the last one only 15 apart from the one before.
    std::vector<int> ticks;
    for (int v = 0; v < int(TCurveChart::AxisMax); v += TickStep)
        ticks.push_back(v);
    ticks.push_back(int(TCurveChart::AxisMax));
    return ticks;
}

QPoint Rounded(const QPointF& p)
{
    return QPoint(int(std::lround(p.x())), int(std::lround(p.y())));
}

// Pixel of chart values in a plot area. Painting and hit testing measure the
// plot area once (it takes text measuring) and place every value with this.
QPointF PlotPixel(const QRect& plot, const QPointF& value)
{
    // The scales span width - 1 and height - 1 pixels, so that 127 lands on the plot's last pixel.
    // A plot 255 wide starting at x 46 gives sx 2, and value 127 falls on 46 + 254, which is
    // plot.right(). Y grows upward from plot.bottom().
    const double sx = (plot.width() - 1) / TCurveChart::AxisMax;
    const double sy = (plot.height() - 1) / TCurveChart::AxisMax;
    return QPointF(plot.left() + value.x() * sx, plot.bottom() - value.y() * sy);
}

double DistanceToSegment(const QPointF& p, const QPointF& a, const QPointF& b)
{
    // t is where p projects onto the segment, clamped to 0..1 so that points past either end
    // measure to that end; a segment of no length measures to a.
    const QPointF ab = b - a;
    const double lengthSquared = QPointF::dotProduct(ab, ab);
    const double t = lengthSquared > 0 ? std::clamp(QPointF::dotProduct(p - a, ab) / lengthSquared, 0.0, 1.0) : 0.0;
    const QPointF nearest = a + t * ab;
    return std::hypot(p.x() - nearest.x(), p.y() - nearest.y());
}

} // namespace

TCurveChart::TCurveChart(QWidget* parent)
    : QWidget(parent)
    , FLineSeries(std::make_unique<TChartSeries>(TChartSeries::Kind::Line, this))
    , FPointSeries(std::make_unique<TChartSeries>(TChartSeries::Kind::Points, this))
{
    // Every paint covers the widget with the backdrop image, so Qt does not need to erase the
    // background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    // Strong focus lets the chart take focus, which it needs for the focus mark and the
    // context-menu key.
    setFocusPolicy(Qt::StrongFocus);
    setFont(UiFont());
}

void TCurveChart::SetAxisTitles(const QString& bottom, const QString& left)
{
    FBottomTitle = bottom;
    FLeftTitle = left;
    // A null image differs in size from any non-empty chart's layer, so the next paint redraws the
    // axes layer with the new titles.
    FAxesLayer = QImage();
    update();
}

QRect TCurveChart::PlotArea() const
{
    // The left margin holds the rotated title, the width of "127", the gaps and the ticks; the
    // bottom holds the ticks, the labels and the title. With text 14 high and a label width of 20:
    // left is 4+14+2+20+2+4 = 46, bottom is 4+2+14+2+14+4 = 40, top is 7+4 = 11, and right is 10+4
    // = 14.
    const QFontMetrics fm = fontMetrics();
    const int textHeight = fm.height();
    const int labelWidth = fm.horizontalAdvance(QString::number(int(AxisMax)));
    const int left = Pad + textHeight + LabelGap + labelWidth + LabelGap + TickLength;
    const int bottom = TickLength + LabelGap + textHeight + LabelGap + textHeight + Pad;
    // Room for the half of the end labels that stands past the plot's edges.
    const int top = textHeight / 2 + Pad;
    const int right = labelWidth / 2 + Pad;
    // At least two pixels each way, so that 0 and 127 never share a pixel.
    return QRect(left, top, std::max(2, width() - left - right), std::max(2, height() - top - bottom));
}

QPointF TCurveChart::ValueToPixel(const QPointF& value) const
{
    return PlotPixel(PlotArea(), value);
}

QPointF TCurveChart::PixelToValue(const QPointF& px) const
{
    // The inverse of PlotPixel, with the same scales: with the plot above, pixel x 48 gives (48 -
    // 46) / 2 = value 1.
    const QRect plot = PlotArea();
    const double sx = (plot.width() - 1) / AxisMax;
    const double sy = (plot.height() - 1) / AxisMax;
    return QPointF((px.x() - plot.left()) / sx, (plot.bottom() - px.y()) / sy);
}

std::optional<TCurveChart::Hit> TCurveChart::HitTest(const QPoint& px) const
{
    const QRect plot = PlotArea();
    const TChartSeries& points = *FPointSeries;
    // Markers are hit within a square around their pixel: reach is 3 + 1 = 4 pixels each way for
    // the point series, and the distance measured is the larger of dx and dy.
    const int reach = points.MarkerHalfSize() + MarkerTolerance;
    int best = -1;
    int bestDistance = std::numeric_limits<int>::max();
    for (int i = 0; i < points.Count(); ++i) {
        const QPoint centre = Rounded(PlotPixel(plot, {points.Value(i).X, points.Value(i).Y}));
        const int dx = std::abs(px.x() - centre.x());
        const int dy = std::abs(px.y() - centre.y());
        // Later markers are drawn on top, so they win a tie.
        if (dx <= reach && dy <= reach && std::max(dx, dy) <= bestDistance) {
            best = i;
            bestDistance = std::max(dx, dy);
        }
    }
    if (best >= 0)
        return Hit{FPointSeries.get(), best};

    const TChartSeries& line = *FLineSeries;
    // Only segments within LineTolerance count; best is still -1 here because no marker was hit.
    double bestLine = LineTolerance;
    // A single value is a segment of no length; otherwise the last value
    // begins no segment.
    const int segments = line.Count() == 1 ? 1 : line.Count() - 1;
    for (int i = 0; i < segments; ++i) {
        // For a single value, end stays at 0, so the segment runs from the value to itself and
        // measures the distance to its pixel.
        const int end = std::min(i + 1, line.Count() - 1);
        const QPointF a = PlotPixel(plot, {line.Value(i).X, line.Value(i).Y});
        const QPointF b = PlotPixel(plot, {line.Value(end).X, line.Value(end).Y});
        // The segment that begins at a shared vertex wins the tie there.
        const double d = DistanceToSegment(px, a, b);
        if (d <= bestLine) {
            best = i;
            bestLine = d;
        }
    }
    if (best >= 0)
        return Hit{FLineSeries.get(), best};
    return std::nullopt;
}

QImage TCurveChart::RenderToImage() const
{
    QImage image(size(), QImage::Format_RGB32);
    if (image.isNull())
        return image;
    QPainter painter(&image);
    // A painter on an image starts with the default font rather than the widget's, but the labels
    // must be measured with the same font that PlotArea uses.
    painter.setFont(font());
    PaintChart(painter);
    return image;
}

void TCurveChart::PaintAxes(QPainter& painter, const QRect& plot) const
{
    const QFontMetrics fm = painter.fontMetrics();
    const int textHeight = fm.height();

    for (int v : TickValues()) {
        const QPoint x = Rounded(PlotPixel(plot, {double(v), 0}));
        const QPoint y = Rounded(PlotPixel(plot, {0, double(v)}));
        if (v != 0) {
            painter.setPen(QPen(GridLine, 1, Qt::DotLine));
            painter.drawLine(x.x(), plot.top(), x.x(), plot.bottom());
            painter.drawLine(plot.left(), y.y(), plot.right(), y.y());
        }
        painter.setPen(AxisLine);
        painter.drawLine(x.x(), plot.bottom() + 1, x.x(), plot.bottom() + TickLength);
        painter.drawLine(plot.left() - TickLength, y.y(), plot.left() - 1, y.y());

        const QString label = QString::number(v);
        const int labelWidth = fm.horizontalAdvance(label);
        painter.setPen(Aqua);
        // Bottom labels are centred under their tick, with one extra pixel on each side; left
        // labels are right-aligned in the margin, ending LabelGap short of the ticks and centred
        // on their grid line.
        painter.drawText(QRect(x.x() - labelWidth / 2 - 1, plot.bottom() + TickLength + LabelGap, labelWidth + 2, textHeight),
                         Qt::AlignCenter, label);
        painter.drawText(QRect(0, y.y() - textHeight / 2, plot.left() - TickLength - LabelGap, textHeight),
                         Qt::AlignRight | Qt::AlignVCenter, label);
    }

    painter.setPen(AxisLine);
    // The axis lines run one pixel to the left of and below the plot, so they do not cover values
    // at 0.
    painter.drawLine(plot.left() - 1, plot.top(), plot.left() - 1, plot.bottom() + 1);
    painter.drawLine(plot.left() - 1, plot.bottom() + 1, plot.right(), plot.bottom() + 1);

    painter.setPen(Aqua);
    const int titleTop = plot.bottom() + TickLength + LabelGap + textHeight + LabelGap;
    painter.drawText(QRect(plot.left(), titleTop, plot.width(), textHeight), Qt::AlignCenter, FBottomTitle);
    painter.save();
    // After the rotation, the drawing's x axis runs upward from the plot's bottom edge, so a
    // rectangle plot.height() long centres the left title along the plot, in a strip that starts
    // Pad pixels from the widget's left edge.
    painter.translate(Pad, plot.bottom());
    painter.rotate(-90);
    painter.drawText(QRect(0, 0, plot.height(), textHeight), Qt::AlignCenter, FLeftTitle);
    painter.restore();
}

const QImage& TCurveChart::AxesLayer(qreal devicePixelRatio) const
{
    // The layer is sized in device pixels: a 300 by 200 chart at ratio 2 needs 600 by 400. It is
    // rebuilt when that size, the ratio or the font changes.
    const QSize pixels = (QSizeF(size()) * devicePixelRatio).toSize();
    if (FAxesLayer.size() != pixels || FAxesLayer.devicePixelRatio() != devicePixelRatio || FAxesLayerFont != font()) {
        FAxesLayer = QImage(pixels, QImage::Format_RGB32);
        // With the ratio set, the painter below works in the widget's logical coordinates, the
        // same ones that PlotArea returns.
        FAxesLayer.setDevicePixelRatio(devicePixelRatio);
        FAxesLayerFont = font();
        if (!FAxesLayer.isNull()) {
            QPainter painter(&FAxesLayer);
            painter.setFont(font());
            painter.fillRect(QRect(QPoint(0, 0), size()), Qt::black);
            PaintAxes(painter, PlotArea());
        }
    }
    return FAxesLayer;
}

void TCurveChart::SetVelocityBars(std::optional<VelocityBars> bars)
{
    FVelocityBars = std::move(bars);
    // Only the bars make the backdrop stale; the overlay is drawn on every paint and needs no
    // cache.
    FBackdropStale = true;
    update();
}

void TCurveChart::SetOverlayCurve(std::optional<std::array<int, 128>> curve)
{
    FOverlayCurve = curve;
    update();
}

void TCurveChart::PaintVelocityBars(QPainter& painter, const QRect& plot) const
{
    const VelocityBars& bars = *FVelocityBars;
    // A share of 1 reaches a fifth of the plot. With a plot 201 high, tallUp is 200 / 5 = 40
    // pixels, so a share of 0.5 rises 20 pixels and a share below 0.0125 rounds to no bar.
    const double tallUp = (plot.height() - 1) / double(BarShareOfPlot);
    const double tallAcross = (plot.width() - 1) / double(BarShareOfPlot);
    // One-pixel rectangles: plain fills, the cheapest thing a painter draws.
    for (int v = 1; v < 128; ++v) {
        // Bars start at 1, so value 0 has none. Each bar sits on its value's pixel column or row,
        // taken from the diagonal point (v, v): In bars rise from the bottom edge, and Out bars
        // reach right from the left edge.
        const QPoint at = Rounded(PlotPixel(plot, {double(v), double(v)}));
        if (const int up = int(std::lround(std::clamp(bars.In[std::size_t(v)], 0.0, 1.0) * tallUp)); up > 0)
            painter.fillRect(at.x(), plot.bottom() - up + 1, 1, up, ArrivingBar);
        if (const int across = int(std::lround(std::clamp(bars.Out[std::size_t(v)], 0.0, 1.0) * tallAcross)); across > 0)
            painter.fillRect(plot.left(), at.y(), across, 1, LeavingBar);
    }
    // Each mark is a tick MarkLength pixels high, rising inside the plot from its bottom edge at
    // input v.
    for (int v : bars.Marks)
        painter.fillRect(Rounded(PlotPixel(plot, {double(v), 0})).x(), plot.bottom() - MarkLength + 1, 1, MarkLength, VelocityMark);
}

const QImage& TCurveChart::Backdrop(qreal devicePixelRatio) const
{
    const QImage& axes = AxesLayer(devicePixelRatio);
    // Without bars, or with a null layer, the axes layer is used directly and no copy is kept.
    if (!FVelocityBars || axes.isNull())
        return axes;
    // A rebuilt axes layer is a new image with a new cacheKey, so rebuilding the axes also redraws
    // the bars on a fresh copy.
    if (FBackdropStale || FBackdropAxesKey != axes.cacheKey()) {
        FBackdrop = axes.copy();
        FBackdropAxesKey = axes.cacheKey();
        FBackdropStale = false;
        QPainter painter(&FBackdrop);
        PaintVelocityBars(painter, PlotArea());
    }
    return FBackdrop;
}

void TCurveChart::PaintChart(QPainter& painter) const
{
    // The backdrop covers the whole widget and is built at the paint device's pixel ratio, so the
    // screen and RenderToImage's ratio-1 image each get layers drawn for them.
    painter.drawImage(QPoint(0, 0), Backdrop(painter.device()->devicePixelRatioF()));
    const QRect plot = PlotArea();
    if (FOverlayCurve) {
        QPolygon overlay;
        for (int i = 0; i < 128; ++i)
            overlay << Rounded(PlotPixel(plot, {double(i), double((*FOverlayCurve)[std::size_t(i)])}));
        painter.setPen(QPen(OverlayLine, 1, Qt::DashLine));
        painter.drawPolyline(overlay);
    }

    // Crisp one-pixel line through the pixel of each value, as the hit test sees it.
    const TChartSeries& line = *FLineSeries;
    QPolygon polyline;
    for (int i = 0; i < line.Count(); ++i)
        polyline << Rounded(PlotPixel(plot, {line.Value(i).X, line.Value(i).Y}));
    painter.setPen(QPen(line.Color(), 1));
    painter.drawPolyline(polyline);

    const TChartSeries& points = *FPointSeries;
    // Markers are squares 2 * half + 1 pixels wide, 7 by 7 for the point series, centred on the
    // value's pixel; a value's own colour wins over the series colour.
    const int half = points.MarkerHalfSize();
    for (int i = 0; i < points.Count(); ++i) {
        const TChartValue& v = points.Value(i);
        const QPoint centre = Rounded(PlotPixel(plot, {v.X, v.Y}));
        painter.fillRect(QRect(centre.x() - half, centre.y() - half, 2 * half + 1, 2 * half + 1),
                         v.Color.value_or(points.Color()));
    }
}

void TCurveChart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    PaintChart(painter);
    // The focus mark belongs to the screen only, not to the copied picture.
    if (hasFocus()) {
        painter.setPen(QPen(AxisLine, 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        // The rectangle is one pixel in from the right and bottom edges, so the 1-pixel frame
        // stays inside the widget.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void TCurveChart::mousePressEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    // Only a press on a marker or near the line is reported; every press is accepted, so it is not
    // passed on to the parent.
    if (OnClickSeries) {
        if (const auto hit = HitTest(p))
            OnClickSeries(this, hit->Series, hit->ValueIndex, event->button(), event->modifiers(), p.x(), p.y());
    }
    event->accept();
}

void TCurveChart::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    if (OnMouseMove)
        OnMouseMove(this, event->modifiers(), p.x(), p.y());
    event->accept();
}

void TCurveChart::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    if (OnMouseUp)
        OnMouseUp(this, event->button(), event->modifiers(), p.x(), p.y());
    // The menu opens only once the release has been reported, so that no
    // drag outlives it; a right button taken away from the chart opens nothing.
    if (event->button() == Qt::RightButton && rect().contains(p))
        ShowPopupMenu(event->globalPosition().toPoint());
    event->accept();
}

void TCurveChart::contextMenuEvent(QContextMenuEvent* event)
{
    // A right click opens the menu at its release (mouseReleaseEvent); only
    // the keyboard's request is served here, in the middle of the plot.
    if (event->reason() != QContextMenuEvent::Mouse)
        ShowPopupMenu(mapToGlobal(PlotArea().center()));
    event->accept();
}

void TCurveChart::ShowPopupMenu(const QPoint& globalPos)
{
    // QPointer turns null when the menu is destroyed, so a deleted menu opens nothing.
    if (FPopupMenu)
        FPopupMenu->popup(globalPos);
}
