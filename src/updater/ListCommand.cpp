#include "updater/ListCommand.h"

#include "core/InstallHistory.h"
#include "core/PackageStatus.h"
#include "foundation/DialogPresenter.h"
#include "foundation/QnMessageBox.h"
#include "foundation/Settings.h"
#include "platform/Exceptions.h"

#include <QDir>
#include <QJsonDocument>

#include <cstdio>

namespace {

void Write(FILE* stream, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

// Answers every question of the list build with its harmless choice, so nothing is deleted,
// and keeps the texts: they tell what could not be read.
class DecliningPresenter : public DialogPresenter {
public:
    int ShowMessage(const QString&, const QString& text, int flags) override {
        FTexts.append(Statement(text, flags));
        switch (flags & MsgBox::ButtonsMask) {
        case MsgBox::YesNo:
        case MsgBox::YesNoCancel:
            return MsgBox::IdNo;
        case MsgBox::OkCancel:
        case MsgBox::RetryCancel:
            return MsgBox::IdCancel;
        case MsgBox::AbortRetryIgnore:
            return MsgBox::IdAbort;
        default:
            return MsgBox::IdOk;
        }
    }
    std::optional<QString> SelectFolder(const QString&, const QString&, const QString&) override {
        return std::nullopt;
    }
    const QStringList& Texts() const { return FTexts; }

private:
    // The box's text on one line, without the question nobody is there to answer.
    static QString Statement(QString text, int flags) {
        const qsizetype question = text.lastIndexOf(QStringLiteral("\n\n"));
        if ((flags & MsgBox::ButtonsMask) != MsgBox::Ok && question > 0)
            text.truncate(question);
        return text.simplified();
    }
    QStringList FTexts;
};

std::optional<QString> OptionValue(const QStringList& arguments, qsizetype& i) {
    if (i + 1 >= arguments.size())
        return std::nullopt;
    return arguments.at(++i);
}

constexpr int DefaultHistoryLines = 20;

// The lines asked for, or an error, from the argument after "--history" when it is no option.
void ParseHistoryLines(const QStringList& arguments, qsizetype& i, std::optional<int>& lines,
                       QString& error) {
    lines = DefaultHistoryLines;
    if (i + 1 >= arguments.size() || arguments.at(i + 1).startsWith(u'-'))
        return;
    bool number = false;
    lines = arguments.at(++i).toInt(&number);
    if (!number || *lines < 1)
        error = QStringLiteral("--history needs a number of lines above 0");
}

int ShowHistory(int count) {
    InstallHistory history = InstallHistory::OfThisWorkstation();
    const std::optional<QStringList> lines = history.LastLines(count);
    if (!lines) {
        // The reason names the file.
        Write(stderr, QStringLiteral("vorgo: Cannot read the install history: %1\n")
                          .arg(history.ErrorString()));
        return 1;
    }
    Write(stdout, (QStringList{InstallHistory::Header()} + *lines).join(u'\n') + u'\n');
    return 0;
}

} // namespace

std::optional<ListCommand> ListCommand::Parse(const QStringList& arguments) {
    static const QStringList ours{QStringLiteral("--list"),   QStringLiteral("--json"),
                                  QStringLiteral("--folder"), QStringLiteral("--help"),
                                  QStringLiteral("-h"),       QStringLiteral("--history")};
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
            if (!folder || folder->isEmpty())
                command.FError = QStringLiteral("--folder needs a folder");
            else
                command.FFolder = QDir::current().absoluteFilePath(*folder);
        } else if (argument == QLatin1String("--history")) {
            ParseHistoryLines(arguments, i, command.FHistoryLines, command.FError);
        } else if (argument != QLatin1String("--list") && command.FError.isEmpty()) {
            command.FError = QStringLiteral("unknown argument %1").arg(argument);
        }
    }
    if (command.FHistoryLines && command.FError.isEmpty() &&
        (command.FJson || !command.FFolder.isEmpty() ||
         arguments.contains(QStringLiteral("--list"))))
        command.FError = QStringLiteral("--history goes without --list, --json and --folder");
    return command;
}

QString ListCommand::Usage() {
    return QStringLiteral(
        "usage: vorgo                     start the update wizard\n"
        "       vorgo --list [--folder DIR]\n"
        "       vorgo --json [--folder DIR]\n"
        "       vorgo --history [N]\n"
        "       vorgo --version | --help\n"
        "\n"
        "--list    one line per package of the update folder or of the last saved server\n"
        "          catalogue, tab-separated under a header: PACKAGE, INSTALLED (the\n"
        "          installed version; - not installed, ? no version, n/a no test file),\n"
        "          FOLDER and SERVER (the versions there; - none), ACTION (install, skip,\n"
        "          leave-out, refuse, absent) and REASON (the install's words)\n"
        "--json    the same as a JSON object\n"
        "--folder  list DIR instead of the configured update folder ([Param] ZipDir)\n"
        "--history the last N lines (default 20) of the install history, oldest first, under\n"
        "          a header: TIME (UTC), WORKSTATION, USER, PACKAGE, BEFORE and AFTER (the\n"
        "          installed version; - not installed, ? no version, n/a no test file),\n"
        "          RESULT (installed, skipped, left-out, timeout, failed, stopped), EXIT and\n"
        "          SECONDS (of the setup program; - none) and DETAIL (the install's words)\n"
        "\n"
        "Exit status: 0, 1 when something could not be read, 2 for a wrong argument.\n");
}

int ListCommand::Run() const {
    if (FHelp) {
        Write(stdout, Usage());
        return 0;
    }
    if (!FError.isEmpty()) {
        Write(stderr, QStringLiteral("vorgo: %1\n").arg(FError) + Usage());
        return 2;
    }
    if (FHistoryLines)
        return ShowHistory(*FHistoryLines);
    DecliningPresenter presenter;
    DialogPresenter* const previous = AppMessageBox->Presenter();
    AppMessageBox->SetPresenter(&presenter);
    int result = 0;
    try {
        const QString folder = FFolder.isEmpty() ? Settings::ZipDir.Read() : FFolder;
        const PackageStatusList list = PackageStatusList::Build(folder);
        Write(stdout,
              FJson ? QString::fromUtf8(QJsonDocument(list.ToJson()).toJson()) : list.ToText());
    } catch (const Exception& error) {
        Write(stderr, QStringLiteral("vorgo: %1\n").arg(error.Message()));
        result = 1;
    }
    for (const QString& text : presenter.Texts())
        Write(stderr, QStringLiteral("vorgo: %1\n").arg(text));
    AppMessageBox->SetPresenter(previous);
    return presenter.Texts().isEmpty() ? result : 1;
}
