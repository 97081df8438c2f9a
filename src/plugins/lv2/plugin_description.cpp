// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugins/lv2/plugin_description.h"

#include "curve/lv2_preset.h"
#include "curve/preset_curves.h"
#include "plugins/lv2/ports.h"

namespace {

// Room for a burst of 2,700 notes in one cycle (24 bytes each in an atom
// sequence) and more, asked of the host for both MIDI ports: jalv and others
// give a port 4 to 32 KiB otherwise, and drop what their copy cannot hold
// before the plugin sees it.
const std::string MidiBufferSize = "131072";

// Builds one input control port's Turtle block. It begins with "] , [", which closes the port
// written before it and opens a new one, so it must follow an open port; whoever adds the last
// port closes the list. The minimum is always 0, the default is `fallback`, and the range ends at
// `maximum`. `symbol` and `name` go between quotes as given.
std::string ControlPort(std::uint32_t index, std::string_view symbol, const std::string& name, int fallback,
                        int maximum, const char* property)
{
    return "\t] , [\n\t\ta lv2:InputPort , lv2:ControlPort ;\n\t\tlv2:index " + std::to_string(index)
        + " ;\n\t\tlv2:symbol \"" + std::string(symbol) + "\" ;\n\t\tlv2:name \"" + name
        + "\" ;\n\t\tlv2:default " + std::to_string(fallback) + " ;\n\t\tlv2:minimum 0 ;\n\t\tlv2:maximum "
        + std::to_string(maximum) + " ;\n\t\tlv2:portProperty " + property + " ;\n";
}

} // namespace

// Writes velomorph.ttl as one string: the prefixes, the plugin subject under Lv2PluginUri, then
// the two MIDI atom ports and the control ports with their explicit lv2port indexes. The Lost
// output port ends the list and the statement.
std::string Lv2PluginDescription()
{
    // The defaults come from DefaultCurvePoints, so a host that loads no preset starts from the
    // program's default curve.
    const CurvePoints& points = DefaultCurvePoints;
    // The MIDI output port's block is left open with no closing bracket, because the first
    // ControlPort call's leading "] , [" closes it.
    std::string text =
        "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
        "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
        "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
        "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
        "@prefix midi: <http://lv2plug.in/ns/ext/midi#> .\n"
        "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
        "@prefix rsz: <http://lv2plug.in/ns/ext/resize-port#> .\n"
        "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n\n"
        "<" + std::string(Lv2PluginUri) + ">\n"
        "\ta lv2:Plugin , lv2:MIDIPlugin , doap:Project ;\n"
        "\tdoap:name \"Velomorph\" ;\n"
        "\tdoap:license <https://spdx.org/licenses/GPL-3.0-or-later> ;\n"
        "\tdoap:maintainer [\n\t\tfoaf:name \"Velomorph developers\" ;\n"
        "\t\tfoaf:mbox <mailto:velomorph@example.org> ;\n"
        "\t\tfoaf:homepage <https://velomorph.example.org/>\n\t] ;\n"
        "\trdfs:comment \"Remplace la vélocité des notes par une courbe de segments, comme le programme Velomorph.\" ;\n"
        "\tlv2:minorVersion 0 ;\n\tlv2:microVersion 0 ;\n"
        "\tlv2:requiredFeature urid:map ;\n"
        "\tlv2:optionalFeature lv2:hardRTCapable ;\n"
        "\tlv2:port [\n"
        "\t\ta lv2:InputPort , atom:AtomPort ;\n"
        "\t\tatom:bufferType atom:Sequence ;\n\t\tatom:supports midi:MidiEvent ;\n"
        "\t\trsz:minimumSize " + MidiBufferSize + " ;\n"
        "\t\tlv2:designation lv2:control ;\n"
        "\t\tlv2:index " + std::to_string(lv2port::MidiIn) + " ;\n"
        "\t\tlv2:symbol \"in\" ;\n\t\tlv2:name \"Entrée MIDI\" ;\n"
        "\t] , [\n"
        "\t\ta lv2:OutputPort , atom:AtomPort ;\n"
        "\t\tatom:bufferType atom:Sequence ;\n\t\tatom:supports midi:MidiEvent ;\n"
        "\t\trsz:minimumSize " + MidiBufferSize + " ;\n"
        "\t\tlv2:index " + std::to_string(lv2port::MidiOut) + " ;\n"
        "\t\tlv2:symbol \"out\" ;\n\t\tlv2:name \"Sortie MIDI\" ;\n";
    // The point count runs from 0 to MaxPointCount as an integer and defaults to the default
    // curve's count.
    text += ControlPort(lv2port::Count, Lv2CountSymbol, "Nombre de points", points.Count, MaxPointCount,
                        "lv2:integer");
    // Points are numbered from 1. Point 1's In sits at index FirstIn (3) with default
    // points.In[0], and point k sits at FirstIn + k - 1.
    for (int point = 1; point <= MaxPointCount; ++point)
        text += ControlPort(lv2port::FirstIn + static_cast<std::uint32_t>(point - 1),
                            Lv2PointSymbol(PointAxis::In, point), "In " + std::to_string(point),
                            points.In[point - 1], MaxPointValue, "lv2:integer");
    // The Out ports follow all the In ports, starting at FirstOut = FirstIn + MaxPointCount, and
    // take their defaults from points.Out.
    for (int point = 1; point <= MaxPointCount; ++point)
        text += ControlPort(lv2port::FirstOut + static_cast<std::uint32_t>(point - 1),
                            Lv2PointSymbol(PointAxis::Out, point), "Out " + std::to_string(point),
                            points.Out[point - 1], MaxPointValue, "lv2:integer");
    // The end point's Out has a port of its own, which defaults to Out[EndPoint - 1].
    text += ControlPort(lv2port::EndOut, Lv2EndOutSymbol, "Out du point de fin", points.Out[EndPoint - 1],
                        MaxPointValue, "lv2:integer");
    // A toggle from 0 to 1 that defaults to 0 (off).
    text += ControlPort(lv2port::NotesOnly, Lv2NotesOnlySymbol, "Notes seulement", 0, 1, "lv2:toggled");
    // The only control output: the plugin writes it, so it declares no default or range, and its
    // closing "] ." ends the plugin's statement.
    text += "\t] , [\n\t\ta lv2:OutputPort , lv2:ControlPort ;\n"
            "\t\tlv2:index " + std::to_string(lv2port::Lost) + " ;\n"
            "\t\tlv2:symbol \"lost\" ;\n\t\tlv2:name \"Messages perdus\" ;\n"
            "\t\tlv2:portProperty lv2:integer ;\n"
            "\t] .\n";
    return text;
}

// The manifest names the plugin, its `binaryName` and velomorph.ttl, then adds one entry for each
// curve in PresetCurves under Lv2PresetSlug(caption). write_bundle names each preset file with the
// same slug, so the entries and the files match.
std::string Lv2BundleManifest(const std::string& binaryName)
{
    std::string text = Lv2ManifestPrefixes();
    text += "<" + std::string(Lv2PluginUri) + ">\n\ta lv2:Plugin ;\n\tlv2:binary <" + binaryName
        + "> ;\n\trdfs:seeAlso <velomorph.ttl> .\n\n";
    for (const PresetCurve& preset : PresetCurves)
        text += Lv2PresetManifestEntry(Lv2PresetSet::ReadyMade, Lv2PresetSlug(preset.Caption));
    return text;
}
