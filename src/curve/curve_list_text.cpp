// SPDX-License-Identifier: GPL-3.0-or-later
#include "curve/curve_list_text.h"

#include "curve/curve_fit.h"
#include "curve/preset_curves.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <utility>
#include <vector>

namespace {

// Thrown as it stands rather than through Refuse, because it already carries the "Pas une courbe"
// prefix.
const std::string FormHint = "Pas une courbe : le texte attendu a la forme [0, 40, 90, 127; 0, 30, 100, 127].";

[[noreturn]] void Refuse(const std::string& why)
{
    throw ECurveTextError("Pas une courbe : " + why);
}

// An item of the text as the message quotes it: at most QuotedLength
// characters, "…" where it was cut, and each control character (a NUL
// among them) shown as its picture, so that the quote is all there is to see.
std::string Quoted(const std::string& item)
{
    std::string quoted;
    std::size_t characters = 0;
    for (std::size_t at = 0; at < item.size(); ++at) {
        const auto byte = static_cast<unsigned char>(item[at]);
        // A byte not of the form 10xxxxxx starts a character, so "é" (two bytes) counts once, and
        // the cut falls before the start byte of the 81st character, never inside a sequence.
        const bool starts = (byte & 0xC0) != 0x80;
        if (starts && ++characters > QuotedLength)
            return quoted + "…";
        if (byte < 0x20 || byte == 0x7F) {
            // U+2400 to U+241F, and U+2421 for DEL.
            const unsigned picture = byte == 0x7F ? 0x2421 : 0x2400 + byte;
            quoted += static_cast<char>(0xE0 | (picture >> 12));
            quoted += static_cast<char>(0x80 | ((picture >> 6) & 0x3F));
            quoted += static_cast<char>(0x80 | (picture & 0x3F));
        } else {
            quoted += static_cast<char>(byte);
        }
    }
    return quoted;
}

std::string Trimmed(const std::string& text)
{
    const auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
    auto begin = std::find_if_not(text.begin(), text.end(), isSpace);
    // The backward search stops at `begin`, so text that is all spaces gives an empty string
    // rather than crossed iterators.
    auto end = std::find_if_not(text.rbegin(), std::string::const_reverse_iterator(begin), isSpace).base();
    return std::string(begin, end);
}

// The whole numbers of a comma-separated list; an empty list has none.
std::vector<int> ReadValues(const std::string& list)
{
    std::vector<int> values;
    // Only a list blank as a whole has no values: "1,,2" or a trailing comma still reaches an
    // empty item and is refused.
    if (Trimmed(list).empty())
        return values;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = list.find(',', start);
        const std::string item = Trimmed(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        // Only a leading '-' is taken as a sign: "+5" fails the digit test, and "-0" passes it but
        // is then refused as out of range.
        const bool negative = !item.empty() && item[0] == '-';
        const std::string digits = negative ? item.substr(1) : item;
        if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c) != 0; }))
            Refuse("la valeur « " + Quoted(item) + " » n'est pas un nombre entier.");
        // Read no more digits than a value in range has, after its leading zeros.
        const std::size_t significant = std::min(digits.find_first_not_of('0'), digits.size());
        // `significant` is the index of the first non-zero digit, or the length when all are
        // zeros. "0000127" keeps three significant digits and is read as 127; "99999999999" has
        // eleven and becomes MaxPointValue + 1, refused without std::stoi overflowing.
        const int value = digits.size() - significant > 3 ? MaxPointValue + 1 : std::stoi(digits);
        if (negative || value > MaxPointValue)
            Refuse("la valeur " + Quoted(item) + " sort de 0 à 127.");
        values.push_back(value);
        if (comma == std::string::npos)
            return values;
        start = comma + 1;
    }
}

// The line through the listed values, level before the first and after the
// last; where inputs repeat, the later value holds from there on.
TargetCurve LineThrough(const std::vector<std::pair<int, int>>& list)
{
    TargetCurve line{};
    for (int x = 0; x < 128; ++x) {
        // Inputs below the first listed one stay level at its value.
        double y = list.front().second;
        for (std::size_t k = 0; k < list.size(); ++k) {
            if (list[k].first <= x)
                y = list[k].second;
            if (list[k].first > x) {
                if (k > 0 && list[k - 1].first <= x) {
                    const auto [x0, y0] = list[k - 1];
                    const auto [x1, y1] = list[k];
                    // With (0,0), (64,100), (127,127) and x = 32: k = 1 is the first input above
                    // x, so y = 0 + 100·32/64 = 50. x1 > x ≥ x0 here, so the division never is by
                    // zero, and with repeated inputs k − 1 is the later of them.
                    y = y0 + double(y1 - y0) * (x - x0) / (x1 - x0);
                }
                break;
            }
        }
        line[static_cast<std::size_t>(x)] = y;
    }
    return line;
}

} // namespace

std::string CurveListText(const CurvePoints& given)
{
    const CurvePoints points = ClampCurvePoints(given);
    // The text always starts at the origin, whatever the points.
    std::vector<std::pair<int, int>> list{{0, 0}};
    for (int k = 0; k < points.Count; ++k)
        list.emplace_back(points.In[static_cast<std::size_t>(k)], points.Out[static_cast<std::size_t>(k)]);
    // The end entry sits at 127 and carries the end point's Out value, or 127 when no point is in
    // use.
    list.emplace_back(MaxPointValue, points.Count == 0 ? MaxPointValue : points.Out[EndPoint - 1]);
    std::string ins, outs;
    for (const auto& [in, out] : list) {
        ins += (ins.empty() ? "" : ", ") + std::to_string(in);
        outs += (outs.empty() ? "" : ", ") + std::to_string(out);
    }
    return "[" + ins + "; " + outs + "]";
}

CurveFromText ParseCurveListText(const std::string& text)
{
    // Measured on the raw bytes, before any trimming or copying.
    if (text.size() > MaxCurveListText)
        Refuse("le texte dépasse 64 Ko.");
    std::string form = Trimmed(text);
    const std::string prefix = "velocity";
    if (form.size() >= prefix.size()
        && std::equal(prefix.begin(), prefix.end(), form.begin(),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); })) {
        form = Trimmed(form.substr(prefix.size()));
        if (form.empty() || form[0] != '=')
            throw ECurveTextError(FormHint);
        form = Trimmed(form.substr(1));
    }
    if (form.size() < 2 || form.front() != '[' || form.back() != ']')
        throw ECurveTextError(FormHint);
    const std::string inside = form.substr(1, form.size() - 2);
    const std::size_t semicolon = inside.find(';');
    // Exactly one semicolon: none or a second one is no curve of this form.
    if (semicolon == std::string::npos || inside.find(';', semicolon + 1) != std::string::npos)
        throw ECurveTextError(FormHint);
    // The inputs are read first, so a bad input value is reported before a bad output value or an
    // empty list.
    const std::vector<int> ins = ReadValues(inside.substr(0, semicolon));
    const std::vector<int> outs = ReadValues(inside.substr(semicolon + 1));
    if (ins.empty() || outs.empty())
        Refuse("une des deux listes est vide.");
    if (ins.size() != outs.size())
        Refuse(std::to_string(ins.size()) + " entrées pour " + std::to_string(outs.size()) + " sorties.");
    // Equal neighbouring inputs pass; only a decrease is refused.
    for (std::size_t k = 1; k < ins.size(); ++k) {
        if (ins[k] < ins[k - 1])
            Refuse("les entrées descendent (" + std::to_string(ins[k - 1]) + " puis " + std::to_string(ins[k]) + ").");
    }

    std::vector<std::pair<int, int>> list;
    for (std::size_t k = 0; k < ins.size(); ++k)
        list.emplace_back(ins[k], outs[k]);
    std::vector<std::pair<int, int>> inner = list;
    // The first pair is dropped only when it is exactly (0, 0); a pair such as (0, 20) stays as a
    // point in use.
    if (inner.front() == std::pair{0, 0})
        inner.erase(inner.begin());
    // Taken before the pop, from whatever input the list ends at: "[0, 100; 0, 80]" gives an end
    // Out of 80, so the curve stays level after its last point.
    int endOut = list.back().second;
    if (!inner.empty() && inner.back().first == MaxPointValue)
        inner.pop_back();

    const bool tooMany = static_cast<int>(inner.size()) > MaxPointCount;
    // No point between the ends: the identity has no point in use; any other
    // line is drawn by points fitted to it.
    if (inner.empty() && endOut == MaxPointValue)
        return {PresetCurvePoints(PresetCurves.front()), false};
    // For example "[0, 127; 0, 100]" has no point between the ends and an end Out of 100, so it is
    // fitted to the line from 0 to 100; Fitted is true only when there were too many points.
    if (tooMany || inner.empty())
        return {FitCurvePoints(LineThrough(list), 1, MaxPointValue), tooMany};

    CurvePoints points{};
    points.Count = static_cast<int>(inner.size());
    // Slots beyond Count are filled with In at the top and Out at the end value.
    points.In.fill(MaxPointValue);
    points.Out.fill(endOut);
    for (std::size_t k = 0; k < inner.size(); ++k) {
        points.In[k] = inner[k].first;
        points.Out[k] = inner[k].second;
    }
    return {points, false};
}
