// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "curve/curve_points.h"

#include <cstdint>

// The plugin's ports, by index, as its description declares them.
namespace lv2port {
inline constexpr std::uint32_t MidiIn = 0;
inline constexpr std::uint32_t MidiOut = 1;
inline constexpr std::uint32_t Count = 2;
// In of points 1 to 8, then their Out.
inline constexpr std::uint32_t FirstIn = 3;
inline constexpr std::uint32_t FirstOut = FirstIn + MaxPointCount;
inline constexpr std::uint32_t EndOut = FirstOut + MaxPointCount;
inline constexpr std::uint32_t NotesOnly = EndOut + 1;
// Messages that found neither room in the output nor in the carried ring.
inline constexpr std::uint32_t Lost = NotesOnly + 1;
inline constexpr std::uint32_t PortCount = Lost + 1;
} // namespace lv2port
