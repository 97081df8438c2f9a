// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What came from the network (names, paths, the manager's texts, what a
// stranger sends), made fit for a terminal, and the lines that tell of it,
// held to one of each kind a minute so that a flood of packets cannot flood
// stderr.

#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

// Whether `bytes` are UTF-8 text (no overlong form, surrogate or code point
// beyond U+10FFFF).
bool IsUtf8(std::string_view bytes);

// `bytes` as text for a terminal: control characters (C0, DEL, C1) and bytes
// that are not UTF-8 shown as \xNN, a backslash as "\\", and past `limit`
// characters (an escaped byte counts as one) cut with "…".
QString EscapedNetworkText(std::string_view bytes, qsizetype limit = 200);

// Lines on stderr, at most one of each kind a minute; the lines held back
// are counted and the next line of their kind says how many. Any thread.
class TNetworkLines {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::minutes Interval{1};

    explicit TNetworkLines(std::function<void(const QString&)> print,
                           std::function<Clock::time_point()> now = &Clock::now);

    // Whether the line went out.
    bool Tell(const std::string& kind, const QString& text);

private:
    struct TKind {
        Clock::time_point Last;
        long HeldBack = 0;
    };

    std::function<void(const QString&)> print;
    std::function<Clock::time_point()> now;
    std::mutex lock; // guards kinds
    std::map<std::string, TKind> kinds;
};

// The program's lines about the network, as "velomorph : <text>" on stderr.
TNetworkLines& NetworkLines();
