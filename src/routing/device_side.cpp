// SPDX-License-Identifier: GPL-3.0-or-later
// One side's device: listed, chosen by name, opened and closed, lost and
// chosen again. In a graph of ports (JACK, PipeWire's JACK) the side's port
// is our own, open for as long as the server runs and carrying whatever any
// client connects to it (a patchbay, a session manager, a script, our own
// selectors); the selector then shows and sets its connections and never
// gates the traffic. The ports' own errors are swallowed here: a port's
// state shows only on its shape. Other errors go on to the error report.
#include "routing/device_side.h"

#include "routing/port_errors.h"
#include "routing/port_hints.h"
#include "routing/side_ports.h"
#include "routing/waits.h"

#include <algorithm>
#include <exception>

namespace {

bool Contains(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Restores the default cursor however the listing ends.
class WaitCursor {
public:
    explicit WaitCursor(IRoutingView* view)
        : view(view)
    {
        if (view)
            view->ShowWaitCursor(true);
    }
    ~WaitCursor()
    {
        if (view)
            view->ShowWaitCursor(false);
    }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    IRoutingView* view;
};

} // namespace

void TRoutingParts::ConnectThru() const
{
    if (MidiIn && MidiOut && !ShuttingDown)
        Thru.Connect(*MidiIn, *MidiOut);
}

void TRoutingParts::DisconnectThru() const
{
    Thru.Disconnect();
}

TDeviceSide::TDeviceSide(TPortSide Side, const TRoutingParts& Parts)
    : Side(Side),
      Parts(Parts)
{
}

TMidiIO* TDeviceSide::Port() const
{
    if (Side == TPortSide::Input)
        return Parts.MidiIn.get();
    return Parts.MidiOut.get();
}

std::vector<std::string> TDeviceSide::ListedNames() const
{
    return WithPort([](auto& port) { return port.DeviceNames(); });
}

void TDeviceSide::FillDeviceList()
{
    if (Parts.View)
        Parts.View->ClearDeviceList(Side);
    if (!Port())
        return;
    std::vector<std::string> names;
    GetDeviceNames(names);
    std::size_t chosen = DefaultChoice(names);
    // In a graph the first entry stands for no connection, chosen when no
    // device is.
    if (TMidiIO::GraphAvailable()) {
        names.insert(names.begin(), NoDeviceEntry);
        chosen = chosen + 1 < names.size() ? chosen + 1 : 0;
    }
    if (Parts.View && !names.empty())
        Parts.View->FillDeviceList(Side, names, chosen);
}

void TDeviceSide::GetDeviceNames(std::vector<std::string>& List)
{
    const WaitCursor cursor(Parts.View);
    List.clear();
    OtherCopies.clear();
    WithPort([&](auto& port) {
        for (std::uint32_t device = 0; device < port.NumDevs(); ++device) {
            const auto add = [&] {
                port.SetDeviceID(device);
                List.push_back(port.ProductName());
                if (port.IsOtherCopy(device))
                    OtherCopies.push_back(List.back());
            };
            // An input whose capabilities cannot be read is left out; an
            // output's error ends the listing.
            if (Side == TPortSide::Input)
                IgnoringPortErrors(add);
            else
                add();
        }
    });
}

std::size_t TDeviceSide::DefaultChoice(const std::vector<std::string>& Names) const
{
    const auto first = std::find_if(Names.begin(), Names.end(),
                                    [&](const std::string& name) { return !Contains(OtherCopies, name); });
    return static_cast<std::size_t>(first - Names.begin());
}

void TDeviceSide::SetPortOpen(bool Open, const std::function<void()>& Opened)
{
    if (!Parts.ShuttingDown && Parts.View)
        IgnoringPortErrors([&] { Parts.View->ShowPortColour(Side, false); });
    if (!Port())
        return;
    IgnoringPortErrors([&] {
        if (Open) {
            const bool opened = WithPort([](auto& port) { return OpenDevice(port); });
            Parts.ConnectThru();
            if (opened && Opened)
                Opened();
            // An error of a handler that ran during the wait ends the wait,
            // not the port: the shape still tells what the port is.
            std::exception_ptr waitError;
            try {
                DelayMs(Parts.Waits.OpenSettleMs, true);
            } catch (...) {
                waitError = std::current_exception();
            }
            if (!Parts.ShuttingDown && Parts.View) {
                Parts.View->ShowPortColour(Side, opened);
                Parts.View->ShowPortHint(Side, opened ? OpenHints[Index()] : ClosedHints[Index()]);
            }
            if (waitError)
                std::rethrow_exception(waitError);
        } else {
            Parts.DisconnectThru();
            WithPort([](auto& port) { CloseDevice(port); });
            if (!Parts.ShuttingDown && Parts.View) {
                Parts.View->ShowPortColour(Side, false);
                Parts.View->ShowPortHint(Side, ClosedHints[Index()]);
            }
        }
    });
}

bool TDeviceSide::SelectDeviceByName(const std::string& Name)
{
    bool found = false;
    IgnoringPortErrors([&] {
        Port()->SetProductName(Name);
        found = true;
    });
    return found;
}

void TDeviceSide::ChoosePort(const std::string& Name, bool Only)
{
    if (ChoosesGraph(Name)) {
        ChooseOnGraph(Name, Only);
        return;
    }
    State.Wanted = Name;
    State.Lost = false;
    State.LostPending = false;
    State.GraphLost = false;
    SetPortOpen(false);
    State.OnGraph = false;
    // A device chosen from a list that changed meanwhile is looked up by
    // name: when it has gone, no other device opens in its place.
    const bool found = Name.empty() || SelectDeviceByName(Name);
    // Nothing chosen among ports that are all another copy's: the port
    // stays closed rather than take one.
    const bool onlyOtherCopies = Name.empty() && !OtherCopies.empty();
    if (found && !onlyOtherCopies)
        SetPortOpen(true);
    else if (!found)
        State.LostPending = true;
}

bool TDeviceSide::IsManyEntry(const std::string& Name) const
{
    return State.OnGraph && !State.ManyEntry.empty() && Name == State.ManyEntry;
}

bool TDeviceSide::ChoosesGraph(const std::string& Name) const
{
    if (!TMidiIO::GraphAvailable())
        return false;
    if (Name.empty() || Name == NoDeviceEntry || Port()->IsGraphDevice(Name))
        return true;
    // A device that is not there now is waited for on our own port, which
    // carries what is connected meanwhile; a device of another server (the
    // ALSA sequencer) is opened as such.
    return !Contains(ListedNames(), Name);
}

void TDeviceSide::ChooseOnGraph(const std::string& Name, bool Only)
{
    State.Wanted = Name == NoDeviceEntry ? std::string() : Name;
    State.Lost = false;
    State.LostPending = false;
    State.GraphLost = false;
    const auto connect = [&] {
        const TMidiIO& port = *Port();
        if (Only) {
            for (const std::string& connected : port.GraphConnections()) {
                if (connected != State.Wanted)
                    port.ConnectGraph(connected, false);
            }
        }
        if (!State.Wanted.empty()) {
            if (port.IsGraphDevice(State.Wanted))
                port.ConnectGraph(State.Wanted, true);
            else
                State.Lost = true;
        }
    };
    if (State.OnGraph) {
        connect();
    } else {
        SetPortOpen(false);
        IgnoringPortErrors([&] { Port()->SetDeviceID(MIDI_GRAPHPORT); });
        // The device is connected as the port opens, before its wait, as
        // a device is opened.
        SetPortOpen(true, [&] {
            State.OnGraph = true;
            connect();
        });
    }
    ShowConnections(ListedNames());
}

void TDeviceSide::PortLost()
{
    State.Lost = true;
    // Our own port in the graph goes only with its server.
    if (State.OnGraph) {
        State.OnGraph = false;
        State.GraphLost = true;
    }
    Parts.DisconnectThru();
    // The port closes; what the device held goes with it.
    if (Port()) {
        try {
            WithPort([](auto& port) { CloseDevice(port); });
        } catch (const Exception&) {
        }
    }
    if (Parts.View) {
        Parts.View->ShowPortColour(Side, false);
        Parts.View->ShowPortHint(Side, LostHints[Index()]);
    }
}

bool TDeviceSide::TakeLostPending()
{
    const bool pending = State.LostPending;
    State.LostPending = false;
    return pending;
}

void TDeviceSide::ShowListed(const std::vector<std::string>& Names)
{
    if (!State.OnGraph && Parts.View)
        Parts.View->UpdateDeviceList(Side, Names);
}

TDeviceSide::TChange TDeviceSide::ListsChanged(const std::vector<std::string>& Names) const
{
    // Our own port went with its server: it opens again with the next.
    if (State.GraphLost)
        return TMidiIO::GraphAvailable() ? TChange::ChooseAgain : TChange::None;
    const bool open = WithPort([](auto& port) { return IsOpen(port); });
    const bool listed = Contains(Names, State.Wanted);
    // Some servers tell nothing of a device that goes: its name leaving the
    // list says it.
    if (open && !State.Wanted.empty() && !listed)
        return TChange::Lost;
    if (State.Lost && listed)
        return TChange::ChooseAgain;
    return TChange::None;
}

bool TDeviceSide::GraphChanged(const std::vector<std::string>& Names)
{
    const bool listed = Contains(Names, State.Wanted);
    if (!State.Wanted.empty() && !listed) {
        State.Lost = true;
    } else if (State.Lost && listed) {
        // The chosen device is back: connected again beside whatever is
        // connected by then; one of another server is opened instead.
        State.Lost = false;
        if (!Port()->IsGraphDevice(State.Wanted))
            return true;
        Port()->ConnectGraph(State.Wanted, true);
    }
    return false;
}

void TDeviceSide::ShowConnections(const std::vector<std::string>& Names)
{
    IRoutingView* const view = Parts.View;
    if (Parts.ShuttingDown || !view || !State.OnGraph)
        return;
    const std::vector<std::string> connected = Port()->GraphConnections();
    std::vector<std::string> items{NoDeviceEntry};
    items.insert(items.end(), Names.begin(), Names.end());
    std::size_t chosen = 0;
    State.ManyEntry.clear();
    if (connected.size() == 1) {
        // A port that is not in the list (one of our own) is shown all the same.
        const auto found = std::find(items.begin(), items.end(), connected.front());
        if (found == items.end())
            items.push_back(connected.front());
        chosen = found == items.end() ? items.size() - 1 : static_cast<std::size_t>(found - items.begin());
    } else if (connected.size() > 1) {
        State.ManyEntry = std::to_string(connected.size()) + " appareils";
        items.push_back(State.ManyEntry);
        chosen = items.size() - 1;
    }
    view->ShowDeviceChoices(Side, items, chosen, connected);
    view->ShowPortColour(Side, !connected.empty());
    // With nothing connected, a chosen device that has gone is what the hint tells.
    const char* const hint = !connected.empty() ? OpenHints[Index()]
        : State.Lost                            ? LostHints[Index()]
                                                : UnconnectedHints[Index()];
    view->ShowPortHint(Side, hint);
}
