// SPDX-License-Identifier: GPL-3.0-or-later
// The program's two ports: creation, the route between them, and the
// user's choices, which each side carries out (device_side.cpp) inside a
// stretch of the device watch (device_watch.cpp).
#include "routing/midi_routing.h"

#include "routing/waits.h"

#include <QTimer>

#include <exception>

namespace {

constexpr std::uint16_t InputCapacity = 1024;
constexpr std::uint16_t InputSysexBufferCount = 16;
constexpr std::uint16_t InputSysexBufferSize = 63999;

} // namespace

TMidiRouting::TMidiRouting() = default;

TMidiRouting::~TMidiRouting()
{
    // The input's filter lives in the route's map: the input goes first.
    Thru.Disconnect();
    MidiIn.reset();
}

void TMidiRouting::AttachView(IRoutingView* view)
{
    View = view;
}

void TMidiRouting::CreateMidiPorts()
{
    try {
        auto input = std::make_unique<TMidiInput>();
        input->SetCapacity(InputCapacity);
        input->SetSysexBufferCount(InputSysexBufferCount);
        input->SetSysexBufferSize(InputSysexBufferSize);
        Thru.AttachInput(*input);
        // Active sensing is dropped; the timing clock passes.
        input->SetFilteredMessages(TMidiMsgFilter{msgActiveSensing});
        input->OnDeviceLost = [this](TMidiIO*) { PortLost(TPortSide::Input); };
        MidiIn = std::move(input);
    } catch (const Exception&) {
        MidiIn.reset();
    }
    try {
        MidiOut = std::make_unique<TMidiOutput>();
        MidiOut->OnDeviceLost = [this](TMidiIO*) { PortLost(TPortSide::Output); };
    } catch (const Exception&) {
        MidiOut.reset();
    }
    WatchDevices(true);
}

void TMidiRouting::FreeMidiPorts()
{
    ShuttingDown = true;
    WatchDevices(false);
    if (MidiIn) {
        Sides[Index(TPortSide::Input)].SetPortOpen(false);
        MidiIn.reset();
    }
    if (MidiOut) {
        Sides[Index(TPortSide::Output)].SetPortOpen(false);
        MidiOut.reset();
    }
}

void TMidiRouting::FillDeviceLists()
{
    Sides[Index(TPortSide::Input)].FillDeviceList();
    if (MidiIn)
        ListenToInput();
    Sides[Index(TPortSide::Output)].FillDeviceList();
}

void TMidiRouting::ListenToInput()
{
    MidiIn->OnMidiInput = [this](TMidiIO* sender) {
        try {
            MidiInMidiInput(sender);
        } catch (...) {
            // Inside a port's opening wait the error ends that wait;
            // anywhere else it is reported, never thrown through the
            // notification's signal.
            if (!PassErrorToDelay(std::current_exception()) && View)
                View->ReportError(std::current_exception());
        }
    };
    MidiIn->OnOverflow = [this](TMidiIO* sender) { MidiInOverflow(sender); };
}

void TMidiRouting::ChooseDevice(TPortSide Side)
{
    TDeviceSide& side = Sides[Index(Side)];
    if (!side.Port())
        return;
    const std::string name = View ? View->SelectedDevice(Side) : std::string();
    // The entry that stands for several connections chooses nothing.
    if (side.IsManyEntry(name)) {
        side.ShowConnections(side.ListedNames());
        return;
    }
    // A port already on the graph is given that device alone; one that
    // opens there only adds it to what is connected.
    ChoosePort(Side, name, side.OnGraph());
}

void TMidiRouting::AddChosenDevice(TPortSide Side)
{
    if (Sides[Index(Side)].Port())
        ChoosePort(Side, View ? View->SelectedDevice(Side) : std::string(), false);
}
