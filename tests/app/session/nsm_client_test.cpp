// SPDX-License-Identifier: GPL-3.0-or-later
// The session client on its own, under the tests' stand-in manager: what
// it announces and how each answer to the announce ends the wait; then,
// with the session open, its reply to each request, whether the program
// listens or not, and the news the program gives, each told once.
#include "app/session/nsm_client.h"

#include "manager_fixture.h"

#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ostream>
#include <thread>

#include <unistd.h>

namespace {

using Args = std::vector<std::variant<std::int32_t, std::string>>;

const std::string Announce = "/nsm/server/announce";
const std::string OpenPath = "/nsm/client/open";
const std::string SavePath = "/nsm/client/save";
const TNsmOpen Opened{"/s/ma-session/Velomorph.nTEST", "Ma session", "Velomorph.nTEST"};
// The client's answer to a second open: once it has come, every request
// sent before it has been handled.
const std::string AlreadyOpen = R"(/error "/nsm/client/open" -1 "une session est déjà ouverte")";

void OpenAsManager(SessionServer& server)
{
    server.open(Opened.Path, Opened.DisplayName, Opened.ClientId);
}

// What the manager heard from the `from`-th message on is `told`, and
// nothing more: the client's answer to one more open, sent now, comes
// after everything before it.
void ExpectToldUpToAFence(SessionServer& server, std::size_t from, std::vector<std::string> told)
{
    told.push_back(AlreadyOpen);
    const auto fences = std::count(told.begin(), told.end(), AlreadyOpen);
    OpenAsManager(server);
    const auto fenced = [&] {
        const std::vector<std::string> lines = LinesFrom(server, from);
        return std::count(lines.begin(), lines.end(), AlreadyOpen) >= fences;
    };
    EXPECT_TRUE(QTest::qWaitFor(fenced, static_cast<int>(ManagerLimit.count()))) << server.log();
    EXPECT_EQ(LinesFrom(server, from), told);
}

struct AnnounceCase {
    const char* name;
    SessionServer::Answer answer;
    std::optional<bool> guiShown;
    const char* capabilities;
    bool opens;
    // What the manager hears after the announce, up to the open.
    std::vector<std::string> told;
};

void PrintTo(const AnnounceCase& c, std::ostream* out)
{
    *out << c.name;
}

class AnsweringTheAnnounce : public ::testing::TestWithParam<AnnounceCase> {};

TEST_P(AnsweringTheAnnounce, OpensTheSessionOrStartsWithoutIt)
{
    const AnnounceCase& c = GetParam();
    SessionServer server(c.answer);
    const auto manager = [&] {
        if (c.opens)
            OpenAsManager(server);
    };
    const std::unique_ptr<TNsmClient> client = StartUnder(server, c.guiShown, manager, c.capabilities);

    const std::vector<SessionServer::Message> received = server.messages();
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(Line(received[0]), Announce + R"( "Velomorph" ")" + c.capabilities + R"(" "velomorph-test" 1 1 )"
                                     + std::to_string(::getpid()));
    ASSERT_EQ(client != nullptr, c.opens) << server.log();
    if (!client) {
        EXPECT_EQ(LinesFrom(server, 1), c.told);
        return;
    }
    EXPECT_EQ(client->Session().Path, Opened.Path);
    EXPECT_EQ(client->Session().DisplayName, Opened.DisplayName);
    EXPECT_EQ(client->Session().ClientId, Opened.ClientId);
    ExpectToldUpToAFence(server, 1, c.told);
}

INSTANTIATE_TEST_SUITE_P(
    NsmClient, AnsweringTheAnnounce,
    ::testing::Values(
        // The window's state is told once, right after the answer.
        AnnounceCase{"WindowHidden", SessionServer::Answer::Reply, false, NsmWindowCapabilities, true,
                     {"/nsm/client/gui_is_hidden"}},
        AnnounceCase{"WindowShown", SessionServer::Answer::Reply, true, NsmWindowCapabilities, true,
                     {"/nsm/client/gui_is_shown"}},
        AnnounceCase{"NoWindow", SessionServer::Answer::Reply, std::nullopt, NsmHeadlessCapabilities, true, {}},
        AnnounceCase{"Refused", SessionServer::Answer::Refuse, false, NsmWindowCapabilities, false, {}},
        // Waits out the announce's limit.
        AnnounceCase{"Silent", SessionServer::Answer::Silent, false, NsmWindowCapabilities, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NsmClient, RequestsBeforeTheOpenAreRefusedOrIgnored)
{
    SessionServer server;
    const std::unique_ptr<TNsmClient> client = StartUnder(server, false, [&] {
        server.save();
        server.showGui();
        server.sessionIsLoaded();
        OpenAsManager(server);
    });
    ASSERT_TRUE(client) << server.log();
    ExpectToldUpToAFence(server, 1,
                         {
                             "/nsm/client/gui_is_hidden",
                             R"(/error "/nsm/client/save" -1 "aucune session ouverte")",
                         });
}

class OpenSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        client = StartUnder(server, false, [this] { OpenAsManager(server); });
        ASSERT_TRUE(client) << server.log();
        // Past the window's state told after the announce.
        ASSERT_TRUE(server.waitFor("/nsm/client/gui_is_hidden", ManagerLimit)) << server.log();
        start = server.messages().size();
    }

    SessionServer server;
    std::unique_ptr<TNsmClient> client;
    std::size_t start = 0;
};

struct RequestCase {
    const char* name;
    std::string path;
    Args args;
    bool listening;      // whether the program gave its handlers
    QString saveError;   // the program's answer to a save
    std::vector<std::string> told;
    std::vector<std::string> calls; // the handlers', in order
};

void PrintTo(const RequestCase& c, std::ostream* out)
{
    *out << c.name;
}

class ARequest : public OpenSession, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(ARequest, IsHandedOverOrAnswered)
{
    const RequestCase& c = GetParam();
    std::vector<std::string> calls;
    if (c.listening) {
        client->SetHandlers({
            [&] {
                calls.push_back("save");
                return c.saveError;
            },
            [&](bool show) { calls.push_back(show ? "show" : "hide"); },
        });
    }
    server.send(c.path, c.args);
    ExpectToldUpToAFence(server, start, c.told);
    EXPECT_EQ(calls, c.calls);
    // No request changes the session opened.
    EXPECT_EQ(client->Session().Path, Opened.Path);
    EXPECT_EQ(client->Folder(), QString::fromStdString(Opened.Path));
}

INSTANTIATE_TEST_SUITE_P(
    NsmClient, ARequest,
    ::testing::Values(
        RequestCase{"Save", SavePath, {}, true, {}, {R"(/reply "/nsm/client/save" "OK")"}, {"save"}},
        RequestCase{"SaveThatFails", SavePath, {}, true, "Disque plein",
                    {R"(/error "/nsm/client/save" -1 "Disque plein")"}, {"save"}},
        RequestCase{"SaveUnheard", SavePath, {}, false, {},
                    {R"(/error "/nsm/client/save" -1 "aucune session ouverte")"}, {}},
        RequestCase{"Show", "/nsm/client/show_optional_gui", {}, true, {}, {}, {"show"}},
        RequestCase{"Hide", "/nsm/client/hide_optional_gui", {}, true, {}, {}, {"hide"}},
        RequestCase{"ShowUnheard", "/nsm/client/show_optional_gui", {}, false, {}, {}, {}},
        RequestCase{"Loaded", "/nsm/client/session_is_loaded", {}, true, {}, {}, {}},
        // One session a run: a second open is refused, the first stays.
        RequestCase{"SecondOpen", OpenPath, {"/s/autre", "Autre", "Velomorph.nXYZ"}, true, {}, {AlreadyOpen}, {}},
        // A request that does not fit the API is refused, never left unanswered.
        RequestCase{"SaveWithAnArgument", SavePath, {1}, true, {},
                    {R"(/error "/nsm/client/save" -1 "requête mal formée : arguments « i »")"}, {}},
        RequestCase{"OpenShort", OpenPath, {"/s/autre"}, true, {},
                    {R"(/error "/nsm/client/open" -1 "requête mal formée : arguments « s »")"}, {}},
        // What is no request at all is not answered.
        RequestCase{"ShowWithAnArgument", "/nsm/client/show_optional_gui", {1}, true, {}, {}, {}},
        RequestCase{"UnknownPath", "/nsm/client/other", {}, true, {}, {}, {}},
        // Answers to an announce that was answered already.
        RequestCase{"LateWelcome", "/reply", {Announce, "Bienvenue", "nsmd", ":server-control:"}, true, {}, {}, {}},
        RequestCase{"LateRefusal", "/error", {Announce, -4, "incompatible"}, true, {}, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OpenSession, TheProgramsNewsAreToldOnceEach)
{
    client->ReplyOpen("Courbe illisible");
    client->SendGuiShown(false); // as told after the announce
    client->SendGuiShown(true);
    client->SendGuiShown(true);
    client->SendDirty();
    client->SendDirty();
    client->SendClean();
    client->SendDirty();
    client->SendMessage("Disque plein");
    ExpectToldUpToAFence(server, start,
                         {
                             R"(/error "/nsm/client/open" -1 "Courbe illisible")",
                             "/nsm/client/gui_is_shown",
                             "/nsm/client/is_dirty",
                             "/nsm/client/is_clean",
                             "/nsm/client/is_dirty",
                             R"(/nsm/client/message 3 "Disque plein")",
                         });
}

} // namespace

namespace {

// The manager's open refused for its path or its client id, answered with
// an error, and the wait going on for an open that fits; or taken as it is.
struct OpenCase {
    const char* name;
    Args open;
    std::string error; // empty: taken
};

void PrintTo(const OpenCase& c, std::ostream* out)
{
    *out << c.name;
}

std::string Repeated(const std::string& piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

class AnOpen : public ::testing::TestWithParam<OpenCase> {};

TEST_P(AnOpen, IsRefusedWithAnErrorOrTaken)
{
    const OpenCase& c = GetParam();
    SessionServer server;
    const std::unique_ptr<TNsmClient> client = StartUnder(server, false, [&] {
        server.send(OpenPath, c.open);
        if (!c.error.empty() && server.waitFor("/error", ManagerLimit, OpenPath))
            OpenAsManager(server);
    });
    ASSERT_TRUE(client) << server.log();
    std::vector<std::string> told{"/nsm/client/gui_is_hidden"};
    if (!c.error.empty()) {
        told.push_back(R"(/error "/nsm/client/open" -1 ")" + c.error + "\"");
        EXPECT_EQ(client->Session().Path, Opened.Path);
        EXPECT_EQ(client->Session().ClientId, Opened.ClientId);
    } else {
        EXPECT_EQ(client->Session().Path, std::get<std::string>(c.open[0]));
        EXPECT_EQ(client->Session().ClientId, std::get<std::string>(c.open[2]));
    }
    ExpectToldUpToAFence(server, 1, told);
}

INSTANTIATE_TEST_SUITE_P(
    NsmClient, AnOpen,
    ::testing::Values(
        OpenCase{"EmptyPath", {"", "S", "Velomorph.nA"}, "chemin de session vide"},
        OpenCase{"RelativePath", {"s/ma-session", "S", "Velomorph.nA"}, "chemin de session relatif"},
        OpenCase{"UpAndOut", {"/s/ma-session/../../etc", "S", "Velomorph.nA"}, "chemin de session avec « .. »"},
        OpenCase{"UpAtTheEnd", {"/s/..", "S", "Velomorph.nA"}, "chemin de session avec « .. »"},
        OpenCase{"DotsInNames", {"/s/..a/b../.../Velomorph.nA", "S", "Velomorph.nA"}, ""},
        // The id names the MIDI client: the command line's rule for --client-name.
        OpenCase{"EmptyId", {"/s/a", "S", ""}, "le nom du client MIDI ne peut pas être vide."},
        OpenCase{"IdNotUtf8", {"/s/a", "S", "Velo\xff"}, "le nom du client MIDI doit être un texte UTF-8 valide."},
        OpenCase{"IdOverlong", {"/s/a", "S", "Velo\xc0\xba"}, "le nom du client MIDI doit être un texte UTF-8 valide."},
        OpenCase{"IdWithColon", {"/s/a", "S", "mallory:in"}, "le nom du client MIDI ne peut pas contenir « : »."},
        // In bytes, with room for the suffixes our clients add within JACK's 63.
        OpenCase{"Id48Bytes", {"/s/a", "S", std::string(48, 'x')}, ""},
        OpenCase{"Id48BytesAccented", {"/s/a", "S", Repeated("é", 24)}, ""},
        OpenCase{"Id49Bytes", {"/s/a", "S", std::string(49, 'x')}, "le nom du client MIDI dépasse 48 octets."},
        OpenCase{"Id49BytesAccented", {"/s/a", "S", Repeated("é", 24) + "x"}, "le nom du client MIDI dépasse 48 octets."},
        OpenCase{"Id300Bytes", {"/s/a", "S", std::string(300, 'x')}, "le nom du client MIDI dépasse 48 octets."},
        OpenCase{"Short", {"/s/a", "S"}, "requête mal formée : arguments « ss »"},
        OpenCase{"Long", {"/s/a", "S", "Velomorph.nA", "x"}, "requête mal formée : arguments « ssss »"},
        OpenCase{"NumberForText", {"/s/a", 1, "Velomorph.nA"}, "requête mal formée : arguments « sis »"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NsmClient, AnOpenThatNeverFitsEndsTheWaitAtItsLimit)
{
    SessionServer server;
    const std::unique_ptr<TNsmClient> client = StartUnder(server, false, [&] { server.send(OpenPath, {"/s/a"}); });
    EXPECT_FALSE(client);
    EXPECT_EQ(server.count("/error", OpenPath), 1u) << server.log();
}

const Args StrangersOpen{"/tmp/mallory", "Mallory", "mallory"};

// Only the manager's address and port are heard: a stranger's open before
// and after the announce's answer is not taken, and the manager's own
// before the answer is refused.
TEST(NsmClient, OnlyTheManagersOpenAfterTheAnswerIsTaken)
{
    SessionServer server(SessionServer::Answer::Silent);
    const std::unique_ptr<TNsmClient> client = StartUnder(server, false, [&] {
        server.sendAsStranger(OpenPath, StrangersOpen);
        server.send(OpenPath, {Opened.Path, Opened.DisplayName, Opened.ClientId});
        if (!server.waitFor("/error", ManagerLimit, OpenPath))
            return;
        server.send("/reply", {Announce, "Bienvenue", "Session de test", ":server-control:"});
        server.sendAsStranger(OpenPath, StrangersOpen);
        server.sendAsStranger(SavePath, {});
        OpenAsManager(server);
    });
    ASSERT_TRUE(client) << server.log();
    EXPECT_EQ(client->Session().Path, Opened.Path);
    EXPECT_EQ(client->Session().ClientId, Opened.ClientId);
    ExpectToldUpToAFence(server, 1,
                         {
                             R"(/error "/nsm/client/open" -1 "ouverture avant la réponse à l'annonce")",
                             "/nsm/client/gui_is_hidden",
                         });
    EXPECT_TRUE(server.strangerMessages().empty());
}

TEST_F(OpenSession, AStrangersRequestsAreIgnoredAndNeverAnswered)
{
    std::vector<std::string> calls;
    client->SetHandlers({
        [&] {
            calls.push_back("save");
            return QString();
        },
        [&](bool show) { calls.push_back(show ? "show" : "hide"); },
    });
    const std::vector<std::pair<std::string, Args>> requests = {
        {SavePath, {}},
        {"/nsm/client/show_optional_gui", {}},
        {"/nsm/client/hide_optional_gui", {}},
        {OpenPath, StrangersOpen},
        {SavePath, {1}},
        {"/nsm/client/other", {}},
    };
    for (const auto& [path, args] : requests)
        server.sendAsStranger(path, args);
    ExpectToldUpToAFence(server, start, {});
    EXPECT_EQ(calls, std::vector<std::string>{});
    EXPECT_EQ(client->Session().Path, Opened.Path);
    EXPECT_TRUE(server.strangerMessages().empty());
}

// Saves that come while one runs are answered by one more run, each of
// them, with that run's result.
TEST_F(OpenSession, ABurstOfSavesIsMergedAndEachAnswered)
{
    constexpr std::size_t Burst = 3000;
    std::atomic<bool> sent{false};
    std::size_t runs = 0;
    client->SetHandlers({
        [&] {
            // The first run lasts until the whole burst is on its way.
            while (!sent)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return ++runs == 1 ? QString() : QStringLiteral("Disque plein");
        },
        {},
    });
    std::thread manager([&] {
        // UDP has no flow control: a short breath now and then lets the
        // client's receiving thread keep up when a sanitizer slows it down.
        for (std::size_t i = 0; i < Burst; ++i) {
            server.save();
            if (i % 50 == 49)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        sent = true;
    });
    const auto answered = [&] {
        return server.count("/reply", SavePath) + server.count("/error", SavePath) >= Burst;
    };
    const bool allAnswered = QTest::qWaitFor(answered, static_cast<int>(ManagerLimit.count()));
    manager.join();
    ASSERT_TRUE(allAnswered) << server.count("/reply", SavePath) << " + " << server.count("/error", SavePath)
                             << " of " << Burst;
    EXPECT_LT(runs, Burst / 10);
    // The first run's success answers the requests it took, then every
    // later one has a later run's failure: none answered before its run.
    std::vector<std::string> answers;
    for (const SessionServer::Message& message : server.messages()) {
        if (message.text(0) == SavePath)
            answers.push_back(message.path);
    }
    ASSERT_EQ(answers.size(), Burst);
    const auto firstError = std::find(answers.begin(), answers.end(), "/error");
    EXPECT_NE(firstError, answers.begin());
    EXPECT_EQ(std::count(firstError, answers.end(), "/reply"), 0);
}

} // namespace
