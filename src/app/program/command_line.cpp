// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/program/command_line.h"

#include "platform/file_name.h"
#include "platform/version_record.h"

#include <QCommandLineParser>

#include <vector>

namespace {

constexpr char ClientNameSeparator = ':';
// The MIDI servers keep client names short (JACK: 63 bytes) and our clients
// add a suffix of their own to this name.
constexpr qsizetype MaxClientNameBytes = 48;

// The options, with their help texts. ParseCommandLine adds each of them to
// the parser and reads each into its field.
struct TOptions {
    QCommandLineOption Help{{QStringLiteral("h"), QStringLiteral("help")},
                            QStringLiteral("Affiche cette aide et quitte.")};
    QCommandLineOption Version{QStringLiteral("version"), QStringLiteral("Affiche la version et quitte.")};
    // The default value makes parser.value() give DefaultMidiClientName when the option is absent,
    // so ClientNameError checks the default as well as a given name.
    QCommandLineOption ClientName{QStringLiteral("client-name"),
                                  QStringLiteral("Nom du client MIDI vu par JACK et par le séquenceur ALSA "
                                                 "(par défaut : %1).")
                                      .arg(DefaultMidiClientName),
                                  QStringLiteral("nom"), DefaultMidiClientName};
    QCommandLineOption Headless{QStringLiteral("headless"),
                                QStringLiteral("Sans fenêtre : la courbe de --curve entre --input et --output.")};
    // Options with a value name take an argument. Headless, NotesOnly, NoTestNote and Verbose take
    // none and are read with isSet.
    QCommandLineOption Curve{QStringLiteral("curve"),
                             QStringLiteral("Sans fenêtre : le fichier de courbe (.dat), relu à chaque "
                                            "changement et sur SIGHUP."),
                             QStringLiteral("fichier")};
    QCommandLineOption Input{QStringLiteral("input"),
                             QStringLiteral("Sans fenêtre : l'entrée MIDI, son nom ou une partie de son nom "
                                            "(par défaut : la première)."),
                             QStringLiteral("nom")};
    QCommandLineOption Output{QStringLiteral("output"),
                              QStringLiteral("Sans fenêtre : la sortie MIDI, de même."), QStringLiteral("nom")};
    QCommandLineOption NotesOnly{QStringLiteral("notes-only"),
                                 QStringLiteral("Sans fenêtre : seules les notes passent par la courbe.")};
    QCommandLineOption NoTestNote{QStringLiteral("no-test-note"),
                                  QStringLiteral("Ne joue pas la note d'essai au démarrage (un poste relancé sur "
                                                 "scène reste muet).")};
    QCommandLineOption Verbose{QStringLiteral("verbose"),
                               QStringLiteral("Sans fenêtre : chaque seconde, les messages reçus, envoyés et "
                                              "perdus, et le dernier passage par la courbe.")};

    // The options that only the mode without a window reads.
    std::vector<const QCommandLineOption*> HeadlessOnly() const { return {&Curve, &Input, &Output, &NotesOnly, &Verbose}; }
};

void Declare(QCommandLineParser& parser, const TOptions& options)
{
    parser.setApplicationDescription(QStringLiteral("Velomorph, générateur de courbe de vélocité : chaque message "
                                                    "MIDI reçu repart aussitôt,\nsa vélocité transformée par la "
                                                    "courbe dessinée dans la fenêtre."));
    // "-abc" is one option named "abc", never -a -b -c: a Qt option such as
    // -qwindowtitle is then refused by its own name.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // NoTestNote is declared here but left out of HeadlessOnly, so it is accepted in both modes.
    parser.addOptions({options.Help, options.Version, options.ClientName, options.Headless, options.Curve,
                       options.Input, options.Output, options.NotesOnly, options.Verbose, options.NoTestNote});
    // The third argument is the syntax shown in the usage line. The parser does not limit how many
    // positionals are given; ParseCommandLine counts them after parsing.
    parser.addPositionalArgument(QStringLiteral("fichier"),
                                 QStringLiteral("Fichier de courbe (.dat) à ouvrir au démarrage."),
                                 QStringLiteral("[fichier]"));
}

TCommandLine Failure(const QCommandLineParser& parser, const QString& error)
{
    TCommandLine result;
    // Failure leaves every other field at its default; only Action and Text are set.
    result.Action = TCommandLine::TAction::Fail;
    // Example: an unknown option gives "velomorph : ", then Qt's error text, a blank line and the
    // full usage.
    result.Text = QStringLiteral("velomorph : %1\n\n%2").arg(error, parser.helpText());
    return result;
}

} // namespace

std::optional<QString> ClientNameError(const QString& name)
{
    // The checks run in order and the first one that fails gives the message, so an empty name is
    // told as empty before any other test runs.
    if (name.isEmpty())
        return QStringLiteral("le nom du client MIDI ne peut pas être vide.");
    if (!IsValidUtf8Name(name))
        return QStringLiteral("le nom du client MIDI doit être un texte UTF-8 valide.");
    if (name.contains(QLatin1Char(ClientNameSeparator)))
        return QStringLiteral("le nom du client MIDI ne peut pas contenir « : ».");
    // The limit counts UTF-8 bytes, not characters. 48 ASCII letters pass, but 25 "é" at two bytes
    // each make 50 and fail.
    if (name.toUtf8().size() > MaxClientNameBytes)
        return QStringLiteral("le nom du client MIDI dépasse %1 octets.").arg(MaxClientNameBytes);
    return std::nullopt;
}

TCommandLine ParseCommandLine(const QStringList& arguments)
{
    const TOptions options;
    QCommandLineParser parser;
    Declare(parser, options);
    // A parse error is told before --help is looked at: "--help --bogus" fails with the usage on
    // stderr rather than printing the help.
    if (!parser.parse(arguments))
        return Failure(parser, parser.errorText());

    TCommandLine result;
    // Help is checked before version, so with both set only the help is given. Neither reads the
    // other options.
    if (parser.isSet(options.Help)) {
        result.Action = TCommandLine::TAction::ShowHelp;
        result.Text = parser.helpText();
        return result;
    }
    if (parser.isSet(options.Version)) {
        result.Action = TCommandLine::TAction::ShowVersion;
        return result;
    }

    const QStringList files = parser.positionalArguments();
    // More than one positional file is refused with its count; two give "(2 donnés)".
    if (files.size() > 1)
        return Failure(parser, QStringLiteral("un seul fichier de courbe à la fois (%1 donnés).").arg(files.size()));
    if (!files.isEmpty())
        result.CurveFile = files.constFirst();

    result.Headless = parser.isSet(options.Headless);
    // In the headless mode the curve comes only from --curve, so a positional file is refused.
    // CurveFile then takes the option's value, which is empty when --curve is absent.
    if (result.Headless) {
        if (!files.isEmpty())
            return Failure(parser, QStringLiteral("sans fenêtre, le fichier de courbe se donne avec --curve."));
        result.CurveFile = parser.value(options.Curve);
        result.InputName = parser.value(options.Input);
        result.OutputName = parser.value(options.Output);
        result.NotesOnly = parser.isSet(options.NotesOnly);
        result.Verbose = parser.isSet(options.Verbose);
    } else {
        // Without --headless, the first headless-only option found set fails, named by its last
        // name: "--curve ne vaut qu'avec --headless.". The pointers point into options, which
        // lives until the function returns.
        for (const QCommandLineOption* option : options.HeadlessOnly()) {
            if (parser.isSet(*option))
                return Failure(parser, QStringLiteral("--%1 ne vaut qu'avec --headless.").arg(option->names().constLast()));
        }
    }

    result.NoTestNote = parser.isSet(options.NoTestNote);
    // The client name is checked in both modes, after everything else, so a bad name is told only
    // when the rest of the line was accepted.
    result.ClientName = parser.value(options.ClientName);
    if (const std::optional<QString> error = ClientNameError(result.ClientName))
        return Failure(parser, *error);
    return result;
}

QString VersionLine(const std::optional<TVersionRecord>& record)
{
    // No record, no FileVersion, or an empty one all give the bare "velomorph" line.
    const std::optional<std::string> version = record ? record->QueryString("FileVersion") : std::nullopt;
    if (!version || version->empty())
        return QStringLiteral("velomorph\n");
    return QStringLiteral("velomorph %1\n").arg(QString::fromStdString(*version));
}
