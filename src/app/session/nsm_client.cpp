// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/session/nsm_client.h"

#include "app/program/command_line.h"
#include "app/program/console_line.h"
#include "app/session/network_text.h"
#include "platform/exception.h"
#include "platform/file_name.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <type_traits>

#include <unistd.h>

namespace {

const std::string OpenRequest = "/nsm/client/open";
const std::string SaveRequest = "/nsm/client/save";

void Tell(const QString& text)
{
    PrintConsoleLine(text);
}

bool IsSave(const TOscMessage& message)
{
    return std::holds_alternative<TNsmSave>(ReadNsmMessage(message));
}

// Why an open's path or client id is refused; empty when it is taken. The
// path must be absolute with no ".." (never outside the manager's session
// root); the client id is a MIDI client name as the command line takes one,
// within JACK's limit.
std::string OpenError(const TNsmOpen& open)
{
    const std::string& path = open.Path;
    if (path.empty())
        return "chemin de session vide";
    if (path.front() != '/')
        return "chemin de session relatif";
    for (std::size_t start = 0; start < path.size();) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (path.compare(start, end - start, "..") == 0)
            return "chemin de session avec « .. »";
        start = end + 1;
    }
    // The id names the MIDI client: the command line's rule for a client name.
    if (const std::optional<QString> error = ClientNameError(DecodeFileName(QByteArray::fromStdString(open.ClientId))))
        return error->toStdString();
    return {};
}

} // namespace

std::unique_ptr<TNsmClient> TNsmClient::Start(const std::string& capabilities, const std::string& executable,
                                              std::optional<bool> guiShown, const bool& ending)
{
    const char* url = std::getenv("NSM_URL");
    if (!url)
        return nullptr;
    std::unique_ptr<TNsmClient> client;
    try {
        client = std::make_unique<TNsmClient>(url, guiShown);
    } catch (const Exception& error) {
        Tell(QStringLiteral("NSM_URL : %1 ; démarrage sans gestionnaire de session")
                 .arg(EscapedNetworkText(error.what())));
        return nullptr;
    }
    QEventLoop wait;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &wait, &QEventLoop::quit);
    client->stageChanged = [&] { wait.quit(); };
    if (!client->link->Send(NsmAnnounce(capabilities, executable, static_cast<std::int32_t>(::getpid())))) {
        Tell(QStringLiteral("NSM_URL : %1 injoignable ; démarrage sans gestionnaire de session")
                 .arg(EscapedNetworkText(url)));
        return nullptr;
    }
    limit.start(AnnounceLimitMs);
    while (!ending && client->stage != TStage::Open) {
        if (client->stage == TStage::Refused) {
            Tell(QStringLiteral("le gestionnaire de session refuse Velomorph (%1) ; démarrage sans lui")
                     .arg(client->refusal));
            return nullptr;
        }
        // The limit runs on after the announce's answer: an open that never
        // comes, or comes refused, must not keep the program from starting.
        if (!limit.isActive()) {
            Tell((client->stage == TStage::Announcing
                      ? QStringLiteral("aucune réponse du gestionnaire de session %1 en %2 s ; démarrage sans lui")
                      : QStringLiteral("le gestionnaire de session %1 n'a ouvert aucune session en %2 s ; "
                                       "démarrage sans lui"))
                     .arg(EscapedNetworkText(url))
                     .arg(AnnounceLimitMs / 1000));
            return nullptr;
        }
        wait.exec();
    }
    client->stageChanged = nullptr;
    if (ending)
        return nullptr;
    return client;
}

TNsmClient::TNsmClient(const std::string& url, std::optional<bool> guiShown)
    : link(std::make_unique<TOscLink>(url, [this](const TOscMessage& message) { Receive(message); }))
    , guiShown(guiShown)
{
}

TNsmClient::~TNsmClient() = default;

void TNsmClient::Receive(const TOscMessage& message)
{
    const TStage before = stage;
    std::visit(
        [&](const auto& event) {
            using T = std::decay_t<decltype(event)>;
            if constexpr (std::is_same_v<T, TNsmAnnounced>) {
                if (stage != TStage::Announcing)
                    return;
                stage = TStage::Announced;
                // The window's state, told once now and then on every change.
                if (guiShown)
                    link->Send(NsmGuiShown(*guiShown));
            } else if constexpr (std::is_same_v<T, TNsmRefused>) {
                if (stage == TStage::Announcing) {
                    refusal = QStringLiteral("%1 : %2").arg(event.Code).arg(EscapedNetworkText(event.Message));
                    stage = TStage::Refused;
                }
            } else if constexpr (std::is_same_v<T, TNsmOpen>) {
                TakeOpen(event);
            } else if constexpr (std::is_same_v<T, TNsmSave>) {
                TakeSaves();
            } else if constexpr (std::is_same_v<T, TNsmMalformed>) {
                NetworkLines().Tell("nsm-malformed", QStringLiteral("requête %1 mal formée (%2) refusée")
                                                         .arg(EscapedNetworkText(event.Request),
                                                              EscapedNetworkText(event.Types)));
                link->Send(NsmError(event.Request, NsmErrorGeneral,
                                    "requête mal formée : arguments « " + event.Types + " »"));
            } else if constexpr (std::is_same_v<T, TNsmShowGui> || std::is_same_v<T, TNsmHideGui>) {
                if (stage == TStage::Open && handlers.ShowGui)
                    handlers.ShowGui(std::is_same_v<T, TNsmShowGui>);
            } else if constexpr (std::is_same_v<T, TNsmSessionLoaded>) {
                // Nothing to do: the program is ready as soon as it has replied to the open.
            } else {
                NetworkLines().Tell("nsm-unknown", EscapedNetworkText(event.Text));
            }
        },
        ReadNsmMessage(message));
    if (stage != before && stageChanged)
        stageChanged();
}

void TNsmClient::TakeOpen(const TNsmOpen& open)
{
    std::string error;
    if (stage == TStage::Announcing)
        error = "ouverture avant la réponse à l'annonce";
    // One session a run: the program does not announce :switch:.
    else if (stage == TStage::Open)
        error = "une session est déjà ouverte";
    else
        error = OpenError(open);
    if (!error.empty()) {
        NetworkLines().Tell("nsm-open", QStringLiteral("ouverture de session refusée (%1) : %2")
                                            .arg(QString::fromStdString(error), EscapedNetworkText(open.Path)));
        link->Send(NsmError(OpenRequest, NsmErrorGeneral, error));
        return;
    }
    session = open;
    folder = DecodeFileName(QByteArray::fromStdString(open.Path));
    stage = TStage::Open;
}

void TNsmClient::TakeSaves()
{
    // Those waiting behind this one are answered by the same save: it runs
    // after every one of them came.
    const std::size_t requests = 1 + link->TakeQueuedWhile(&IsSave);
    const QString error =
        stage == TStage::Open && handlers.Save ? handlers.Save() : QStringLiteral("aucune session ouverte");
    for (std::size_t i = 0; i < requests; ++i)
        Reply(SaveRequest, error);
}

void TNsmClient::Reply(const std::string& request, const QString& error)
{
    if (error.isEmpty())
        link->Send(NsmReply(request, "OK"));
    else
        link->Send(NsmError(request, NsmErrorGeneral, error.toStdString()));
}

void TNsmClient::ReplyOpen(const QString& error)
{
    Reply(OpenRequest, error);
}

void TNsmClient::SendDirty()
{
    if (dirty)
        return;
    dirty = true;
    link->Send(NsmDirty(true));
}

void TNsmClient::SendClean()
{
    dirty = false;
    link->Send(NsmDirty(false));
}

void TNsmClient::SendGuiShown(bool shown)
{
    if (guiShown == shown)
        return;
    guiShown = shown;
    if (stage != TStage::Announcing)
        link->Send(NsmGuiShown(shown));
}

void TNsmClient::SendMessage(const QString& text)
{
    // What the window shows in a box: the API's highest priority.
    link->Send(NsmMessage(3, text.toStdString()));
}
