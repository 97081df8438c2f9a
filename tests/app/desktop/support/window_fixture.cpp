// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/window_fixture.h"

#include "app/program/error_report.h"
#include "platform/midi/midi_services.h"

#include <QTest>

// SetUp installs the error sink before any window is built, so reports raised while a window is
// being constructed are recorded in `reported` as well.
void WindowFixture::SetUp()
{
    SetErrorSink([this](const QString& text) { reported << text; });
}

void WindowFixture::TearDown()
{
    // StopWindow runs while the sink is still in place, so reports raised while the ports close
    // are recorded too.
    StopWindow();
    SetErrorSink({});
}

void WindowFixture::StartWindow()
{
    form = std::make_unique<TfmMain>(prompts);
}

void WindowFixture::StartWithMidi(bool testNote)
{
    // The routing and its ports exist before the window, which is constructed with a pointer to
    // them; StopWindow later destroys the window first and the routing after it.
    routing = std::make_unique<TMidiRouting>();
    routing->StartUpTestNote = testNote;
    routing->CreateMidiPorts();
    form = std::make_unique<TfmMain>(prompts, routing.get());
}

bool WindowFixture::ShowWindow()
{
    form->show();
    return QTest::qWaitForWindowExposed(form.get());
}

void WindowFixture::StopWindow()
{
    // The ports are freed while the window still exists, and the window goes before the routing
    // whose pointer it was given.
    if (routing)
        routing->FreeMidiPorts();
    form.reset();
    routing.reset();
}

std::string WindowFixture::ReportedText() const
{
    return reported.join('\n').toStdString();
}

void VirtualMidiWindowFixture::SetUp()
{
    WindowFixture::SetUp();
    backend = std::make_shared<VirtualMidiBackend>();
    SetMidiBackend(backend);
}

void VirtualMidiWindowFixture::TearDown()
{
    WindowFixture::TearDown();
    SetMidiBackend(nullptr);
}

VirtualMidiBackend::DeviceSpec VirtualMidiWindowFixture::Named(const std::string& name)
{
    VirtualMidiBackend::DeviceSpec spec;
    spec.name = name;
    return spec;
}

void VirtualMidiWindowFixture::StartWithOneOfEach()
{
    backend->addInput(Named("Keyboard"));
    backend->addOutput(Named("Synth"));
    StartWithMidi();
    // Start-up leaves exactly two messages on output 0; clearing them makes later counts in
    // WaitForSent start from zero.
    ASSERT_EQ(backend->sentMessages(0).size(), 2u);
    backend->clearSent(0);
}

bool VirtualMidiWindowFixture::WaitForSent(std::size_t count)
{
    // Three stages: the count on output 0, then the backend going idle, then the routing's input
    // queue reaching zero. Without a routing or its MidiIn, the first two stages decide.
    if (!QTest::qWaitFor([&] { return backend->sentMessages(0).size() >= count; }, 5000))
        return false;
    // The route sends before the window hears of a message: wait for that too.
    backend->waitIdle();
    return !routing || !routing->MidiIn
        || QTest::qWaitFor([&] { return routing->MidiIn->MessageCount() == 0; }, 5000);
}
