// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the plugin bundle's Turtle files into the folder named on the
// command line: the manifest, the plugin's description and one preset per
// ready-made curve, by the same code as the window's export.
#include "curve/lv2_preset.h"
#include "curve/preset_curves.h"
#include "plugins/lv2/plugin_description.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>

namespace {

void WriteFile(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    if (!file.flush())
        throw std::runtime_error("cannot write " + path.string());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: write_lv2_bundle FOLDER BINARY_NAME\n");
        return 2;
    }
    try {
        const std::filesystem::path folder(argv[1]);
        std::filesystem::create_directories(folder);
        WriteFile(folder / "manifest.ttl", Lv2BundleManifest(argv[2]));
        WriteFile(folder / "velomorph.ttl", Lv2PluginDescription());
        for (const PresetCurve& preset : PresetCurves) {
            const std::string slug = Lv2PresetSlug(preset.Caption);
            WriteFile(folder / (slug + ".ttl"),
                      Lv2PresetText(Lv2PresetSet::ReadyMade, slug, preset.Caption, PresetCurvePoints(preset)));
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "write_lv2_bundle: %s\n", error.what());
        return 1;
    }
    return 0;
}
