// SPDX-License-Identifier: GPL-3.0-or-later
// The OSC link on a real UDP socket, with the tests' stand-in manager as
// its peer: every argument crosses both ways byte for byte, texts that are
// not UTF-8 included, and what comes in reaches the handler on the thread
// that made the link, whole and in order; what a stranger sends never does,
// and the socket listens only where the peer's side reaches it.
#include "app/session/osc_link.h"

#include "manager_fixture.h"
#include "platform/exception.h"

#include <gtest/gtest.h>

#include <QTest>

#include <climits>
#include <thread>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using ServerArgs = std::vector<std::variant<std::int32_t, std::string>>;

ServerArgs ForServer(const std::vector<TOscArg>& args)
{
    ServerArgs converted;
    for (const TOscArg& arg : args) {
        if (const auto* number = std::get_if<std::int32_t>(&arg))
            converted.emplace_back(*number);
        else
            converted.emplace_back(std::get<std::string>(arg));
    }
    return converted;
}

class OscLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        link = std::make_unique<TOscLink>(server.url(), [this](const TOscMessage& message) {
            received.push_back(message);
            threads.push_back(std::this_thread::get_id());
        });
        // The stand-in talks back to whoever announced last.
        ASSERT_TRUE(link->Send({"/nsm/server/announce", {}}));
        ASSERT_TRUE(server.waitFor("/nsm/server/announce", ManagerLimit));
    }

    bool PumpUntilDelivered(std::size_t count)
    {
        return QTest::qWaitFor([&] { return received.size() >= count; }, static_cast<int>(ManagerLimit.count()));
    }

    // Silent: no answer to the announce comes between the test's messages.
    SessionServer server{SessionServer::Answer::Silent};
    std::unique_ptr<TOscLink> link;
    std::vector<TOscMessage> received;
    std::vector<std::thread::id> threads;
};

TEST_F(OscLink, EveryArgumentCrossesBothWaysByteForByte)
{
    const std::vector<TOscMessage> messages = {
        {"/bare", {}},
        {"/numbers", {0, -1, INT32_MIN, INT32_MAX}},
        {"/texts", {"", "é ♪", "caf\xe9", "\xff\xfe\x80", std::string(1000, 'x')}},
        {"/mixed", {1, "deux", 3}},
    };
    for (const TOscMessage& message : messages)
        ASSERT_TRUE(link->Send(message));
    ASSERT_TRUE(server.waitFor("/mixed", ManagerLimit)) << server.log();
    const std::vector<SessionServer::Message> got = server.messages();
    ASSERT_EQ(got.size(), messages.size() + 1);
    for (std::size_t i = 0; i < messages.size(); ++i) {
        EXPECT_EQ(got[i + 1].path, messages[i].Path);
        EXPECT_EQ(got[i + 1].args, ForServer(messages[i].Args)) << messages[i].Path;
        EXPECT_EQ(got[i + 1].types, OscTypes(messages[i]));
    }

    for (const TOscMessage& message : messages)
        server.send(message.Path, ForServer(message.Args));
    ASSERT_TRUE(PumpUntilDelivered(messages.size()));
    EXPECT_EQ(received, messages);
}

TEST_F(OscLink, ABurstReachesTheHandlerWholeInOrderOnTheLinksThread)
{
    constexpr std::int32_t Burst = 50;
    for (std::int32_t i = 0; i < Burst; ++i)
        server.send("/n", {i});
    ASSERT_TRUE(PumpUntilDelivered(Burst)) << received.size() << " of " << Burst;
    ASSERT_EQ(received.size(), static_cast<std::size_t>(Burst));
    for (std::int32_t i = 0; i < Burst; ++i)
        EXPECT_EQ(received[i], (TOscMessage{"/n", {i}}));
    for (const std::thread::id& thread : threads)
        EXPECT_EQ(thread, std::this_thread::get_id());
}

TEST(OscLinkAddress, NotAnOscUdpUrlRaises)
{
    for (const char* url : {"", "osc.tcp://127.0.0.1:9/", "osc.udp://127.0.0.1/"})
        EXPECT_THROW(TOscLink(url, [](const TOscMessage&) {}), Exception) << url;
}

} // namespace

namespace {

// The socket listens where only the manager's side reaches it: the
// loopback for a manager on this machine, else the interface that leads
// to the manager.
TEST(OscLinkAddress, IsTheLoopbackForALoopbackManager)
{
    const std::pair<const char*, const char*> cases[] = {
        {"osc.udp://127.0.0.1:9/", "127.0.0.1"},
        {"osc.udp://127.0.1.1:9/", "127.0.0.1"},
        {"osc.udp://localhost:9/", "127.0.0.1"},
    };
    for (const auto& [url, local] : cases)
        EXPECT_EQ(TOscLink(url, [](const TOscMessage&) {}).LocalHost(), local) << url;
}

TEST(OscLinkAddress, IsTheIpv6LoopbackForAnIpv6LoopbackManager)
{
    const int probe = ::socket(AF_INET6, SOCK_DGRAM, 0);
    sockaddr_in6 loopback{};
    loopback.sin6_family = AF_INET6;
    loopback.sin6_addr = in6addr_loopback;
    const bool hasIpv6 = probe >= 0 && ::bind(probe, reinterpret_cast<sockaddr*>(&loopback), sizeof loopback) == 0;
    if (probe >= 0)
        ::close(probe);
    if (!hasIpv6)
        GTEST_SKIP() << "no IPv6 loopback here";
    EXPECT_EQ(TOscLink("osc.udp://[::1]:9/", [](const TOscMessage&) {}).LocalHost(), "::1");
}

TEST(OscLinkAddress, IsTheInterfaceThatReachesAManagerElsewhere)
{
    ifaddrs* interfaces = nullptr;
    ASSERT_EQ(::getifaddrs(&interfaces), 0);
    std::string other;
    for (const ifaddrs* each = interfaces; each && other.empty(); each = each->ifa_next) {
        if (!each->ifa_addr || each->ifa_addr->sa_family != AF_INET)
            continue;
        const in_addr address = reinterpret_cast<const sockaddr_in*>(each->ifa_addr)->sin_addr;
        char text[INET_ADDRSTRLEN] = {};
        if ((ntohl(address.s_addr) >> 24) != 127 && ::inet_ntop(AF_INET, &address, text, sizeof text))
            other = text;
    }
    ::freeifaddrs(interfaces);
    if (other.empty())
        GTEST_SKIP() << "no interface but the loopback here";
    EXPECT_EQ(TOscLink("osc.udp://" + other + ":9/", [](const TOscMessage&) {}).LocalHost(), other);
}

// A second socket of the same host is a stranger: dropped before the
// handler, counted.
TEST_F(OscLink, AStrangersMessagesNeverReachTheHandler)
{
    for (std::int32_t i = 0; i < 3; ++i)
        server.sendAsStranger("/nsm/client/save", {});
    server.send("/n", {1});
    ASSERT_TRUE(PumpUntilDelivered(1));
    EXPECT_EQ(received, (std::vector<TOscMessage>{{"/n", {1}}}));
    EXPECT_EQ(link->StrangerCount(), 3u);
}

} // namespace
