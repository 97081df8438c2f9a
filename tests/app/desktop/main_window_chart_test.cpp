// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/desktop/main_window.h"
#include "app/desktop/widgets/chart_series.h"
#include "app/desktop/widgets/curve_chart.h"
#include "app/desktop/widgets/step_slider.h"
#include "support/chart_mouse.h"
#include "support/window_fixture.h"

#include <QLabel>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

// Point 1's marker holds this colour of its own while point 2 is picked, as the picking test below
// checks.
const QColor Lime(0, 255, 0);
// The colour of the picked marker; the tests check that it never marks the end point and that it
// leaves every marker once the point count changes.
const QColor Yellow(255, 255, 0);

// The real window, shown offscreen, with the user's mouse on its chart.
class MainWindowChartTest : public WindowFixture {
protected:
    // An assertion that fails here returns from SetUp before the mouse is made, so the mouse
    // exists only over a window that did show.
    void SetUp() override
    {
        WindowFixture::SetUp();
        StartWindow();
        ASSERT_TRUE(ShowWindow());
        mouse = std::make_unique<ChartMouse>(form->Chart1);
    }

    // Every test ends with nothing reported; the mouse goes before the fixture's own teardown, in
    // reverse of the order SetUp made them.
    void TearDown() override
    {
        EXPECT_TRUE(reported.isEmpty()) << ReportedText();
        mouse.reset();
        WindowFixture::TearDown();
    }

    // The same label carries both readouts: "In = x -> Out = y" while nothing is dragged, and
    // "Pt#n - In = x -> Out = y (Clic)" once a point is picked.
    QString Readout() const { return form->lblMidiValues->text(); }

    // Where each point of the series stands and which colour of its own it has.
    std::vector<std::pair<QPointF, std::optional<QColor>>> Marks() const
    {
        // Indexed by place in the series, not by point number: the test of a curve drawn backwards
        // relies on the series holding point 2 before point 1.
        std::vector<std::pair<QPointF, std::optional<QColor>>> marks;
        for (int i = 0; i < form->Series2->Count(); ++i)
            marks.push_back({{form->Series2->Value(i).X, form->Series2->Value(i).Y}, form->Series2->Value(i).Color});
        return marks;
    }

    // Null until SetUp has shown the window; reset in TearDown.
    std::unique_ptr<ChartMouse> mouse;
};

// The readout rounds to the nearest whole value: 40.2 reads 40 and 99.7 reads 100. Only hovering
// happens, so the curve stays unmodified.
TEST_F(MainWindowChartTest, TheFreeReadoutRoundsTheValuesUnderTheMouse)
{
    // Near In 40.2 and Out 99.7, on a pixel whose values round to 40 and 100.
    const auto at = mouse->PixelWithin(40.2, 99.7, 39.5, 40.5, 99.5, 100.5);
    ASSERT_TRUE(at);
    mouse->Move(*at);
    EXPECT_EQ(Readout(), "In = 40 -> Out = 100");
    EXPECT_FALSE(form->CurveModified());
}

// Points count from the origin as 0, so the press on (80, 110) picks point 2. With the default
// curve the series holds four marks: the origin, point 1, point 2 and the end point.
TEST_F(MainWindowChartTest, PickingPointTwoShowsItYellowWithoutModifyingTheCurve)
{
    mouse->Press(mouse->Pixel(80, 110));
    EXPECT_TRUE(form->PointDragging);
    EXPECT_EQ(form->DraggedPoint, 2);
    EXPECT_EQ(Readout(), "Pt#2 - In = 80 -> Out = 110 (Clic)");
    const auto marks = Marks();
    ASSERT_EQ(marks.size(), 4u);
    EXPECT_EQ(marks[0].second, std::nullopt);
    EXPECT_EQ(marks[1].second, Lime);
    EXPECT_EQ(marks[2].second, Yellow);
    EXPECT_EQ(marks[3].second, std::nullopt);
    EXPECT_FALSE(form->CurveModified());
}

// The sliders take the truncated values while the readout rounds them: a drag to about (60.8,
// 99.3) sets the sliders to 60 and 99 but reads "In = 61 -> Out = 99".
TEST_F(MainWindowChartTest, DraggingTruncatesIntoBothSlidersAndRebuildsOncePerMovement)
{
    // The points as each change of the curve sees them: both values at once.
    std::vector<std::pair<int, int>> rebuilds;
    // Each Points change must find the table already rebuilt from the current points. Because In
    // and Out are recorded together, one entry with both new values shows a single rebuild rather
    // than one per slider.
    form->Curve.AddListener([this, &rebuilds](TCurveDocument::TChange change) {
        if (change != TCurveDocument::TChange::Points)
            return;
        EXPECT_EQ(form->TransferTable(), BuildTransferTable(form->CurrentPoints()));
        rebuilds.emplace_back(form->CurrentPoints().In[1], form->CurrentPoints().Out[1]);
    });
    mouse->Press(mouse->Pixel(80, 110));
    // The pixel's values must fall in [60.5, 61.0) and [99.0, 99.5), which truncate to 60 and 99
    // and round to 61 and 99.
    const auto at = mouse->PixelWithin(60.8, 99.3, 60.5, 61.0, 99.0, 99.5);
    ASSERT_TRUE(at);
    mouse->Move(*at);

    EXPECT_EQ(form->tbPtIn[1]->Position(), 60);
    EXPECT_EQ(form->tbPtOut[1]->Position(), 99);
    EXPECT_EQ(Readout(), "Pt#2 - In = 61 -> Out = 99 (Clic)");
    EXPECT_EQ(rebuilds, (std::vector<std::pair<int, int>>{{60, 99}}));
    EXPECT_TRUE(form->CurveModified());
    EXPECT_EQ(form->Series2->Value(2).Color, Yellow);

    // A movement that reads as the same whole values changes nothing.
    form->Curve.SetModified(false);
    // The modified flag was cleared just above, so it can only be set again by the move that
    // follows.
    rebuilds.clear();
    // Any pixel in [60, 61) by [99, 100) truncates to the same 60 and 99 the sliders already hold,
    // so no rebuild and no modification may follow.
    const auto near = mouse->PixelWithin(60.8, 99.3, 60.0, 61.0, 99.0, 100.0);
    ASSERT_TRUE(near);
    mouse->Move(*near);
    EXPECT_TRUE(rebuilds.empty());
    EXPECT_FALSE(form->CurveModified());
}

TEST_F(MainWindowChartTest, ADragPastAnEdgeStopsTheSliderAtThatEdge)
{
    const QRect plot = form->Chart1->PlotArea();
    // The readout shows where the mouse is, not where the point stopped.
    const QRegularExpression readout(QStringLiteral("^Pt#1 - In = (-?\\d+) -> Out = (-?\\d+) \\(Clic\\)$"));
    // Each case moves point 1 30 pixels past the plot edges. It gives the slider positions
    // expected there and a check on each value the readout shows, which lies outside 0 to 127 on a
    // side the mouse left and near the middle (63 or 64) on a side it did not.
    const struct {
        const char* name;
        QPoint at;
        int in, out;
        bool (*readIn)(int);
        bool (*readOut)(int);
    } cases[] = {
        {"left and below", {plot.left() - 30, plot.bottom() + 30}, 0, 0,
         [](int in) { return in < 0; }, [](int out) { return out < 0; }},
        {"right and above", {plot.right() + 30, plot.top() - 30}, 127, 127,
         [](int in) { return in > 127; }, [](int out) { return out > 127; }},
        {"left only", {plot.left() - 30, plot.center().y()}, 0, 63,
         [](int in) { return in < 0; }, [](int out) { return out == 63 || out == 64; }},
        {"below only", {plot.center().x(), plot.bottom() + 30}, 63, 0,
         [](int in) { return in == 63 || in == 64; }, [](int out) { return out < 0; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The press goes where point 1 stands now, read from its sliders; the reset at the end of
        // each pass brings it back to (50, 20).
        mouse->Press(mouse->Pixel(form->tbPtIn[0]->Position(), form->tbPtOut[0]->Position()));
        ASSERT_EQ(form->DraggedPoint, 1);
        mouse->Move(c.at);
        EXPECT_EQ(form->tbPtIn[0]->Position(), c.in);
        EXPECT_EQ(form->tbPtOut[0]->Position(), c.out);
        const QRegularExpressionMatch shown = readout.match(Readout());
        ASSERT_TRUE(shown.hasMatch()) << Readout().toStdString();
        EXPECT_TRUE(c.readIn(shown.captured(1).toInt())) << Readout().toStdString();
        EXPECT_TRUE(c.readOut(shown.captured(2).toInt())) << Readout().toStdString();
        mouse->Release(c.at);
        // Back inside, so that the next press finds the marker.
        form->tbPtIn[0]->SetPosition(50);
        form->tbPtOut[0]->SetPosition(20);
    }
}

// The end point is number 9 but uses slider index 8. A drag to In 100 leaves its In at 127 and
// moves only Out, so table entry 127 becomes 50.
TEST_F(MainWindowChartTest, TheEndPointMovesOnlyUpAndDown)
{
    mouse->Press(mouse->Pixel(127, 127));
    EXPECT_EQ(form->DraggedPoint, 9);
    EXPECT_TRUE(Readout().startsWith("Pt#9 - ")) << Readout().toStdString();
    // The end point keeps the series colour: no marker turns yellow.
    for (const auto& mark : Marks())
        EXPECT_NE(mark.second, Yellow);

    const auto at = mouse->PixelWithin(100, 50.5, 99.0, 101.0, 50.0, 51.0);
    ASSERT_TRUE(at);
    mouse->Move(*at);
    EXPECT_EQ(form->tbPtOut[8]->Position(), 50);
    EXPECT_EQ(form->tbPtIn[8]->Position(), 127);
    EXPECT_EQ(Marks().back().first, QPointF(127, 50));
    EXPECT_EQ(form->TransferTable()[127], 50);
}

// The origin can be picked, and the readout follows the mouse to 30, 30, yet the points, the table
// and the modified flag all stay as before.
TEST_F(MainWindowChartTest, TheOriginCanBePickedButNotMoved)
{
    const TTransferTable before = form->TransferTable();
    const CurvePoints points = form->CurrentPoints();
    mouse->Press(mouse->Pixel(0, 0));
    EXPECT_EQ(form->DraggedPoint, 0);
    EXPECT_EQ(Readout(), "Pt#0 - In = 0 -> Out = 0 (Clic)");
    mouse->Move(mouse->Pixel(30, 30));
    EXPECT_TRUE(Readout().startsWith("Pt#0 - In = 30 -> Out = 30")) << Readout().toStdString();
    EXPECT_EQ(form->CurrentPoints(), points);
    EXPECT_EQ(form->TransferTable(), before);
    EXPECT_FALSE(form->CurveModified());
}

// With a count of 0 the table is the identity. The end point's disabled Out slider still follows
// the drag to 40, while the table and the last mark stay at 127.
TEST_F(MainWindowChartTest, WithNoPointInUseTheEndPointDragOnlyMovesItsDisabledSlider)
{
    form->tbPtsCnt->SetPosition(0);
    mouse->Press(mouse->Pixel(127, 127));
    EXPECT_EQ(form->DraggedPoint, 9);
    const auto at = mouse->PixelWithin(100, 40.5, 99.0, 101.0, 40.0, 41.0);
    ASSERT_TRUE(at);
    mouse->Move(*at);

    EXPECT_FALSE(form->tbPtOut[8]->isEnabled());
    EXPECT_EQ(form->tbPtOut[8]->Position(), 40);
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ(form->TransferTable()[i], i) << i;
    EXPECT_EQ(Marks().back().first, QPointF(127, 127));
}

// After the release the picked point keeps its number and its yellow, but moves only update the
// free readout. Changing the count drops the pick to -1 and takes the yellow off every marker.
TEST_F(MainWindowChartTest, ThePickedPointStaysYellowAfterTheReleaseUntilTheCountChanges)
{
    mouse->Press(mouse->Pixel(80, 110));
    mouse->Release(mouse->Pixel(80, 110));
    EXPECT_FALSE(form->PointDragging);
    EXPECT_EQ(form->DraggedPoint, 2);
    EXPECT_EQ(form->Series2->Value(2).Color, Yellow);

    // Movements no longer drag: the free readout, and the point stays.
    mouse->Move(mouse->Pixel(20, 100));
    EXPECT_TRUE(Readout().startsWith("In = 20 -> Out = 100")) << Readout().toStdString();
    EXPECT_EQ(form->tbPtIn[1]->Position(), 80);
    EXPECT_EQ(form->Series2->Value(2).Color, Yellow);

    form->tbPtsCnt->SetPosition(3);
    EXPECT_EQ(form->DraggedPoint, -1);
    for (const auto& mark : Marks())
        EXPECT_NE(mark.second, Yellow);
}

// The press lands on the line series (Series1) rather than on a marker of Series2, so it picks no
// point, and later moves give only the free readout.
TEST_F(MainWindowChartTest, AClickOnTheLineSelectsNothingAndStartsNoDrag)
{
    // Entry 20 of the default curve is 8, on the first segment, far from any marker.
    ASSERT_EQ(form->TransferTable()[20], 8);
    const QPoint line = mouse->Pixel(20, 8);
    ASSERT_TRUE(form->Chart1->HitTest(line));
    ASSERT_EQ(form->Chart1->HitTest(line)->Series, form->Series1);
    const CurvePoints points = form->CurrentPoints();

    mouse->Press(line);
    EXPECT_FALSE(form->PointDragging);
    EXPECT_EQ(form->DraggedPoint, -1);
    mouse->Move(mouse->Pixel(40, 60));
    EXPECT_TRUE(Readout().startsWith("In = 40 -> Out = 60")) << Readout().toStdString();
    EXPECT_EQ(form->CurrentPoints(), points);
    EXPECT_FALSE(form->CurveModified());
}

// Moving point 2 to In 40 puts it left of point 1 at 50, which makes the curve invalid and places
// point 2 at series index 1. The press on (40, 110) must pick point 2 from its marker, and
// dragging it to (30, 100) must leave point 1 at (50, 20).
TEST_F(MainWindowChartTest, OnACurveDrawnBackwardsTheClickedMarkerIsTheOnePicked)
{
    // Point 2 left of point 1: the series holds point 2 before point 1.
    form->tbPtIn[1]->SetPosition(40);
    ASSERT_FALSE(form->CurveValid());
    ASSERT_EQ(Marks()[1].first, QPointF(40, 110));

    mouse->Press(mouse->Pixel(40, 110));
    EXPECT_EQ(form->DraggedPoint, 2);
    EXPECT_EQ(Marks()[1].second, Yellow);
    const auto at = mouse->PixelWithin(30.5, 100.5, 30.0, 31.0, 100.0, 101.0);
    ASSERT_TRUE(at);
    mouse->Move(*at);
    EXPECT_EQ(form->tbPtIn[1]->Position(), 30);
    EXPECT_EQ(form->tbPtOut[1]->Position(), 100);
    EXPECT_EQ(form->tbPtIn[0]->Position(), 50);
    EXPECT_EQ(form->tbPtOut[0]->Position(), 20);
}

} // namespace
