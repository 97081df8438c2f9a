// SPDX-License-Identifier: GPL-3.0-or-later
#include "curve/curve_document.h"

#include <algorithm>
#include <utility>

TCurveDocument::TCurveDocument()
{
    // The member defaults leave the table empty; SetPoints fills the table and the validity from
    // the default points, and no listener exists yet to be told.
    SetPoints(DefaultCurvePoints);
}

void TCurveDocument::Edit(const CurvePoints& newPoints)
{
    SetPoints(newPoints);
    // Set after SetPoints and before Tell, so each listener reads the new points and the new flag
    // together.
    modified = true;
    Tell(TChange::Points);
}

void TCurveDocument::Load(const CurvePoints& newPoints, const QString& file)
{
    SetPoints(newPoints);
    fileName = file;
    modified = false;
    Tell(TChange::Points);
}

void TCurveDocument::Saved(const QString& file)
{
    fileName = file;
    modified = false;
    Tell(TChange::State);
}

void TCurveDocument::SetModified(bool value)
{
    modified = value;
    Tell(TChange::State);
}

int TCurveDocument::AddListener(TListener listener)
{
    listeners.emplace_back(nextListener, std::move(listener));
    // Numbers start at 1 and only grow, so an id is never handed out twice; RemoveListener with an
    // unknown id takes nothing away.
    return nextListener++;
}

void TCurveDocument::RemoveListener(int id)
{
    std::erase_if(listeners, [id](const auto& entry) { return entry.first == id; });
}

void TCurveDocument::SetPoints(const CurvePoints& newPoints)
{
    // Points() holds the clamped points, not the given ones, and the table and validity are
    // derived from those same clamped points.
    points = ClampCurvePoints(newPoints);
    table = BuildTransferTable(points);
    valid = CheckCurveValid(points);
}

void TCurveDocument::Tell(TChange change) const
{
    // A listener may add or take away listeners: the list is copied first.
    const auto current = listeners;
    // Because of the copy, a listener removed during this round still runs this time, and one
    // added during it runs only from the next change.
    for (const auto& [id, listener] : current)
        listener(change);
}
