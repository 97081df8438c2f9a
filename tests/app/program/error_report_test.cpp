// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/program/error_report.h"
#include "platform/exception.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

class ErrorReportTest : public ::testing::Test {
protected:
    // Resets the sink after each test so that no later report calls a lambda that captured this
    // test's local list.
    void TearDown() override { SetErrorSink({}); }
};

TEST_F(ErrorReportTest, RunGuardedReportsTheErrorTextAndRunsOn)
{
    QStringList shown;
    SetErrorSink([&](const QString& text) { shown << text; });
    // RunGuarded returns false when the callable throws and passes the Exception's text to the
    // sink; any other thrown value is reported as "Unknown error".
    EXPECT_FALSE(RunGuarded([] { throw Exception("Impossible d'écrire dans /x.dat"); }));
    EXPECT_FALSE(RunGuarded([] { throw 42; }));
    EXPECT_TRUE(RunGuarded([] {}));
    EXPECT_EQ(shown, QStringList({"Impossible d'écrire dans /x.dat", "Unknown error"}));
}

TEST_F(ErrorReportTest, ErrorsWhileAReportIsOnScreenAreNotStacked)
{
    // The box of the first report runs a nested loop in which more errors come.
    QStringList shown;
    SetErrorSink([&](const QString& text) {
        shown << text;
        // Reports made while the sink is still running are dropped, not queued; once the first
        // report returns, "after" is shown normally.
        ReportError("second");
        ReportError("third");
    });
    ReportError("first");
    ReportError("after");
    EXPECT_EQ(shown, QStringList({"first", "after"}));
}

} // namespace
