// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/desktop/widgets/step_slider.h"

#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// A point slider as the window shows it, wide enough for every value to
// have a pixel of its own.
class StepSliderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        slider = new TStepSlider(&window);
        slider->setGeometry(0, 0, 320, 40);
        slider->SetRange(0, 127);
        slider->SetValueLabelFormat(QStringLiteral("In %d"));
        slider->SetPosition(50);
        // OnChange is set after SetPosition(50), so the starting position never appears in `seen`.
        slider->OnChange = [this](TStepSlider* sender) {
            EXPECT_EQ(sender, slider);
            seen.push_back(sender->Position());
        };
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Presses on the track use the vertical centre of the decrement button as their row.
    int TrackY() const { return slider->DecrementButtonRect().center().y(); }

    void Wheel(int delta)
    {
        // The wheel turns over the thumb. A delta of 120 is one notch.
        const QPointF at(slider->PixelForValue(slider->Position()), TrackY());
        QWheelEvent event(at, slider->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(slider, &event);
    }

    QWidget window;
    TStepSlider* slider = nullptr;
    std::vector<int> seen;  // positions reported by OnChange
};

} // namespace

TEST_F(StepSliderTest, SetPositionClampsAndNotifiesOnlyOnAChange)
{
    struct Case {
        int Start, Value, Expected;
        std::vector<int> Seen;
    };
    const Case cases[] = {
        {50, 60, 60, {60}},   {50, 50, 50, {}},     {50, -5, 0, {0}}, {50, 200, 127, {127}},
        {0, -1, 0, {}},       {127, 128, 127, {}},  {0, 127, 127, {127}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Start << " -> " << c.Value);
        // The handler is removed while the start position is set, so `seen` holds only the change
        // under test. Values are clamped to 0 to 127. A value past the bound the slider is already
        // on (0 to -1, 127 to 128) changes nothing, so it notifies nothing.
        const auto handler = slider->OnChange;
        slider->OnChange = nullptr;
        slider->SetPosition(c.Start);
        slider->OnChange = handler;
        seen.clear();
        slider->SetPosition(c.Value);
        EXPECT_EQ(slider->Position(), c.Expected);
        EXPECT_EQ(seen, c.Seen);
    }
}

TEST_F(StepSliderTest, SetRangeClampsThePositionLikeAnyChange)
{
    // Narrowing the range clamps 50 to 8 and notifies as SetPosition would. In an inverted range
    // (20, 10) the maximum is raised to the minimum, leaving 20 as the only value.
    slider->SetRange(0, 8);
    EXPECT_EQ(slider->Position(), 8);
    EXPECT_EQ(seen, std::vector<int>{8});

    slider->SetRange(20, 10);
    EXPECT_EQ(slider->Min(), 20);
    EXPECT_EQ(slider->Max(), 20);
    EXPECT_EQ(slider->Position(), 20);
}

TEST_F(StepSliderTest, EmptyOnChangeIsSilentAndMaySwitchItselfOff)
{
    slider->OnChange = nullptr;
    slider->SetPosition(70);
    EXPECT_EQ(slider->Position(), 70);

    int calls = 0;
    // The handler clears itself during its own call. The next SetPosition still moves the slider,
    // but calls nothing.
    slider->OnChange = [&](TStepSlider* sender) {
        ++calls;
        sender->OnChange = nullptr;
    };
    slider->SetPosition(71);
    slider->SetPosition(72);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(slider->Position(), 72);
}

TEST_F(StepSliderTest, PressOnTheTrackMovesTheThumbThereAndDragsIt)
{
    QTest::mouseClick(slider, Qt::LeftButton, {}, {slider->PixelForValue(100), TrackY()});
    EXPECT_EQ(slider->Position(), 100);
    EXPECT_EQ(seen, std::vector<int>{100}) << "one change per press";

    // Grabbed off-centre, the thumb keeps its offset to the mouse.
    QTest::mousePress(slider, Qt::LeftButton, {}, {slider->PixelForValue(100) + 3, TrackY()});
    EXPECT_EQ(slider->Position(), 100);
    QTest::mouseMove(slider, {slider->PixelForValue(30) + 3, TrackY()});
    QTest::mouseMove(slider, {slider->PixelForValue(31) + 3, TrackY() + 15});
    QTest::mouseRelease(slider, Qt::LeftButton, {}, {slider->PixelForValue(31) + 3, TrackY() + 15});
    EXPECT_EQ(slider->Position(), 31);

    // Just left of the increment button is past the groove's end, so the position clamps to 127.
    QTest::mouseClick(slider, Qt::LeftButton, {}, {slider->IncrementButtonRect().left() - 1, TrackY()});
    EXPECT_EQ(slider->Position(), 127) << "past the end of the groove";
    EXPECT_EQ(seen, (std::vector<int>{100, 30, 31, 127}));
}

TEST_F(StepSliderTest, ButtonsKeysAndWheelStep)
{
    struct Case {
        const char* Name;
        std::function<void()> Act;
        int Expected;
    };
    const QPoint plus = slider->IncrementButtonRect().center();
    const QPoint minus = slider->DecrementButtonRect().center();
    // Buttons and arrow keys step by 1, page keys by 10, and Home and End go to the bounds. The
    // wheel steps once per notch, so -240 gives 48, and two half notches add up to one step.
    const Case cases[] = {
        {"+ button", [&] { QTest::mouseClick(slider, Qt::LeftButton, {}, plus); }, 51},
        {"- button", [&] { QTest::mouseClick(slider, Qt::LeftButton, {}, minus); }, 49},
        {"Left", [&] { QTest::keyClick(slider, Qt::Key_Left); }, 49},
        {"Down", [&] { QTest::keyClick(slider, Qt::Key_Down); }, 49},
        {"Right", [&] { QTest::keyClick(slider, Qt::Key_Right); }, 51},
        {"Up", [&] { QTest::keyClick(slider, Qt::Key_Up); }, 51},
        {"PageUp", [&] { QTest::keyClick(slider, Qt::Key_PageUp); }, 60},
        {"PageDown", [&] { QTest::keyClick(slider, Qt::Key_PageDown); }, 40},
        {"Home", [&] { QTest::keyClick(slider, Qt::Key_Home); }, 0},
        {"End", [&] { QTest::keyClick(slider, Qt::Key_End); }, 127},
        {"wheel up", [&] { Wheel(120); }, 51},
        {"wheel down two notches", [&] { Wheel(-240); }, 48},
        {"half notches add up", [&] { Wheel(60); Wheel(60); }, 51},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        slider->SetPosition(50);
        seen.clear();
        c.Act();
        EXPECT_EQ(slider->Position(), c.Expected);
        EXPECT_EQ(seen, std::vector<int>{c.Expected});
    }

    // At the maximum, neither the + button nor PageUp changes anything, so nothing is notified.
    slider->SetPosition(127);
    seen.clear();
    QTest::mouseClick(slider, Qt::LeftButton, {}, plus);
    QTest::keyClick(slider, Qt::Key_PageUp);
    EXPECT_EQ(slider->Position(), 127);
    EXPECT_TRUE(seen.empty()) << "no change at the bound, so no notification";
}

TEST_F(StepSliderTest, HeldStepButtonRepeatsUntilReleased)
{
    const QPoint plus = slider->IncrementButtonRect().center();
    QTest::mousePress(slider, Qt::LeftButton, {}, plus);
    // The press steps once at once, and holding the button then repeats the step.
    EXPECT_EQ(slider->Position(), 51);
    // The first repeat comes after a delay, the next ones at a shorter interval.
    ASSERT_TRUE(QTest::qWaitFor([&] { return slider->Position() >= 53; }, 10000));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, plus);
    const int released = slider->Position();

    // A timer started now, longer than the repeat interval (50 ms), fires
    // after the repeat would have: by then nothing more has come.
    bool pastARepeat = false;
    QTimer::singleShot(100, Qt::PreciseTimer, [&] { pastARepeat = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return pastARepeat; }, 10000));
    EXPECT_EQ(slider->Position(), released);
}

TEST_F(StepSliderTest, DisabledIgnoresTheUserButTakesThePosition)
{
    // Disabled, the slider ignores the track, the buttons, the keys and the wheel. SetPosition
    // from code still moves it and notifies.
    slider->setEnabled(false);
    QTest::mouseClick(slider, Qt::LeftButton, {}, {slider->PixelForValue(100), TrackY()});
    QTest::mouseClick(slider, Qt::LeftButton, {}, slider->IncrementButtonRect().center());
    QTest::keyClick(slider, Qt::Key_Right);
    Wheel(120);
    EXPECT_EQ(slider->Position(), 50);
    EXPECT_TRUE(seen.empty());

    slider->SetPosition(70);
    EXPECT_EQ(slider->Position(), 70);
    EXPECT_EQ(seen, std::vector<int>{70});
}

TEST_F(StepSliderTest, ValueLabelFillsOnlyThePosition)
{
    // Only %d is replaced, by the position. Every other percent sequence is kept as written, and
    // an empty format gives empty text. The grab checks that the slider paints with each label.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("In %d"), QStringLiteral("In 50")},
        {QStringLiteral("Out %d"), QStringLiteral("Out 50")},
        {QString(), QString()},
        {QStringLiteral("%s %d %n %%"), QStringLiteral("%s 50 %n %%")},
    };
    for (const auto& [format, expected] : cases) {
        slider->SetValueLabelFormat(format);
        EXPECT_EQ(slider->ValueLabelText(), expected);
        EXPECT_FALSE(slider->grab().isNull());
    }
}
