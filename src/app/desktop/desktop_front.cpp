// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/desktop/desktop_front.h"
#include "app/desktop/application.h"
#include "app/desktop/main_window.h"
#include "app/desktop/qt_prompts.h"
#include "app/desktop/recovery_file.h"
#include "app/desktop/window_session.h"
#include "app/program/app_settings.h"
#include "app/program/console_line.h"
#include "app/program/error_report.h"
#include "app/program/toolkit_translation.h"
#include "curve/curve_file.h"
#include "platform/midi/midi_services.h"
#include "platform/termination_request.h"
#include "routing/midi_routing.h"

#include <QTranslator>

#include <memory>
#include <mutex>
#include <optional>

namespace {

// The curve as the window last showed it, kept where a thread other than
// the main one may read it: a request to end that finds the main thread held
// up still saves it. Each modified curve is recovered once.
class TUnsavedCurve {
public:
    // Main thread: after each change of the window's curve or of its state.
    void Update(const TCurveDocument& curve)
    {
        const std::lock_guard lock(mutex);
        points = curve.Points();
        modified = curve.Modified();
    }

    // A modified curve not yet recovered, taken: no one else recovers it.
    std::optional<CurvePoints> Take()
    {
        const std::lock_guard lock(mutex);
        if (!modified)
            return std::nullopt;
        modified = false;
        return points;
    }

private:
    std::mutex mutex;
    CurvePoints points = DefaultCurvePoints;
    bool modified = false;
};

// A modified curve goes to a recovery file whose path goes to stderr; when
// even that fails, the curve's text goes there instead.
void Recover(const CurvePoints& points)
{
    try {
        const QString path = WriteRecoveryFile(RecoveryFolder(), points);
        PrintConsoleLine(QStringLiteral("courbe modifiée enregistrée dans %1").arg(path));
    } catch (...) {
        PrintConsoleLine(CurrentExceptionText());
        PrintConsoleLine(QStringLiteral("la courbe modifiée n'a pas pu être enregistrée ; la voici :\n%1")
                             .arg(CurveFileText(points).trimmed()));
    }
}

// The session, a service manager or Ctrl-C ends the program: no question may
// wait for a person. Nothing is sent any more, and a modified curve is recovered.
void EndWithoutQuestion(TfmMain& window, TUnsavedCurve& unsaved)
{
    window.SetCloseRequested(true);
    unsaved.Update(window.Curve);
    if (const std::optional<CurvePoints> points = unsaved.Take())
        Recover(*points);
}

} // namespace

int RunDesktop(char* program, const TCommandLine& command)
{
    // Qt's own options are not the user's: the GUI application sees the program's name alone.
    int guiArgc = 1;
    char* guiArgv[] = {program, nullptr};
    TApplication app(guiArgc, guiArgv);
    TApplication::setApplicationName(QStringLiteral("Velomorph"));
    TApplication::setDesktopFileName(QStringLiteral("velomorph"));
    QTranslator toolkit;
    InstallToolkitTranslation(toolkit);
    TAppSettings::ConfineToolkitSettings();

    QtPrompts prompts;
    QWidget* reportParent = nullptr;
    std::unique_ptr<TWindowSession> session;
    SetErrorSink([&](const QString& text) {
        if (session)
            session->Tell(text);
        prompts.ShowError(reportParent, text);
    });

    // A request to end that comes while the window is still being built ends
    // the program as soon as it is.
    TfmMain* window = nullptr;
    bool ending = false;
    // Never destroyed: the fallback's thread may read it while the program ends.
    TUnsavedCurve& unsaved = *new TUnsavedCurve;
    InstallTerminationRequestHandler([&] {
        ending = true;
        // Under a session manager, the manager saved what it wanted.
        if (window && session)
            window->SetCloseRequested(true);
        else if (window)
            EndWithoutQuestion(*window, unsaved);
        // Every event loop ends, those of open dialogs too.
        TApplication::exit(0);
    });
    // A main thread held up past its time: the curve it last showed is recovered all the same.
    SetTerminationFallback([&unsaved] {
        if (const std::optional<CurvePoints> points = unsaved.Take())
            Recover(*points);
    });

    // Under a session manager nothing joins the MIDI server before the
    // session is open, and the client takes the name the manager gives.
    session = TWindowSession::Start(program, ending);
    if (ending) {
        SetErrorSink({});
        return 0;
    }
    // The ports exist before the window and are freed after the loop has ended.
    SetMidiClientName(session ? session->ClientId() : command.ClientName.toStdString());
    TMidiRouting routing;
    routing.StartUpTestNote = !command.NoTestNote;
    RunGuarded([&] { routing.CreateMidiPorts(); });
    int result = 0;
    {
        TfmMain fmMain(prompts, &routing);
        reportParent = &fmMain;
        window = &fmMain;
        // Under a session manager no recovery file is written: nothing is published for it.
        int unsavedListener = 0;
        if (!session) {
            unsavedListener = fmMain.Curve.AddListener([&](TCurveDocument::TChange) { unsaved.Update(fmMain.Curve); });
            unsaved.Update(fmMain.Curve);
        }
        if (session)
            session->Attach(fmMain, prompts);
        else if (!ending && !command.CurveFile.isEmpty())
            RunGuarded([&] { fmMain.OpenCurveFileFromCommandLine(command.CurveFile); });
        if (!ending) {
            if (!session)
                fmMain.show();
            result = TApplication::exec();
        }
        // What the user chose to leave unsaved is nobody's to recover.
        fmMain.Curve.RemoveListener(unsavedListener);
        static_cast<void>(unsaved.Take());
        window = nullptr;
        reportParent = nullptr;
        routing.FreeMidiPorts();
    }
    // The MIDI clients go while the application object still runs their notifications.
    SetMidiBackend(nullptr);
    SetErrorSink({});
    return result;
}
