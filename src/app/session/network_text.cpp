// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/session/network_text.h"

#include "app/program/console_line.h"

#include <optional>

namespace {

// The length of the UTF-8 sequence at the start of `bytes` and its code
// point, or none when it is not one.
std::optional<std::pair<std::size_t, char32_t>> DecodeOne(std::string_view bytes)
{
    // Callers pass only non-empty bytes, since bytes[0] is read without a check.
    const auto lead = static_cast<unsigned char>(bytes[0]);
    std::size_t length = 0;
    char32_t point = 0;
    char32_t least = 0;
    // An ASCII byte is one character. Otherwise the lead byte's high bits give the length, 2 to 4,
    // and its low bits give the first bits of the point.
    if (lead < 0x80)
        return std::pair<std::size_t, char32_t>{1, lead};
    if ((lead & 0xe0) == 0xc0) {
        length = 2, point = lead & 0x1f, least = 0x80;
    } else if ((lead & 0xf0) == 0xe0) {
        length = 3, point = lead & 0x0f, least = 0x800;
    } else if ((lead & 0xf8) == 0xf0) {
        length = 4, point = lead & 0x07, least = 0x10000;
    } else {
        // A continuation byte (0x80 to 0xBF), or 0xF8 and above, cannot start a sequence.
        return std::nullopt;
    }
    // A sequence cut off by the end of the bytes is refused.
    if (bytes.size() < length)
        return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(bytes[i]);
        if ((next & 0xc0) != 0x80)
            return std::nullopt;
        point = (point << 6) | (next & 0x3f);
    }
    // least refuses overlong forms: C0 80 decodes to 0, below 0x80, and fails. Points above
    // U+10FFFF and the UTF-16 surrogates fail too.
    if (point < least || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff))
        return std::nullopt;
    return std::pair<std::size_t, char32_t>{length, point};
}

bool IsControl(char32_t point)
{
    // True for the C0 controls, DEL, and the C1 range U+0080 to U+009F.
    return point < 0x20 || (point >= 0x7f && point < 0xa0);
}

QString Escaped(std::string_view bytes)
{
    QString text;
    // Each byte becomes \x followed by two upper-case hex digits, so a newline gives \x0A.
    for (const char byte : bytes)
        text += QStringLiteral("\\x")
              + QString::number(static_cast<unsigned char>(byte), 16).toUpper().rightJustified(2, QLatin1Char('0'));
    return text;
}

} // namespace

bool IsUtf8(std::string_view bytes)
{
    while (!bytes.empty()) {
        const auto one = DecodeOne(bytes);
        if (!one)
            return false;
        bytes.remove_prefix(one->first);
    }
    return true;
}

QString EscapedNetworkText(std::string_view bytes, qsizetype limit)
{
    QString text;
    // limit counts shown characters, one per code point or per escaped bad byte. When it is
    // reached with bytes left, "…" ends the text.
    for (qsizetype shown = 0; !bytes.empty(); ++shown) {
        if (shown == limit)
            return text + QStringLiteral("…");
        const auto one = DecodeOne(bytes);
        // A byte that starts no valid sequence is escaped alone, and the scan moves on by that one
        // byte.
        const std::size_t length = one ? one->first : 1;
        // Controls and bad bytes are escaped, and a backslash in the input is doubled, so a
        // literal \x0A in the input cannot be taken for an escape.
        if (!one || IsControl(one->second))
            text += Escaped(bytes.substr(0, length));
        else if (one->second == U'\\')
            text += QStringLiteral("\\\\");
        else
            text += QString::fromUtf8(bytes.data(), static_cast<qsizetype>(length));
        bytes.remove_prefix(length);
    }
    return text;
}

TNetworkLines::TNetworkLines(std::function<void(const QString&)> print, std::function<Clock::time_point()> now)
    : print(std::move(print))
    , now(std::move(now))
{
}

bool TNetworkLines::Tell(const std::string& kind, const QString& text)
{
    const Clock::time_point at = now();
    long heldBack = 0;
    {
        const std::lock_guard<std::mutex> hold(lock);
        const auto [entry, first] = kinds.try_emplace(kind);
        // For each kind, the first line is always printed. Later lines that come within Interval
        // of the last printed one are counted and dropped.
        if (!first && at - entry->second.Last < Interval) {
            ++entry->second.HeldBack;
            return false;
        }
        heldBack = entry->second.HeldBack;
        // The time and the count are reset only when a line is printed, so the interval runs from
        // the last printed line.
        entry->second = {at, 0};
    }
    // The print runs after the lock is released, so a slow print does not hold up Tell on other
    // threads. After three dropped lines, the next one ends with "(3 fois de plus depuis la
    // dernière ligne)".
    print(heldBack == 0 ? text
                        : QStringLiteral("%1 (%2 fois de plus depuis la dernière ligne)").arg(text).arg(heldBack));
    return true;
}

TNetworkLines& NetworkLines()
{
    // One instance for the whole program, built on the first call and printing through
    // PrintConsoleLine.
    static TNetworkLines lines(&PrintConsoleLine);
    return lines;
}
