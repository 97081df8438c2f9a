// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/session/osc_link.h"

#include "app/session/network_text.h"
#include "platform/exception.h"
#include "platform/notification_window.h"

#include <lo/lo.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The id under which Take posts its wake-up to wakeUp, whose callback runs Deliver.
constexpr std::uint32_t WM_OSC_RECEIVED = WM_USER + 40;
// The largest UDP datagram.
constexpr std::size_t MaxDatagram = 65536;
// Room for a manager's burst of requests while the receiving thread waits
// for a processor (the system caps it at its own maximum).
constexpr int ReceiveBufferBytes = 1 << 20;

// Storage is large enough for an IPv4 or an IPv6 address. Length is the size actually in use,
// given to the system calls and set by them.
struct TAddress {
    sockaddr_storage Storage{};
    socklen_t Length = 0;

    const sockaddr* Raw() const { return reinterpret_cast<const sockaddr*>(&Storage); }
    sockaddr* Raw() { return reinterpret_cast<sockaddr*>(&Storage); }
};

// Owns one descriptor and closes it when destroyed. Copying is deleted so that it is closed only
// once. LocalFor's probe relies on it, so the probe is closed on its throwing path as well.
class TDescriptor {
public:
    explicit TDescriptor(int fd = -1)
        : fd(fd)
    {
    }
    ~TDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;
    int Get() const { return fd; }

private:
    int fd;
};

// An IPv4 address mapped into IPv6 is the IPv4 address.
std::optional<in_addr> MappedIpv4(const TAddress& address)
{
    if (address.Storage.ss_family == AF_INET)
        return reinterpret_cast<const sockaddr_in&>(address.Storage).sin_addr;
    // Any family other than AF_INET is read as IPv6, since the addresses here come from
    // getaddrinfo or from a socket of the peer's family.
    const in6_addr& six = reinterpret_cast<const sockaddr_in6&>(address.Storage).sin6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&six)) {
        in_addr four{};
        // The last four bytes of ::ffff:a.b.c.d are the IPv4 address, already in network order.
        std::memcpy(&four, &six.s6_addr[12], sizeof four);
        return four;
    }
    return std::nullopt;
}

std::uint16_t PortOf(const TAddress& address)
{
    return ntohs(address.Storage.ss_family == AF_INET
                     ? reinterpret_cast<const sockaddr_in&>(address.Storage).sin_port
                     : reinterpret_cast<const sockaddr_in6&>(address.Storage).sin6_port);
}

bool SameSender(const TAddress& a, const TAddress& b)
{
    if (PortOf(a) != PortOf(b))
        return false;
    const std::optional<in_addr> fourA = MappedIpv4(a), fourB = MappedIpv4(b);
    if (fourA || fourB)
        return fourA && fourB && fourA->s_addr == fourB->s_addr;
    return IN6_ARE_ADDR_EQUAL(&reinterpret_cast<const sockaddr_in6&>(a.Storage).sin6_addr,
                              &reinterpret_cast<const sockaddr_in6&>(b.Storage).sin6_addr);
}

bool IsLoopback(const TAddress& address)
{
    if (const std::optional<in_addr> four = MappedIpv4(address))
        return (ntohl(four->s_addr) >> 24) == 127;
    return IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<const sockaddr_in6&>(address.Storage).sin6_addr);
}

std::string NumericHost(const TAddress& address)
{
    char host[NI_MAXHOST] = {};
    // NI_NUMERICHOST gives digits without a name lookup, and "?" when even that fails.
    if (::getnameinfo(address.Raw(), address.Length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
        return "?";
    return host;
}

// The peer of "osc.udp://host:port/", an IPv4 address first: the OSC
// library's servers listen on IPv4 unless built otherwise.
TAddress ResolvePeer(const std::string& url)
{
    const std::string scheme = "osc.udp://";
    // This is the same split as IsNsmUrl, which the constructor runs first, so a colon is present.
    const std::string authority = url.substr(scheme.size(), url.find('/', scheme.size()) - scheme.size());
    const std::size_t colon = authority.rfind(':');
    std::string host = authority.substr(0, colon);
    // getaddrinfo wants an IPv6 literal without its brackets: "[::1]" becomes "::1".
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    const std::string port = authority.substr(colon + 1);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    // The port is known to be digits, so no service lookup is done.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || !found)
        throw Exception("hôte OSC introuvable : " + url);
    const addrinfo* chosen = found;
    // The first IPv4 result is taken; when there is none, the list's first result is used.
    for (const addrinfo* each = found; each; each = each->ai_next) {
        if (each->ai_family == AF_INET) {
            chosen = each;
            break;
        }
    }
    TAddress peer;
    // The address is copied out before freeaddrinfo frees the list that owns it.
    std::memcpy(&peer.Storage, chosen->ai_addr, chosen->ai_addrlen);
    peer.Length = chosen->ai_addrlen;
    ::freeaddrinfo(found);
    return peer;
}

// Where the socket listens: the loopback for a peer on this machine, else
// the address the system sends from to reach the peer; any free port.
TAddress LocalFor(const TAddress& peer)
{
    TAddress local;
    local.Storage.ss_family = peer.Storage.ss_family;
    if (peer.Storage.ss_family == AF_INET) {
        local.Length = sizeof(sockaddr_in);
        if (IsLoopback(peer)) {
            reinterpret_cast<sockaddr_in&>(local.Storage).sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            return local;
        }
    } else {
        local.Length = sizeof(sockaddr_in6);
        if (IsLoopback(peer)) {
            reinterpret_cast<sockaddr_in6&>(local.Storage).sin6_addr = in6addr_loopback;
            return local;
        }
    }
    // Connecting a UDP socket sends nothing. It only picks a route, and getsockname then gives the
    // source address the system would use for the peer.
    const TDescriptor probe(::socket(peer.Storage.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (probe.Get() < 0 || ::connect(probe.Get(), peer.Raw(), peer.Length) != 0
        || ::getsockname(probe.Get(), local.Raw(), &local.Length) != 0)
        throw Exception("aucune route vers le gestionnaire de session " + NumericHost(peer));
    // The probe's port is cleared so that bind picks any free port.
    if (local.Storage.ss_family == AF_INET)
        reinterpret_cast<sockaddr_in&>(local.Storage).sin_port = 0;
    else
        reinterpret_cast<sockaddr_in6&>(local.Storage).sin6_port = 0;
    return local;
}

// An argument's bytes are only 4-byte aligned in the library's buffer,
// while its union type asks for 8: they are read as bytes.
TOscMessage Copy(const char* path, const char* types, lo_arg** argv, int argc)
{
    TOscMessage message{path ? path : "", {}};
    for (int i = 0; i < argc; ++i) {
        const char* bytes = reinterpret_cast<const char*>(argv[i]);
        // Only 'i' and 's' are copied; any other argument keeps just its type letter, for the
        // reader to refuse. A string argument ends at its NUL, as OSC strings do.
        switch (types[i]) {
        case LO_INT32: {
            std::int32_t number = 0;
            std::memcpy(&number, bytes, sizeof number);
            message.Args.emplace_back(number);
            break;
        }
        case LO_STRING:
            message.Args.emplace_back(std::string(bytes));
            break;
        default:
            message.Args.emplace_back(TOscOther{types[i]});
            break;
        }
    }
    return message;
}

std::optional<TOscMessage> Read(char* data, std::size_t size)
{
    int result = 0;
    // The call returns null for bytes that are not an OSC message, which Take reports as
    // unreadable.
    lo_message read = lo_message_deserialise(data, size, &result);
    if (!read)
        return std::nullopt;
    // The path is read from the raw bytes, and everything is copied out before the message is
    // freed.
    TOscMessage message = Copy(lo_get_path(data, static_cast<ssize_t>(size)), lo_message_get_types(read),
                               lo_message_get_argv(read), lo_message_get_argc(read));
    lo_message_free(read);
    return message;
}

} // namespace

// Shared by two threads. The receiving thread fills `received` under `lock` and counts `strangers`
// atomically, and Deliver empties `received` on wakeUp's side. The handler, addresses and socket
// are set in the constructor before the thread starts.
struct TOscLink::Impl {
    Handler handler;
    TAddress peer;
    TAddress local;
    int socket = -1;
    // The destructor writes a byte to [1]; poll then finds [0] readable and Receive returns.
    int stopPipe[2] = {-1, -1};
    std::thread receiving;
    std::atomic<std::size_t> strangers{0};
    std::mutex lock; // guards received
    std::deque<TOscMessage> received;
    NotificationWindow wakeUp{[this](TMessage&) { Deliver(); }};

    // Runs after ~TOscLink has joined the thread. When the constructor throws, it closes whatever
    // had been opened, and no thread exists yet.
    ~Impl()
    {
        for (const int fd : {socket, stopPipe[0], stopPipe[1]}) {
            if (fd >= 0)
                ::close(fd);
        }
    }

    void Receive()
    {
        std::vector<char> buffer(MaxDatagram);
        for (;;) {
            pollfd waits[2] = {{socket, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
            // An error other than EINTR ends the thread.
            if (::poll(waits, 2, -1) < 0 && errno != EINTR)
                return;
            // The stop is checked before any read, so a pending stop wins over queued datagrams.
            if (waits[1].revents != 0)
                return;
            for (;;) {
                TAddress from;
                from.Length = sizeof from.Storage;
                // MSG_DONTWAIT drains every queued datagram in one wake-up, leaving the loop once
                // none is left. MSG_TRUNC returns a datagram's full length even past the buffer,
                // which Take treats as unreadable.
                const ssize_t size = ::recvfrom(socket, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC,
                                                from.Raw(), &from.Length);
                if (size < 0)
                    break;
                Take(buffer, static_cast<std::size_t>(size), from);
            }
        }
    }

    void Take(std::vector<char>& buffer, std::size_t size, const TAddress& from)
    {
        // The sender is checked before any parsing, so other senders' bytes never reach the OSC
        // library.
        if (!SameSender(from, peer)) {
            const std::size_t count = ++strangers;
            NetworkLines().Tell("osc-stranger",
                                QStringLiteral("message OSC de %1 port %2 ignoré : seul le gestionnaire de session "
                                               "est écouté (%3 ignorés en tout)")
                                    .arg(QString::fromStdString(NumericHost(from)))
                                    .arg(PortOf(from))
                                    .arg(count));
            return;
        }
        std::optional<TOscMessage> message;
        if (size <= buffer.size())
            message = Read(buffer.data(), size);
        if (!message) {
            NetworkLines().Tell("osc-unreadable",
                                QStringLiteral("message OSC illisible du gestionnaire de session (%1 octets) ignoré")
                                    .arg(size));
            return;
        }
        // A wake-up is posted only when the queue goes from empty to not empty.
        bool wasEmpty = false;
        {
            const std::lock_guard<std::mutex> hold(lock);
            wasEmpty = received.empty();
            received.push_back(std::move(*message));
        }
        // A queue that was not empty has a wake-up on its way, or a Deliver
        // running that will reach this message.
        if (wasEmpty)
            PostMessageW(&wakeUp, WM_OSC_RECEIVED, 0, 0);
    }

    void Deliver()
    {
        // One message is taken at a time, and the lock is released before the handler runs. This
        // lets the handler call TakeQueuedWhile, which takes the same lock, and lets the receiving
        // thread keep adding messages.
        for (;;) {
            TOscMessage message;
            {
                const std::lock_guard<std::mutex> hold(lock);
                if (received.empty())
                    return;
                message = std::move(received.front());
                received.pop_front();
            }
            handler(message);
        }
    }
};

TOscLink::TOscLink(const std::string& url, Handler handler)
    : d(std::make_unique<Impl>())
{
    d->handler = std::move(handler);
    // The URL is checked first, so ResolvePeer's split can rely on the scheme and the colon.
    if (!IsNsmUrl(url))
        throw Exception("adresse OSC invalide : " + url);
    d->peer = ResolvePeer(url);
    d->local = LocalFor(d->peer);
    // The socket takes the peer's family: an IPv4 peer gets an IPv4 socket.
    d->socket = ::socket(d->peer.Storage.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // getsockname after bind learns the port the system chose, which LocalHost reports.
    if (d->socket < 0 || ::bind(d->socket, d->local.Raw(), d->local.Length) != 0
        || ::getsockname(d->socket, d->local.Raw(), &d->local.Length) != 0 || ::pipe2(d->stopPipe, O_CLOEXEC) != 0)
        throw Exception("impossible d'ouvrir une prise OSC : " + std::string(std::strerror(errno)));
    ::setsockopt(d->socket, SOL_SOCKET, SO_RCVBUF, &ReceiveBufferBytes, sizeof ReceiveBufferBytes);
    // The thread starts last, so any earlier throw leaves no thread to join. The raw pointer holds
    // because the destructor joins before `d` is released.
    d->receiving = std::thread([impl = d.get()] { impl->Receive(); });
}

TOscLink::~TOscLink()
{
    // The receiving thread wakes on the pipe's byte and ends.
    const char stop = 0;
    // The write is retried only on EINTR.
    while (::write(d->stopPipe[1], &stop, 1) < 0 && errno == EINTR) {
    }
    d->receiving.join();
}

bool TOscLink::Send(const TOscMessage& message)
{
    lo_message out = lo_message_new();
    for (const TOscArg& arg : message.Args) {
        // Only int and string arguments are sent; a TOscOther is left out.
        if (const auto* number = std::get_if<std::int32_t>(&arg))
            lo_message_add_int32(out, *number);
        else if (const auto* text = std::get_if<std::string>(&arg))
            lo_message_add_string(out, text->c_str());
    }
    std::size_t size = 0;
    // The serialised buffer is allocated for the caller, who frees it with std::free.
    void* data = lo_message_serialise(out, message.Path.c_str(), nullptr, &size);
    lo_message_free(out);
    if (!data)
        return false;
    const ssize_t sent = ::sendto(d->socket, data, size, 0, d->peer.Raw(), d->peer.Length);
    std::free(data);
    // True only when the whole datagram went out.
    return sent == static_cast<ssize_t>(size);
}

std::size_t TOscLink::TakeQueuedWhile(const std::function<bool(const TOscMessage&)>& same)
{
    std::size_t taken = 0;
    const std::lock_guard<std::mutex> hold(d->lock);
    // Messages are taken only from the front, stopping at the first that does not match, so the
    // order is kept. For example, with the queue save, save, open, two are taken and the open
    // stays.
    while (!d->received.empty() && same(d->received.front())) {
        d->received.pop_front();
        ++taken;
    }
    return taken;
}

std::string TOscLink::LocalHost() const
{
    return NumericHost(d->local);
}

std::size_t TOscLink::StrangerCount() const
{
    return d->strangers;
}
