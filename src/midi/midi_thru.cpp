// SPDX-License-Identifier: GPL-3.0-or-later
#include "midi/midi_thru.h"

TMidiThru::~TMidiThru()
{
    // Runs first so that no route is still reading FMap when it is destroyed.
    Disconnect();
}

void TMidiThru::AttachInput(TMidiInput& In)
{
    // Connect later checks that the input points at this same address.
    In.SetRouteMap(&FMap);
}

bool TMidiThru::Connect(const TMidiInput& In, const TMidiOutput& Out)
{
    // Once connected, the ports passed in are not examined again.
    if (Connected())
        return true;
    // Without its filter in the map, the route would forward what the window drops.
    if (In.State() != misOpen || Out.State() != mosOpen || &In.RouteMap() != &FMap)
        return false;
    // The services receive the map's address, so later changes to FMap reach the running route.
    if (midiConnect(In.MIDIHandle(), Out.MIDIHandle(), &FMap) != MMSYSERR_NOERROR)
        return false;
    // The handles are recorded only after success, and Connected tests FIn.
    FIn = In.MIDIHandle();
    FOut = Out.MIDIHandle();
    return true;
}

void TMidiThru::Disconnect()
{
    if (!Connected())
        return;
    midiDisconnect(FIn, FOut);
    // Zeroed so that a second Disconnect returns early.
    FIn = 0;
    FOut = 0;
}

void TMidiThru::PublishTable(const std::array<std::uint8_t, 128>& Table)
{
    publishThruTable(FMap, Table);
}

void TMidiThru::SetHeld(bool Held)
{
    // A relaxed store is enough because each flag is read on its own.
    FMap.held.store(Held, std::memory_order_relaxed);
}

void TMidiThru::SetNotesOnly(bool NotesOnly)
{
    FMap.notesOnly.store(NotesOnly, std::memory_order_relaxed);
}

ThruDecision TMidiThru::Decide(const std::uint8_t* Data, std::size_t Size)
{
    // FMainCarry keeps the main thread's state apart from the route's.
    return decideThru(FMap, Data, Size, FMainCarry);
}

