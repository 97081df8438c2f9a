// SPDX-License-Identifier: GPL-3.0-or-later
#include "midi/midi_io.h"

#include <utility>

// The window's handler captures a copy of FSelf rather than this, so a window that outlives the
// port still reads a live cell and finds it null once the port has gone.
TMidiIO::TMidiIO()
    : FSelf(std::make_shared<TMidiIO*>(this)),
      FWindow(std::make_unique<NotificationWindow>([self = FSelf](TMessage& message) {
          if (*self)
              (*self)->WindowMessage(message);
      }))
{
}

TMidiIO::~TMidiIO() = default;

// Clearing the shared cell stops every later message from reaching WindowMessage, whether or not
// the window itself is then destroyed.
void TMidiIO::DetachWindow() noexcept
{
    *FSelf = nullptr;
}

// Once released, FWindow no longer destroys the window; its handler keeps its own copy of FSelf,
// which DetachWindow has already cleared.
void TMidiIO::KeepWindowForLiveDevice() noexcept
{
    (void)FWindow.release();
}

std::string TMidiIO::PlatformErrorText(MMRESULT Code, MMRESULT (*getText)(MMRESULT, char*, UINT))
{
    char text[MAXERRORLENGTH] = {};
    // strnlen bounds the copy to the buffer even when the text comes back without its terminating
    // zero.
    if (getText(Code, text, MAXERRORLENGTH) == MMSYSERR_NOERROR)
        return std::string(text, ::strnlen(text, MAXERRORLENGTH));
    return "Specified error number is out of range";
}

void TMidiIO::SetDeviceID(std::uint32_t Value)
{
    if (DeviceIsOpen())
        RaiseError("Change to DeviceID while device was open");
    const UINT count = IsInput() ? midiInGetNumDevs() : midiOutGetNumDevs();
    // MIDI_MAPPER and MIDI_GRAPHPORT lie outside the counted range, so they pass on their own.
    if (Value >= count && Value != MIDI_MAPPER && Value != MIDI_GRAPHPORT)
        RaiseError("Invalid device ID");
    // The capabilities are read before anything changes, so that a device that
    // cannot be read leaves the port on the device it had.
    ReadDeviceCaps(Value);
    if (OnDeviceChanged)
        OnDeviceChanged(this);
}

void TMidiIO::SetProductName(const std::string& Value)
{
    if (DeviceIsOpen())
        RaiseError("Change to ProductName while device was open");
    SetDeviceID(DeviceNamed(Value));
}

bool TMidiIO::IsOtherCopy(std::uint32_t Device) const
{
    return IsInput() ? midiInIsOtherCopy(Device) : midiOutIsOtherCopy(Device);
}

bool TMidiIO::GraphAvailable()
{
    return MidiGraphAvailable();
}

std::vector<std::string> TMidiIO::GraphConnections() const
{
    return midiGraphConnections(IsInput());
}

bool TMidiIO::IsGraphDevice(const std::string& Name) const
{
    return midiIsGraphDevice(IsInput(), Name);
}

MMRESULT TMidiIO::ConnectGraph(const std::string& Name, bool Connect) const
{
    return midiConnectGraph(IsInput(), Name, Connect);
}

void TMidiIO::SetPortsChangedHandler(std::function<void()> Handler)
{
    SetMidiPortsChangedHandler(std::move(Handler));
}

bool TMidiIO::PortChangesReported()
{
    return MidiPortChangesReported();
}
