// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The routing on virtual devices, shown on a fake view, started as the
// window starts it.

#include "fake_routing_view.h"
#include "platform/midi/midi_services.h"
#include "routing/midi_routing.h"
#include "virtual_midi_backend.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

inline VirtualMidiBackend::DeviceSpec Named(const std::string& name)
{
    VirtualMidiBackend::DeviceSpec spec;
    spec.name = name;
    return spec;
}

class RoutingFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        backend = std::make_shared<VirtualMidiBackend>();
        SetMidiBackend(backend);
    }

    void TearDown() override
    {
        routing.FreeMidiPorts();
        SetMidiBackend(nullptr);
    }

    // The window's start-up: ports, lists, then each side's default choice.
    void StartUp()
    {
        routing.CreateMidiPorts();
        routing.AttachView(&view);
        routing.FillDeviceLists();
        routing.ChooseDevice(TPortSide::Input);
        routing.ChooseDevice(TPortSide::Output);
    }

    // The start-up with one input, Keys, and one output, Synth.
    void StartUpWithKeysAndSynth()
    {
        backend->addInput(Named("Keys"));
        backend->addOutput(Named("Synth"));
        StartUp();
    }

    std::shared_ptr<VirtualMidiBackend> backend;
    FakeRoutingView view;
    TMidiRouting routing;
};
