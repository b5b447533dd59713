/*
 * Turns the updater's technician options into a ListCommand and runs the mode they choose: usage,
 * an argument error, the unattended install, the install history, or the package list as text or
 * JSON. Parse answers nullopt unless some argument is one of its own options. Otherwise it reads
 * the arguments left to right, lets options that take a value consume the next argument, and
 * records an error for a missing value or an unknown argument. CheckModes then refuses modes that
 * do not go together. Run checks help first, then the error, install and history, and otherwise
 * builds the list with every question declined.
 */
#include "updater/ListCommand.h"

#include "core/InstallHistory.h"
#include "core/PackageStatus.h"
#include "foundation/DecliningPresenter.h"
#include "foundation/Settings.h"
#include "platform/Exceptions.h"
#include "updater/ConsoleText.h"
#include "updater/InstallCommand.h"

#include <QDir>
#include <QJsonDocument>

namespace {

// Gives the next argument and moves i onto it, or nullopt with i unchanged when the option is
// last. Any next argument is taken, so "--folder --json" uses "--json" as the folder.
std::optional<QString> OptionValue(const QStringList& arguments, qsizetype& i) {
    if (i + 1 >= arguments.size())
        return std::nullopt;
    return arguments.at(++i);
}

// The count used when "--history" is followed by nothing or by another option.
constexpr int DefaultHistoryLines = 20;

// The lines asked for, or an error, from the argument after "--history" when it is no option.
void ParseHistoryLines(const QStringList& arguments, qsizetype& i, std::optional<int>& lines,
                       QString& error) {
    // The default is set first, so a bare "--history" still chooses history mode. The next
    // argument is consumed only when it does not start with '-': "--history 5" gives 5, while in
    // "--history -3" the "-3" stays in the loop and becomes an unknown argument.
    lines = DefaultHistoryLines;
    if (i + 1 >= arguments.size() || arguments.at(i + 1).startsWith(u'-'))
        return;
    bool number = false;
    lines = arguments.at(++i).toInt(&number);
    // A failed conversion leaves 0 from toInt, so "--history abc" and "--history 0" both end here
    // with an error.
    if (!number || *lines < 1)
        error = QStringLiteral("--history needs a number of lines above 0");
}

// Returns the exit code: 1 when the history cannot be read, else 0 after writing the header
// followed by the lines, each ending in a newline. An empty history writes the header alone.
int ShowHistory(int count) {
    InstallHistory history = InstallHistory::OfThisWorkstation();
    const std::optional<QStringList> lines = history.LastLines(count);
    if (!lines) {
        // The reason names the file.
        WriteText(stderr, QStringLiteral("vorgo: Cannot read the install history: %1\n")
                              .arg(history.ErrorString()));
        return 1;
    }
    WriteText(stdout, (QStringList{InstallHistory::Header()} + *lines).join(u'\n') + u'\n');
    return 0;
}

} // namespace

std::optional<ListCommand> ListCommand::Parse(const QStringList& arguments) {
    // "--version" is not among these, so an argument list holding only it gives nullopt here.
    static const QStringList ours{QStringLiteral("--list"),    QStringLiteral("--json"),
                                  QStringLiteral("--folder"),  QStringLiteral("--help"),
                                  QStringLiteral("-h"),        QStringLiteral("--install"),
                                  QStringLiteral("--history"), QStringLiteral("--from-internet")};
    // Once any of these options is present, every other argument must be known as well: "--list
    // foo" records "unknown argument foo".
    if (std::none_of(arguments.cbegin(), arguments.cend(),
                     [](const QString& argument) { return ours.contains(argument); }))
        return std::nullopt;
    ListCommand command;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            command.FHelp = true;
        } else if (argument == QLatin1String("--json")) {
            command.FJson = true;
        } else if (argument == QLatin1String("--folder")) {
            const auto folder = OptionValue(arguments, i);
            // A relative folder is resolved against the current directory, so "--folder zips" run
            // in /tmp becomes /tmp/zips.
            if (!folder || folder->isEmpty())
                command.FError = QStringLiteral("--folder needs a folder");
            else
                command.FFolder = QDir::current().absoluteFilePath(*folder);
        } else if (argument == QLatin1String("--install")) {
            command.FInstall = true;
        } else if (argument == QLatin1String("--history")) {
            ParseHistoryLines(arguments, i, command.FHistoryLines, command.FError);
        } else if (argument == QLatin1String("--from-internet")) {
            command.FFromInternet = true;
        } else if (argument != QLatin1String("--list") && command.FError.isEmpty()) {
            command.FError = QStringLiteral("unknown argument %1").arg(argument);
        }
    }
    command.CheckModes(arguments);
    return command;
}

void ListCommand::CheckModes(const QStringList& arguments) {
    if (!FError.isEmpty())
        return;
    // A plain "--folder DIR" with no mode counts neither as listing nor as install, and Run lists
    // that folder.
    const bool listing = FJson || arguments.contains(QLatin1String("--list"));
    // The history clash is tested first, so "--history --install --list" reports the history
    // message rather than the install one.
    if (FHistoryLines && (listing || FInstall || !FFolder.isEmpty()))
        FError = QStringLiteral("--history goes without --list, --json, --install and --folder");
    else if (FInstall && listing)
        FError = QStringLiteral("--install does not go with --list or --json");
    else if (FFromInternet && !FInstall)
        FError = QStringLiteral("--from-internet goes only with --install");
}

QString ListCommand::Usage() {
    return QStringLiteral(
        "usage: vorgo                     start the update wizard\n"
        "       vorgo --list [--folder DIR]\n"
        "       vorgo --json [--folder DIR]\n"
        "       vorgo --install [--folder DIR]\n"
        "       vorgo --install --from-internet [--folder DIR]\n"
        "       vorgo --history [N]\n"
        "       vorgo --version | --help\n"
        "\n"
        "--list    one line per package of the update folder or of the last saved server\n"
        "          catalogue, tab-separated under a header: PACKAGE, INSTALLED (the\n"
        "          installed version; - not installed, ? no version, n/a no test file),\n"
        "          FOLDER and SERVER (the versions there; - none), ACTION (install, skip,\n"
        "          leave-out, refuse, absent) and REASON (the install's words)\n"
        "--json    the same as a JSON object\n"
        "--folder  use DIR instead of the configured update folder ([Param] ZipDir)\n"
        "--install install without questions the packages of the update folder whose\n"
        "          application is installed in an older version, with the packages they\n"
        "          need, checked against the last saved server catalogue; one log line per\n"
        "          decision and result\n"
        "--from-internet\n"
        "          before the install, download into the update folder, as the wizard does\n"
        "          in internet mode, the server catalogue (its signature checked) and the\n"
        "          archives of the packages whose application is installed in an older\n"
        "          version than the server's, with the packages they need; archives\n"
        "          already in the folder are kept; one line per archive\n"
        "--history the last N lines (default 20) of the install history, oldest first, under\n"
        "          a header: TIME (UTC), WORKSTATION, USER, PACKAGE, BEFORE and AFTER (the\n"
        "          installed version; - not installed, ? no version, n/a no test file),\n"
        "          RESULT (installed, skipped, left-out, timeout, failed, stopped), EXIT and\n"
        "          SECONDS (of the setup program; - none) and DETAIL (the install's words)\n"
        "\n"
        "Exit status of --list and --json: 0, 1 when something could not be read, 2 for a\n"
        "wrong argument. Of --install: 0 when every package installed or was skipped by a\n"
        "rule (or none needed it), 1 when one failed, a package it needs is missing, or the\n"
        "run was stopped (SIGINT, SIGTERM: the setup program running is waited for), 2 when\n"
        "nothing could be done (no update folder, no saved server catalogue listing archive\n"
        "hashes, the wizard or another install running, a wrong argument). With\n"
        "--from-internet also 2 when the server catalogue cannot be downloaded or is\n"
        "refused, or the update site is locked (nothing is downloaded or installed), and 1\n"
        "when an archive could not be downloaded (it is not installed, the others are) or\n"
        "a signal stopped the download (nothing is installed). Of --history: 0, 1 when the\n"
        "history cannot be read, 2 for a wrong argument.\n");
}

int ListCommand::Run() const {
    // Help is checked before the error, so "--help --bogus" prints the usage and exits 0.
    if (FHelp) {
        WriteText(stdout, Usage());
        return 0;
    }
    if (!FError.isEmpty()) {
        // The usage follows the error message on standard error, and the exit code is 2.
        WriteText(stderr, QStringLiteral("vorgo: %1\n").arg(FError) + Usage());
        return 2;
    }
    if (FInstall)
        return InstallCommand(FFolder, FFromInternet).Run();
    if (FHistoryLines)
        return ShowHistory(*FHistoryLines);
    // Nothing is deleted: every question of the list build is declined.
    const DecliningPresenter presenter;
    // Set to 1 only by a failed build. After a build that succeeded, texts the presenter collected
    // still turn the exit code into 1, although the list has already been written.
    int result = 0;
    try {
        // An empty FFolder means the configured ZipDir setting.
        const QString folder = FFolder.isEmpty() ? Settings::ZipDir.Read() : FFolder;
        const PackageStatusList list = PackageStatusList::Build(folder);
        WriteText(stdout,
                  FJson ? QString::fromUtf8(QJsonDocument(list.ToJson()).toJson()) : list.ToText());
    } catch (const Exception& error) {
        // A failed build writes nothing to standard output.
        WriteText(stderr, QStringLiteral("vorgo: %1\n").arg(error.Message()));
        result = 1;
    }
    for (const QString& text : presenter.Texts())
        WriteText(stderr, QStringLiteral("vorgo: %1\n").arg(text));
    return presenter.Texts().isEmpty() ? result : 1;
}
