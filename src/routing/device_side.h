// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// One side of the routing, the input's or the output's: the device chosen
// for it, the choosing, our own port in a graph of ports, the chosen device
// that goes away, and what the side's selector and status shape show. The
// routing holds one per side and the device watch tells each what changed;
// a side never calls back into either. Nothing here shows a box: the user
// did nothing, and the shapes and their hints say what happened. Main
// thread only.

#include "midi/midi_input.h"
#include "midi/midi_output.h"
#include "midi/midi_thru.h"
#include "routing/routing_view.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The waits of the start-up sequence, in milliseconds; tests may change them.
struct TMidiRoutingWaits {
    std::uint32_t OpenSettleMs = 200;     // after each port is opened
    std::uint32_t TestNoteLengthMs = 300; // from the test note's Note On to its Note Off
};

// What both sides use and the routing owns: the view, the two ports, the
// route between them, the waits and the end of the run.
struct TRoutingParts {
    IRoutingView* const& View;
    const std::unique_ptr<TMidiInput>& MidiIn;
    const std::unique_ptr<TMidiOutput>& MidiOut;
    TMidiThru& Thru;
    const TMidiRoutingWaits& Waits;
    const bool& ShuttingDown;

    // Sets the route once both ports are open.
    void ConnectThru() const;
    // Takes the route away, as a port must before it closes.
    void DisconnectThru() const;
};

class TDeviceSide {
public:
    TDeviceSide(TPortSide Side, const TRoutingParts& Parts);

    // The first entry of a selector in a graph of ports: no connection.
    static constexpr const char* NoDeviceEntry = "(aucun)";

    // The side's port as the base both ports share; null when its creation failed.
    TMidiIO* Port() const;

    // Empties the selector, then fills it and selects its first device that
    // is not another copy's port; in a graph NoDeviceEntry comes first,
    // chosen when no device is. Without a port it stays empty.
    void FillDeviceList();
    // Product names of the side's devices; an unreadable input is left out, an
    // unreadable output ends the output listing with its error. The ports of
    // another copy of the program among them are noted: no choice made by
    // default takes one, since two copies on each other's ports loop.
    void GetDeviceNames(std::vector<std::string>& List);
    // The names of the side's devices as listed now; the port must exist.
    std::vector<std::string> ListedNames() const;
    // Opens or closes the port and shows its state; raises nothing but what
    // is no port error. Opened runs once the port is open, before the wait
    // that follows.
    void SetPortOpen(bool Open, const std::function<void()>& Opened = {});
    // Chooses the device by product name; false, the port keeping its
    // device, when no device has that name.
    bool SelectDeviceByName(const std::string& Name);

    // Closes, selects by name and reopens the port; in a graph, ChooseOnGraph.
    // A device that has gone leaves its port closed and is noted lost as
    // soon as nothing is being chosen (LostPending).
    void ChoosePort(const std::string& Name, bool Only);
    // Whether Name, as the selector shows it, is the entry that stands for
    // several connections, which chooses nothing.
    bool IsManyEntry(const std::string& Name) const;

    // The chosen device has gone: the port closes, the shape turns red.
    void PortLost();
    // A loss heard while ports were being chosen, to be dealt with after.
    void NoteLostLater() { State.LostPending = true; }
    // Takes the loss noted meanwhile; true when there was one.
    bool TakeLostPending();

    // Off the graph, the selector's names become Names, its choice kept by
    // name; nothing on the graph, whose selector ShowConnections fills.
    void ShowListed(const std::vector<std::string>& Names);
    // What the lists changed say to a side off the graph.
    enum class TChange { None, ChooseAgain, Lost };
    TChange ListsChanged(const std::vector<std::string>& Names) const;
    // A side on the graph after the lists or connections changed: a wanted
    // device that left is noted lost, one that is back connected again
    // beside what is there; true when it is a device of another server,
    // which ChoosePort opens instead.
    bool GraphChanged(const std::vector<std::string>& Names);
    // The selector, shape and hint of a side on the graph, from its
    // connections now; nothing off the graph.
    void ShowConnections(const std::vector<std::string>& Names);

    bool OnGraph() const { return State.OnGraph; }
    bool Lost() const { return State.Lost; }
    const std::string& Wanted() const { return State.Wanted; }

private:
    // What the side wants and whether its device has gone.
    struct TSideState {
        std::string Wanted;
        bool Lost = false;
        bool LostPending = false; // heard while a port was being opened
        bool OnGraph = false;     // the port is our own port in the graph
        bool GraphLost = false;   // that port went with its server: open it again with the next
        std::string ManyEntry;    // the entry shown for several connections, if any
    };

    std::size_t Index() const { return Side == TPortSide::Input ? 0 : 1; }
    // Calls f with the port as its own class, for what only the port
    // classes offer (see routing/side_ports.h); the port must exist.
    template <class F>
    decltype(auto) WithPort(F&& f) const
    {
        return Side == TPortSide::Input ? f(*Parts.MidiIn) : f(*Parts.MidiOut);
    }
    // Where the selector stands after filling: the first device that is not
    // another copy's port; Names.size() when there is none.
    std::size_t DefaultChoice(const std::vector<std::string>& Names) const;
    // Whether a choice of that name puts the side on the graph's own port.
    bool ChoosesGraph(const std::string& Name) const;
    // Opens our own port in the graph when it is not, then connects the
    // device (the only connection when Only), or none for NoDeviceEntry.
    void ChooseOnGraph(const std::string& Name, bool Only);

    TPortSide Side;
    TRoutingParts Parts;
    TSideState State;
    std::vector<std::string> OtherCopies; // as last listed
};
