// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/program/app_settings.h"

#include "app/program/console_line.h"
#include "app/program/settings_text.h"
#include "platform/file_name.h"
#include "platform/ini_file.h"

#include <QFileInfo>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The keys are "Section/Name" paths: SectionAndName splits each at its slash into the INI section
// and the name within it, so "MIDI/NotesOnly" is the name NotesOnly in section MIDI.
const QString NotesOnlyKey = QStringLiteral("MIDI/NotesOnly");
const QString InputKey = QStringLiteral("MIDI/Input");
const QString OutputKey = QStringLiteral("MIDI/Output");
const QString CurveFileKey = QStringLiteral("Curve/LastFile");
const QString DialogFolderKey = QStringLiteral("Dialogs/Folder");
const QString WindowShownKey = QStringLiteral("Window/Shown");
const QString PlayedVelocitiesKey = QStringLiteral("View/PlayedVelocities");

// The file UseFile() named; empty for the user's.
QString& ChosenFile()
{
    // A function-local static holds the path UseFile() set, built on first use. The default
    // constructor reads it only when it runs, so a TAppSettings made before UseFile() keeps the
    // file it had.
    static QString path;
    return path;
}

// Each problem with the settings file is told once a run: the program goes
// on with what it has.
void TellOnce(const QString& text)
{
    // Texts are compared whole, so the same problem on two files, whose messages name different
    // paths, is told once for each file; the set only grows during a run.
    static QSet<QString> told;
    if (told.contains(text))
        return;
    told.insert(text);
    PrintConsoleLine(text);
}

std::pair<std::string, std::string> SectionAndName(const QString& key)
{
    // For "Dialogs/Folder" the slash is at index 7: left(7) gives "Dialogs" and mid(8) gives
    // "Folder".
    const qsizetype slash = key.indexOf(u'/');
    return {key.left(slash).toStdString(), key.mid(slash + 1).toStdString()};
}

} // namespace

// With no file chosen, the path is Qt's writable generic configuration folder followed by
// "/Velomorph/Velomorph.conf".
TAppSettings::TAppSettings()
    : TAppSettings(!ChosenFile().isEmpty() ? ChosenFile()
                                           : QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                                                 + QStringLiteral("/Velomorph/Velomorph.conf"))
{
}

void TAppSettings::UseFile(const QString& path)
{
    ChosenFile() = path;
}

TAppSettings::TAppSettings(QString path)
    : path(std::move(path))
{
}

void TAppSettings::ConfineToolkitSettings()
{
    // The static folder is made on the first call and removed when the program ends; later calls
    // point Qt at the same folder again. Both the native and the INI format are redirected for the
    // user scope, so neither kind of QSettings reaches the user's configuration.
    static const QTemporaryDir folder;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.path());
}

TAppSettings::TState TAppSettings::State() const
{
    // Each of the four getters goes through Raw, which opens and reads the file anew, so one
    // State() reads the file four times.
    return {LastInput(), LastOutput(), NotesOnly(), WindowShown()};
}

bool TAppSettings::PutState(TIniDocument& Document, const TState& State)
{
    // Yes and no are written as the words "true" and "false", which DecodeSettingsBool reads back.
    // Device names go through EncodeSettingsText, so any name reads back as given.
    const std::pair<QString, std::string> values[] = {
        {InputKey, EncodeSettingsText(State.Input)},
        {OutputKey, EncodeSettingsText(State.Output)},
        {NotesOnlyKey, State.NotesOnly ? "true" : "false"},
        {WindowShownKey, State.WindowShown ? "true" : "false"},
    };
    for (const auto& [key, value] : values) {
        const auto [section, name] = SectionAndName(key);
        // CanStore is checked before Set for every pair. The first value that fails ends the loop
        // with false, and the pairs after it are left unset in the document.
        if (!TIniDocument::CanStore(section, name, value) || !Document.Set(section, name, value))
            return false;
    }
    return true;
}

void TAppSettings::SetState(const TState& State)
{
    try {
        MakeFolders(QFileInfo(path).absolutePath());
        // All four values go into one document in a single Update call; PutState's result is what
        // the callback gives back to Update.
        TIniFile(NativePath(path)).Update([&State](TIniDocument& document) { return PutState(document, State); });
    } catch (const EIniFileError& error) {
        // A failure is only told on the console; the caller gets no sign that the state was not
        // kept.
        TellOnce(QStringLiteral("%1 ; réglage non enregistré").arg(QString::fromStdString(error.what())));
    }
}

bool TAppSettings::NotesOnly() const
{
    return Flag(NotesOnlyKey, false);
}

void TAppSettings::SetNotesOnly(bool Value)
{
    Store(NotesOnlyKey, Value ? "true" : "false");
}

bool TAppSettings::PlayedVelocities() const
{
    // Defaults differ by key: played velocities and the window shown default to true, notes only
    // to false. The default applies when the key is absent or its value unreadable.
    return Flag(PlayedVelocitiesKey, true);
}

void TAppSettings::SetPlayedVelocities(bool Value)
{
    Store(PlayedVelocitiesKey, Value ? "true" : "false");
}

bool TAppSettings::WindowShown() const
{
    return Flag(WindowShownKey, true);
}

void TAppSettings::SetWindowShown(bool Value)
{
    Store(WindowShownKey, Value ? "true" : "false");
}

QString TAppSettings::LastInput() const
{
    return Text(InputKey);
}

void TAppSettings::SetLastInput(const QString& Name)
{
    SetText(InputKey, Name);
}

QString TAppSettings::LastOutput() const
{
    return Text(OutputKey);
}

void TAppSettings::SetLastOutput(const QString& Name)
{
    SetText(OutputKey, Name);
}

QString TAppSettings::LastCurveFile() const
{
    return Text(CurveFileKey);
}

void TAppSettings::SetLastCurveFile(const QString& Path)
{
    SetText(CurveFileKey, Path);
}

QString TAppSettings::DialogFolder() const
{
    return Text(DialogFolderKey);
}

void TAppSettings::SetDialogFolder(const QString& Folder)
{
    SetText(DialogFolderKey, Folder);
}

std::optional<std::string> TAppSettings::Raw(const QString& key) const
{
    // The path is encoded once for the POSIX calls below and reused for the INI reader.
    const QByteArray file = EncodeFileName(path);
    // A file too large to be a settings file is set aside, once, so that the
    // next start finds the defaults at once.
    struct stat status {};
    // Only a regular file is measured. A missing file fails stat and goes straight on to the
    // reader. A file larger than TIniFile::MaxFileSize is moved aside before any read.
    if (::stat(file.constData(), &status) == 0 && S_ISREG(status.st_mode)
        && static_cast<std::uintmax_t>(status.st_size) > TIniFile::MaxFileSize) {
        const QString aside = path + QStringLiteral(".bad");
        ::unlink(NativePath(aside).c_str());
        if (::rename(file.constData(), NativePath(aside).c_str()) == 0)
            TellOnce(QStringLiteral("%1 dépasse 1 Mo ; mis de côté sous %2, réglages par défaut").arg(path, aside));
        else
            TellOnce(QStringLiteral("%1 dépasse 1 Mo ; réglages par défaut").arg(path));
        return std::nullopt;
    }
    try {
        const auto [section, name] = SectionAndName(key);
        // The whole document is read for each key asked for. An empty result from Find leads Flag
        // and Text to their defaults.
        return TIniFile(file.toStdString()).ReadDocument().Find(section, name);
    } catch (const EIniFileError& error) {
        // A read error is told once and treated like a missing value, so every getter falls back
        // to its default.
        TellOnce(QStringLiteral("%1 ; réglages par défaut").arg(QString::fromStdString(error.what())));
        return std::nullopt;
    }
}

bool TAppSettings::Flag(const QString& key, bool defaultValue) const
{
    const std::optional<std::string> raw = Raw(key);
    if (!raw)
        return defaultValue;
    // A value that is not a text, such as a list, is told once and the default is used, as for an
    // absent key.
    const std::optional<bool> value = DecodeSettingsBool(*raw);
    if (!value)
        TellOnce(QStringLiteral("%1 : valeur de %2 ignorée").arg(path, key));
    return value.value_or(defaultValue);
}

QString TAppSettings::Text(const QString& key) const
{
    const std::optional<std::string> raw = Raw(key);
    // An absent key gives an empty text silently; an unreadable value gives an empty text after a
    // console line.
    if (!raw)
        return QString();
    const std::optional<QString> text = DecodeSettingsText(*raw);
    if (!text)
        TellOnce(QStringLiteral("%1 : valeur de %2 ignorée").arg(path, key));
    return text.value_or(QString());
}

void TAppSettings::SetText(const QString& key, const QString& value)
{
    // Texts are encoded so that quotes, commas and a leading '@' read back unchanged through
    // DecodeSettingsText.
    Store(key, EncodeSettingsText(value));
}

void TAppSettings::Store(const QString& key, const std::string& value)
{
    try {
        // Each Store opens the file for one value. Setters called in a row each make a separate
        // write, unlike SetState, which sets its four values in one Update.
        MakeFolders(QFileInfo(path).absolutePath());
        const auto [section, name] = SectionAndName(key);
        TIniFile(NativePath(path)).WriteString(section, name, value);
    } catch (const EIniFileError& error) {
        TellOnce(QStringLiteral("%1 ; réglage non enregistré").arg(QString::fromStdString(error.what())));
    }
}
