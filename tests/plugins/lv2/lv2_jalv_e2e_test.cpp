// SPDX-License-Identifier: GPL-3.0-or-later
// The plugin end to end as a host runs it: jalv loads the bundle from the
// build tree onto the private JACK server, the curve's points set with
// `jalv -c`, and a probe's sweep of every velocity comes back mapped as the
// reference table says, in order.
#include "curve/exact_table_reference.h"
#include "curve/lv2_preset.h"

#include "child_process.h"
#include "jack_probe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

const std::string ClientName = "velomorph-lv2-test";

std::vector<std::string> JalvArguments(const CurvePoints& points, bool notesOnly)
{
    std::vector<std::string> args{"-x", "-n", ClientName};
    const auto set = [&args](const std::string& symbol, int value) {
        args.push_back("-c");
        args.push_back(symbol + "=" + std::to_string(value));
    };
    set(std::string(Lv2CountSymbol), points.Count);
    for (int point = 1; point <= MaxPointCount; ++point) {
        set(Lv2PointSymbol(PointAxis::In, point), points.In[point - 1]);
        set(Lv2PointSymbol(PointAxis::Out, point), points.Out[point - 1]);
    }
    set(std::string(Lv2EndOutSymbol), points.Out[EndPoint - 1]);
    set(std::string(Lv2NotesOnlySymbol), notesOnly ? 1 : 0);
    args.push_back(std::string(Lv2PluginUri));
    return args;
}

// Connects the probe through the plugin, retrying while jalv registers its ports.
bool ConnectThroughPlugin(JackProbe& probe)
{
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (probe.connectPorts(probe.outputPort(), ClientName + ":in")
            && probe.connectPorts(ClientName + ":out", probe.inputPort()))
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

TEST(Lv2PluginInJalv, EveryVelocityComesBackAsTheReferenceTableSays)
{
    JackProbe probe("lv2probe");
    const CurvePoints curve{4, {20, 20, 70, 60, 0, 0, 0, 0, 127}, {0, 90, 40, 127, 3, 4, 5, 6, 100}};
    ChildProcess jalv;
    std::vector<std::string> environment{"LV2_PATH=" VELOMORPH_LV2_PATH};
    if (const std::string preload = VELOMORPH_JALV_ENVIRONMENT; !preload.empty()) {
        environment.push_back(preload);
        environment.push_back("ASAN_OPTIONS=detect_leaks=0");
    }
    jalv.start(VELOMORPH_JALV_CONSOLE, JalvArguments(curve, true), environment, ChildProcess::Output::Discarded);
    ASSERT_TRUE(probe.waitForClientJoined(ClientName, 20s)) << "jalv did not join the server";
    ASSERT_TRUE(ConnectThroughPlugin(probe));

    // Notes through the table (Note On never silenced), a controller left
    // as it came under "Notes seulement", in the order sent.
    std::vector<std::vector<std::uint8_t>> sent;
    for (int v = 0; v < 128; ++v) {
        sent.push_back({0x90, 60, static_cast<std::uint8_t>(v)});
        sent.push_back({0x80, 61, static_cast<std::uint8_t>(v)});
        sent.push_back({0xB0, 7, static_cast<std::uint8_t>(v)});
    }
    for (const auto& message : sent)
        probe.send(message);
    ASSERT_TRUE(probe.waitForEvents(sent.size(), 20s)) << probe.events().size() << " of " << sent.size();

    const std::array<int, 128> table = ExactReferenceTable(curve);
    const auto& received = probe.events();
    ASSERT_EQ(received.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        std::vector<std::uint8_t> expected = sent[i];
        const int v = expected[2];
        if (expected[0] == 0x90)
            expected[2] = static_cast<std::uint8_t>(v > 0 && table[v] == 0 ? 1 : table[v]);
        else if (expected[0] == 0x80)
            expected[2] = static_cast<std::uint8_t>(table[v]);
        ASSERT_EQ(received[i].bytes, expected) << "message " << i;
    }
    EXPECT_TRUE(jalv.stop());
}

} // namespace
