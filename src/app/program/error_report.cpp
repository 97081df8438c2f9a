// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/program/error_report.h"

#include <utility>

namespace {

ErrorSink& Sink()
{
    static ErrorSink sink;
    return sink;
}

// Guards against re-entry: a report raised while the sink runs, such as from its nested event
// loop, is dropped.
bool reportOnScreen = false;

} // namespace

void SetErrorSink(ErrorSink sink)
{
    Sink() = std::move(sink);
}

void ReportError(const QString& text)
{
    if (reportOnScreen || !Sink())
        return;
    reportOnScreen = true;
    // The flag is cleared when the sink throws, before the exception goes on, so later reports
    // still get through.
    try {
        Sink()(text);
    } catch (...) {
        reportOnScreen = false;
        throw;
    }
    reportOnScreen = false;
}

QString CurrentExceptionText()
{
    // Rethrows the exception being handled, so this must be called inside a catch handler; with
    // none active, std::terminate is called.
    try {
        throw;
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}
