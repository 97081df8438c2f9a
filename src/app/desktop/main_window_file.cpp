// SPDX-License-Identifier: GPL-3.0-or-later
// The curve file and the file actions of the main window.
#include "app/desktop/main_window.h"

#include "app/program/app_settings.h"
#include "curve/curve_file.h"
#include "curve/lv2_preset.h"
#include "platform/exception.h"
#include "platform/file_name.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

void TfmMain::ActGraphOpenExecute(QObject* /*Sender*/)
{
    if (Session)
        return Session->ImportIntoSession();
    if (!ConfirmSaveIfModified())
        return;
    const std::optional<QString> path = prompts.ChooseFileToOpen(this, OpenDialog1);
    if (!path)
        return;
    RememberDialogFolder(*path);
    OpenCurveFile(*path);
}

void TfmMain::OpenCurveFile(const QString& Path)
{
    LoadCurveFile(Path);
    RecomputeCurve();
}

void TfmMain::OpenCurveFileFromCommandLine(const QString& Path)
{
    const QFileInfo file(Path);
    if (!IsRegularFile(Path))
        throw Exception(QStringLiteral("Impossible d'ouvrir %1 : fichier introuvable").arg(Path).toStdString());
    OpenCurveFile(file.absoluteFilePath());
}

void TfmMain::ActGraphSaveExecute(QObject* /*Sender*/)
{
    if (Session)
        return Session->SaveSession();
    if (!Curve.FileName().isEmpty() && IsRegularFile(Curve.FileName()))
        SaveCurveFile(Curve.FileName());
    else
        ActGraphSaveAsExecute(nullptr);
}

void TfmMain::ActGraphSaveAsExecute(QObject* /*Sender*/)
{
    if (Session)
        return Session->ExportCurve();
    if (const std::optional<QString> path = prompts.ChooseFileToSave(this, SaveDialog1)) {
        RememberDialogFolder(*path);
        SaveCurveFile(*path);
    }
}

void TfmMain::ReopenLastCurveFile()
{
    const QString path = TAppSettings().LastCurveFile();
    if (path.isEmpty() || !IsRegularFile(path))
        return;
    // A file that no longer reads whole is passed over in silence.
    try {
        OpenCurveFile(path);
    } catch (const std::exception&) {
    }
}

QString TfmMain::InitialDialogFolder() const
{
    const QString remembered = TAppSettings().DialogFolder();
    if (!remembered.isEmpty() && QFileInfo(remembered).isDir())
        return remembered;
    if (QFileInfo(AppDir).isWritable())
        return AppDir;
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

void TfmMain::RememberDialogFolder(const QString& Path)
{
    const QString folder = QFileInfo(Path).absolutePath();
    TAppSettings().SetDialogFolder(folder);
    OpenDialog1.InitialDir = folder;
    SaveDialog1.InitialDir = folder;
}

void TfmMain::SaveCurveFile(const QString& Path)
{
    WriteCurveFile(NativePath(Path), Curve.Points());
    SetCurrentCurveFile(Path);
}

void TfmMain::LoadCurveFile(const QString& Path)
{
    if (!IsRegularFile(Path))
        return;
    // Only a whole curve goes live: a file cut short, or no curve at all,
    // is refused and the curve in force stays.
    const CurvePoints points = ReadCompleteCurvePoints(NativePath(Path));
    DraggedPoint = -1;
    Curve.Load(points, Path);
    SetCurrentCurveFile(Path);
}

void TfmMain::ActExportLv2PresetExecute(QObject* /*Sender*/)
{
    const QString offered =
        Curve.FileName().isEmpty() ? QStringLiteral("Ma courbe") : QFileInfo(Curve.FileName()).completeBaseName();
    const std::optional<QString> name = prompts.AskText(this, QStringLiteral("Nom du préréglage LV2 :"), offered);
    if (!name)
        return;
    // The first folder of LV2's default path, where hosts keep their users'
    // presets too; a bundle of our own, so that no host's file is touched.
    const QString folder = QDir::homePath() + QStringLiteral("/.lv2/velomorph-presets.lv2");
    WriteLv2UserPreset(NativePath(folder), name->trimmed().toStdString(), Curve.Points());
    prompts.ShowMessage(this, QStringLiteral("Préréglage « %1 » écrit dans %2").arg(name->trimmed(), folder));
}
