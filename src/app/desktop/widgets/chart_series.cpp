// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/desktop/widgets/chart_series.h"

#include <QWidget>
#include <algorithm>
#include <cmath>
#include <stdexcept>

TChartSeries::TChartSeries(Kind kind, QWidget* owner)
    : FKind(kind)
    , FOwner(owner)
{
}

void TChartSeries::Changed()
{
    // Without an owner, a change repaints nothing.
    if (FOwner)
        FOwner->update();
}

void TChartSeries::Clear()
{
    // Clearing an empty series leaves it as it is and repaints nothing.
    if (FValues.empty())
        return;
    FValues.clear();
    Changed();
}

int TChartSeries::Add(double x, double y, std::optional<QColor> color)
{
    // A NaN would break the ordering and an infinity cannot be drawn.
    if (!std::isfinite(x) || !std::isfinite(y))
        throw std::invalid_argument("Chart value is not a finite number");
    // upper_bound finds the first value with a larger X, so values with equal X keep the order
    // they were added in: with X values 1, 2, 2, 3, adding X 2 lands at position 3.
    const auto at = std::upper_bound(FValues.begin(), FValues.end(), x,
                                     [](double key, const TChartValue& v) { return key < v.X; });
    const auto inserted = FValues.insert(at, TChartValue{x, y, std::move(color)});
    Changed();
    return int(inserted - FValues.begin());
}

const TChartValue& TChartSeries::Value(int index) const
{
    if (index < 0 || index >= Count())
        throw std::out_of_range("Chart value index out of range");
    return FValues[std::size_t(index)];
}

void TChartSeries::SetColor(const QColor& c)
{
    // Setting the same colour again repaints nothing.
    if (c == FColor)
        return;
    FColor = c;
    Changed();
}
