// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/program/curve_location.h"

#include "platform/file_name.h"

#include <QDir>
#include <QFileInfo>

QString FindCurveFile(const QString& name, const QString& appDir, const QString& presetDirFromAppDir)
{
    // An empty name, a path that exists, or any name holding a slash is returned unchanged, so
    // only a bare name that is missing is searched for.
    if (name.isEmpty() || PathExists(name) || name.contains(QLatin1Char('/')))
        return name;
    const QDir app(appDir);
    // "courbes" is tried first, so a copy beside the executable wins over the installed one.
    // cleanPath folds any ".." in the joined path.
    for (const QString& folder : {QStringLiteral("courbes"), presetDirFromAppDir}) {
        const QString candidate = QDir::cleanPath(app.filePath(folder + QLatin1Char('/') + name));
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return name;
}

QString FindCurveFile(const QString& name, const QString& appDir)
{
    return FindCurveFile(name, appDir, QStringLiteral(VELOMORPH_PRESET_DIR_FROM_BIN));
}
