// SPDX-License-Identifier: GPL-3.0-or-later
// Program entry: the command line, then one front: the window or the mode without one.
#include "app/desktop/desktop_front.h"
#include "app/headless/headless.h"
#include "app/program/command_line.h"
#include "app/program/curve_location.h"
#include "app/program/toolkit_translation.h"
#include "platform/file_name.h"
#include "platform/version_record.h"

#include <QCoreApplication>
#include <QTranslator>

#include <cstdio>
#include <optional>

namespace {

void Print(std::FILE* stream, const QString& text)
{
    std::fputs(text.toUtf8().constData(), stream);
    std::fflush(stream);
}

// Reads the command line under a console application object, before any
// display is needed. Nothing when the program goes on; else its exit code,
// once the help, the version or the error has been printed.
std::optional<int> ReadCommandLine(int argc, char** argv, TCommandLine& command)
{
    QCoreApplication console(argc, argv);
    QTranslator toolkit;
    InstallToolkitTranslation(toolkit);
    // A file name is bytes: each argument keeps its own, also those that are
    // not UTF-8, so that any file that exists can be named.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << DecodeFileName(QByteArray(argv[i]));
    command = ParseCommandLine(arguments);
    command.CurveFile = FindCurveFile(command.CurveFile, QCoreApplication::applicationDirPath());
    switch (command.Action) {
    case TCommandLine::TAction::Run:
        return std::nullopt;
    case TCommandLine::TAction::ShowHelp:
        Print(stdout, command.Text);
        return 0;
    case TCommandLine::TAction::ShowVersion:
        Print(stdout, VersionLine(ReadVersionRecord(NativePath(QCoreApplication::applicationFilePath()))));
        return 0;
    case TCommandLine::TAction::Fail:
        Print(stderr, command.Text);
        return ExitUsage;
    }
    return ExitUsage;
}

} // namespace

int main(int argc, char** argv)
{
    TCommandLine command;
    if (const std::optional<int> exitCode = ReadCommandLine(argc, argv, command))
        return *exitCode;
    if (command.Headless)
        return RunHeadless(argv[0], command);

    return RunDesktop(argv[0], command);
}
