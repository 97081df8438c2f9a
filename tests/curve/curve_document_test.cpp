// SPDX-License-Identifier: GPL-3.0-or-later
#include "curve/curve_document.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using TChange = TCurveDocument::TChange;

struct Heard {
    std::vector<TChange> changes;
    std::vector<TTransferTable> tables; // the table each listener call saw
};

void Listen(TCurveDocument& curve, Heard& heard)
{
    curve.AddListener([&curve, &heard](TChange change) {
        heard.changes.push_back(change);
        heard.tables.push_back(curve.Table());
    });
}

} // namespace

TEST(CurveDocument, StartsWithTheDefaultCurveUnmodifiedAndWithoutAFile)
{
    const TCurveDocument curve;
    EXPECT_EQ(curve.Points(), DefaultCurvePoints);
    EXPECT_EQ(curve.Table(), BuildTransferTable(DefaultCurvePoints));
    EXPECT_TRUE(curve.Valid());
    EXPECT_FALSE(curve.Modified());
    EXPECT_TRUE(curve.FileName().isEmpty());
}

TEST(CurveDocument, AnEditTakesThePointsAsTheSlidersWouldAndTellsOnceWithTheNewTable)
{
    TCurveDocument curve;
    Heard heard;
    Listen(curve, heard);
    // Out of range everywhere, and the end point's In moved: the sliders'
    // bounds and the fixed 127 hold; In values that go down make it invalid.
    const CurvePoints wild{12, {90, 200, 3, 4, 5, 6, 7, 8, 9}, {-5, 40, 1, 2, 3, 4, 5, 6, 300}};
    curve.Edit(wild);

    const CurvePoints expected{8, {90, 127, 3, 4, 5, 6, 7, 8, 127}, {0, 40, 1, 2, 3, 4, 5, 6, 127}};
    EXPECT_EQ(curve.Points(), expected);
    EXPECT_EQ(curve.Table(), BuildTransferTable(expected));
    EXPECT_FALSE(curve.Valid());
    EXPECT_TRUE(curve.Modified());
    ASSERT_EQ(heard.changes, std::vector<TChange>{TChange::Points});
    EXPECT_EQ(heard.tables[0], BuildTransferTable(expected));
}

TEST(CurveDocument, LoadAndSaveRecordTheFileAndClearTheModifiedFlag)
{
    TCurveDocument curve;
    Heard heard;
    Listen(curve, heard);
    const CurvePoints loaded{1, {64, 80, 85, 90, 95, 100, 105, 110, 127}, {100, 110, 116, 120, 122, 123, 124, 125, 127}};
    curve.Edit(DefaultCurvePoints);
    curve.Load(loaded, QStringLiteral("/tmp/a.dat"));
    EXPECT_EQ(curve.Points(), loaded);
    EXPECT_EQ(curve.FileName(), QStringLiteral("/tmp/a.dat"));
    EXPECT_FALSE(curve.Modified());

    curve.Edit(DefaultCurvePoints);
    curve.Saved(QStringLiteral("/tmp/b.dat"));
    EXPECT_EQ(curve.Points(), DefaultCurvePoints);
    EXPECT_EQ(curve.FileName(), QStringLiteral("/tmp/b.dat"));
    EXPECT_FALSE(curve.Modified());

    // Kept elsewhere (a session's folder): the file stays as it was.
    curve.Edit(loaded);
    curve.SetModified(false);
    EXPECT_EQ(curve.FileName(), QStringLiteral("/tmp/b.dat"));
    EXPECT_FALSE(curve.Modified());

    // A change of the file or the flag alone is no change of the points.
    EXPECT_EQ(heard.changes, (std::vector<TChange>{TChange::Points, TChange::Points, TChange::Points, TChange::State,
                                                   TChange::Points, TChange::State}));
}

TEST(CurveDocument, AListenerTakenAwayHearsNothingMoreAndOthersGoOn)
{
    TCurveDocument curve;
    int first = 0;
    int second = 0;
    int third = 0;
    const int id = curve.AddListener([&](TChange) { ++first; });
    // A listener that adds another while it is told: the new one hears from the next change on.
    curve.AddListener([&](TChange) {
        if (++second == 1)
            curve.AddListener([&](TChange) { ++third; });
    });
    curve.Edit(DefaultCurvePoints);
    curve.RemoveListener(id);
    curve.Edit(DefaultCurvePoints);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    EXPECT_EQ(third, 1);
}
