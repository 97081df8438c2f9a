// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A curve as an LV2 preset of the plugin, and the bundles that hold them: the
// plugin's own (its ready-made curves, written at build time) and the user's,
// which the window's export fills under ~/.lv2. Pure text but for the one
// function that writes a user's preset.

#include "curve/curve_points.h"

#include <string>
#include <string_view>
#include <vector>

// The plugin, as presets and hosts name it.
inline constexpr std::string_view Lv2PluginUri = "https://velomorph.example.org/lv2/velomorph";

// The symbols of the plugin's ports that hold the curve.
inline constexpr std::string_view Lv2CountSymbol = "count";
inline constexpr std::string_view Lv2EndOutSymbol = "end_out";
inline constexpr std::string_view Lv2NotesOnlySymbol = "notes_only";
// "in1".."in8", "out1".."out8" for points 1 to 8; "end_out" for point 9's Out.
std::string Lv2PointSymbol(PointAxis axis, int point);

// Whose preset it is: the plugin's ready-made curves, or the user's own. Each
// set has its own URIs, so a user's "Douce" never hides the shipped one.
enum class Lv2PresetSet { ReadyMade, User };

// A preset's file stem and the last part of its URI: the name in lower case,
// French accents taken off, every run of other characters one '-'.
std::string Lv2PresetSlug(std::string_view name);
std::string Lv2PresetUri(Lv2PresetSet set, std::string_view slug);

// The preset's file (<slug>.ttl): its label and the value of every port of
// the curve, waiting points included, so that loading it gives back these
// points whole. "Notes seulement" is the user's choice, not the curve's: a
// preset leaves it as it is.
std::string Lv2PresetText(Lv2PresetSet set, std::string_view slug, std::string_view label,
                          const CurvePoints& points);

// The Turtle prefixes a manifest starts with, and a preset's entry in it.
std::string Lv2ManifestPrefixes();
std::string Lv2PresetManifestEntry(Lv2PresetSet set, std::string_view slug);

// The slugs of the user's presets in `folder` (the .ttl files beside the
// manifest), sorted.
std::vector<std::string> Lv2PresetSlugsIn(const std::string& folder);

// Writes the curve as the user's preset `name` into the bundle `folder`
// (created if need be; a preset of the same slug is replaced), then its
// manifest, listing every preset in the folder. Each file is written whole
// or not at all. Raises Exception "Impossible d'écrire dans <path>" on a
// failure, and "Nom de préréglage vide" for a name without a letter or digit.
void WriteLv2UserPreset(const std::string& folder, std::string_view name, const CurvePoints& points);
