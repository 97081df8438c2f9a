// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/headless/device_match.h"

#include <QString>

#include <algorithm>

TDeviceMatch MatchDeviceName(const std::vector<std::string>& names, const std::string& wanted)
{
    TDeviceMatch match;
    // An exact name wins even when other listed names also contain it, so "Synth" next to "Synth
    // 2" is Found, not Ambiguous.
    if (std::find(names.begin(), names.end(), wanted) != names.end()) {
        match.Kind = TDeviceMatch::TKind::Found;
        match.Name = wanted;
        return match;
    }
    const QString part = QString::fromStdString(wanted);
    for (const std::string& name : names) {
        // An empty wanted name finds no candidate here and comes back Missing, unless an empty
        // name is listed.
        if (!part.isEmpty() && QString::fromStdString(name).contains(part, Qt::CaseInsensitive))
            match.Candidates.push_back(name);
    }
    // For example, "usb" against "USB MIDI 1" and "Piano" gives one candidate, so it is Found. Two
    // candidates are Ambiguous, and none keeps the default Missing.
    if (match.Candidates.size() == 1) {
        match.Kind = TDeviceMatch::TKind::Found;
        match.Name = match.Candidates.front();
    } else if (match.Candidates.size() > 1) {
        match.Kind = TDeviceMatch::TKind::Ambiguous;
    }
    return match;
}
