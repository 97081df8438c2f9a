// SPDX-License-Identifier: GPL-3.0-or-later
// The session manager's messages as the program reads and builds them:
// every request of the API, and what does not fit it.
#include "app/session/nsm_protocol.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <variant>

namespace {

// One message to read, paired with the alternative of TNsmEvent that ReadNsmMessage should produce
// for it.
struct ReadCase {
    const char* name;
    TOscMessage message;
    std::size_t kind; // index in TNsmEvent
};

// Lets gtest print a case by its name in failure output instead of dumping its bytes.
void PrintTo(const ReadCase& c, std::ostream* out)
{
    *out << c.name;
}

// These indices must follow the order of the alternatives in TNsmEvent; reordering that variant
// without updating them makes every case check the wrong kind.
constexpr std::size_t Announced = 0, Refused = 1, Open = 2, Save = 3, Show = 4, Hide = 5, Loaded = 6, Malformed = 7,
                      Unknown = 8;

class ReadingAMessage : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadingAMessage, GivesItsEvent)
{
    const TNsmEvent event = ReadNsmMessage(GetParam().message);
    EXPECT_EQ(event.index(), GetParam().kind);
    // An unknown event carries a text that must contain the message's path, even when the path is
    // empty.
    if (const auto* unknown = std::get_if<TNsmUnknown>(&event)) {
        EXPECT_NE(unknown->Text.find(GetParam().message.Path), std::string::npos) << unknown->Text;
    }
    // The request named, so that the manager's answer goes to it.
    if (const auto* malformed = std::get_if<TNsmMalformed>(&event)) {
        // A malformed event keeps the request's path and the type letters it actually came with,
        // for example "ss" for an open with two texts.
        EXPECT_EQ(malformed->Request, GetParam().message.Path);
        EXPECT_EQ(malformed->Types, OscTypes(GetParam().message));
    }
}

const std::string AnnouncePath = "/nsm/server/announce";

// Each case is named so that a failure shows which message was misread.
INSTANTIATE_TEST_SUITE_P(
    Nsm, ReadingAMessage,
    ::testing::Values(
        ReadCase{"AnnounceReply", {"/reply", {AnnouncePath, "salut", "nsmd", ":server-control:"}}, Announced},
        ReadCase{"AnnounceError", {"/error", {AnnouncePath, -4, "incompatible"}}, Refused},
        ReadCase{"Open", {"/nsm/client/open", {"/s/a", "a", "a.nXYZ"}}, Open},
        ReadCase{"Save", {"/nsm/client/save", {}}, Save},
        ReadCase{"Show", {"/nsm/client/show_optional_gui", {}}, Show},
        ReadCase{"Hide", {"/nsm/client/hide_optional_gui", {}}, Hide},
        ReadCase{"Loaded", {"/nsm/client/session_is_loaded", {}}, Loaded},
        // Arguments that do not fit the path: a request that wants an answer
        // is malformed, anything else unknown.
        ReadCase{"OpenShort", {"/nsm/client/open", {"/s/a", "a"}}, Malformed},
        ReadCase{"OpenLong", {"/nsm/client/open", {"/s/a", "a", "a.nXYZ", "x"}}, Malformed},
        ReadCase{"OpenNumber", {"/nsm/client/open", {"/s/a", 3, "a"}}, Malformed},
        ReadCase{"OpenFloat", {"/nsm/client/open", {"/s/a", "a", TOscOther{'f'}}}, Malformed},
        ReadCase{"SaveWithArgument", {"/nsm/client/save", {1}}, Malformed},
        ReadCase{"ShowWithArgument", {"/nsm/client/show_optional_gui", {1}}, Unknown},
        ReadCase{"AnnounceReplyShort", {"/reply", {AnnouncePath, "salut"}}, Unknown},
        ReadCase{"AnnounceErrorText", {"/error", {AnnouncePath, "x", "y"}}, Unknown},
        // Replies to anything else, and paths of no one.
        ReadCase{"OtherReply", {"/reply", {"/nsm/server/save", "ok"}}, Unknown},
        ReadCase{"EmptyReply", {"/reply", {}}, Unknown},
        ReadCase{"Other", {"/nsm/client/other", {}}, Unknown},
        ReadCase{"Empty", {"", {}}, Unknown}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NsmMessages, AreBuiltAsTheApiWritesThem)
{
    // The announce carries the program's name, the chosen capabilities, the executable path, two
    // integers fixed at 1, and the process id given.
    EXPECT_EQ(NsmAnnounce(NsmWindowCapabilities, "/usr/bin/velomorph", 42),
              (TOscMessage{AnnouncePath,
                           {"Velomorph", ":optional-gui:dirty:message:", "/usr/bin/velomorph", 1, 1, 42}}));
    // The headless capabilities only change the capability text; the argument types stay three
    // texts and three integers.
    EXPECT_EQ(OscTypes(NsmAnnounce(NsmHeadlessCapabilities, "v", 1)), "sssiii");
    EXPECT_EQ(NsmReply("/nsm/client/open", "OK"), (TOscMessage{"/reply", {"/nsm/client/open", "OK"}}));
    EXPECT_EQ(NsmError("/nsm/client/save", -1, "plein"), (TOscMessage{"/error", {"/nsm/client/save", -1, "plein"}}));
    EXPECT_EQ(NsmDirty(true).Path, "/nsm/client/is_dirty");
    EXPECT_EQ(NsmDirty(false).Path, "/nsm/client/is_clean");
    EXPECT_EQ(NsmGuiShown(true).Path, "/nsm/client/gui_is_shown");
    EXPECT_EQ(NsmGuiShown(false).Path, "/nsm/client/gui_is_hidden");
    // The priority stays within the API's 0 to 3.
    EXPECT_EQ(NsmMessage(9, "x"), (TOscMessage{"/nsm/client/message", {3, "x"}}));
    EXPECT_EQ(NsmMessage(-2, "x"), (TOscMessage{"/nsm/client/message", {0, "x"}}));
}

TEST(NsmUrl, IsAnOscUrlOverUdpWithAPort)
{
    for (const char* url : {"osc.udp://localhost:12345/", "osc.udp://127.0.0.1:7770/", "osc.udp://host:1"})
        EXPECT_TRUE(IsNsmUrl(url)) << url;
    // Rejected: another scheme, a missing host or port, a port of 0 or above 65535 (99999,
    // 1234567), or a port with a non-digit in it.
    for (const char* url : {"", "pas une adresse", "osc.tcp://host:1234/", "osc.udp://host/", "osc.udp://host:/",
                            "osc.udp://:1234/", "osc.udp://host:99999/", "osc.udp://host:0/", "osc.udp://host:12a/",
                            "osc.udp://host:1234567/"})
        EXPECT_FALSE(IsNsmUrl(url)) << url;
}

} // namespace
