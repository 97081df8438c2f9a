// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The session client as a program starts it, under the tests' stand-in
// manager on a real OSC socket, and what the manager received, as text.

#include "app/session/nsm_client.h"
#include "session_server.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Generous: a loaded machine, a sanitizer build.
inline constexpr std::chrono::milliseconds ManagerLimit{10000};

// TNsmClient::Start with NSM_URL naming `server`; once the announce has
// come, `manager` runs on a thread of its own while Start waits, as the
// manager's requests do.
inline std::unique_ptr<TNsmClient> StartUnder(SessionServer& server, std::optional<bool> guiShown,
                                              const std::function<void()>& manager,
                                              const char* capabilities = NsmWindowCapabilities)
{
    ::setenv("NSM_URL", server.url().c_str(), 1);
    std::thread managing([&] {
        if (server.waitFor("/nsm/server/announce", ManagerLimit))
            manager();
    });
    const bool ending = false;
    std::unique_ptr<TNsmClient> client = TNsmClient::Start(capabilities, "velomorph-test", guiShown, ending);
    managing.join();
    ::unsetenv("NSM_URL");
    return client;
}

// A received message as one line: its path, then each argument, texts quoted.
inline std::string Line(const SessionServer::Message& message)
{
    std::string line = message.path;
    for (std::size_t i = 0; i < message.args.size(); ++i) {
        // Appended piece by piece: GCC 12 at -O3 takes a literal put before a
        // string for an overlapping copy.
        if (const auto* number = std::get_if<std::int32_t>(&message.args[i])) {
            line += ' ';
            line += std::to_string(*number);
        } else {
            line += " \"";
            line += message.text(i);
            line += '"';
        }
    }
    return line;
}

// The messages received from the `from`-th on.
inline std::vector<std::string> LinesFrom(const SessionServer& server, std::size_t from)
{
    std::vector<std::string> lines;
    const std::vector<SessionServer::Message> messages = server.messages();
    for (std::size_t i = from; i < messages.size(); ++i)
        lines.push_back(Line(messages[i]));
    return lines;
}
