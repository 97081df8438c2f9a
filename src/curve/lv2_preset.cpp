// SPDX-License-Identifier: GPL-3.0-or-later
#include "curve/lv2_preset.h"

#include "platform/exception.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

// The letters of U+00C0..U+00FF without their accents ("" for a sign).
constexpr std::array<const char*, 64> Latin1Letters{
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",
    "d", "n", "o", "o", "o", "o", "o", "", "o", "u", "u", "u", "u", "y", "", "ss",
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",
    "d", "n", "o", "o", "o", "o", "o", "", "o", "u", "u", "u", "u", "y", "", "y",
};

// What a character of the name gives in a slug, reading the UTF-8 sequence
// at `i` and moving past it; "" for anything but a letter or a digit.
std::string SlugPart(std::string_view name, std::size_t& i)
{
    const auto c = static_cast<unsigned char>(name[i++]);
    // ASCII keeps lower-case letters and digits, lowers capitals, and gives nothing for every
    // other byte.
    if (c < 0x80) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            return std::string(1, static_cast<char>(c));
        if (c >= 'A' && c <= 'Z')
            return std::string(1, static_cast<char>(c - 'A' + 'a'));
        return {};
    }
    // The number of continuation bytes the lead byte announces; the mask keeps its payload bits.
    // "é" (C3 A9) gives 3, then (3 << 6) | 0x29 = 0xE9, table index 0x29. A stray continuation
    // byte gives a code below 0x40 and so nothing.
    std::size_t length = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    unsigned code = c & (0x3F >> length);
    // A sequence cut short at the end of the name stops there, so `i` never passes the name's
    // size.
    for (; length > 0 && i < name.size(); --length)
        code = (code << 6) | (static_cast<unsigned char>(name[i++]) & 0x3F);
    if (code >= 0xC0 && code <= 0xFF)
        return Latin1Letters[code - 0xC0];
    // Œ and œ.
    if (code == 0x152 || code == 0x153)
        return "oe";
    return {};
}

std::string TurtleString(std::string_view text)
{
    std::string quoted = "\"";
    for (const char c : text) {
        switch (c) {
        case '"': quoted += "\\\""; break;
        case '\\': quoted += "\\\\"; break;
        case '\n': quoted += "\\n"; break;
        case '\r': quoted += "\\r"; break;
        case '\t': quoted += "\\t"; break;
        // Every other byte, UTF-8 sequences among them, goes out unchanged inside the quotes.
        default: quoted += c;
        }
    }
    return quoted + "\"";
}

std::string PortValue(std::string_view symbol, int value)
{
    // Appended piece by piece: GCC 12 at -O3 takes a literal put before a
    // string for an overlapping copy.
    std::string text = "\t\tlv2:symbol \"";
    text += symbol;
    text += "\" ;\n\t\tpset:value ";
    text += std::to_string(value);
    // The ".0" makes the value a decimal literal rather than an integer.
    text += ".0\n";
    return text;
}

// Written beside its place and renamed over it, so that a host reading the
// bundle finds the old file or the new one.
void WriteWhole(const std::filesystem::path& path, const std::string& text)
{
    std::string name = ".";
    name += path.filename().string();
    name += ".tmp";
    // A hidden ".name.tmp" in the same folder: rename stays on one file system, and
    // Lv2PresetSlugsIn skips dot files, so a leftover temporary is never listed as a preset.
    const std::filesystem::path temporary = path.parent_path() / name;
    const auto fail = [&] { throw Exception("Impossible d'écrire dans " + path.string()); };
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file)
        fail();
    // Flushed and synced before the rename, so the new name never points at data not yet on disk.
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0
        && ::fsync(fileno(file)) == 0;
    // fclose runs even when writing failed; the rename is tried only when both the close and the
    // write succeeded, and any failure takes the temporary away.
    if (std::fclose(file) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::filesystem::remove(temporary);
        fail();
    }
}

} // namespace

std::string Lv2PointSymbol(PointAxis axis, int point)
{
    // The end point has its own symbol whatever the axis.
    if (point == EndPoint)
        return std::string(Lv2EndOutSymbol);
    // For example In of point 3 gives "in3".
    return (axis == PointAxis::In ? "in" : "out") + std::to_string(point);
}

std::string Lv2PresetSlug(std::string_view name)
{
    std::string slug;
    bool gap = false;
    for (std::size_t i = 0; i < name.size();) {
        const std::string part = SlugPart(name, i);
        // A run of characters that give nothing sets `gap` only after some output, so leading and
        // trailing runs add no hyphen and inner runs add one: "Mon Préréglage!" gives
        // "mon-prereglage".
        if (part.empty()) {
            gap = !slug.empty();
            continue;
        }
        if (gap)
            slug += '-';
        gap = false;
        slug += part;
    }
    return slug;
}

std::string Lv2PresetUri(Lv2PresetSet set, std::string_view slug)
{
    // Ready-made presets take "#preset-", user presets "#user-".
    return std::string(Lv2PluginUri) + (set == Lv2PresetSet::ReadyMade ? "#preset-" : "#user-") + std::string(slug);
}

std::string Lv2ManifestPrefixes()
{
    return "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
           "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
           "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n";
}

std::string Lv2PresetManifestEntry(Lv2PresetSet set, std::string_view slug)
{
    std::string entry = "<";
    entry += Lv2PresetUri(set, slug);
    entry += ">\n\ta pset:Preset ;\n\tlv2:appliesTo <";
    entry += Lv2PluginUri;
    entry += "> ;\n\trdfs:seeAlso <";
    entry += slug;
    entry += ".ttl> .\n\n";
    return entry;
}

std::string Lv2PresetText(Lv2PresetSet set, std::string_view slug, std::string_view label, const CurvePoints& given)
{
    const CurvePoints points = ClampCurvePoints(given);
    std::string text = Lv2ManifestPrefixes();
    text += "<";
    text += Lv2PresetUri(set, slug);
    text += ">\n\ta pset:Preset ;\n\tlv2:appliesTo <";
    text += Lv2PluginUri;
    text += "> ;\n\trdfs:label ";
    text += TurtleString(label);
    text += " ;\n\tlv2:port [\n";
    // The first port opens the "lv2:port [" list; each later one closes the previous block with "]
    // , [": the count, then In and Out of every point up to MaxPointCount (unused ones too), then
    // the end Out.
    text += PortValue(Lv2CountSymbol, points.Count);
    const auto next = [&text](std::string_view symbol, int value) {
        text += "\t] , [\n";
        text += PortValue(symbol, value);
    };
    for (int point = 1; point <= MaxPointCount; ++point) {
        next(Lv2PointSymbol(PointAxis::In, point), points.In[std::size_t(point - 1)]);
        next(Lv2PointSymbol(PointAxis::Out, point), points.Out[std::size_t(point - 1)]);
    }
    next(Lv2EndOutSymbol, points.Out[EndPoint - 1]);
    text += "\t] .\n";
    return text;
}

std::vector<std::string> Lv2PresetSlugsIn(const std::string& folder)
{
    std::vector<std::string> slugs;
    std::error_code error;
    // With the error_code form a missing or unreadable folder yields no entries and an empty list
    // rather than an exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::filesystem::path& path = entry.path();
        if (path.extension() == ".ttl" && path.filename() != "manifest.ttl" && path.filename().string()[0] != '.')
            slugs.push_back(path.stem().string());
    }
    // Sorted so the manifest lists the presets in the same order on every write.
    std::sort(slugs.begin(), slugs.end());
    return slugs;
}

void WriteLv2UserPreset(const std::string& folder, std::string_view name, const CurvePoints& points)
{
    const std::string slug = Lv2PresetSlug(name);
    // A name with no letter or digit gives an empty slug and is refused.
    if (slug.empty())
        throw Exception("Nom de préréglage vide");
    const std::filesystem::path bundle(folder);
    std::error_code error;
    // An existing folder is no error here.
    std::filesystem::create_directories(bundle, error);
    if (error)
        throw Exception("Impossible d'écrire dans " + folder);
    WriteWhole(bundle / (slug + ".ttl"), Lv2PresetText(Lv2PresetSet::User, slug, name, points));
    std::string manifest = Lv2ManifestPrefixes();
    // The manifest is rebuilt from every preset file in the folder, written after the preset
    // itself, so the scan already finds the new one along with those written before; a name whose
    // slug matches an earlier one replaces that file.
    for (const std::string& each : Lv2PresetSlugsIn(folder))
        manifest += Lv2PresetManifestEntry(Lv2PresetSet::User, each);
    WriteWhole(bundle / "manifest.ttl", manifest);
}
