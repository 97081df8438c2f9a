// SPDX-License-Identifier: GPL-3.0-or-later
// Live device lists: the selectors follow the devices that come and go, a
// choice is always a name, and a chosen device that goes away is waited for
// and opened again once it is back. The watch decides when; each side
// (device_side.cpp) does the choosing, the losing and the showing. While a
// side's port is being chosen its wait runs the event loop: lists and
// losses heard meanwhile wait for the end of that stretch.
#include "routing/midi_routing.h"

#include <QTimer>

#include <chrono>

namespace {

// Where nothing tells of new ports (the ALSA sequencer, or JACK before a
// server runs), the lists are counted again this often.
constexpr std::chrono::milliseconds PollInterval{2000};

} // namespace

void TMidiRouting::WatchDevices(bool On)
{
    if (!On) {
        TMidiIO::SetPortsChangedHandler({});
        PollTimer.reset();
        return;
    }
    TMidiIO::SetPortsChangedHandler([this] { PortsChanged(); });
    PollTimer = std::make_unique<QTimer>();
    PollTimer->setInterval(PollInterval);
    QObject::connect(PollTimer.get(), &QTimer::timeout, [this] {
        if (!TMidiIO::PortChangesReported())
            RefreshDeviceLists();
    });
    PollTimer->start();
}

void TMidiRouting::PortsChanged()
{
    // A burst of changes (a program registering its ports) counts once,
    // from the event loop.
    if (RefreshScheduled)
        return;
    RefreshScheduled = true;
    QTimer::singleShot(0, PollTimer.get(), [this] {
        RefreshScheduled = false;
        RefreshDeviceLists();
    });
}

void TMidiRouting::RefreshDeviceLists()
{
    if (ShuttingDown || !View)
        return;
    // Never while a port is being chosen: its wait runs the event loop.
    if (Busy > 0) {
        RefreshPending = true;
        return;
    }
    std::vector<std::string> names[2];
    for (const TPortSide side : {TPortSide::Input, TPortSide::Output}) {
        TDeviceSide& device = Sides[Index(side)];
        if (!device.Port())
            continue;
        names[Index(side)] = device.ListedNames();
        device.ShowListed(names[Index(side)]);
    }
    for (const TPortSide side : {TPortSide::Input, TPortSide::Output}) {
        TDeviceSide& device = Sides[Index(side)];
        if (device.OnGraph() || !device.Port())
            continue;
        switch (device.ListsChanged(names[Index(side)])) {
        case TDeviceSide::TChange::ChooseAgain:
            ChoosePort(side, device.Wanted(), false);
            break;
        case TDeviceSide::TChange::Lost:
            PortLost(side);
            break;
        case TDeviceSide::TChange::None:
            break;
        }
    }
    for (const TPortSide side : {TPortSide::Input, TPortSide::Output}) {
        TDeviceSide& device = Sides[Index(side)];
        if (!device.OnGraph())
            continue;
        if (device.GraphChanged(names[Index(side)]))
            ChoosePort(side, device.Wanted(), false);
        device.ShowConnections(names[Index(side)]);
    }
}

void TMidiRouting::ChoosePort(TPortSide Side, const std::string& Name, bool Only)
{
    ++Busy;
    Sides[Index(Side)].ChoosePort(Name, Only);
    EndBusy();
}

void TMidiRouting::PortLost(TPortSide Side)
{
    if (ShuttingDown)
        return;
    if (Busy > 0) {
        Sides[Index(Side)].NoteLostLater();
        return;
    }
    ++Busy;
    Sides[Index(Side)].PortLost();
    EndBusy();
}

void TMidiRouting::EndBusy()
{
    if (--Busy > 0)
        return;
    for (const TPortSide side : {TPortSide::Input, TPortSide::Output}) {
        if (Sides[Index(side)].TakeLostPending())
            PortLost(side);
    }
    if (RefreshPending) {
        RefreshPending = false;
        RefreshDeviceLists();
    }
}
