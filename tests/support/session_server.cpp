// SPDX-License-Identifier: GPL-3.0-or-later
#include "session_server.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <sys/socket.h>

namespace {

// Room for a burst of the client's answers while this thread waits for a
// processor (the system caps it at its own maximum unless we may pass it).
constexpr int ReceiveBufferBytes = 8 << 20;

// Copies the library's borrowed path, type tags and arguments into an owned Message. Only int32
// and string arguments are kept; any other type tag is skipped, so args can be shorter than types
// and later arguments shift down one place.
SessionServer::Message Recorded(const char* path, const char* types, lo_arg** argv, int argc)
{
    SessionServer::Message message{path, {}, types};
    // The arguments' bytes are only 4-byte aligned: read as bytes, not through lo_arg.
    for (int i = 0; i < argc; ++i) {
        const char* bytes = reinterpret_cast<const char*>(argv[i]);
        if (types[i] == LO_INT32) {
            std::int32_t number = 0;
            std::memcpy(&number, bytes, sizeof number);
            message.args.emplace_back(number);
        } else if (types[i] == LO_STRING) {
            message.args.emplace_back(std::string(bytes));
        }
    }
    return message;
}

// Opens a UDP socket on a port the library picks, because the port is nullptr. It starts that
// socket's receiving thread and throws runtime_error when no socket can be made.
lo_server_thread ListeningThread(lo_method_handler handler, void* self)
{
    lo_server_thread thread = lo_server_thread_new_with_proto(nullptr, LO_UDP, nullptr);
    if (!thread)
        throw std::runtime_error("no OSC socket for the session server");
    const int fd = lo_server_get_socket_fd(lo_server_thread_get_server(thread));
    // Past the system's cap where the tests may (as root): a burst of
    // thousands of replies must not overflow it while a sanitizer slows the
    // library's thread down.
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &ReceiveBufferBytes, sizeof ReceiveBufferBytes) != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &ReceiveBufferBytes, sizeof ReceiveBufferBytes);
    // A nullptr path and type spec match every incoming message, so the one handler sees them all,
    // with self handed back as its user data.
    lo_server_thread_add_method(thread, nullptr, nullptr, handler, self);
    lo_server_thread_start(thread);
    return thread;
}

// An empty firstArg matches any first argument. text(0) gives "" for a missing or integer first
// argument, so a non-empty firstArg never matches those.
bool Matches(const SessionServer::Message& message, const std::string& path, const std::string& firstArg)
{
    return message.path == path && (firstArg.empty() || message.text(0) == firstArg);
}

} // namespace

// Gives "" when i is past the end or the argument is an integer, so callers never need to check
// the variant.
std::string SessionServer::Message::text(std::size_t i) const
{
    if (i >= args.size() || !std::holds_alternative<std::string>(args[i]))
        return {};
    return std::get<std::string>(args[i]);
}

// The main socket is made first and the stranger's second. If the second throws, the first is
// freed here because a constructor that throws never runs its destructor.
SessionServer::SessionServer(Answer answer)
    : answer_(answer)
{
    thread_ = ListeningThread(&SessionServer::receive, this);
    try {
        stranger_ = ListeningThread(&SessionServer::receiveAsStranger, this);
    } catch (...) {
        lo_server_thread_free(thread_);
        throw;
    }
}

// Both threads are stopped and freed before client_ is released, so no handler can still write
// client_ after it is gone.
SessionServer::~SessionServer()
{
    for (lo_server_thread thread : {stranger_, thread_}) {
        lo_server_thread_stop(thread);
        lo_server_thread_free(thread);
    }
    if (client_)
        lo_address_free(client_);
}

std::string SessionServer::url() const
{
    // Always the main socket's port, never the stranger's, and always loopback.
    return "osc.udp://127.0.0.1:" + std::to_string(lo_server_thread_get_port(thread_)) + "/";
}

// Runs on the library's thread. Recorded works before the lock is taken, so parsing never holds up
// the caller's thread.
int SessionServer::receive(const char* path, const char* types, lo_arg** argv, int argc, lo_message msg, void* self)
{
    auto& server = *static_cast<SessionServer*>(self);
    Message message = Recorded(path, types, argv, argc);
    const std::lock_guard<std::mutex> hold(server.mutex_);
    if (message.path == "/nsm/server/announce") {
        // Replies go where the announce came from.
        lo_address source = lo_message_get_source(msg);
        char* sourceUrl = lo_address_get_url(source);
        if (server.client_)
            lo_address_free(server.client_);
        // A later announce replaces the earlier client, so requests always go to the last
        // announcer.
        server.client_ = lo_address_new_from_url(sourceUrl);
        std::free(sourceUrl);
        // The reply leaves from the main socket, the one the client talks to; Silent sends nothing
        // but the announce is still recorded below.
        lo_server from = lo_server_thread_get_server(server.thread_);
        if (server.answer_ == Answer::Reply)
            lo_send_from(server.client_, from, LO_TT_IMMEDIATE, "/reply", "ssss", "/nsm/server/announce",
                         "Bienvenue", "Session de test", ":server-control:");
        else if (server.answer_ == Answer::Refuse)
            lo_send_from(server.client_, from, LO_TT_IMMEDIATE, "/error", "sis", "/nsm/server/announce", -4,
                         "incompatible API");
    }
    // Every message, the announce included, is stored before notify_all, so a woken waitFor finds
    // it already counted.
    server.messages_.push_back(std::move(message));
    server.changed_.notify_all();
    return 0;
}

int SessionServer::receiveAsStranger(const char* path, const char* types, lo_arg** argv, int argc, lo_message,
                                     void* self)
{
    auto& server = *static_cast<SessionServer*>(self);
    Message message = Recorded(path, types, argv, argc);
    const std::lock_guard<std::mutex> hold(server.mutex_);
    // Stranger messages are only stored, with no notify, so waitFor never wakes for them;
    // strangerMessages reads them by polling.
    server.strangerMessages_.push_back(std::move(message));
    return 0;
}

// Takes ownership of message and frees it on both paths, the throw included. The lock keeps
// receive from replacing client_ mid-send.
void SessionServer::sendToClient(lo_message message, const std::string& path, lo_server_thread from)
{
    const std::lock_guard<std::mutex> hold(mutex_);
    if (!client_) {
        lo_message_free(message);
        throw std::runtime_error("no client has announced itself");
    }
    lo_send_message_from(client_, lo_server_thread_get_server(from), path.c_str(), message);
    lo_message_free(message);
}

void SessionServer::open(const std::string& path, const std::string& displayName, const std::string& clientId)
{
    send("/nsm/client/open", {path, displayName, clientId});
}

void SessionServer::save()
{
    send("/nsm/client/save", {});
}

void SessionServer::showGui()
{
    send("/nsm/client/show_optional_gui", {});
}

void SessionServer::hideGui()
{
    send("/nsm/client/hide_optional_gui", {});
}

void SessionServer::sessionIsLoaded()
{
    send("/nsm/client/session_is_loaded", {});
}

void SessionServer::send(const std::string& path, const std::vector<std::variant<std::int32_t, std::string>>& args)
{
    sendFrom(thread_, path, args);
}

void SessionServer::sendAsStranger(const std::string& path,
                                   const std::vector<std::variant<std::int32_t, std::string>>& args)
{
    sendFrom(stranger_, path, args);
}

// Each int32 alternative is added as an int32 and every other value as a string, so argument order
// is kept. The built message passes to sendToClient, which frees it.
void SessionServer::sendFrom(lo_server_thread from, const std::string& path,
                             const std::vector<std::variant<std::int32_t, std::string>>& args)
{
    lo_message message = lo_message_new();
    for (const auto& arg : args) {
        if (std::holds_alternative<std::int32_t>(arg))
            lo_message_add_int32(message, std::get<std::int32_t>(arg));
        else
            lo_message_add_string(message, std::get<std::string>(arg).c_str());
    }
    sendToClient(message, path, from);
}

std::vector<SessionServer::Message> SessionServer::strangerMessages() const
{
    const std::lock_guard<std::mutex> hold(mutex_);
    return strangerMessages_;
}

// The caller must already hold mutex_.
std::size_t SessionServer::countLocked(const std::string& path, const std::string& firstArg) const
{
    std::size_t count = 0;
    for (const Message& message : messages_)
        count += Matches(message, path, firstArg) ? 1 : 0;
    return count;
}

// The predicate is rechecked under the lock on each wake. With count 2 it waits for a second match
// and returns that later one; a timeout gives nullopt.
std::optional<SessionServer::Message> SessionServer::waitFor(const std::string& path,
                                                             std::chrono::milliseconds limit,
                                                             const std::string& firstArg, std::size_t count)
{
    std::unique_lock<std::mutex> hold(mutex_);
    if (!changed_.wait_for(hold, limit, [&] { return countLocked(path, firstArg) >= count; }))
        return std::nullopt;
    // Scans from the newest, so the last matching message is returned.
    for (auto it = messages_.rbegin(); it != messages_.rend(); ++it) {
        if (Matches(*it, path, firstArg))
            return *it;
    }
    // Reached only when count is 0 and nothing matches yet, since the wait then succeeds at once.
    return std::nullopt;
}

std::vector<SessionServer::Message> SessionServer::messages() const
{
    const std::lock_guard<std::mutex> hold(mutex_);
    return messages_;
}

std::size_t SessionServer::count(const std::string& path, const std::string& firstArg) const
{
    const std::lock_guard<std::mutex> hold(mutex_);
    return countLocked(path, firstArg);
}

// Builds one line per message: the path, then strings in quotes and integers bare. For example,
// /error with "x" and -4 gives /error "x" -4.
std::string SessionServer::log() const
{
    const std::lock_guard<std::mutex> hold(mutex_);
    std::string text;
    for (const Message& message : messages_) {
        text += message.path;
        // Appended piece by piece: GCC 12 at -O3 takes a string prepended to a
        // temporary for an overlapping copy (a false -Wrestrict).
        for (const auto& arg : message.args) {
            text += ' ';
            if (const auto* string = std::get_if<std::string>(&arg))
                text.append(1, '"').append(*string).append(1, '"');
            else
                text += std::to_string(std::get<std::int32_t>(arg));
        }
        text += '\n';
    }
    return text;
}
