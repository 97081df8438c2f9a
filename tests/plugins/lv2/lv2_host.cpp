// SPDX-License-Identifier: GPL-3.0-or-later
#include "lv2_host.h"

#include "curve/lv2_preset.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/presets/presets.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

// Builds the world from LV2_PATH, finds the plugin, instantiates it at 48000 Hz with the URID map
// as its only feature, wires every port, then activates it; each failure before instantiation
// throws, so a constructed host always has a live instance.
Lv2TestHost::Lv2TestHost(std::uint32_t outputCapacity)
    : FWorld(lilv_world_new())
    , FOutCapacity(outputCapacity)
{
    // The build tree's bundle alone, as a host would find it installed.
    ::setenv("LV2_PATH", VELOMORPH_LV2_PATH, 1);
    // lilv_world_load_all reads LV2_PATH, so the setenv above must come first.
    lilv_world_load_all(FWorld);
    LilvNode* uri = lilv_new_uri(FWorld, std::string(Lv2PluginUri).c_str());
    FPlugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(FWorld), uri);
    lilv_node_free(uri);
    if (FPlugin == nullptr)
        throw std::runtime_error("the plugin is not on LV2_PATH");
    const LV2_Feature* features[] = {&FMapFeature, nullptr};
    FInstance = lilv_plugin_instantiate(FPlugin, 48000.0, features);
    if (FInstance == nullptr)
        throw std::runtime_error("the plugin did not instantiate");

    const std::uint32_t ports = lilv_plugin_get_num_ports(FPlugin);
    FControls.resize(ports);
    std::vector<float> defaults(ports);
    // Only the defaults are wanted; nullptr skips the minimum and maximum arrays.
    lilv_plugin_get_port_ranges_float(FPlugin, nullptr, nullptr, defaults.data());
    // Buffers are vectors of 64-bit words so every atom starts 8-byte aligned; 1 << 16 words gives
    // the input 512 KiB.
    FInBuffer.resize(1u << 16);
    // One word per 8 bytes of body, one for the 8-byte LV2_Atom header, one for rounding: 248
    // bytes gives 31 + 2 = 33 words.
    FOutBuffer.resize(outputCapacity / 8 + 2);
    LilvNode* atomPort = lilv_new_uri(FWorld, LV2_ATOM__AtomPort);
    LilvNode* inputPort = lilv_new_uri(FWorld, LV2_CORE__InputPort);
    for (std::uint32_t i = 0; i < ports; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(FPlugin, i);
        // Atom ports share the two sequence buffers; every other port gets its own float in
        // FControls, so FControls must never be resized after this loop or the plugin keeps
        // dangling pointers.
        if (lilv_port_is_a(FPlugin, port, atomPort)) {
            const bool input = lilv_port_is_a(FPlugin, port, inputPort);
            lilv_instance_connect_port(FInstance, i, input ? FInBuffer.data() : FOutBuffer.data());
        } else {
            FControls[i] = defaults[i];
            lilv_instance_connect_port(FInstance, i, &FControls[i]);
        }
    }
    lilv_node_free(atomPort);
    lilv_node_free(inputPort);
    lilv_instance_activate(FInstance);
}

Lv2TestHost::~Lv2TestHost()
{
    // Deactivate and free the instance before the world, which owns the plugin data it came from.
    lilv_instance_deactivate(FInstance);
    lilv_instance_free(FInstance);
    lilv_world_free(FWorld);
}

LV2_URID Lv2TestHost::Map(LV2_URID_Map_Handle handle, const char* uri)
{
    auto& urids = static_cast<Lv2TestHost*>(handle)->FUrids;
    // emplace keeps an existing id, so a URI maps to one id for good; a new one gets size + 1, so
    // ids start at 1 and 0 stays free: first URI 1, second 2, the first again 1.
    return urids.emplace(uri, static_cast<LV2_URID>(urids.size() + 1)).first->second;
}

std::uint32_t Lv2TestHost::PortIndex(const std::string& symbol) const
{
    LilvNode* node = lilv_new_string(FWorld, symbol.c_str());
    const LilvPort* port = lilv_plugin_get_port_by_symbol(FPlugin, node);
    lilv_node_free(node);
    // An unknown symbol throws rather than indexing FControls.
    if (port == nullptr)
        throw std::runtime_error("no port " + symbol);
    return lilv_port_get_index(FPlugin, port);
}

void Lv2TestHost::SetControl(const std::string& symbol, float value)
{
    FControls[PortIndex(symbol)] = value;
}

float Lv2TestHost::Control(const std::string& symbol) const
{
    return FControls[PortIndex(symbol)];
}

void Lv2TestHost::SetCurve(const CurvePoints& points)
{
    SetControl(std::string(Lv2CountSymbol), static_cast<float>(points.Count));
    // All MaxPointCount pairs are written whatever Count says, so stale points from an earlier
    // curve never linger.
    for (int point = 1; point <= MaxPointCount; ++point) {
        SetControl(Lv2PointSymbol(PointAxis::In, point), static_cast<float>(points.In[point - 1]));
        SetControl(Lv2PointSymbol(PointAxis::Out, point), static_cast<float>(points.Out[point - 1]));
    }
    SetControl(std::string(Lv2EndOutSymbol), static_cast<float>(points.Out[EndPoint - 1]));
}

std::vector<MidiEvent> Lv2TestHost::Run(const std::vector<MidiEvent>& in, std::uint32_t frames)
{
    SetInput(in);
    RunCycle(frames);
    return Output();
}

void Lv2TestHost::SetInput(const std::vector<MidiEvent>& in)
{
    // Mapping these here also puts them in FUrids, where Output looks them up with at().
    const LV2_URID midiEvent = Map(this, LV2_MIDI__MidiEvent);
    auto* input = reinterpret_cast<LV2_Atom_Sequence*>(FInBuffer.data());
    // Room for the sequence body: the buffer's bytes less the atom header.
    const auto inCapacity = static_cast<std::uint32_t>(FInBuffer.size() * 8 - sizeof(LV2_Atom));
    input->atom.type = Map(this, LV2_ATOM__Sequence);
    // The sequence is reset to empty on each call; only its body header counts.
    input->atom.size = sizeof(LV2_Atom_Sequence_Body);
    input->body.unit = 0;
    input->body.pad = 0;
    for (const MidiEvent& event : in) {
        // The event is padded to whole words: 16-byte header plus 3 MIDI bytes gives (19 + 7) / 8
        // = 3 words.
        std::vector<std::uint64_t> record((sizeof(LV2_Atom_Event) + event.Bytes.size() + 7) / 8);
        auto* atomEvent = reinterpret_cast<LV2_Atom_Event*>(record.data());
        atomEvent->time.frames = event.Frame;
        atomEvent->body.type = midiEvent;
        atomEvent->body.size = static_cast<std::uint32_t>(event.Bytes.size());
        std::memcpy(atomEvent + 1, event.Bytes.data(), event.Bytes.size());
        // The append fails when the event would pass inCapacity.
        if (!lv2_atom_sequence_append_event(input, inCapacity, atomEvent))
            throw std::runtime_error("the test's input buffer is full");
    }
}

void Lv2TestHost::RunCycle(std::uint32_t frames)
{
    auto* output = reinterpret_cast<LV2_Atom_Sequence*>(FOutBuffer.data());
    // Before each run atom.size tells the plugin how much it may write and type 0 marks it
    // unwritten; the plugin replaces both, and Output rejects a buffer still typed 0.
    output->atom.type = 0;
    output->atom.size = FOutCapacity;
    lilv_instance_run(FInstance, frames);
}

std::vector<MidiEvent> Lv2TestHost::Output() const
{
    const LV2_URID midiEvent = FUrids.at(LV2_MIDI__MidiEvent);
    const auto* output = reinterpret_cast<const LV2_Atom_Sequence*>(FOutBuffer.data());
    // Both lookups throw if the URI was never mapped, so this needs a SetInput first.
    if (output->atom.type != FUrids.at(LV2_ATOM__Sequence))
        throw std::runtime_error("the output is no sequence");
    std::vector<MidiEvent> out;
    LV2_ATOM_SEQUENCE_FOREACH (output, event) {
        if (event->body.type != midiEvent)
            throw std::runtime_error("an output event is no MIDI");
        const auto* bytes = static_cast<const std::uint8_t*>(LV2_ATOM_BODY_CONST(&event->body));
        out.push_back({event->time.frames, {bytes, bytes + event->body.size}});
    }
    return out;
}

namespace {

void SetPortValue(const char* symbol, void* host, const void* value, std::uint32_t size, std::uint32_t type)
{
    auto* self = static_cast<Lv2TestHost*>(host);
    // Only float-sized values with a type reach a port; SetControl throws on a symbol the plugin
    // lacks.
    if (size == sizeof(float) && type != 0)
        self->SetControl(symbol, *static_cast<const float*>(value));
}

} // namespace

bool Lv2TestHost::ApplyPreset(const std::string& presetUri)
{
    LilvNode* uri = lilv_new_uri(FWorld, presetUri.c_str());
    // The preset's data must be loaded before lilv can build its state.
    lilv_world_load_resource(FWorld, uri);
    LilvState* state = lilv_state_new_from_world(FWorld, &FMap, uri);
    lilv_node_free(uri);
    if (state == nullptr)
        return false;
    // Values land in FControls and reach the plugin on the next cycle.
    lilv_state_emit_port_values(state, SetPortValue, this);
    lilv_state_free(state);
    return true;
}

void Lv2TestHost::LoadBundle(const std::string& folder)
{
    // lilv names a bundle by a directory URI, hence the trailing slash.
    LilvNode* bundle = lilv_new_file_uri(FWorld, nullptr, (folder + "/").c_str());
    lilv_world_load_bundle(FWorld, bundle);
    lilv_node_free(bundle);
}

std::map<std::string, std::string> Lv2TestHost::Presets()
{
    std::map<std::string, std::string> presets;
    LilvNode* presetClass = lilv_new_uri(FWorld, LV2_PRESETS__Preset);
    LilvNode* label = lilv_new_uri(FWorld, LILV_NS_RDFS "label");
    LilvNodes* related = lilv_plugin_get_related(FPlugin, presetClass);
    LILV_FOREACH (nodes, i, related) {
        const LilvNode* preset = lilv_nodes_get(related, i);
        // Each preset's file is loaded so its rdfs:label can be read; a preset without one maps to
        // an empty string.
        lilv_world_load_resource(FWorld, preset);
        LilvNode* name = lilv_world_get(FWorld, preset, label, nullptr);
        presets[lilv_node_as_uri(preset)] = name ? lilv_node_as_string(name) : "";
        lilv_node_free(name);
    }
    lilv_nodes_free(related);
    lilv_node_free(label);
    lilv_node_free(presetClass);
    return presets;
}
