// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/desktop/readme_location.h"

#include <QDir>
#include <QFileInfo>

QString FindReadme(const QString& appDir, const QString& docDirFromAppDir)
{
    // The path is built by plain concatenation, so appDir must already end with its separator.
    const QString besideExecutable = appDir + ReadmeFileName;
    if (QFileInfo(besideExecutable).isFile())
        return besideExecutable;
    // The parts are joined with '/' and cleaned, so '..' steps in the relative folder collapse
    // before the platform's separators are applied.
    const QString installed =
        QDir::toNativeSeparators(QDir::cleanPath(QDir(appDir).filePath(docDirFromAppDir + QLatin1Char('/') + ReadmeFileName)));
    if (QFileInfo(installed).isFile())
        return installed;
    return besideExecutable;
}

QString FindReadme(const QString& appDir)
{
    // The relative folder comes from a macro set at build time.
    return FindReadme(appDir, QStringLiteral(VELOMORPH_DOC_DIR_FROM_BIN));
}
