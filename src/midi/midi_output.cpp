// SPDX-License-Identifier: GPL-3.0-or-later
#include "midi/midi_output.h"

#include "platform/midi/messages/midi_status.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

// Packs a short message into the 32-bit value the platform's short-message call takes: status in
// the low byte, Data1 in the next, Data2 above it. For example, status 0x90 with note 60 (0x3C)
// and velocity 100 (0x64) gives 0x00643C90.
std::uint32_t packShort(std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
{
    return std::uint32_t(status) | std::uint32_t(data1) << 8 | std::uint32_t(data2) << 16;
}

// Channel bits outside midi::ChannelMask are dropped before they are or-ed into kind.
std::uint8_t channelStatus(std::uint8_t kind, std::uint8_t channel)
{
    return static_cast<std::uint8_t>(kind | (channel & midi::ChannelMask));
}

} // namespace

std::string OutPortTechName(OutPortTech Value)
{
    switch (Value) {
    case opt_None:
        return "None";
    case opt_MidiPort:
        return "MIDI Port";
    case opt_Synth:
        return "Generic Synth";
    case opt_SQSynth:
        return "Square Wave Synth";
    case opt_FMSynth:
        return "FM Synth";
    case opt_Mapper:
        return "MIDI Mapper";
    }
    // Codes without a name in the switch, such as 6 or 7, fall through to a numbered text; for
    // example, 7 reads "Technology 7".
    return "Technology " + std::to_string(unsigned(Value));
}

DWORD MidiOutVolumeValue(std::uint16_t Left, std::uint16_t Right, bool Stereo)
{
    // The high word takes Right only when Stereo is set. For example, Left 0x8000 and Right 0x4000
    // give 0x40008000 in stereo and 0x80008000 otherwise.
    return DWORD(Left) | DWORD(Stereo ? Right : Left) << 16;
}

TMidiOutput::TMidiOutput()
{
    // NumDevs keeps this count until DeviceCount counts again.
    FNumDevs = static_cast<std::uint16_t>(midiOutGetNumDevs());
}

TMidiOutput::~TMidiOutput()
{
    DetachWindow();
    if (FState == mosOpen) {
        // Takes back the buffers still with the driver before the device is
        // closed, whatever FullResetOnClose says.
        if (!FLongBuffers.empty())
            midiOutReset(FMIDIHandle);
        // Each buffer is unprepared after the reset while the handle is still open, so the driver
        // no longer holds it.
        for (const auto& buffer : FLongBuffers)
            midiOutUnprepareHeader(FMIDIHandle, buffer->hdrPointer, MidiHdrSize);
        // Close raises when the device refuses, and a destructor must not throw. A refusal leaves
        // FState open, and the steps below handle that case.
        try {
            Close();
        } catch (...) {
        }
    }
    if (FState == mosOpen) {
        // A last, plain close; a handle the platform no longer knows is no
        // device either, and nothing can call back for it.
        const MMRESULT closed = midiOutClose(FMIDIHandle);
        if (closed == MMSYSERR_NOERROR || closed == MMSYSERR_INVALHANDLE)
            FState = mosClosed;
    }
    if (FState == mosOpen) {
        // The device refused to close, so its callback may still run: leave
        // the buffers, the control record and the window it posts to
        // allocated rather than free them under a live device.
        KeepWindowForLiveDevice();
        // release() leaves each header allocated for the driver, and the list keeps only empty
        // pointers, which free nothing.
        for (auto& buffer : FLongBuffers)
            (void)buffer.release();
        return;
    }
    // The buffers are freed only once the device is closed, so no notification can refer to them
    // afterwards.
    FLongBuffers.clear();
    FreeCtlInfo(PCtlInfo);
}

std::vector<std::string> TMidiOutput::DeviceNames()
{
    return ReadableDeviceNames<MIDIOUTCAPSW>(&midiOutGetNumDevs, &midiOutGetDevCapsW);
}

std::uint32_t TMidiOutput::DeviceCount()
{
    // Counted afresh on each call and cut to 16 bits for NumDevs.
    FNumDevs = static_cast<std::uint16_t>(midiOutGetNumDevs());
    return FNumDevs;
}

std::string TMidiOutput::GetPlatformErrorText(MMRESULT Code) const
{
    return PlatformErrorText(Code, &midiOutGetErrorTextW);
}

std::string TMidiOutput::GetOutputErrorText(MMRESULT Code, TErrorContext Context) const
{
    struct OwnText {
        TErrorContext context;
        MMRESULT code;
        const char* text;
    };
    // Texts of the port's own, chosen by context and code together. For example, MIDIERR_NOTREADY
    // reads "(Long Msg) The hardware is busy..." under ecLongMsg, while under ecGeneral it falls
    // through to the platform's text.
    static constexpr OwnText ownTexts[] = {
        {ecShortMsg, MMSYSERR_INVALHANDLE, "(Short Msg) The specified device handle is invalid."},
        {ecShortMsg, MIDIERR_NOTREADY, "(Short Msg) The hardware is busy with other data."},
        {ecShortMsg, MIDIERR_BADOPENMODE,
         "(Short Msg) The application sent a message without a status byte to a stream handle."},
        {ecLongMsg, MMSYSERR_INVALHANDLE, "(Long Msg) The specified device handle is invalid."},
        {ecLongMsg, MMSYSERR_INVALPARAM, "(Long Msg) The specified pointer or structure is invalid."},
        {ecLongMsg, MIDIERR_UNPREPARED, "(Long Msg) The buffer pointed to by lpMidiOutHdr has not been prepared."},
        {ecLongMsg, MIDIERR_NOTREADY, "(Long Msg) The hardware is busy with other data."},
        {ecPrepHeader, MMSYSERR_INVALHANDLE, "(Prep Header) The specified device handle is invalid."},
        {ecPrepHeader, MMSYSERR_NOMEM, "(Prep Header) The system is unable to allocate or lock memory."},
        {ecPrepHeader, MMSYSERR_INVALPARAM,
         "(Prep Header) The specified address is invalid or the given stream buffer is greater than 64K."},
    };
    for (const OwnText& own : ownTexts)
        if (own.context == Context && own.code == Code)
            return own.text;
    return GetPlatformErrorText(Code);
}

void TMidiOutput::Check(MMRESULT Result, TErrorContext Context)
{
    // Success is recorded as well, so Error always holds the result of the last checked call.
    FError = Result;
    if (Result != MMSYSERR_NOERROR)
        throw EMidiOutputError(GetOutputErrorText(Result, Context));
}

void TMidiOutput::RaiseError(const std::string& Text) const
{
    throw EMidiOutputError(Text);
}

void TMidiOutput::ReadDeviceCaps(std::uint32_t Device)
{
    MIDIOUTCAPSW caps;
    // A failed read raises before anything is stored, so the previously read capabilities stay in
    // place.
    Check(midiOutGetDevCapsW(Device, &caps, sizeof caps), ecGeneral);
    KeepCaps(Device, caps);
    // Only the low byte of the technology code is kept, the same byte that SetTechnology compares.
    FTechnology = static_cast<OutPortTech>(caps.wTechnology & 0xFF);
    FVoices = caps.wVoices;
    FNotes = caps.wNotes;
    FChannelMask = caps.wChannelMask;
    FSupport = caps.dwSupport;
}

// The first device whose capabilities match, the MIDI mapper looked at
// before the numbered devices; none when no device matches.
template <typename Matches>
std::optional<UINT> TMidiOutput::FindDevice(Matches matches)
{
    MIDIOUTCAPSW caps;
    const MMRESULT mapper = midiOutGetDevCapsW(MIDI_MAPPER, &caps, sizeof caps);
    // A platform without a mapper answers that the device does not exist;
    // the search then goes on with the numbered devices.
    if (mapper != MMSYSERR_BADDEVICEID) {
        // Any other failure of the mapper query raises and ends the search.
        Check(mapper, ecGeneral);
        if (matches(caps))
            return MIDI_MAPPER;
    }
    const UINT count = midiOutGetNumDevs();
    for (UINT device = 0; device < count; ++device) {
        caps = MIDIOUTCAPSW{};
        // A numbered device whose capabilities cannot be read raises instead of being skipped.
        Check(midiOutGetDevCapsW(device, &caps, sizeof caps), ecGeneral);
        if (matches(caps))
            return device;
    }
    return std::nullopt;
}

std::uint32_t TMidiOutput::DeviceNamed(const std::string& Name)
{
    // The first exact name match wins, and the mapper is tried before the numbered devices.
    const auto device = FindDevice([&](const MIDIOUTCAPSW& caps) { return CapsName(caps) == Name; });
    if (!device)
        throw EMidiOutputError("MIDI output Device " + Name + " not installed");
    return *device;
}

void TMidiOutput::SetTechnology(OutPortTech Value)
{
    // Selecting another device under an open handle would leave that handle pointing at the old
    // device.
    if (FState == mosOpen)
        throw EMidiOutputError("Change to Product Technology while device was open");
    // Compares the low byte, as ReadDeviceCaps stores it, so unnamed codes such as 6 or 7 can also
    // be found.
    const auto device = FindDevice([&](const MIDIOUTCAPSW& caps) { return (caps.wTechnology & 0xFF) == Value; });
    if (!device)
        throw EMidiOutputError("MIDI output technology " + OutPortTechName(Value) + " not installed");
    SetDeviceID(*device);
}

TFeatureSet TMidiOutput::SupportedFeatures() const
{
    TFeatureSet features;
    if (FSupport & MIDICAPS_CACHE)
        features.include(ftCaching);
    if (FSupport & MIDICAPS_STREAM)
        features.include(ftStreaming);
    if (FSupport & MIDICAPS_VOLUME)
        features.include(ftVolume);
    if (FSupport & MIDICAPS_LRVOLUME)
        features.include(ftStereoVolume);
    return features;
}

bool TMidiOutput::Open()
{
    // Opening again over the current handle would lose that device.
    if (FState == mosOpen)
        return true;
    // The control record is allocated once and reused by later opens. Only a failed open frees it.
    if (!PCtlInfo) {
        PCtlInfo = AllocCtlInfo();
        if (!PCtlInfo) {
            FError = MMSYSERR_NOMEM;
            return false;
        }
    }
    // The window handle is written on every open, so the callback posts to the port's current
    // window.
    PCtlInfo->hWindow = Handle();
    HMIDIOUT handle = 0;
    // The handle is stored in FMIDIHandle only on success, so a failed open leaves the port's
    // handle as it was.
    FError = midiOutOpen(&handle, DeviceID(), MidiDriverCallback, reinterpret_cast<DWORD_PTR>(PCtlInfo),
                         CALLBACK_FUNCTION);
    if (FError == MMSYSERR_NOERROR) {
        FMIDIHandle = handle;
        FState = mosOpen;
        return true;
    }
    FreeCtlInfo(PCtlInfo);
    // Set to null so that the next Open allocates a new record.
    PCtlInfo = nullptr;
    return false;
}

bool TMidiOutput::Close()
{
    bool closed = false;
    if (FState == mosOpen) {
        if (FullResetOnClose)
            Check(midiOutReset(FMIDIHandle), ecGeneral);
        Check(midiOutClose(FMIDIHandle), ecGeneral);
        closed = true;
    }
    // A port that was not open is still marked closed with no handle, and the call returns false.
    FMIDIHandle = 0;
    FState = mosClosed;
    return closed;
}

bool TMidiOutput::ChangeDevice(std::uint32_t NewDeviceID, bool OpenAfterChange)
{
    // If Close raises, the exception leaves here and the previously selected device stays
    // selected.
    if (FState != mosClosed)
        Close();
    if (FState == mosClosed) {
        SetDeviceID(NewDeviceID);
        if (OpenAfterChange)
            return Open();
    }
    return false;
}

void TMidiOutput::PutShort(std::uint8_t MidiMessage, std::uint8_t Data1, std::uint8_t Data2)
{
    // The open state is checked before anything is packed, so a closed port never reaches the
    // platform.
    if (FState != mosOpen)
        throw EMidiOutputError("(Short Msg) Device not opened.");
    Check(midiOutShortMsg(FMIDIHandle, packShort(MidiMessage, Data1, Data2)), ecShortMsg);
}

void TMidiOutput::PutLong(const void* TheSysex, std::uint16_t msgLength)
{
    if (FState != mosOpen)
        throw EMidiOutputError("(Long Msg) Device not opened.");
    if (msgLength == 0)
        throw EMidiOutputError("(Long Msg) The message is empty.");
    std::unique_ptr<TMyMidiHdr> buffer;
    try {
        // An allocation failure becomes MMSYSERR_NOMEM under ecPrepHeader, which raises "(Prep
        // Header) The system is unable to allocate or lock memory."
        buffer = std::make_unique<TMyMidiHdr>(msgLength);
    } catch (const EMidiBufferAllocError&) {
        Check(MMSYSERR_NOMEM, ecPrepHeader);
    }
    std::memcpy(buffer->sysexPointer, TheSysex, msgLength);
    MIDIHDR* header = buffer->hdrPointer;
    // dwUser points back at the owning object of the header.
    header->dwUser = reinterpret_cast<DWORD_PTR>(buffer.get());
    // Room is made first, so that once sent the buffer is always on the list.
    FLongBuffers.reserve(FLongBuffers.size() + 1);
    // If preparing fails, the exception leaves here and `buffer` frees the header, which was never
    // prepared.
    Check(midiOutPrepareHeader(FMIDIHandle, header, MidiHdrSize), ecPrepHeader);
    const MMRESULT sent = midiOutLongMsg(FMIDIHandle, header, MidiHdrSize);
    // No notification will come for a buffer the driver refused: it is
    // unprepared here and released with `buffer`.
    if (sent != MMSYSERR_NOERROR)
        midiOutUnprepareHeader(FMIDIHandle, header, MidiHdrSize);
    // Raised only after the unprepare, so the driver holds nothing when the buffer is freed.
    Check(sent, ecLongMsg);
    FLongBuffers.push_back(std::move(buffer));
}

void TMidiOutput::CheckSent(MMRESULT Result, bool Long)
{
    // Uses the same texts as PutShort and PutLong, so a refusal on the route reads like one from a
    // direct send.
    Check(Result, Long ? ecLongMsg : ecShortMsg);
}

void TMidiOutput::PutMidiEvent(const TMyMidiEvent& theEvent)
{
    if (FState != mosOpen)
        throw EMidiOutputError("MIDI Output device not open");
    // An event without sysex bytes is sent as a short message. Otherwise SysexLength bytes are
    // copied out by PutLong.
    if (!theEvent.Sysex)
        PutShort(theEvent.MidiMessage, theEvent.Data1, theEvent.Data2);
    else
        PutLong(theEvent.Sysex.get(), theEvent.SysexLength);
}

void TMidiOutput::NoteOff(std::uint8_t Channel, std::uint8_t Note, std::uint8_t Dynamics)
{
    PutShort(channelStatus(midi::NoteOff, Channel), Note, Dynamics);
}

void TMidiOutput::NoteOn(std::uint8_t Channel, std::uint8_t Note, std::uint8_t Dynamics)
{
    PutShort(channelStatus(midi::NoteOn, Channel), Note, Dynamics);
}

void TMidiOutput::NoteAftertouch(std::uint8_t Channel, std::uint8_t Note, std::uint8_t NewDynamics)
{
    PutShort(channelStatus(midi::PolyPressure, Channel), Note, NewDynamics);
}

void TMidiOutput::ControllerChange(std::uint8_t Channel, std::uint8_t NewController, std::uint8_t Value)
{
    PutShort(channelStatus(midi::ControlChange, Channel), NewController, Value);
}

void TMidiOutput::ProgramChange(std::uint8_t Channel, std::uint8_t NewProgram)
{
    // The trailing 0 fills the unused data byte, since a program change has only one data byte.
    PutShort(channelStatus(midi::ProgramChange, Channel), NewProgram, 0);
}

void TMidiOutput::ChangeInstrument(std::uint8_t Channel, TGMInstrumentPatch NewInstrument)
{
    ProgramChange(Channel, NewInstrument);
}

void TMidiOutput::ChannelAftertouch(std::uint8_t Channel, std::uint8_t NewDynamics)
{
    // As with a program change, the second data byte is unused here.
    PutShort(channelStatus(midi::ChannelPressure, Channel), NewDynamics, 0);
}

bool TMidiOutput::CachePatches(std::uint32_t Bank, TKeyPatchArray& PatchArray, std::uint8_t OperationFlag)
{
    // Unlike the send calls, this does not raise: the result goes into FError and comes back as a
    // flag.
    FError = midiOutCachePatches(FMIDIHandle, Bank, PatchArray.data(), OperationFlag);
    return FError == MMSYSERR_NOERROR;
}

bool TMidiOutput::CacheDrumPatches(std::uint32_t Patch, TKeyPatchArray& KeyArray, std::uint8_t OperationFlag)
{
    FError = midiOutCacheDrumPatches(FMIDIHandle, Patch, KeyArray.data(), OperationFlag);
    return FError == MMSYSERR_NOERROR;
}

void TMidiOutput::GetVolume(std::uint16_t& Left, std::uint16_t& Right)
{
    DWORD value = 0;
    // The volume is addressed through DeviceID() rather than the open handle.
    Check(midiOutGetVolume(DeviceID(), &value), ecGeneral);
    Left = static_cast<std::uint16_t>(value);
    // For example, 0x40008000 gives Left 0x8000, and Right 0x4000 on a stereo device or 0x8000
    // otherwise.
    Right = SupportsStereoVolumeControl() ? static_cast<std::uint16_t>(value >> 16) : Left;
}

void TMidiOutput::GetVolume(std::uint16_t& MonoVolume)
{
    std::uint16_t right = 0;
    // The right value is read and then discarded.
    GetVolume(MonoVolume, right);
}

std::uint16_t TMidiOutput::GetVolume()
{
    std::uint16_t left = 0;
    GetVolume(left);
    return left;
}

void TMidiOutput::SetVolume(std::uint16_t Left, std::uint16_t Right)
{
    // MidiOutVolumeValue ignores Right unless the device reports separate left and right volumes.
    Check(midiOutSetVolume(DeviceID(), MidiOutVolumeValue(Left, Right, SupportsStereoVolumeControl())), ecGeneral);
}

void TMidiOutput::SetVolume(std::uint16_t MonoVolume)
{
    SetVolume(MonoVolume, MonoVolume);
}

std::uint32_t TMidiOutput::DriverMidiMessage(std::uint32_t Msg, std::uint32_t dw1, std::uint32_t dw2)
{
    // The driver's answer is passed back unchecked, and FError is left untouched.
    return midiOutMessage(DeviceID(), Msg, dw1, dw2);
}

void TMidiOutput::MidiOutput(TMessage& AMessage)
{
    switch (AMessage.Msg) {
    case NotifyOutputDone: {
        // Only a buffer of this port is released: the header is looked up
        // among the buffers sent, never followed blindly.
        const auto* header = reinterpret_cast<const MIDIHDR*>(AMessage.LParam);
        const auto found = std::find_if(FLongBuffers.begin(), FLongBuffers.end(),
                                        [header](const auto& buffer) { return buffer->hdrPointer == header; });
        if (found == FLongBuffers.end())
            break;
        // The header is unprepared before erase frees it, while the handle it was prepared on is
        // still in place.
        midiOutUnprepareHeader(FMIDIHandle, (*found)->hdrPointer, MidiHdrSize);
        FLongBuffers.erase(found);
        // Raised after the erase, so PendingLongMessages already excludes this buffer.
        if (OnMidiOutput)
            OnMidiOutput(this);
        break;
    }
    case NotifyDeviceLost:
        // A loss reported after the port was closed is ignored.
        if (OnDeviceLost && FState == mosOpen)
            OnDeviceLost(this);
        break;
    case WM_QUERYENDSESSION:
        // The port never objects to the session ending.
        AMessage.Result = 1;
        break;
    default:
        // Any other message is answered with 0.
        AMessage.Result = 0;
        break;
    }
}
