// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/desktop/widgets/step_slider.h"

#include "app/desktop/widgets/named_colours.h"
#include "app/desktop/widgets/ui_font.h"

#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Each step button is as wide as the row is high, but never wider than this nor than half the
// widget.
constexpr int MaxButtonWidth = 20;
// Pixels between each step button and the track.
constexpr int Gap = 2;
constexpr int ThumbWidth = 11;
constexpr int MaxThumbHeight = 20;
constexpr int GrooveHeight = 4;
// The first automatic repeat comes this long after a press on a step button; later ones come
// RepeatIntervalMs apart.
constexpr int RepeatDelayMs = 400;
constexpr int RepeatIntervalMs = 50;
// Keys PageUp and PageDown move by this many positions.
constexpr int PageStep = 10;
// angleDelta units of one wheel notch; each whole notch is one step.
constexpr int WheelNotch = 120;

using namespace NamedColour;
const QColor Outline(128, 128, 128);

} // namespace

TStepSlider::TStepSlider(QWidget* parent)
    : QWidget(parent)
    , FButtonColors{Aqua, LightBlue, Aqua, LightBlue}
    , FThumbFrom(0, 0, 255)
    , FThumbTo(0, 0, 128)
{
    // Strong focus, so the keys work after a tab or a click.
    setFocusPolicy(Qt::StrongFocus);
    setFont(UiFont());
    FRepeatTimer.setSingleShot(false);
    // StartRepeat starts the timer with the longer delay; the first timeout switches it to the
    // short interval, so holding a button steps slowly once, then fast.
    connect(&FRepeatTimer, &QTimer::timeout, this, [this] {
        FRepeatTimer.setInterval(RepeatIntervalMs);
        StepBy(FRepeatStep);
    });
}

QSize TStepSlider::sizeHint() const
{
    return {169, 40};
}

// Raising max to min keeps FMin <= FMax, which the std::clamp in SetPosition needs.
void TStepSlider::SetRange(int min, int max)
{
    FMin = min;
    FMax = std::max(min, max);
    // Repaints even when the position stays, since the same position sits at another pixel under
    // new bounds.
    update();
    // The position follows the new bounds like any other change.
    SetPosition(FPosition);
}

void TStepSlider::SetPosition(int value)
{
    const int clamped = std::clamp(value, FMin, FMax);
    if (clamped == FPosition)
        return;
    FPosition = clamped;
    update();
    // A copy, so that the handler may reassign OnChange while it runs.
    if (OnChange) {
        const auto handler = OnChange;
        handler(this);
    }
}

void TStepSlider::SetButtonColors(const ButtonColors& c)
{
    FButtonColors = c;
    update();
}

void TStepSlider::SetValueLabelFormat(const QString& fmt)
{
    FLabelFormat = fmt;
    update();
}

QString TStepSlider::ValueLabelText() const
{
    QString text = FLabelFormat;
    // Every "%d" is replaced and other % sequences stay as written: "In %d" at position 7 gives
    // "In 7".
    return text.replace(QStringLiteral("%d"), QString::number(FPosition));
}

void TStepSlider::SetThumbGradient(const QColor& from, const QColor& to)
{
    FThumbFrom = from;
    FThumbTo = to;
    update();
}

// Example, no label, 169 x 40: row top 0 and height 40, buttons 20 wide at x 0 and 149, track from
// x 22 and 125 wide, so groove centres run from 27 to 141.
TStepSlider::Layout TStepSlider::ComputeLayout() const
{
    Layout l;
    const int labelHeight = FLabelFormat.isEmpty() ? 0 : fontMetrics().height();
    // The label row is capped at the widget height, so the button row is never negative.
    const int rowTop = std::min(labelHeight, height());
    const int rowHeight = height() - rowTop;
    const int buttonWidth = std::clamp(rowHeight, 0, std::min(MaxButtonWidth, width() / 2));
    l.Decrement = QRect(0, rowTop, buttonWidth, rowHeight);
    l.Increment = QRect(width() - buttonWidth, rowTop, buttonWidth, rowHeight);
    // Never negative, even when the widget is narrower than both buttons and gaps.
    l.Track = QRect(buttonWidth + Gap, rowTop, std::max(0, width() - 2 * (buttonWidth + Gap)), rowHeight);
    l.Label = QRect(l.Track.left(), 0, l.Track.width(), rowTop);
    l.GrooveLeft = l.Track.left() + ThumbWidth / 2;
    // GrooveRight never lies left of GrooveLeft, so the span is never negative.
    l.GrooveRight = std::max(l.GrooveLeft, l.Track.right() - ThumbWidth / 2);
    return l;
}

int TStepSlider::PixelForValue(int value) const
{
    const Layout l = ComputeLayout();
    // A single-value range puts the thumb at the left end and avoids dividing by zero.
    if (FMax == FMin)
        return l.GrooveLeft;
    // In doubles, so FMax - FMin cannot overflow int. Range 0 to 10, value 5, groove 27 to 141: 27
    // + 57 = 84.
    const double fraction = (double(value) - FMin) / (double(FMax) - FMin);
    return l.GrooveLeft + int(std::lround(fraction * (l.GrooveRight - l.GrooveLeft)));
}

int TStepSlider::ValueAtPixel(const Layout& layout, int x) const
{
    // The inverse of PixelForValue, with x clamped to the groove: pixel 84 on groove 27 to 141
    // gives 0.5, so 5 out of 0 to 10; a pixel left of 27 gives Min.
    const int span = layout.GrooveRight - layout.GrooveLeft;
    if (span <= 0)
        return FMin;
    const double fraction = std::clamp(double(x - layout.GrooveLeft) / span, 0.0, 1.0);
    return FMin + int(std::lround(fraction * (double(FMax) - FMin)));
}

QRect TStepSlider::ThumbRect(const Layout& layout) const
{
    // Six pixels shorter than the track, at most 20, never negative; centred vertically on the
    // track.
    const int h = std::min(MaxThumbHeight, std::max(0, layout.Track.height() - 6));
    const int cx = PixelForValue(FPosition);
    return QRect(cx - ThumbWidth / 2, layout.Track.center().y() - h / 2, ThumbWidth, h);
}

void TStepSlider::StepBy(int delta)
{
    // In 64 bits, so that a step past the end of the int range still clamps.
    const long long target = std::clamp<long long>(static_cast<long long>(FPosition) + delta, FMin, FMax);
    SetPosition(int(target));
}

void TStepSlider::StartRepeat(int step)
{
    // The step is taken at once on the press; the timer then repeats it until StopInteraction.
    FRepeatStep = step;
    StepBy(step);
    FRepeatTimer.start(RepeatDelayMs);
}

// Called on left release, on disabling and on hiding, so no repeat or drag outlives the press that
// began it.
void TStepSlider::StopInteraction()
{
    FRepeatTimer.stop();
    FDragging = false;
}

void TStepSlider::DrawButton(QPainter& painter, const QRect& r, bool plus) const
{
    if (r.isEmpty())
        return;
    // Two gradients split at the middle row: a button at top 0 and 40 high fills rows 0 to 19 and
    // 20 to 39.
    const int middle = r.top() + r.height() / 2;
    QLinearGradient upper(0, r.top(), 0, middle);
    upper.setColorAt(0, FButtonColors.Main);
    upper.setColorAt(1, FButtonColors.GradientEnd);
    QLinearGradient lower(0, middle, 0, r.bottom() + 1);
    lower.setColorAt(0, FButtonColors.MirrorMain);
    lower.setColorAt(1, FButtonColors.MirrorGradientEnd);
    painter.fillRect(QRect(r.left(), r.top(), r.width(), middle - r.top()), upper);
    painter.fillRect(QRect(r.left(), middle, r.width(), r.bottom() + 1 - middle), lower);

    painter.setPen(Outline);
    painter.setBrush(Qt::NoBrush);
    // A one-pixel pen draws one pixel past the rectangle, hence the inset on the right and bottom.
    painter.drawRect(r.adjusted(0, 0, -1, -1));

    // The glyph as lines, so that it looks the same with any font.
    painter.setPen(QPen(isEnabled() ? Qt::black : Outline, 2));
    const QPoint c = r.center();
    // A quarter of the shorter side, at least 1: a 20 x 40 button gets arms of 5.
    const int arm = std::max(1, std::min(r.width(), r.height()) / 4);
    painter.drawLine(c.x() - arm, c.y(), c.x() + arm, c.y());
    if (plus)
        painter.drawLine(c.x(), c.y() - arm, c.x(), c.y() + arm);
}

void TStepSlider::paintEvent(QPaintEvent*)
{
    const Layout l = ComputeLayout();
    QPainter painter(this);

    DrawButton(painter, l.Decrement, false);
    DrawButton(painter, l.Increment, true);

    const bool enabled = isEnabled();
    const int cy = l.Track.center().y();
    // A strip GrooveHeight high, centred vertically across the whole track.
    const QRect groove(l.Track.left(), cy - GrooveHeight / 2, l.Track.width(), GrooveHeight);
    painter.setPen(enabled ? QColor(64, 64, 64) : Outline);
    painter.setBrush(enabled ? QColor(Qt::white) : QColor(224, 224, 224));
    painter.drawRect(groove.adjusted(0, 0, -1, -1));

    const QRect thumb = ThumbRect(l);
    // A track six pixels high or less gives an empty thumb, which is not drawn.
    if (!thumb.isEmpty()) {
        QLinearGradient gradient(0, thumb.top(), 0, thumb.bottom() + 1);
        gradient.setColorAt(0, enabled ? FThumbFrom : QColor(192, 192, 192));
        gradient.setColorAt(1, enabled ? FThumbTo : QColor(128, 128, 128));
        painter.fillRect(thumb, gradient);
        painter.setPen(enabled ? QColor(FThumbTo).darker(150) : Outline);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(thumb.adjusted(0, 0, -1, -1));
    }

    const QString label = ValueLabelText();
    if (!label.isEmpty() && !l.Label.isEmpty()) {
        const QFontMetrics fm = fontMetrics();
        const int textWidth = fm.horizontalAdvance(label);
        // Centred over the thumb, but kept between the step buttons.
        const int left = std::max(l.Label.left(),
                                  std::min(PixelForValue(FPosition) - textWidth / 2, l.Label.right() + 1 - textWidth));
        painter.setPen(palette().color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        painter.drawText(QRect(left, l.Label.top(), textWidth, l.Label.height()), Qt::AlignCenter, label);
    }

    // The dotted frame round the track marks keyboard focus.
    if (hasFocus()) {
        painter.setPen(QPen(QColor(64, 64, 64), 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(l.Track.adjusted(0, 0, -1, -1));
    }
}

void TStepSlider::mousePressEvent(QMouseEvent* event)
{
    // Other buttons go to the base class; only the left one steps or drags.
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const Layout l = ComputeLayout();
    const QPoint pos = event->position().toPoint();
    if (l.Decrement.contains(pos)) {
        StartRepeat(-1);
    } else if (l.Increment.contains(pos)) {
        StartRepeat(+1);
    } else if (pos.x() > l.Decrement.right() && pos.x() < l.Increment.left() && pos.y() >= l.Track.top()) {
        const int thumbCentre = PixelForValue(FPosition);
        // A press on the thumb grabs it where it was taken; elsewhere the
        // thumb jumps to the press and follows from there.
        if (std::abs(pos.x() - thumbCentre) <= ThumbWidth / 2) {
            // Keeping the grab offset means mouse moves subtract it and the thumb does not jump
            // under the pointer.
            FDragOffset = pos.x() - thumbCentre;
        } else {
            FDragOffset = 0;
            SetPosition(ValueAtPixel(l, pos.x()));
        }
        FDragging = true;
    }
    event->accept();
}

void TStepSlider::mouseMoveEvent(QMouseEvent* event)
{
    // Dragging goes on outside the widget; ValueAtPixel clamps to the ends.
    if (FDragging)
        SetPosition(ValueAtPixel(ComputeLayout(), event->position().toPoint().x() - FDragOffset));
    event->accept();
}

void TStepSlider::mouseReleaseEvent(QMouseEvent* event)
{
    // Only the left button stops the repeat or drag it started.
    if (event->button() == Qt::LeftButton)
        StopInteraction();
    event->accept();
}

void TStepSlider::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
        StepBy(-1);
        break;
    case Qt::Key_Right:
    case Qt::Key_Up:
        StepBy(+1);
        break;
    // PageUp raises the position and PageDown lowers it, both by PageStep.
    case Qt::Key_PageUp:
        StepBy(PageStep);
        break;
    case Qt::Key_PageDown:
        StepBy(-PageStep);
        break;
    case Qt::Key_Home:
        SetPosition(FMin);
        break;
    case Qt::Key_End:
        SetPosition(FMax);
        break;
    // Keys not handled here go to the base class, so parents can still see them.
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void TStepSlider::wheelEvent(QWheelEvent* event)
{
    const QPoint delta = event->angleDelta();
    // Fine-grained wheels send fractions of a notch: they add up to whole steps.
    FWheelRemainder += delta.y() != 0 ? delta.y() : delta.x();
    // Division truncates toward zero and the remainder keeps its sign: 60 then 60 gives one step
    // and leaves 0; -150 gives -1 and leaves -30. Vertical deltas win; horizontal ones count only
    // when there is no vertical one.
    const int steps = FWheelRemainder / WheelNotch;
    FWheelRemainder -= steps * WheelNotch;
    if (steps != 0)
        StepBy(steps);
    event->accept();
}

void TStepSlider::changeEvent(QEvent* event)
{
    // Disabling ends a drag or repeat in progress; SetPosition still works afterwards.
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        StopInteraction();
    QWidget::changeEvent(event);
}

void TStepSlider::hideEvent(QHideEvent* event)
{
    // A hidden slider gets no release, so its interaction ends here.
    StopInteraction();
    QWidget::hideEvent(event);
}
