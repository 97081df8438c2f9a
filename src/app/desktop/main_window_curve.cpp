// SPDX-License-Identifier: GPL-3.0-or-later
// The curve on the main window: the slider handlers change the curve
// document; after each change the sliders, the route and both series follow it.
#include "app/desktop/main_window.h"

#include "app/desktop/widgets/curve_chart.h"
#include "app/desktop/widgets/named_colours.h"
#include "app/desktop/widgets/step_slider.h"
#include "curve/point_series.h"
#include "routing/midi_routing.h"

#include <QLabel>

namespace {

using namespace NamedColour;

// Any colour other than Lime from CurveSeriesColour shows as Red.
QColor SeriesColourFor(bool curveValid)
{
    return CurveSeriesColour(curveValid) == SeriesColour::Lime ? Lime : Red;
}

// Enabled sliders get aqua and light blue buttons; disabled ones turn all silver.
void ShowEnabled(TStepSlider* slider, bool enabled)
{
    slider->setEnabled(enabled);
    if (enabled)
        slider->SetButtonColors({Aqua, LightBlue, Aqua, LightBlue});
    else
        slider->SetButtonColors({Silver, Silver, Silver, Silver});
}

} // namespace

// The selection is cleared before the edit, so no point stays marked as selected once the new
// points are shown.
void TfmMain::SetCurvePoints(const CurvePoints& Points)
{
    DraggedPoint = -1;
    Curve.Edit(Points);
}

void TfmMain::ApplyPresetCurve(const PresetCurve& Preset)
{
    SetCurvePoints(PresetCurvePoints(Preset));
}

void TfmMain::ActFixedVelocityExecute(QObject* /*Sender*/)
{
    if (const std::optional<int> velocity =
            prompts.AskNumber(this, QStringLiteral("Vélocité de toutes les notes jouées (1 à 127) :"), 1, MaxPointValue, 100))
        SetCurvePoints(FixedVelocityPoints(*velocity));
}

// While ShowPointSliders writes positions, FollowingCurve is set and this handler returns without
// editing the document again. A new count drops the selection because the numbering of the points
// can change.
void TfmMain::tbPtsCntChange(TStepSlider* /*Sender*/)
{
    if (FollowingCurve)
        return;
    DraggedPoint = -1;
    CurvePoints points = Curve.Points();
    points.Count = tbPtsCnt->Position();
    Curve.Edit(points);
}

// One handler serves every point slider. Tag is the 1-based point number, and the slider decides
// the axis: for example, Tag 3 on tbPtOut[2] sets points.Out[2]. A sender whose tag is out of
// range still calls Edit, with the points unchanged.
void TfmMain::tbPt01aChange(TStepSlider* Sender)
{
    if (FollowingCurve)
        return;
    CurvePoints points = Curve.Points();
    if (Sender && Sender->Tag() >= 1 && Sender->Tag() <= EndPoint) {
        const std::size_t k = std::size_t(Sender->Tag() - 1);
        (Sender == tbPtIn[k] ? points.In : points.Out)[k] = Sender->Position();
    }
    Curve.Edit(points);
}

// The order is sliders first, then the routing's transfer table, then the two series.
void TfmMain::CurveChanged(TCurveDocument::TChange change)
{
    if (change != TCurveDocument::TChange::Points)
        return;
    ShowPointSliders();
    if (routing)
        routing->PublishTransferTable(Curve.Table());
    RecomputeCurve();
}

void TfmMain::ShowPointSliders()
{
    const CurvePoints& points = Curve.Points();
    // The sliders follow the document; their own handlers stay out of it.
    FollowingCurve = true;
    tbPtsCnt->SetPosition(points.Count);
    for (std::size_t k = 0; k < 9; ++k) {
        tbPtIn[k]->SetPosition(points.In[k]);
        tbPtOut[k]->SetPosition(points.Out[k]);
    }
    FollowingCurve = false;
    lblPtsCnt->setText(QStringLiteral("Nombre de points : %1").arg(points.Count));
    ShowEnabled(tbPtsCnt, true);
    // k is 1-based for IsSliderEnabled, while the slider arrays are 0-based.
    for (int k = 1; k <= 9; ++k) {
        ShowEnabled(tbPtIn[k - 1], IsSliderEnabled(k, PointAxis::In, points.Count));
        ShowEnabled(tbPtOut[k - 1], IsSliderEnabled(k, PointAxis::Out, points.Count));
    }
    // The end point's In value is fixed at 127.
    ShowEnabled(tbPtIn[8], false);
}

// Both series are rebuilt from scratch: first the marks, then one line value from Curve.Table()
// for each index from 0 to 127, in a colour that tells whether the curve is valid.
void TfmMain::RecomputeCurve()
{
    ClearCurve();
    PlotControlPoints();
    Series1->SetColor(SeriesColourFor(Curve.Valid()));
    const TTransferTable& table = Curve.Table();
    for (int i = 0; i < 128; ++i)
        Series1->Add(i, table[std::size_t(i)]);
}

void TfmMain::ClearCurve()
{
    Series1->Clear();
    Series2->Clear();
}

// PointSeriesMarks picks each mark's colour from the points and DraggedPoint. Series marks use the
// series colour set just above; Lime and Yellow override it for that point alone.
void TfmMain::PlotControlPoints()
{
    Series2->SetColor(SeriesColourFor(Curve.Valid()));
    for (const SeriesMark& mark : PointSeriesMarks(Curve.Points(), DraggedPoint)) {
        switch (mark.Colour) {
        case MarkColour::Series:
            Series2->Add(mark.X, mark.Y);
            break;
        case MarkColour::Lime:
            Series2->Add(mark.X, mark.Y, Lime);
            break;
        case MarkColour::Yellow:
            Series2->Add(mark.X, mark.Y, Yellow);
            break;
        }
    }
}
