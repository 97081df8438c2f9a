// SPDX-License-Identifier: GPL-3.0-or-later
// The plugin's one exported symbol: the descriptor the host loads.
#include "curve/lv2_preset.h"
#include "plugins/lv2/velomorph_effect.h"

#include <lv2/core/lv2.h>

#include <cstring>
#include <new>
#include <string>

namespace {

// Defined before Descriptor in this file, so it is initialized first and Descriptor can keep a
// pointer to its characters for the library's lifetime.
const std::string PluginUri(Lv2PluginUri);

// Returns null, which the host takes as failure, when `features` is null or holds no urid:map with
// data. Nothrow new also turns an allocation failure into null instead of an exception crossing
// the C interface.
LV2_Handle Instantiate(const LV2_Descriptor*, double, const char*, const LV2_Feature* const* features)
{
    for (const LV2_Feature* const* feature = features; feature && *feature; ++feature) {
        if (std::strcmp((*feature)->URI, LV2_URID__map) == 0 && (*feature)->data)
            return new (std::nothrow) TVelomorphEffect(*static_cast<const LV2_URID_Map*>((*feature)->data));
    }
    return nullptr;
}

void ConnectPort(LV2_Handle instance, std::uint32_t port, void* data)
{
    static_cast<TVelomorphEffect*>(instance)->ConnectPort(port, data);
}

void Activate(LV2_Handle instance)
{
    static_cast<TVelomorphEffect*>(instance)->Activate();
}

void Run(LV2_Handle instance, std::uint32_t frames)
{
    static_cast<TVelomorphEffect*>(instance)->Run(frames);
}

void Cleanup(LV2_Handle instance)
{
    delete static_cast<TVelomorphEffect*>(instance);
}

// The plugin has no deactivate and no extension data.
const LV2_Descriptor Descriptor{
    PluginUri.c_str(), Instantiate, ConnectPort, Activate, Run, nullptr, Cleanup, nullptr,
};

} // namespace

// The plugin has one descriptor: index 0. Every other index returns null, which ends the host's
// enumeration.
extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(std::uint32_t index)
{
    return index == 0 ? &Descriptor : nullptr;
}
