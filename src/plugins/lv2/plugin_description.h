// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The bundle's Turtle files, as the build writes them: the plugin's
// description (its ports, with the program's default curve as their
// defaults) and the manifest, which names it and the ready-made presets.

#include <string>

// velomorph.ttl
std::string Lv2PluginDescription();
// manifest.ttl, for the binary `binaryName` and the ready-made curves'
// presets, each in <slug>.ttl beside it.
std::string Lv2BundleManifest(const std::string& binaryName);
