// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The curve while the program runs: its control points, the transfer table
// they give and its validity, whether it differs from the file it came from,
// and that file. Each front holds one; the sliders, the chart, the session,
// the recovery file and the route read it or change it through here, never
// through one another. A change of the points computes the table once and
// tells each listener once.
//
// Threading: main thread only. The route gets the table through what a
// listener publishes, never from here.

#include "curve/curve_points.h"
#include "curve/transfer_table.h"

#include <QString>

#include <functional>
#include <utility>
#include <vector>

class TCurveDocument {
public:
    enum class TChange {
        Points, // the points, and with them the table and the validity (the modified flag may change too)
        State,  // only the modified flag or the file
    };
    using TListener = std::function<void(TChange)>;

    TCurveDocument();

    const CurvePoints& Points() const { return points; }
    const TTransferTable& Table() const { return table; }
    // The In values of the points in use never decrease.
    bool Valid() const { return valid; }
    // The curve differs from the last file loaded or saved.
    bool Modified() const { return modified; }
    // The last file loaded or saved; empty before either.
    const QString& FileName() const { return fileName; }

    // A change by the user: the points as the sliders would hold them, the
    // curve marked modified.
    void Edit(const CurvePoints& newPoints);
    // The curve of a file just read: its points, the file, not modified.
    void Load(const CurvePoints& newPoints, const QString& file);
    // The curve is now what `file` holds: the file, not modified.
    void Saved(const QString& file);
    // The curve has been kept elsewhere (a session's folder): not modified,
    // its file unchanged.
    void SetModified(bool value);

    // Listeners run in the order they were added, after each change.
    // The returned number takes the listener away again.
    int AddListener(TListener listener);
    void RemoveListener(int id);

private:
    void SetPoints(const CurvePoints& newPoints);
    void Tell(TChange change) const;

    CurvePoints points = DefaultCurvePoints;
    TTransferTable table{};
    bool valid = true;
    bool modified = false;
    QString fileName;
    std::vector<std::pair<int, TListener>> listeners;
    int nextListener = 1;
};
