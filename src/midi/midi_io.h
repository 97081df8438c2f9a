// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The common base of the input and output ports: the hidden notification
// window through which the driver callback reaches the port, the events both
// raise, the selected device, the port's own port in a graph of ports, and
// the small helpers both use for the platform's records and texts. Main
// thread only.

#include "platform/midi/midi_services.h"
#include "platform/notification_window.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TMidiIO;

// A notification event: called with the sending port; empty means no call.
using TNotifyEvent = std::function<void(TMidiIO* Sender)>;

class TMidiIO {
public:
    // Creates the port's notification window.
    TMidiIO();
    // A window still attached is destroyed with the port.
    virtual ~TMidiIO();
    TMidiIO(const TMidiIO&) = delete;
    TMidiIO& operator=(const TMidiIO&) = delete;

    // Number of devices of the port's direction, counted afresh.
    virtual std::uint32_t DeviceCount() = 0;
    // The port's notification window.
    HWND Handle() const { return FWindow.get(); }

    // Product name of the selected device.
    const std::string& ProductName() const { return FProductName; }
    // Selects the first device whose name equals Value exactly (an output
    // looks at the MIDI mapper first); refused while open.
    void SetProductName(const std::string& Value);
    // The selected device number; MIDI_MAPPER for the mapper.
    std::uint32_t DeviceID() const { return FDeviceID; }
    // Selects device Value (or MIDI_MAPPER, or MIDI_GRAPHPORT: our own port in
    // a graph of ports) and reads its capabilities; refused while open.
    void SetDeviceID(std::uint32_t Value);
    // Driver version of the selected device.
    std::uint32_t DriverVersion() const { return FDriverVersion; }
    // Manufacturer identifier of the selected device.
    std::uint16_t MID() const { return FMID; }
    // Product identifier of the selected device.
    std::uint16_t PID() const { return FPID; }

    // Whether device number Device of the list last counted belongs to
    // another copy of the program, which no choice made by default may take.
    bool IsOtherCopy(std::uint32_t Device) const;

    // A graph of ports (JACK): the port's device is then our own port in the
    // graph (MIDI_GRAPHPORT), and what is connected to it takes the place of
    // a device. Whether there is such a graph now.
    static bool GraphAvailable();
    // The full names of the ports connected to ours; empty without a graph.
    std::vector<std::string> GraphConnections() const;
    // Whether the listed device of that name is a port of the graph.
    bool IsGraphDevice(const std::string& Name) const;
    // Connects that device's port to ours (Connect true) or takes the
    // connection away; done already when it is so.
    MMRESULT ConnectGraph(const std::string& Name, bool Connect) const;

    // Runs Handler on the main thread whenever ports appear, go away or are
    // renamed, or a connection in a graph changes; an empty function stops it.
    static void SetPortsChangedHandler(std::function<void()> Handler);
    // Whether that handler hears of every change; otherwise the lists must be
    // counted again now and then.
    static bool PortChangesReported();

    // Raised when another device has been selected.
    TNotifyEvent OnDeviceChanged;
    // Raised when the open device's port has gone (the port stays open).
    TNotifyEvent OnDeviceLost;

protected:
    // What the window receives, while the port lives.
    virtual void WindowMessage(TMessage& AMessage) = 0;

    // What the two directions do differently for the members above.
    // Whether the port is an input port.
    virtual bool IsInput() const = 0;
    // Whether the port's device is open.
    virtual bool DeviceIsOpen() const = 0;
    // Raises the port's own error.
    [[noreturn]] virtual void RaiseError(const std::string& Text) const = 0;
    // Reads device Device's capabilities and keeps them (KeepCaps); raises
    // the port's error, the port unchanged, when they cannot be read.
    virtual void ReadDeviceCaps(std::uint32_t Device) = 0;
    // The device that SetProductName selects for Name; raises the port's
    // error when there is none.
    virtual std::uint32_t DeviceNamed(const std::string& Name) = 0;

    // Makes device Device, as its capabilities describe it, the selected one.
    template <class TCaps>
    void KeepCaps(std::uint32_t Device, const TCaps& caps)
    {
        FDeviceID = Device;
        FProductName = CapsName(caps);
        FDriverVersion = caps.vDriverVersion;
        FMID = caps.wMid;
        FPID = caps.wPid;
    }
    // The first step of a destructor: the window calls into the port no more.
    void DetachWindow() noexcept;
    // For a device that refused to close, whose callback may still post to
    // the window: the window is left allocated rather than freed under it.
    void KeepWindowForLiveDevice() noexcept;

    // The product name in a capabilities record, up to its terminating zero.
    template <class TCaps>
    static std::string CapsName(const TCaps& caps)
    {
        return std::string(caps.szPname, ::strnlen(caps.szPname, sizeof caps.szPname));
    }
    // The names of the devices whose capabilities can be read, counted afresh.
    template <class TCaps>
    static std::vector<std::string> ReadableDeviceNames(UINT (*count)(), MMRESULT (*getCaps)(UINT, TCaps*, UINT))
    {
        std::vector<std::string> names;
        const UINT devices = count();
        for (UINT device = 0; device < devices; ++device) {
            TCaps caps;
            if (getCaps(device, &caps, sizeof caps) == MMSYSERR_NOERROR)
                names.push_back(CapsName(caps));
        }
        return names;
    }
    // The platform's text for a result code, or "Specified error number is
    // out of range" when it has none.
    static std::string PlatformErrorText(MMRESULT Code, MMRESULT (*getText)(MMRESULT, char*, UINT));

private:
    std::uint32_t FDeviceID = 0;
    std::string FProductName;
    std::uint32_t FDriverVersion = 0;
    std::uint16_t FMID = 0;
    std::uint16_t FPID = 0;
    // Cleared when the port goes, so that a window left alive for a device
    // that could not be closed never calls into a destroyed port.
    std::shared_ptr<TMidiIO*> FSelf;
    std::unique_ptr<NotificationWindow> FWindow;
};
