// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/session/session_state.h"

#include "app/program/app_settings.h"
#include "curve/curve_file.h"
#include "platform/exception.h"
#include "platform/file_name.h"
#include "platform/ini_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>

// The folder's name may hold bytes that are not UTF-8 (U+DC80.. in the
// text): every path here reaches the system through NativePath, never
// through QDir or QFileInfo, which would look at a folder of another name.

namespace {

QString InFolder(const QString& folder, const QString& name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// A session's folder may come from anywhere (a shared archive): one of its
// files that is a link leading out of the folder is never read, so that the
// session cannot make the program show or keep another file's content.
// Nothing when the name is not there.
void RefuseLinkOutOfFolder(const QString& folder, const QString& file)
{
    struct stat status {};
    if (::lstat(NativePath(file).c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
        return;
    char* const realFolder = ::realpath(NativePath(folder).c_str(), nullptr);
    char* const realFile = ::realpath(NativePath(file).c_str(), nullptr);
    const std::string inside = realFolder ? std::string(realFolder) + "/" : std::string();
    const bool within = realFolder && realFile && std::string(realFile).starts_with(inside)
        && std::string(realFile).find('/', inside.size()) == std::string::npos;
    std::free(realFolder);
    std::free(realFile);
    if (!within)
        throw Exception(
            QStringLiteral("%1 est un lien qui sort du dossier de la session : refusé").arg(file).toStdString());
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
    try {
        RefuseLinkOutOfFolder(folder, SessionStateFile(folder));
    } catch (const Exception&) {
        return {};
    }
    return TAppSettings(SessionStateFile(folder)).State();
}

CurvePoints ReadSessionCurve(const QString& folder)
{
    struct stat status {};
    if (::stat(NativePath(folder).c_str(), &status) == 0 && !S_ISDIR(status.st_mode))
        throw Exception(QStringLiteral("%1 n'est pas un dossier").arg(folder).toStdString());
    RefuseLinkOutOfFolder(folder, SessionStateFile(folder));
    RefuseLinkOutOfFolder(folder, SessionCurveFile(folder));
    const std::string curve = NativePath(SessionCurveFile(folder));
    // A new session has no curve yet.
    if (::stat(curve.c_str(), &status) != 0)
        return DefaultCurvePoints;
    return ReadCompleteCurvePoints(curve);
}

void WriteSessionState(const QString& settingsFile, const TSessionState& state)
{
    TAppSettings(settingsFile).SetState(state);
}

void SaveSession(const QString& folder, const CurvePoints& points, const TSessionState& state)
{
    if (!MakeFolders(folder)) {
        const int reason = errno;
        throw Exception(QStringLiteral("Impossible de créer le dossier %1 : %2")
                            .arg(folder, QString::fromLocal8Bit(std::strerror(reason)))
                            .toStdString());
    }
    // Each file is replaced whole by a new one of the folder's: a name that
    // was a link is replaced, never followed out of the folder. The state
    // keeps whatever else its file held, when that file is the folder's own.
    ReplaceFileWhole(NativePath(SessionCurveFile(folder)), CurveFileBytes(points));
    const QString stateFile = SessionStateFile(folder);
    TIniDocument document;
    struct stat status {};
    if (::lstat(NativePath(stateFile).c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
        try {
            document = TIniFile(NativePath(stateFile)).ReadDocument();
        } catch (const EIniFileError&) {
        }
    }
    if (!TAppSettings::PutState(document, state))
        throw Exception(QStringLiteral("Impossible d'écrire dans %1").arg(stateFile).toStdString());
    ReplaceFileWhole(NativePath(stateFile), document.Bytes());
}
