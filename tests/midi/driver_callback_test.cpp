// SPDX-License-Identifier: GPL-3.0-or-later
#include "midi/driver_callback.h"
#include "midi/event_buffer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// One message the notification window received, kept as its three fields; the defaulted equality
// lets whole vectors of them be compared in one check.
struct Posted {
    std::uint32_t msg;
    std::uintptr_t wParam;
    std::uintptr_t lParam;
    bool operator==(const Posted&) const = default;
};

// Only its address is used: it goes in as param1 of the long-data messages and is expected back
// unchanged in the queued item or the posted notification.
MIDIHDR sysexHeader;
const DWORD_PTR sysexParam = reinterpret_cast<DWORD_PTR>(&sysexHeader);

// A control record, a ring buffer and a real notification window, as a port
// sets them up before it opens its device.
class DriverCallback : public ::testing::Test {
protected:
    // The window's handler records each message posted to it, so a test can read from `posted`
    // what the callback sent.
    DriverCallback()
        : window([this](TMessage& m) { posted.push_back({m.Msg, m.WParam, m.LParam}); })
    {
        // Wires the control record to this fixture's buffer, window and filter, which must all
        // outlive it; the member order below makes sure they do.
        info->PBuffer = buffer.get();
        info->hWindow = &window;
        info->Filter = &filter;
    }

    // Calls the callback as the driver would, with device handle 1 and the control record as
    // instance data, then dispatches what it posted, so `posted` is complete when this returns.
    void call(UINT wMsg, DWORD_PTR param1, DWORD_PTR param2 = 0)
    {
        MidiDriverCallback(1, wMsg, reinterpret_cast<DWORD_PTR>(info.get()), param1, param2);
        window.dispatchPending();
    }

    // Drains the ring buffer in order: each item is peeked, then dropped, and the loop stops at
    // the first peek that finds nothing.
    std::vector<TMidiBufferItem> queued()
    {
        std::vector<TMidiBufferItem> items;
        TMidiBufferItem item;
        while (PeekEvent(buffer.get(), item) && DropEvent(buffer.get()))
            items.push_back(item);
        return items;
    }

    // A capacity of 4 is what the overflow tests fill: four messages take all of it and the fifth
    // finds no room.
    std::unique_ptr<TCircularBuffer, void (*)(PCircularBuffer)> buffer{CreateEventBuffer(4), FreeEventBuffer};
    std::unique_ptr<TMidiCtlInfo, void (*)(PMidiCtlInfo)> info{AllocCtlInfo(), FreeCtlInfo};
    ThruMap filter; // where the input's filter lives: its route's map
    std::vector<Posted> posted;
    NotificationWindow window;
};

// One row of the table below: the three filter flags are copied into the route map, and `noBuffer`
// takes the ring buffer away from the control record before the call.
struct Rule {
    std::string name;
    UINT wMsg;
    DWORD_PTR param1;
    bool sysexOnly = false;
    bool filterMTC = false;
    bool filterAS = false;
    bool noBuffer = false;
    // What is queued (data, sysex) and posted; nothing when empty.
    std::optional<TMidiBufferItem> entry;
    std::optional<Posted> notification;
};

// Makes gtest show a failing row by its name instead of a dump of its bytes.
void PrintTo(const Rule& rule, std::ostream* os)
{
    *os << rule.name;
}

class CallbackRule : public DriverCallback, public ::testing::WithParamInterface<Rule> {
};

// The notification both short and long messages post once queued: MIM_DATA with both parameters
// zero.
const Posted dataQueued{MIM_DATA, 0, 0};

} // namespace

// Each row makes one callback call with 4321 as param2, which must come back as the queued item's
// timestamp.
TEST_P(CallbackRule, FiltersQueuesAndNotifies)
{
    const Rule& rule = GetParam();
    filter.sysexOnly = rule.sysexOnly;
    filter.dropTimingClock = rule.filterMTC;
    filter.dropActiveSensing = rule.filterAS;
    if (rule.noBuffer)
        info->PBuffer = nullptr;

    call(rule.wMsg, rule.param1, 4321);

    const auto items = queued();
    if (rule.entry) {
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].timestamp, 4321u);
        EXPECT_EQ(items[0].data, rule.entry->data);
        EXPECT_EQ(items[0].sysex, rule.entry->sysex);
    } else {
        EXPECT_TRUE(items.empty());
    }
    if (rule.notification)
        EXPECT_EQ(posted, std::vector<Posted>{*rule.notification});
    else
        EXPECT_TRUE(posted.empty());
}

// A short message is one packed word, status in the low byte: 0x643C90 is 0x90 with 0x3C and 0x64
// above it. A row that sets one filter checks that it spares the other message kind. 0x01F8 is
// still queued with both filters on, because only the exact single-byte word counts as a clock.
// MOM_DONE is posted even without a buffer.
INSTANTIATE_TEST_SUITE_P(
    RuleTable, CallbackRule,
    ::testing::Values(
        Rule{"note queued", MIM_DATA, 0x643C90, false, false, false, false, TMidiBufferItem{0, 0x643C90, nullptr}, dataQueued},
        Rule{"clock dropped by FilterMTC", MIM_DATA, 0xF8, false, true, false, false, {}, {}},
        Rule{"clock queued without FilterMTC", MIM_DATA, 0xF8, false, false, true, false, TMidiBufferItem{0, 0xF8, nullptr}, dataQueued},
        Rule{"active sensing dropped by FilterAS", MIM_DATA, 0xFE, false, false, true, false, {}, {}},
        Rule{"active sensing queued without FilterAS", MIM_DATA, 0xFE, false, true, false, false, TMidiBufferItem{0, 0xFE, nullptr}, dataQueued},
        Rule{"quarter frame never filtered", MIM_DATA, 0x00F1, false, true, true, false, TMidiBufferItem{0, 0xF1, nullptr}, dataQueued},
        Rule{"clock with data bytes is no single-byte clock", MIM_DATA, 0x01F8, false, true, true, false, TMidiBufferItem{0, 0x01F8, nullptr}, dataQueued},
        Rule{"short message dropped by SysexOnly", MIM_DATA, 0x643C90, true, false, false, false, {}, {}},
        Rule{"short message dropped without buffer", MIM_DATA, 0x643C90, false, false, false, true, {}, {}},
        Rule{"sysex queued despite SysexOnly and filters", MIM_LONGDATA, sysexParam, true, true, true, false, TMidiBufferItem{0, 0, &sysexHeader}, dataQueued},
        Rule{"cut-off sysex queued like a whole one", MIM_LONGERROR, sysexParam, false, false, false, false, TMidiBufferItem{0, 0, &sysexHeader}, dataQueued},
        Rule{"sysex dropped without buffer", MIM_LONGDATA, sysexParam, false, false, false, true, {}, {}},
        Rule{"output done posted without buffer", MOM_DONE, sysexParam, false, false, false, true, {}, Posted{MOM_DONE, 0, sysexParam}},
        Rule{"invalid short message ignored", MIM_ERROR, 0x643C90, false, false, false, false, {}, {}},
        Rule{"input open ignored", MIM_OPEN, 0, false, false, false, false, {}, {}},
        Rule{"input close ignored", MIM_CLOSE, 0, false, false, false, false, {}, {}},
        Rule{"more data ignored", MIM_MOREDATA, 0x643C90, false, false, false, false, {}, {}},
        Rule{"output open ignored", MOM_OPEN, 0, false, false, false, false, {}, {}},
        Rule{"output close ignored", MOM_CLOSE, 0, false, false, false, false, {}, {}}),
    [](const ::testing::TestParamInfo<Rule>& info) {
        // Test names may hold only letters, digits and underscores, so every other character
        // becomes '_', e.g. "note queued" gives "note_queued".
        std::string name;
        for (char c : info.param.name)
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

// Four notes fill the capacity-4 buffer; `0x90 | n << 8` puts n in the first data byte and n is
// also the timestamp, so order can be checked. The fifth message posts one WM_USER and no data
// notification, and the four held stay as they were.
TEST_F(DriverCallback, FullBufferKeepsWhatItHoldsAndPostsOneOverflow)
{
    for (DWORD n = 1; n <= 4; ++n)
        call(MIM_DATA, 0x90 | n << 8, n);
    // Only what the fifth call posts is compared.
    posted.clear();

    call(MIM_DATA, 0x80 | 5 << 8, 5);

    EXPECT_EQ(posted, (std::vector<Posted>{{WM_USER, 0, 0}}));
    const auto items = queued();
    ASSERT_EQ(items.size(), 4u);
    for (DWORD n = 1; n <= 4; ++n) {
        EXPECT_EQ(items[n - 1].timestamp, n);
        EXPECT_EQ(items[n - 1].data, 0x90 | n << 8);
    }
}

// The route's outcome rides in the top byte of param1. With the buffer already full, an overflow
// is posted only when no one else delivered the message.
TEST_F(DriverCallback, AFullBufferIsAnOverflowOnlyWhenTheMessageItselfIsLost)
{
    const struct {
        const char* name;
        ThruOutcome outcome;
        bool overflow;
    } table[] = {
        {"no route: nothing sent it", ThruNone, true},
        {"sent by the route", ThruSent, false},
        {"held by the route while closing", ThruHeld, false},
        {"ruled out by the route", ThruDropped, false},
        {"no room on the output", ThruLost, true},
        {"refused by the output", thruFailed(MIDIERR_NOTREADY), true},
    };
    // Fills the buffer so every row below meets a full one.
    for (DWORD n = 1; n <= 4; ++n)
        call(MIM_DATA, 0x90 | n << 8, n);
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        posted.clear();
        // For example, ThruSent gives 0x643C90 with the outcome shifted into bits 24 to 31.
        call(MIM_DATA, 0x643C90 | static_cast<DWORD_PTR>(row.outcome) << 24);
        const std::vector<Posted> overflow{{WM_USER, 0, 0}};
        EXPECT_EQ(posted, row.overflow ? overflow : std::vector<Posted>{});
    }
    // A routed message lost after it was handed over is an overflow too.
    posted.clear();
    // MIM_THRULOST posts the overflow on its own, without anything going through the buffer.
    call(MIM_THRULOST, 1);
    EXPECT_EQ(posted, (std::vector<Posted>{{WM_USER, 0, 0}}));
}

// The top byte is not cut off when the word is queued: the single item kept is the first call's
// word, 0x01 above 0xF8.
TEST_F(DriverCallback, TheRoutesOutcomeTravelsWithTheQueuedMessage)
{
    call(MIM_DATA, 0xF8 | static_cast<DWORD_PTR>(ThruSent) << 24);
    filter.dropTimingClock = true;
    // The filter looks at the message, not at the outcome beside it.
    call(MIM_DATA, 0xF8 | static_cast<DWORD_PTR>(ThruDropped) << 24);
    const auto items = queued();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].data, 0x010000F8u);
}
