// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Threading contract
// ------------------
// A TOscLink owns one UDP socket and a thread of its own that receives on
// it. That thread drops every datagram whose sender is not the peer (its
// address and its port) before reading a byte of it, counts it, and tells
// of it on stderr at most once a minute; it reads what the peer sent, queues
// each message under a lock held only for the copy, and posts a wake-up
// through a NotificationWindow. The handler then runs on the thread that
// created the link (the main thread), one message at a time in arrival
// order. Send() and TakeQueuedWhile() are for that thread too: a datagram
// goes out from the same socket, so the peer's replies come back to it, and
// sending never waits for the peer.

#include "app/session/nsm_protocol.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

class TOscLink {
public:
    using Handler = std::function<void(const TOscMessage& message)>;

    // A socket on a free port for talking to the peer at `url`
    // ("osc.udp://host:port/"), bound to the loopback address when the peer
    // is on a loopback address and otherwise to the address of the
    // interface that reaches it, so that no other network can even send to
    // it; raises Exception when the URL is not one, names no host, or the
    // socket cannot be opened.
    TOscLink(const std::string& url, Handler handler);
    ~TOscLink();
    TOscLink(const TOscLink&) = delete;
    TOscLink& operator=(const TOscLink&) = delete;

    // Sends to the peer; false when the datagram could not leave.
    bool Send(const TOscMessage& message);

    // Takes from the front of the queue the messages `same` holds for, up to
    // the first it does not, before the handler sees them; how many. For
    // merging the requests that came again while the handler ran.
    std::size_t TakeQueuedWhile(const std::function<bool(const TOscMessage&)>& same);

    // The socket's own address, numeric ("127.0.0.1", "::1").
    std::string LocalHost() const;
    // Datagrams dropped so far because they came from another sender.
    std::size_t StrangerCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
