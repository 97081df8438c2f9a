// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/headless/headless_session.h"

#include "app/session/session_state.h"
#include "curve/curve_file.h"
#include "platform/file_name.h"

std::unique_ptr<THeadlessSession> THeadlessSession::Start(const std::string& executable, const bool& ending)
{
    std::unique_ptr<TNsmClient> client = TNsmClient::Start(NsmHeadlessCapabilities, executable, std::nullopt, ending);
    // With no client the program runs without a session, and the caller keeps the given command
    // line.
    if (!client)
        return nullptr;
    return std::make_unique<THeadlessSession>(std::move(client));
}

THeadlessSession::THeadlessSession(std::unique_ptr<TNsmClient> client)
    : client(std::move(client))
{
}

QString THeadlessSession::Folder() const
{
    return client->Folder();
}

TCommandLine THeadlessSession::Command(const TCommandLine& given)
{
    command = given;
    command.ClientName = QString::fromStdString(client->Session().ClientId);
    // The given curve file never applies under a session. Only the session's own file does.
    command.CurveFile.clear();
    try {
        // A new session has no curve file yet: the default curve.
        ReadSessionCurve(Folder());
        // Reached only when ReadSessionCurve did not throw. A throw leaves CurveFile empty, and
        // the reason waits for Ready's answer to the open.
        if (PathExists(SessionCurveFile(Folder())))
            command.CurveFile = SessionCurveFile(Folder());
    } catch (const std::exception& error) {
        openError = QString::fromStdString(error.what());
    }
    const TSessionState state = ReadSessionState(Folder());
    if (command.InputName.isEmpty())
        command.InputName = state.Input;
    if (command.OutputName.isEmpty())
        command.OutputName = state.Output;
    // Devices prefer the command line, but "Notes seulement" is on when either side asks for it.
    command.NotesOnly = command.NotesOnly || state.NotesOnly;
    windowShown = state.WindowShown;
    return command;
}

void THeadlessSession::Ready(const TCurveDocument& curve)
{
    // A save sends clean only when both files were written. Otherwise it returns the reason, which
    // is empty on success.
    client->SetHandlers({[this, &curve] {
                             const QString error = Save(curve);
                             if (error.isEmpty())
                                 client->SendClean();
                             return error;
                         },
                         {}});
    // The open is answered only once the program runs, with an empty reason when the session read.
    client->ReplyOpen(openError);
    if (!openError.isEmpty())
        Tell(openError);
}

QString THeadlessSession::Save(const TCurveDocument& curve) const
{
    try {
        // The curve in force: the session's file as last read whole, or the
        // default curve of a session without one yet.
        SaveSession(Folder(), curve.Points(), {command.InputName, command.OutputName, command.NotesOnly, windowShown});
    } catch (const std::exception& error) {
        // A failed write becomes the returned text rather than an exception.
        return QString::fromStdString(error.what());
    }
    return {};
}
