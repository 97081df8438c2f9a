// SPDX-License-Identifier: GPL-3.0-or-later
// The played velocities on the main window: the faint bars and marks on the
// chart, its tooltip, their copy as text, and the calibration from playing.
#include "app/desktop/main_window.h"

#include "app/desktop/calibration_dialog.h"
#include "app/desktop/clipboard_export.h"
#include "app/desktop/widgets/curve_chart.h"
#include "app/program/app_settings.h"
#include "app/program/error_report.h"
#include "curve/velocity_counts.h"
#include "routing/midi_routing.h"

#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

// Each count as a share of the largest.
std::array<double, 128> Shares(const VelocityCounts& counts)
{
    // Index 0 takes no part in the largest count and keeps a share of 0.0.
    std::array<double, 128> shares{};
    const std::uint64_t largest = *std::max_element(counts.begin() + 1, counts.end());
    // When every count is zero, all shares stay 0.0 and nothing is divided by zero.
    if (largest == 0)
        return shares;
    // For example, counts of 10 at 64 and 5 at 100 give shares of 1.0 and 0.5.
    for (std::size_t v = 1; v < 128; ++v)
        shares[v] = double(counts[v]) / double(largest);
    return shares;
}

} // namespace

// Calls are throttled to one update per frame: while the single-shot timer runs, further calls add
// nothing. The one pending timeout then reads the latest counts.
void TfmMain::ShowPlayedVelocities()
{
    if (!PlayedVelocitiesFrame->isActive())
        PlayedVelocitiesFrame->start();
}

void TfmMain::UpdatePlayedVelocities()
{
    // The calibration dialog is fed even when the chart's bars are switched off.
    if (CalibrationDialog && routing)
        CalibrationDialog->ShowPlayed(routing->PlayedIn());
    // Without routing, or with the option unchecked, both the bars and the tooltip are removed.
    if (!routing || !ActMidiPlayedVelocities->isChecked()) {
        Chart1->SetVelocityBars(std::nullopt);
        Chart1->setToolTip(QString());
        return;
    }
    const VelocitySummary summary = SummariseVelocities(routing->PlayedIn());
    TCurveChart::VelocityBars bars;
    bars.In = Shares(routing->PlayedIn());
    bars.Out = Shares(routing->PlayedOut());
    // Marks exist only once at least one note is counted; before that, the bars are drawn without
    // marks.
    if (summary.Notes > 0)
        bars.Marks = {summary.Lowest, summary.P15, summary.Median, summary.P85, summary.Highest};
    Chart1->SetVelocityBars(std::move(bars));
    Chart1->setToolTip(QString::fromStdString(PlayedSummaryText(summary)));
}

void TfmMain::ActMidiPlayedVelocitiesExecute(QObject* /*Sender*/)
{
    TAppSettings().SetPlayedVelocities(ActMidiPlayedVelocities->isChecked());
    UpdatePlayedVelocities();
}

void TfmMain::ActMidiResetVelocitiesExecute(QObject* /*Sender*/)
{
    if (routing)
        routing->ResetPlayedVelocities();
    UpdatePlayedVelocities();
}

void TfmMain::ActCopyPlayedVelocitiesExecute(QObject* /*Sender*/)
{
    if (!routing)
        return;
    auto data = std::make_unique<QMimeData>();
    data->setText(QString::fromStdString(PlayedVelocitiesText(routing->PlayedIn(), routing->PlayedOut())));
    PlaceOnClipboard(QGuiApplication::clipboard(), std::move(data));
}

void TfmMain::ActMidiCalibrateExecute(QObject* /*Sender*/)
{
    if (!routing)
        return;
    // Only one calibration dialog exists at a time: a second request brings the open one forward.
    if (CalibrationDialog) {
        CalibrationDialog->raise();
        CalibrationDialog->activateWindow();
        return;
    }
    // The dialog starts from the table and played counts as they are at creation.
    CalibrationDialog = new TCalibrationDialog(Curve.Table(), routing->PlayedIn(), this);
    CalibrationDialog->setAttribute(Qt::WA_DeleteOnClose);
    // WA_DeleteOnClose deletes the dialog after it closes. Nulling the pointer here lets the next
    // request build a fresh one.
    connect(CalibrationDialog, &QDialog::finished, this, [this](int result) {
        if (result == QDialog::Accepted) {
            // The proposal is applied only on acceptance and only when one exists. RunGuarded
            // handles any exception from SetCurvePoints.
            if (const std::optional<CurvePoints> proposal = CalibrationDialog->Proposal())
                RunGuarded([this, points = *proposal] { SetCurvePoints(points); });
        }
        CalibrationDialog = nullptr;
    });
    // open() returns at once, so the main window keeps running while the dialog is up.
    CalibrationDialog->open();
}
