// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugins/lv2/velomorph_effect.h"

#include "curve/transfer_table.h"

#include <lv2/atom/util.h>
#include <lv2/midi/midi.h>

#include <cstring>

namespace {

// A control port's value as the curve's integer, within 0 to `maximum`
// (a host may send anything a float holds, NaN included).
int PortInteger(const float* port, int maximum) noexcept
{
    // Returns -1 for an unconnected port, which FollowPorts reads as "use the default". NaN and
    // negative values give 0, because !(value > 0) holds for both. Values at or above `maximum`
    // clamp to it. Anything else rounds half up: 0.4 gives 0 and 63.5 gives 64.
    if (port == nullptr)
        return -1;
    const float value = *port;
    if (!(value > 0.0f))
        return 0;
    if (value >= static_cast<float>(maximum))
        return maximum;
    return static_cast<int>(value + 0.5f);
}

// These match the ranges the plugin description declares: the count runs to MaxPointCount, the
// notes-only toggle to 1, and every point value to MaxPointValue.
int PortMaximum(std::uint32_t port) noexcept
{
    if (port == lv2port::Count)
        return MaxPointCount;
    if (port == lv2port::NotesOnly)
        return 1;
    return MaxPointValue;
}

} // namespace

// Both URIDs are mapped here, once, so Run never calls the host's map function.
TVelomorphEffect::TVelomorphEffect(const LV2_URID_Map& map)
    : FMidiEvent(map.map(map.handle, LV2_MIDI__MidiEvent))
    , FSequence(map.map(map.handle, LV2_ATOM__Sequence))
{
    // The program's input lets no active sensing through.
    FMap.dropActiveSensing.store(true, std::memory_order_relaxed);
    // -1 means no value has been followed yet, so the first value read from a connected port
    // counts as a change and builds a table.
    FFollowed.fill(-1);
}

// FControls is indexed by port number. Slots 0, 1 and Lost are never set there, and indexes at or
// past PortCount are ignored.
void TVelomorphEffect::ConnectPort(std::uint32_t port, void* data) noexcept
{
    if (port == lv2port::MidiIn) {
        FIn = static_cast<const LV2_Atom_Sequence*>(data);
        FInBytes = static_cast<const std::uint8_t*>(data);
    }
    else if (port == lv2port::MidiOut) {
        FOut = static_cast<LV2_Atom_Sequence*>(data);
        FOutBytes = static_cast<std::uint8_t*>(data);
    }
    else if (port == lv2port::Lost)
        FLost = static_cast<float*>(data);
    else if (port < lv2port::PortCount)
        FControls[port] = static_cast<const float*>(data);
}

// Empties the ring by setting head equal to tail and clears the carry state, so nothing held
// before a deactivation leaves after reactivation.
void TVelomorphEffect::Activate() noexcept
{
    FCarry = ThruCarry{};
    FRingHead = FRingTail = 0;
}

// Reads every curve port on each cycle but rebuilds the table only when a value differs. An
// unconnected port (-1) takes the default curve's value.
void TVelomorphEffect::FollowPorts() noexcept
{
    bool changed = false;
    for (std::uint32_t port = lv2port::Count; port <= lv2port::NotesOnly; ++port) {
        const int value = PortInteger(FControls[port], PortMaximum(port));
        changed = changed || value != FFollowed[port];
        FFollowed[port] = value;
    }
    if (!changed)
        return;
    CurvePoints points = DefaultCurvePoints;
    const auto valueOr = [&](std::uint32_t port, int fallback) {
        return FFollowed[port] < 0 ? fallback : FFollowed[port];
    };
    points.Count = valueOr(lv2port::Count, points.Count);
    for (int k = 0; k < MaxPointCount; ++k) {
        const auto offset = static_cast<std::uint32_t>(k);
        points.In[k] = valueOr(lv2port::FirstIn + offset, points.In[k]);
        points.Out[k] = valueOr(lv2port::FirstOut + offset, points.Out[k]);
    }
    points.Out[EndPoint - 1] = valueOr(lv2port::EndOut, points.Out[EndPoint - 1]);
    publishThruTable(FMap, BuildTransferTable(points));
    FMap.notesOnly.store(valueOr(lv2port::NotesOnly, 0) == 1, std::memory_order_relaxed);
}

// The event is padded to 8 bytes: a 3-byte note takes a 16-byte header plus 3 bytes, 19 rounded up
// to 24. The first test guards the subtraction against a size already past the capacity. The
// header is copied in with memcpy because the buffer may be aligned to only 4 bytes.
bool TVelomorphEffect::Append(std::int64_t frame, const std::uint8_t* bytes, std::size_t size) noexcept
{
    const std::size_t total = lv2_atom_pad_size(static_cast<std::uint32_t>(sizeof(LV2_Atom_Event) + size));
    if (FOutCapacity < FOut->atom.size || FOutCapacity - FOut->atom.size < total)
        return false;
    LV2_Atom_Event header{};
    header.time.frames = frame;
    header.body.type = FMidiEvent;
    header.body.size = static_cast<std::uint32_t>(size);
    std::uint8_t* end = FOutBytes + sizeof(LV2_Atom) + FOut->atom.size;
    std::memcpy(end, &header, sizeof header);
    std::memcpy(end + sizeof header, bytes, size);
    FOut->atom.size += static_cast<std::uint32_t>(total);
    return true;
}

// Head and tail are running byte totals, so tail - head is the fill and `% RingSize` gives the
// position. A message can wrap: with tail at 65534, the header goes to bytes 65534, 65535, 0 and
// 1.
bool TVelomorphEffect::Carry(const std::uint8_t* bytes, std::size_t size) noexcept
{
    if (RingSize - (FRingTail - FRingHead) < size + 4)
        return false;
    const auto length = static_cast<std::uint32_t>(size);
    std::uint8_t header[4];
    std::memcpy(header, &length, 4);
    for (std::size_t i = 0; i < 4; ++i)
        FRing[FRingTail++ % RingSize] = header[i];
    for (std::size_t i = 0; i < size; ++i)
        FRing[FRingTail++ % RingSize] = bytes[i];
    return true;
}

// Carried messages leave oldest first at frame 0. The first one that does not fit stays in the
// ring for the next cycle, unless the output is still empty. Each message is copied whole into
// FScratch because it may wrap around the ring's end.
void TVelomorphEffect::SendCarried() noexcept
{
    while (FRingHead != FRingTail) {
        std::uint8_t header[4];
        for (std::size_t i = 0; i < 4; ++i)
            header[i] = FRing[(FRingHead + i) % RingSize];
        std::uint32_t length = 0;
        std::memcpy(&length, header, 4);
        for (std::size_t i = 0; i < length; ++i)
            FScratch[i] = FRing[(FRingHead + 4 + i) % RingSize];
        // What was carried leaves first, at the start of the cycle; a message
        // that an empty output cannot hold never will, and is lost.
        if (!Append(0, FScratch.data(), length)) {
            if (FOut->atom.size != sizeof(LV2_Atom_Sequence_Body))
                return;
            FMap.lost.fetch_add(1, std::memory_order_relaxed);
        }
        FRingHead += 4 + length;
    }
}

// Capacity must be read from the host's atom.size before it is overwritten with an empty
// sequence's size. Carried events go first, ahead of this cycle's.
void TVelomorphEffect::Run(std::uint32_t) noexcept
{
    if (FIn == nullptr || FOut == nullptr)
        return;
    FollowPorts();
    FOutCapacity = FOut->atom.size;
    FOut->atom.type = FSequence;
    FOut->atom.size = sizeof(LV2_Atom_Sequence_Body);
    FOut->body.unit = 0;
    FOut->body.pad = 0;
    SendCarried();
    // Event by event through copies of their headers: a host's buffer may
    // be aligned to 4 bytes only (jalv's is), where an event's frame time
    // wants 8.
    const std::uint8_t* body = FInBytes + sizeof(LV2_Atom);
    for (std::size_t at = sizeof(LV2_Atom_Sequence_Body); at + sizeof(LV2_Atom_Event) <= FIn->atom.size;) {
        LV2_Atom_Event event;
        std::memcpy(&event, body + at, sizeof event);
        const std::uint8_t* bytes = body + at + sizeof event;
        const std::size_t length = sizeof event + std::size_t{event.body.size};
        if (at + length > FIn->atom.size)
            break; // an event that runs past the sequence: nothing after it is read
        at += (length + 7) & ~std::size_t{7};
        if (event.body.type != FMidiEvent)
            continue;
        // FCarry keeps the route's state from one event to the next and across cycles.
        ThruDecision decision = decideThru(FMap, bytes, event.body.size, FCarry);
        if (decision.outcome == ThruSent) {
            // Behind what waits in the ring, so that the order holds.
            const bool sent = FRingHead == FRingTail && Append(event.time.frames, decision.bytes(), decision.size);
            if (!sent && !Carry(decision.bytes(), decision.size))
                decision.outcome = ThruLost;
        }
        countThruOutcome(FMap, decision.outcome);
    }
    // Reports the running total of lost messages, not just this cycle's; Activate does not reset
    // it.
    if (FLost != nullptr)
        *FLost = static_cast<float>(FMap.lost.load(std::memory_order_relaxed));
}
