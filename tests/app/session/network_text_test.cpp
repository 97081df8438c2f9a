// SPDX-License-Identifier: GPL-3.0-or-later
// What came from the network as a terminal gets it: escaped, cut, and at
// most one line of a kind a minute, with the count of those held back.
#include "app/session/network_text.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(NetworkText, IsEscapedAndCut)
{
    const std::pair<std::string, QString> cases[] = {
        {"Ma session é ♪ 𝄞", QStringLiteral("Ma session é ♪ 𝄞")},
        // A terminal's escape sequences, C0 and C1, and DEL.
        {"\x1b]0;titre\x07\x1b[2J", QStringLiteral("\\x1B]0;titre\\x07\\x1B[2J")},
        {"a\r\nb\tc\x7f", QStringLiteral("a\\x0D\\x0Ab\\x09c\\x7F")},
        {"\xc2\x9b" "31m", QStringLiteral("\\xC2\\x9B31m")},
        // Bytes that are not UTF-8: stray, cut short, overlong, a surrogate, past U+10FFFF.
        {"caf\xe9", QStringLiteral("caf\\xE9")},
        {"\xe2\x99", QStringLiteral("\\xE2\\x99")},
        {"\xc0\xaf", QStringLiteral("\\xC0\\xAF")},
        {"\xed\xa0\x80", QStringLiteral("\\xED\\xA0\\x80")},
        {"\xf4\x90\x80\x80", QStringLiteral("\\xF4\\x90\\x80\\x80")},
        {std::string("a\0b", 3), QStringLiteral("a\\x00b")},
        {"C:\\x41", QStringLiteral("C:\\\\x41")},
        {"", QString()},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(EscapedNetworkText(bytes), text) << bytes;

    EXPECT_EQ(EscapedNetworkText(std::string(200, 'x')), QString(200, QLatin1Char('x')));
    EXPECT_EQ(EscapedNetworkText(std::string(65536, 'x')), QString(200, QLatin1Char('x')) + QStringLiteral("…"));
    // An escaped byte is one character of the limit.
    EXPECT_EQ(EscapedNetworkText(std::string(5, '\x1b'), 3), QStringLiteral("\\x1B\\x1B\\x1B…"));
    EXPECT_EQ(EscapedNetworkText("éééé", 2), QStringLiteral("éé…"));
}

TEST(NetworkText, Utf8IsWholeSequencesOfCodePoints)
{
    for (const char* text : {"", "abc", "é♪𝄞", "\xf4\x8f\xbf\xbf"})
        EXPECT_TRUE(IsUtf8(text)) << text;
    for (const char* text : {"\xff", "caf\xe9", "\xe2\x99", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\x80"})
        EXPECT_FALSE(IsUtf8(text)) << text;
}

TEST(NetworkLines, OneOfAKindAMinuteAndTheCountOfThoseHeldBack)
{
    using namespace std::chrono_literals;
    TNetworkLines::Clock::time_point now{};
    std::vector<QString> printed;
    TNetworkLines lines([&](const QString& text) { printed.push_back(text); }, [&] { return now; });

    struct Step {
        std::chrono::seconds at;
        const char* kind;
        bool out;
    };
    const Step steps[] = {
        {0s, "a", true},  {1s, "a", false}, {30s, "a", false}, {30s, "b", true},
        {59s, "a", false}, {60s, "a", true}, {61s, "a", false}, {200s, "a", true}, {200s, "b", true},
    };
    for (const Step& step : steps) {
        now = TNetworkLines::Clock::time_point{} + step.at;
        EXPECT_EQ(lines.Tell(step.kind, QString::fromLatin1(step.kind)), step.out) << step.at.count() << step.kind;
    }
    EXPECT_EQ(printed, (std::vector<QString>{
                           QStringLiteral("a"),
                           QStringLiteral("b"),
                           QStringLiteral("a (3 fois de plus depuis la dernière ligne)"),
                           QStringLiteral("a (1 fois de plus depuis la dernière ligne)"),
                           QStringLiteral("b"),
                       }));
}

} // namespace
