// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A minimal LV2 host on lilv for the plugin's tests: it loads the bundles
// of the build tree (LV2_PATH set to its lv2 folder), maps URIs, runs one instance cycle by cycle with MIDI
// events in and out, and sets the control ports by symbol or from a preset.

#include "curve/curve_points.h"

#include <lilv/lilv.h>
#include <lv2/urid/urid.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct MidiEvent {
    std::int64_t Frame;
    std::vector<std::uint8_t> Bytes;
    bool operator==(const MidiEvent&) const = default;
};

class Lv2TestHost {
public:
    // The plugin from LV2_PATH; the output holds `outputCapacity` bytes of
    // events (the sequence's body, as the host sets atom.size).
    explicit Lv2TestHost(std::uint32_t outputCapacity = 1u << 16);
    ~Lv2TestHost();
    Lv2TestHost(const Lv2TestHost&) = delete;
    Lv2TestHost& operator=(const Lv2TestHost&) = delete;

    // One cycle of `frames` frames with these events in; what left.
    std::vector<MidiEvent> Run(const std::vector<MidiEvent>& in, std::uint32_t frames = 4096);
    // The same in its steps, for a benchmark that times the plugin alone:
    // the input, kept until set again; one cycle; what left in it.
    void SetInput(const std::vector<MidiEvent>& in);
    void RunCycle(std::uint32_t frames);
    std::vector<MidiEvent> Output() const;

    void SetControl(const std::string& symbol, float value);
    float Control(const std::string& symbol) const;
    // The ports of the curve set to these points.
    void SetCurve(const CurvePoints& points);
    // The preset's port values applied, as a host applies a preset; false
    // when lilv knows no such preset.
    bool ApplyPreset(const std::string& presetUri);
    // Loads one more bundle (a folder) into the world.
    void LoadBundle(const std::string& folder);
    // The labels of the presets lilv finds for the plugin, by URI.
    std::map<std::string, std::string> Presets();

private:
    static LV2_URID Map(LV2_URID_Map_Handle handle, const char* uri);
    std::uint32_t PortIndex(const std::string& symbol) const;

    LilvWorld* FWorld;
    const LilvPlugin* FPlugin = nullptr;
    LilvInstance* FInstance = nullptr;
    std::map<std::string, LV2_URID> FUrids;
    LV2_URID_Map FMap{this, &Lv2TestHost::Map};
    LV2_Feature FMapFeature{LV2_URID__map, &FMap};
    std::vector<float> FControls;
    std::vector<std::uint64_t> FInBuffer;
    std::vector<std::uint64_t> FOutBuffer;
    std::uint32_t FOutCapacity;
};
