// SPDX-License-Identifier: GPL-3.0-or-later
// The plugin as a host runs it, through lilv: each message mapped as the
// program maps it, the ports followed cycle by cycle, a full output carried,
// the presets the build ships and the window exports.
#include "lv2_host.h"

#include "curve/exact_table_reference.h"
#include "curve/lv2_preset.h"
#include "curve/preset_curves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The velocity the program sends for a Note On: the table's, but never 0
// for a played note.
int ExpectedNoteOn(const std::array<int, 128>& table, int velocity)
{
    return velocity > 0 && table[velocity] == 0 ? 1 : table[velocity];
}

// Random curves with the awkward shapes: equal and decreasing In values,
// points at the ends of the range, Outs at 0 and 127.
CurvePoints RandomCurve(std::mt19937& random)
{
    const auto uniform = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    CurvePoints curve{};
    curve.Count = uniform(0, MaxPointCount);
    int previous = 0;
    for (std::size_t k = 0; k < 9; ++k) {
        const int choice = uniform(0, 4);
        const int in = choice == 0 ? previous : choice == 1 ? previous - uniform(1, 30) : uniform(0, 127);
        curve.In[k] = std::clamp(in, 0, 127);
        curve.Out[k] = uniform(0, 3) == 0 ? 127 * uniform(0, 1) : uniform(0, 127);
        previous = curve.In[k];
    }
    curve.In[8] = 127;
    return curve;
}

// Every velocity 0 to 127 as a message of this status, one per frame.
std::vector<MidiEvent> Sweep(std::uint8_t status)
{
    std::vector<MidiEvent> events;
    for (int v = 0; v < 128; ++v)
        events.push_back({v, {status, 60, static_cast<std::uint8_t>(v)}});
    return events;
}

class Lv2Plugin : public testing::Test {
protected:
    Lv2TestHost Host;
};

TEST_F(Lv2Plugin, MapsEveryVelocityOfRandomCurvesAsTheReferenceTable)
{
    std::mt19937 random(20261212);
    for (int n = 0; n < 300; ++n) {
        const CurvePoints curve = RandomCurve(random);
        const std::array<int, 128> table = ExactReferenceTable(curve);
        Host.SetCurve(curve);
        // Note On, Note Off, key pressure, a controller: all through the
        // table, each at its own frame and in order.
        for (const std::uint8_t status : {0x93, 0x80, 0xA5, 0xB0}) {
            const std::vector<MidiEvent> out = Host.Run(Sweep(status));
            ASSERT_EQ(out.size(), 128u);
            for (int v = 0; v < 128; ++v) {
                const int expected = status == 0x93 ? ExpectedNoteOn(table, v) : table[v];
                ASSERT_EQ(out[v], (MidiEvent{v, {status, 60, static_cast<std::uint8_t>(expected)}}))
                    << "curve " << n << ", status " << int(status) << ", velocity " << v;
            }
        }
    }
}

TEST_F(Lv2Plugin, StartsWithTheProgramsDefaultCurve)
{
    const std::array<int, 128> table = ExactReferenceTable(DefaultCurvePoints);
    const std::vector<MidiEvent> out = Host.Run(Sweep(0x90));
    ASSERT_EQ(out.size(), 128u);
    for (int v = 0; v < 128; ++v)
        EXPECT_EQ(out[v].Bytes[2], ExpectedNoteOn(table, v)) << v;
    EXPECT_EQ(Host.Control("notes_only"), 0.0f);
}

TEST_F(Lv2Plugin, NeverSilencesAPlayedNote)
{
    CurvePoints silent = DefaultCurvePoints;
    silent.Count = 1;
    silent.In[0] = 127;
    silent.Out[0] = 0; // every entry 0
    Host.SetCurve(silent);
    const std::vector<MidiEvent> out = Host.Run(Sweep(0x90));
    for (int v = 0; v < 128; ++v)
        EXPECT_EQ(out[v].Bytes[2], v == 0 ? 0 : 1) << v;
    // A Note Off and key pressure take the table as it is.
    for (const MidiEvent& event : Host.Run(Sweep(0x80)))
        EXPECT_EQ(event.Bytes[2], 0);
}

TEST_F(Lv2Plugin, NotesOnlyLeavesEveryOtherMessageAsItCame)
{
    CurvePoints flat = DefaultCurvePoints;
    flat.Count = 0;
    flat.Out[8] = 0;
    flat.Count = 1;
    flat.In[0] = 0;
    flat.Out[0] = 64; // every entry past 0 is 0: a mapped byte shows
    Host.SetCurve(flat);
    const std::array<int, 128> table = ExactReferenceTable(flat);
    Host.SetControl("notes_only", 1.0f);
    struct Case {
        Bytes In;
        bool Mapped;
    };
    const std::vector<Case> cases{
        {{0x90, 60, 100}, true}, {{0x81, 60, 100}, true}, {{0xA2, 60, 100}, true},
        {{0xB0, 7, 100}, false}, {{0xE0, 0, 100}, false}, {{0xC0, 5}, false}, {{0xD0, 100}, false},
    };
    for (const float notesOnly : {1.0f, 0.0f}) {
        Host.SetControl("notes_only", notesOnly);
        for (const Case& c : cases) {
            const std::vector<MidiEvent> out = Host.Run({{0, c.In}});
            ASSERT_EQ(out.size(), 1u);
            Bytes expected = c.In;
            if (expected.size() == 3 && (c.Mapped || notesOnly == 0.0f))
                expected[2] = static_cast<std::uint8_t>((expected[0] & 0xF0) == 0x90 ? ExpectedNoteOn(table, 100) : table[100]);
            EXPECT_EQ(out[0].Bytes, expected) << "status " << int(c.In[0]) << ", notes only " << notesOnly;
        }
    }
}

TEST_F(Lv2Plugin, SystemExclusiveAndRealTimeAsTheProgramTreatsThem)
{
    CurvePoints zero = DefaultCurvePoints;
    zero.Out = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    Host.SetCurve(zero);
    const Bytes sysex{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    const std::vector<MidiEvent> in{
        {0, sysex},
        {1, {0xF8}},             // timing clock passes
        {2, {0xFE}},             // active sensing: the program's input drops it
        {3, {0xFA}},             // start
        {4, {0xF2, 0x10, 0x20}}, // song position: system common, untouched
        {5, {0x40, 0x40}},       // data bytes outside a message: refused
        {6, {0xF0, 0x01}},       // a system-exclusive message in pieces...
        {7, {0xF8}},             // ... a real-time byte between them
        {8, {0x02, 0xF7}},       // ... and its end
    };
    const std::vector<MidiEvent> expected{
        {0, sysex}, {1, {0xF8}}, {3, {0xFA}}, {4, {0xF2, 0x10, 0}}, {6, {0xF0, 0x01}}, {7, {0xF8}}, {8, {0x02, 0xF7}},
    };
    EXPECT_EQ(Host.Run(in), expected);
}

TEST_F(Lv2Plugin, PortsChangedWhileNotesFlowTakeEffectFromTheNextCycleWhole)
{
    std::mt19937 random(35);
    std::vector<CurvePoints> curves;
    for (int n = 0; n < 40; ++n)
        curves.push_back(RandomCurve(random));
    // Ports change between cycles as the host writes them; each cycle maps
    // all its notes with the curve set before it, none with the one before.
    for (std::size_t n = 0; n < curves.size(); ++n) {
        Host.SetCurve(curves[n]);
        Host.SetControl("notes_only", static_cast<float>(n % 2));
        const std::array<int, 128> table = ExactReferenceTable(curves[n]);
        const std::vector<MidiEvent> out = Host.Run(Sweep(0xB0));
        for (int v = 0; v < 128; ++v)
            ASSERT_EQ(out[v].Bytes[2], n % 2 ? v : table[v]) << "cycle " << n << ", value " << v;
    }
    // A message carried over a full output keeps the table it was mapped
    // with when it came, though the curve changes before it leaves.
    Lv2TestHost small(8 + 24 * 10);
    small.SetCurve(curves[0]);
    const std::vector<MidiEvent> first = small.Run(Sweep(0xB0));
    ASSERT_EQ(first.size(), 10u);
    small.SetCurve(curves[1]);
    std::vector<MidiEvent> out = first;
    for (int cycle = 0; cycle < 20; ++cycle) {
        const std::vector<MidiEvent> more = small.Run({});
        out.insert(out.end(), more.begin(), more.end());
    }
    ASSERT_EQ(out.size(), 128u);
    const std::array<int, 128> table = ExactReferenceTable(curves[0]);
    for (int v = 0; v < 128; ++v)
        EXPECT_EQ(out[v].Bytes[2], table[v]) << v;
}

TEST_F(Lv2Plugin, AFullOutputCarriesTheRestToTheNextCyclesInOrder)
{
    // Room for 10 notes a cycle (24 bytes each, after the sequence's 8): 128 arrive in the first
    // cycle, 16 more in the third; all leave, in order, the carried ones at
    // the start of a cycle.
    Lv2TestHost small(8 + 24 * 10);
    small.SetCurve({0, {}, {}});
    std::vector<MidiEvent> out;
    for (int cycle = 0; cycle < 20; ++cycle) {
        std::vector<MidiEvent> in;
        if (cycle == 0)
            in = Sweep(0xB1);
        if (cycle == 2) {
            for (int k = 0; k < 16; ++k)
                in.push_back({k, {0xB2, 1, static_cast<std::uint8_t>(k)}});
        }
        const std::vector<MidiEvent> cycleOut = small.Run(in);
        ASSERT_LE(cycleOut.size(), 10u);
        for (std::size_t i = 0; i < cycleOut.size(); ++i) {
            if (cycle > 0) {
                EXPECT_EQ(cycleOut[i].Frame, 0) << "cycle " << cycle;
            }
            if (i > 0) {
                EXPECT_LE(cycleOut[i - 1].Frame, cycleOut[i].Frame);
            }
        }
        out.insert(out.end(), cycleOut.begin(), cycleOut.end());
    }
    ASSERT_EQ(out.size(), 144u);
    for (int v = 0; v < 128; ++v)
        EXPECT_EQ(out[v].Bytes, (Bytes{0xB1, 60, static_cast<std::uint8_t>(v)}));
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(out[128 + k].Bytes, (Bytes{0xB2, 1, static_cast<std::uint8_t>(k)}));
    EXPECT_EQ(small.Control("lost"), 0.0f);

    // Past the carried ring's room, and for a message larger than the whole
    // output, what is lost is counted on the "lost" port, never dropped
    // silently, and what follows still leaves, in order.
    Lv2TestHost tiny(8 + 32 * 3);
    const auto message = [](int k) {
        return Bytes{0xF0, 0x7D, static_cast<std::uint8_t>(k & 0x7F), static_cast<std::uint8_t>(k >> 7), 1, 2, 3,
                     4, 5, 6, 7, 0xF7};
    };
    std::vector<MidiEvent> flood;
    for (int k = 0; k < 5000; ++k)
        flood.push_back({0, message(k)});
    Bytes huge(200, 0x11);
    huge.front() = 0xF0;
    huge.back() = 0xF7;
    std::vector<MidiEvent> left = tiny.Run(flood);
    const std::size_t lostInFlood = static_cast<std::size_t>(tiny.Control("lost"));
    EXPECT_GT(lostInFlood, 0u);
    for (int cycle = 0; cycle < 2000; ++cycle) {
        const std::vector<MidiEvent> more = tiny.Run(cycle == 0 ? std::vector<MidiEvent>{{0, huge}, {1, message(0)}}
                                                                : std::vector<MidiEvent>{});
        left.insert(left.end(), more.begin(), more.end());
    }
    EXPECT_EQ(tiny.Control("lost"), static_cast<float>(lostInFlood + 1));
    ASSERT_EQ(left.size(), 5000u - lostInFlood + 1);
    for (std::size_t k = 0; k + 1 < left.size(); ++k)
        ASSERT_EQ(left[k].Bytes, message(static_cast<int>(k))) << k;
    EXPECT_EQ(left.back().Bytes, message(0));
}

TEST_F(Lv2Plugin, ShipsTheReadyMadeCurvesAsPresets)
{
    const std::map<std::string, std::string> presets = Host.Presets();
    for (const PresetCurve& preset : PresetCurves) {
        const std::string uri = Lv2PresetUri(Lv2PresetSet::ReadyMade, Lv2PresetSlug(preset.Caption));
        ASSERT_EQ(presets.count(uri), 1u) << uri;
        EXPECT_EQ(presets.at(uri), preset.Caption);
        ASSERT_TRUE(Host.ApplyPreset(uri));
        const std::array<int, 128> table = ExactReferenceTable(PresetCurvePoints(preset));
        const std::vector<MidiEvent> out = Host.Run(Sweep(0x90));
        for (int v = 0; v < 128; ++v)
            ASSERT_EQ(out[v].Bytes[2], ExpectedNoteOn(table, v)) << preset.Caption << ", velocity " << v;
    }
}

TEST_F(Lv2Plugin, APresetExportedByTheProgramGivesTheSameTable)
{
    const std::filesystem::path folder =
        std::filesystem::path(testing::TempDir()) / ("velomorph-presets-" + std::to_string(::getpid()) + ".lv2");
    std::filesystem::remove_all(folder);
    std::mt19937 random(3512);
    const CurvePoints mine = RandomCurve(random);
    const CurvePoints other = RandomCurve(random);
    WriteLv2UserPreset(folder.string(), "Ma courbe \"étalonnée\"", mine);
    WriteLv2UserPreset(folder.string(), "Autre", other);
    Host.LoadBundle(folder.string());

    const std::map<std::string, std::string> presets = Host.Presets();
    const std::string uri = Lv2PresetUri(Lv2PresetSet::User, "ma-courbe-etalonnee");
    ASSERT_EQ(presets.count(uri), 1u);
    EXPECT_EQ(presets.at(uri), "Ma courbe \"étalonnée\"");
    EXPECT_EQ(presets.count(Lv2PresetUri(Lv2PresetSet::User, "autre")), 1u);
    for (const auto& [slug, curve] : {std::pair{"ma-courbe-etalonnee", mine}, std::pair{"autre", other}}) {
        Host.SetCurve(DefaultCurvePoints);
        ASSERT_TRUE(Host.ApplyPreset(Lv2PresetUri(Lv2PresetSet::User, slug)));
        const std::array<int, 128> table = ExactReferenceTable(curve);
        const std::vector<MidiEvent> out = Host.Run(Sweep(0xA0));
        for (int v = 0; v < 128; ++v)
            ASSERT_EQ(out[v].Bytes[2], table[v]) << slug << ", value " << v;
    }
    std::filesystem::remove_all(folder);
}

} // namespace
