// SPDX-License-Identifier: GPL-3.0-or-later
// A queued message leaves before the events waiting in the event loop run:
// a repaint or another handler queued ahead of it never delays it.
#include "routing_fixture.h"

#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <optional>

namespace {

using ForwardingOrder = RoutingFixture;

TEST_F(ForwardingOrder, AQueuedMessageLeavesBeforeTheEventsWaitingInTheLoopRun)
{
    StartUpWithKeysAndSynth();
    // Queued from inside the handler, so it waits in the loop while the message is handled.
    std::optional<std::size_t> sentWhenTheEventRan;
    view.onInputLamp = [&] {
        QTimer::singleShot(0, [&] { sentWhenTheEventRan = backend->sentMessages(0).size(); });
    };
    backend->injectBytes(0, {0x90, 60, 100});
    ASSERT_TRUE(QTest::qWaitFor([&] { return sentWhenTheEventRan.has_value(); }, 5000));
    EXPECT_EQ(*sentWhenTheEventRan, 1u);
}

TEST_F(ForwardingOrder, AMessageThatCannotBeSentStillLightsTheInputLamp)
{
    // Without a route, the main thread's send meets an output that refuses it.
    StartUpWithKeysAndSynth();
    routing.Thru.Disconnect();
    backend->setShortSendError(0, MIDIERR_NOTREADY);
    backend->injectBytes(0, {0x90, 60, 100});
    backend->waitIdle();
    ASSERT_EQ(routing.MidiIn->MessageCount(), 1);
    EXPECT_THROW(routing.MidiInMidiInput(routing.MidiIn.get()), EMidiOutputError);
    EXPECT_TRUE(view.lamps[TLamp::MidiIn]);
}

} // namespace
