// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The curve as an LV2 MIDI effect: one instance, run by the host's audio
// thread. Run() maps each MIDI event with the route's own rule (decideThru)
// and never allocates, locks or blocks; everything it uses lives in the
// instance, which the host creates and destroys outside the audio thread.

#include "platform/midi/messages/thru_map.h"
#include "plugins/lv2/ports.h"

#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include <array>
#include <cstddef>
#include <cstdint>

class TVelomorphEffect {
public:
    explicit TVelomorphEffect(const LV2_URID_Map& map);

    void ConnectPort(std::uint32_t port, void* data) noexcept;
    void Activate() noexcept;
    void Run(std::uint32_t frames) noexcept;

private:
    // Rebuilds the map's table when a port of the curve has changed since
    // the last cycle, so a cycle maps every message with one table.
    void FollowPorts() noexcept;
    // Appends one MIDI event to the output; false when it has no room.
    bool Append(std::int64_t frame, const std::uint8_t* bytes, std::size_t size) noexcept;
    // The carried ring: messages that found the output full, already mapped,
    // each a 4-byte length and its bytes, oldest first.
    bool Carry(const std::uint8_t* bytes, std::size_t size) noexcept;
    void SendCarried() noexcept;

    LV2_URID FMidiEvent;
    LV2_URID FSequence;
    const LV2_Atom_Sequence* FIn = nullptr;
    LV2_Atom_Sequence* FOut = nullptr;
    // The same buffers as bytes, where the events are read and written.
    const std::uint8_t* FInBytes = nullptr;
    std::uint8_t* FOutBytes = nullptr;
    std::uint32_t FOutCapacity = 0;
    std::array<const float*, lv2port::PortCount> FControls{};
    float* FLost = nullptr;

    ThruMap FMap;
    ThruCarry FCarry;
    // The ports' values the table was built from; -1 until the first cycle.
    std::array<int, lv2port::PortCount> FFollowed{};

    static constexpr std::size_t RingSize = 1u << 16;
    std::array<std::uint8_t, RingSize> FRing{};
    std::size_t FRingHead = 0; // total bytes ever read
    std::size_t FRingTail = 0; // total bytes ever written
    // A carried message read into here whole, so that it leaves as one event.
    std::array<std::uint8_t, RingSize> FScratch{};
};
