// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/desktop/window_session.h"

#include "app/desktop/main_window.h"
#include "app/desktop/prompts.h"
#include "app/program/app_settings.h"
#include "curve/curve_file.h"
#include "platform/exception.h"
#include "platform/file_name.h"

#include <QAction>
#include <QApplication>
#include <QEvent>

// A null client from TNsmClient::Start gives no session; otherwise the session takes ownership of
// it.
std::unique_ptr<TWindowSession> TWindowSession::Start(const std::string& executable, const bool& ending)
{
    // Until the session opens there is no window to show.
    std::unique_ptr<TNsmClient> client = TNsmClient::Start(NsmWindowCapabilities, executable, false, ending);
    if (!client)
        return nullptr;
    return std::make_unique<TWindowSession>(std::move(client));
}

TWindowSession::TWindowSession(std::unique_ptr<TNsmClient> client)
    : client(std::move(client))
{
    // The session folder's saved state is copied into the settings file before TAppSettings is
    // switched to that file, so the settings come from the session.
    const QString settings = settingsFolder.filePath(QStringLiteral("Velomorph.conf"));
    WriteSessionState(settings, ReadSessionState(Folder()));
    TAppSettings::UseFile(settings);
}

TWindowSession::~TWindowSession()
{
    TAppSettings::UseFile({});
}

QString TWindowSession::Folder() const
{
    return client->Folder();
}

// Stores window and prompts, which every later call uses, so Attach must come before any of them.
void TWindowSession::Attach(TfmMain& window, IPrompts& prompts)
{
    this->window = &window;
    this->prompts = &prompts;
    QString openError;
    try {
        // Read whole first: a curve that does not load leaves the default one.
        ReadSessionCurve(Folder());
        window.OpenCurveFile(SessionCurveFile(Folder()));
    } catch (const std::exception& error) {
        openError = QString::fromStdString(error.what());
    }
    // Loaded or not, this curve and option state is the clean baseline against which UpdateDirty
    // compares.
    window.Curve.SetModified(false);
    savedPoints = window.Curve.Points();
    savedNotesOnly = window.ActMidiNotesOnly->isChecked();
    window.Session = this;
    // Only the manager ends the program: a box closed while the window is
    // hidden must not end it as the last window closed.
    QApplication::setQuitOnLastWindowClosed(false);

    window.ActGraphOpen->setText(QStringLiteral("Importer dans la session…"));
    window.ActGraphSaveAs->setText(QStringLiteral("Exporter…"));
    ShowCaption();
    // Listeners are connected only after the baseline is taken, so loading does not report the
    // session as dirty.
    connect(window.ActMidiNotesOnly, &QAction::toggled, this, [this] { UpdateDirty(); });
    window.Curve.AddListener([this](TCurveDocument::TChange change) {
        if (change == TCurveDocument::TChange::Points)
            UpdateDirty();
    });
    window.installEventFilter(this);

    // The manager's save request runs Save and its show request sets the window visibility.
    client->SetHandlers({
        [this] { return Save(); },
        [this](bool show) { this->window->setVisible(show); },
    });
    // The open is answered with the error text caught above, which is then also shown.
    client->ReplyOpen(openError);
    if (!openError.isEmpty())
        Tell(openError);
    // Visibility is restored from the saved state, then reported.
    window.setVisible(ReadSessionState(Folder()).WindowShown);
    client->SendGuiShown(window.isVisible());
}

void TWindowSession::ShowCaption()
{
    window->setWindowTitle(
        QStringLiteral("Velomorph - %1").arg(QString::fromStdString(client->Session().DisplayName)));
}

QString TWindowSession::Save()
{
    // Settings, the option and visibility are captured together with the curve points.
    const TSessionState state{TAppSettings().LastInput(), TAppSettings().LastOutput(),
                              window->ActMidiNotesOnly->isChecked(), window->isVisible()};
    const CurvePoints points = window->Curve.Points();
    try {
        ::SaveSession(Folder(), points, state);
    } catch (const std::exception& error) {
        // On failure the baseline stays, so the session remains dirty and the error text goes back
        // to the caller.
        return QString::fromStdString(error.what());
    }
    savedPoints = points;
    savedNotesOnly = state.NotesOnly;
    window->Curve.SetModified(false);
    client->SendClean();
    return {};
}

void TWindowSession::UpdateDirty()
{
    // Only dirty is sent here; clean is sent by Save alone.
    if (window->Curve.Points() != savedPoints || window->ActMidiNotesOnly->isChecked() != savedNotesOnly)
        client->SendDirty();
}

void TWindowSession::ImportIntoSession()
{
    const std::optional<QString> path = prompts->ChooseFileToOpen(window, window->OpenDialog1);
    if (!path)
        return;
    // Read whole first: a file that does not load leaves the curve as it was.
    ReadCurvePoints(NativePath(*path));
    window->OpenCurveFile(*path);
    ShowCaption();
    // An imported curve differs from the baseline until the session is saved.
    UpdateDirty();
}

void TWindowSession::SaveSession()
{
    // Save's error text becomes an exception for callers that expect one.
    if (const QString error = Save(); !error.isEmpty())
        throw Exception(error.toStdString());
}

void TWindowSession::ExportCurve()
{
    // The export writes outside the session and leaves the baseline and the dirty state as they
    // were.
    if (const std::optional<QString> path = prompts->ChooseFileToSave(window, window->SaveDialog1))
        WriteCurveFile(NativePath(*path), window->Curve.Points());
}

void TWindowSession::CloseWindow()
{
    // Hiding, not closing; the event filter reports the change.
    window->hide();
}

bool TWindowSession::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        client->SendGuiShown(event->type() == QEvent::Show);
    // Every event is passed on to its target; the filter only reports show and hide.
    return QObject::eventFilter(watched, event);
}
