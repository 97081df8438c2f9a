// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The program's two MIDI ports and the path between them: every message from
// the chosen input leaves at once on the chosen output with its second data
// byte remapped through the transfer table.
//
// Threading: everything here runs on the main thread. While both ports are
// open, a thru route forwards every message on the thread that receives it,
// through the table and the close flag published here; the main thread then
// only shows what happened (lamps, last mapping, errors). Without a route
// the main thread sends what arrives, as the route would; what arrives while
// no output is open (at start-up, before it opens) is counted lost. The
// driver's thread reaches this class only through the input port's ring
// buffer and notifications.

#include "curve/transfer_table.h"
#include "curve/velocity_counts.h"
#include "midi/midi_input.h"
#include "midi/midi_output.h"
#include "midi/midi_thru.h"
#include "routing/device_side.h"
#include "routing/routing_view.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class QTimer;

class TMidiRouting {
public:
    TMidiRouting();
    ~TMidiRouting();
    TMidiRouting(const TMidiRouting&) = delete;
    TMidiRouting& operator=(const TMidiRouting&) = delete;

    // Port management (port_management.cpp).

    // Creates and configures MidiIn, then creates MidiOut; a port whose
    // creation fails stays absent for the whole run.
    void CreateMidiPorts();
    // Marks the shut-down, then closes and destroys the input port and the output port.
    void FreeMidiPorts();
    // The window that shows the ports' state and lamps; null detaches it.
    void AttachView(IRoutingView* view);

    // Fills both device selectors and selects their first device.
    void FillDeviceLists();
    // The device shown in a side's selector becomes its choice: close, select
    // by name, reopen. A device that has gone leaves its port closed, never
    // another device opened in its place; it opens once it is back.
    //
    // In a graph of ports (JACK) the port is the program's own, open for as
    // long as the server runs and carrying whatever anyone connects to it;
    // the selector shows and sets its connections. Choosing a device makes
    // it the port's only connection, NoDeviceEntry takes them all away; the
    // first choice, as the port opens, only adds its device. A device that
    // has gone is connected again once it is back, beside whatever else is
    // connected by then.
    void ChooseDevice(TPortSide Side);
    // The same, but in a graph the device is only added to what is
    // connected: the mode without a window never takes away a connection
    // made by hand.
    void AddChosenDevice(TPortSide Side);
    // The first entry of a selector in a graph of ports: no connection.
    static constexpr const char* NoDeviceEntry = TDeviceSide::NoDeviceEntry;

    // Live device lists (device_watch.cpp).

    // Counts the devices again and refreshes both selectors, each keeping
    // its choice by name; runs no change handler. A chosen device that has
    // gone counts as lost; a lost one that is back opens again.
    void RefreshDeviceLists();
    // Whether the chosen device of a side has gone (its port closed, waiting).
    bool PortIsLost(TPortSide Side) const { return Sides[Index(Side)].Lost(); }

    // The remapping path.

    // The table through which second data bytes leave, from now on.
    void PublishTransferTable(const TTransferTable& Table);
    // While the window is being closed, nothing is sent.
    void SetCloseRequested(bool Requested);
    bool CloseRequested() const { return Thru.Held(); }
    // Maps note messages only; every other message leaves unchanged. In force
    // from the next message on, on the route too.
    void SetNotesOnly(bool NotesOnly);
    bool NotesOnly() const { return Thru.NotesOnly(); }

    // Messages counted since the ports were created: arrived, sent, lost.
    struct TTraffic {
        std::uint64_t In = 0;
        std::uint64_t Out = 0;
        std::uint64_t Lost = 0;
    };
    // By the route and by the main thread's own path.
    TTraffic Traffic() const;

    // Velocities of the Note Ons that arrived, and of those that left, since
    // the ports were created or the last reset. Counted here, on the main
    // thread, from the messages the window sees anyway: the thread that
    // receives MIDI does no more work for them.
    const VelocityCounts& PlayedIn() const { return Played.In; }
    const VelocityCounts& PlayedOut() const { return Played.Out; }
    void ResetPlayedVelocities();

    // Shows every queued message (lamps, last mapping) and sends those that
    // no route sent; lets waiting events run once, then deals with what came
    // meanwhile.
    void MidiInMidiInput(TMidiIO* Sender);
    // A message was lost because the input queue was full.
    void MidiInOverflow(TMidiIO* Sender);
    // The one routine through which every outgoing message passes: byte 0
    // status, 1 and 2 data; a message starting with 0xF0 is sent whole as a
    // system-exclusive message. Nothing is sent while the window is closing.
    void SendMidiBytes(const std::uint8_t* Bytes, std::size_t Count);
    // Note On key 63 velocity 100 on the first channel, Waits.TestNoteLengthMs
    // (300 ms), then its Note Off.
    void SendTestNote();

    std::unique_ptr<TMidiInput> MidiIn;   // absent when its creation failed
    std::unique_ptr<TMidiOutput> MidiOut; // absent when its creation failed
    bool ShuttingDown = false;            // set once, when the ports are freed at exit
    TMidiThru Thru;                       // the route between them while both are open
    TMidiRoutingWaits Waits;
    bool StartUpTestNote = true;          // whether the start-up plays the test note

private:
    // Takes every queued message in turn.
    void TakeQueued();
    void TakeEvent(const TMyMidiEvent& event);
    // Sends a built message through MidiOut and lights the output lamp.
    void SendEvent(const TMyMidiEvent& event);
    // Lights the output lamp for a message that has left.
    void ShowSent();
    // Lights the error lamp for a message that was lost.
    void ShowLost();
    static std::size_t Index(TPortSide Side) { return Side == TPortSide::Input ? 0 : 1; }
    // The input's notifications reach the remapping path.
    void ListenToInput();
    // Hears of port changes (and counts again where nothing tells of them).
    void WatchDevices(bool On);
    void PortsChanged();
    // A side's choice or loss, each a stretch in which ports are being
    // chosen: lists and losses heard meanwhile wait for its end.
    void ChoosePort(TPortSide Side, const std::string& Name, bool Only);
    void PortLost(TPortSide Side);
    // Ends such a stretch: what was heard meanwhile is dealt with now.
    void EndBusy();

    IRoutingView* View = nullptr;
    bool InputHandled = false; // MidiInMidiInput is running
    TRoutingParts Parts{View, MidiIn, MidiOut, Thru, Waits, ShuttingDown};
    std::array<TDeviceSide, 2> Sides{TDeviceSide(TPortSide::Input, Parts), TDeviceSide(TPortSide::Output, Parts)};
    TTraffic MainTraffic; // what the main thread took and sent itself
    struct {
        VelocityCounts In{};
        VelocityCounts Out{};
    } Played;
    int Busy = 0;                  // ports are being chosen: lists and losses wait
    bool RefreshPending = false;   // heard while busy
    bool RefreshScheduled = false; // a burst of port changes counts once
    std::unique_ptr<QTimer> PollTimer;
};
