// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/program/curve_location.h"
#include "curve/curve_file.h"
#include "curve/preset_curves.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Creates an empty file at `path`, making its parent folders first; the ASSERT_TRUE here only
// returns from this helper, so a failed open still lets the calling test go on.
void Touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

TEST(CurveLocation, ABareNameIsLookedForAmongTheReadyMadeCurves)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString app = dir.filePath("bin");
    // The installed folder is given relative to the executable's folder `app`, so the lookup has
    // to resolve it against `app` before searching.
    const QString installed = "../share/velomorph/courbes";
    // douce.dat exists both here and in the installed folder, and the expected result is this
    // copy: the folder beside the executable is searched before the installed one.
    Touch(dir.filePath("bin/courbes/douce.dat"));          // beside the executable (build tree)
    Touch(dir.filePath("share/velomorph/courbes/dure.dat")); // installed
    Touch(dir.filePath("share/velomorph/courbes/douce.dat"));
    const QString here = dir.filePath("here.dat");
    Touch(here);

    struct Case {
        QString name;
        QString found;
    };
    // A bare name that is found comes back as a cleaned full path; anything not found, a path that
    // exists as given, a name with a folder part, or an empty name comes back unchanged.
    const Case cases[] = {
        {"douce.dat", QDir::cleanPath(dir.filePath("bin/courbes/douce.dat"))},
        {"dure.dat", QDir::cleanPath(dir.filePath("share/velomorph/courbes/dure.dat"))},
        {"absente.dat", "absente.dat"},
        {here, here},                                  // exists as given
        {"./douce.dat", "./douce.dat"},                // names a folder
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindCurveFile(c.name, app, installed), c.found) << c.name.toStdString();
}

TEST(CurveLocation, TheBuildTreeHoldsTheMenusReadyMadeCurves)
{
    // The folder of the built program stands in for the application folder, and the two-argument
    // call leaves the installed folder to its default.
    const QString folder = QFileInfo(QStringLiteral(VELOMORPH_PROGRAM_EXE)).absolutePath();
    for (const PresetCurve& preset : PresetCurves) {
        const QString found = FindCurveFile(QString::fromLatin1(preset.FileName), folder);
        ASSERT_TRUE(QFileInfo(found).isFile()) << preset.FileName;
        // Besides existing, each file must read back to exactly the points the preset itself
        // gives.
        EXPECT_EQ(ReadCurvePoints(found.toStdString()), PresetCurvePoints(preset)) << preset.FileName;
    }
}

} // namespace
