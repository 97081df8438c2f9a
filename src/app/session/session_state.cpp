// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/session/session_state.h"

#include "app/program/app_settings.h"
#include "curve/curve_file.h"
#include "platform/exception.h"
#include "platform/file_name.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

// The folder's name may hold bytes that are not UTF-8 (U+DC80.. in the
// text): every path here reaches the system through NativePath, never
// through QDir or QFileInfo, which would look at a folder of another name.

namespace {

TSessionState ReadState(const TAppSettings& settings)
{
    return {settings.LastInput(), settings.LastOutput(), settings.NotesOnly(), settings.WindowShown()};
}

QString InFolder(const QString& folder, const QString& name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

} // namespace

QString SessionCurveFile(const QString& folder)
{
    return InFolder(folder, QStringLiteral("courbe.dat"));
}

QString SessionStateFile(const QString& folder)
{
    return InFolder(folder, QStringLiteral("velomorph.conf"));
}

TSessionState ReadSessionState(const QString& folder)
{
    return ReadState(TAppSettings(SessionStateFile(folder)));
}

CurvePoints ReadSessionCurve(const QString& folder)
{
    struct stat status {};
    if (::stat(NativePath(folder).c_str(), &status) == 0 && !S_ISDIR(status.st_mode))
        throw Exception(QStringLiteral("%1 n'est pas un dossier").arg(folder).toStdString());
    const std::string curve = NativePath(SessionCurveFile(folder));
    // A new session has no curve yet.
    if (::stat(curve.c_str(), &status) != 0)
        return DefaultCurvePoints;
    return ReadCompleteCurvePoints(curve);
}

void WriteSessionState(const QString& settingsFile, const TSessionState& state)
{
    TAppSettings settings(settingsFile);
    settings.SetLastInput(state.Input);
    settings.SetLastOutput(state.Output);
    settings.SetNotesOnly(state.NotesOnly);
    settings.SetWindowShown(state.WindowShown);
}

void SaveSession(const QString& folder, const CurvePoints& points, const TSessionState& state)
{
    if (!MakeFolders(folder)) {
        const int reason = errno;
        throw Exception(QStringLiteral("Impossible de créer le dossier %1 : %2")
                            .arg(folder, QString::fromLocal8Bit(std::strerror(reason)))
                            .toStdString());
    }
    WriteCurveFile(NativePath(SessionCurveFile(folder)), points);
    // The settings file tells its own problems and goes on; what it holds
    // afterwards says whether the state was written.
    const QString file = SessionStateFile(folder);
    WriteSessionState(file, state);
    if (ReadState(TAppSettings(file)) != state)
        throw Exception(QStringLiteral("Impossible d'écrire dans %1").arg(file).toStdString());
}
