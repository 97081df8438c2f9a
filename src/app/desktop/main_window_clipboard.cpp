// SPDX-License-Identifier: GPL-3.0-or-later
// Copying the curve to the clipboard: its 128 values as text, the chart as a
// picture, its points as a short list; pasting such a list.
#include "app/desktop/main_window.h"

#include "app/desktop/clipboard_export.h"
#include "app/desktop/widgets/chart_series.h"
#include "app/desktop/widgets/curve_chart.h"
#include "curve/curve_list_text.h"
#include "curve/curve_text.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <array>
#include <cmath>
#include <memory>

// Reads the 128 values back from the line series rather than from the curve document, so the text
// matches what the chart shows. The leading :: is needed because this member hides the free
// function of the same name.
QString TfmMain::BuildCurveText() const
{
    // The values as the line series shows them, any fraction dropped.
    std::array<int, 128> values{};
    // std::trunc drops the fraction toward zero before the cast, so 63.9 becomes 63.
    for (int i = 0; i < 128; ++i)
        values[std::size_t(i)] = int(std::trunc(Series1->Value(i).Y));
    return QString::fromStdString(::BuildCurveText(values));
}

// PlaceOnClipboard takes ownership of the mime data through the moved unique_ptr.
void TfmMain::CopyCurveText()
{
    auto data = std::make_unique<QMimeData>();
    data->setText(QString::fromStdString(ClipboardCurveText(BuildCurveText().toStdString())));
    PlaceOnClipboard(QGuiApplication::clipboard(), std::move(data));
}

// The picture is whatever RenderToImage draws at this moment, including any selected point's
// yellow mark.
void TfmMain::CopyChartBitmap()
{
    auto data = std::make_unique<QMimeData>();
    data->setImageData(Chart1->RenderToImage());
    PlaceOnClipboard(QGuiApplication::clipboard(), std::move(data));
}

void TfmMain::ActGraphCopyAsBitmapExecute(QObject* /*Sender*/)
{
    CopyChartBitmap();
}

void TfmMain::ActGraphCopyAsTextExecute(QObject* /*Sender*/)
{
    CopyCurveText();
}

// The control points go out in the list format that ActPasteCurveExecute reads back with
// ParseCurveListText.
void TfmMain::ActCopyCurveListExecute(QObject* /*Sender*/)
{
    auto data = std::make_unique<QMimeData>();
    data->setText(QString::fromStdString(CurveListText(CurrentPoints())));
    PlaceOnClipboard(QGuiApplication::clipboard(), std::move(data));
}

void TfmMain::ActPasteCurveExecute(QObject* /*Sender*/)
{
    const QString text = QGuiApplication::clipboard()->text();
    CurveFromText curve{};
    // Text that does not parse throws ECurveTextError: its message is shown and the curve in force
    // stays. Any other exception passes on to the caller.
    try {
        curve = ParseCurveListText(text.toStdString());
    } catch (const ECurveTextError& error) {
        prompts.ShowError(this, QString::fromStdString(error.what()));
        return;
    }
    // The pasted points go live before any notice, so the message about fitting describes a curve
    // already on screen.
    SetCurvePoints(curve.Points);
    if (curve.Fitted)
        prompts.ShowMessage(this, QStringLiteral("La courbe collée a plus de %1 points : elle a été ajustée à %1 points "
                                                 "et au point final.")
                                      .arg(MaxPointCount));
}
