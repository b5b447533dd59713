#include "updater/ListCommand.h"

#include "core/PackageStatus.h"
#include "foundation/DecliningPresenter.h"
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

std::optional<QString> OptionValue(const QStringList& arguments, qsizetype& i) {
    if (i + 1 >= arguments.size())
        return std::nullopt;
    return arguments.at(++i);
}

} // namespace

std::optional<ListCommand> ListCommand::Parse(const QStringList& arguments) {
    static const QStringList ours{QStringLiteral("--list"), QStringLiteral("--json"),
                                  QStringLiteral("--folder"), QStringLiteral("--help"),
                                  QStringLiteral("-h")};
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
        } else if (argument != QLatin1String("--list") && command.FError.isEmpty()) {
            command.FError = QStringLiteral("unknown argument %1").arg(argument);
        }
    }
    return command;
}

QString ListCommand::Usage() {
    return QStringLiteral(
        "usage: vorgo                     start the update wizard\n"
        "       vorgo --list [--folder DIR]\n"
        "       vorgo --json [--folder DIR]\n"
        "       vorgo --version | --help\n"
        "\n"
        "--list    one line per package of the update folder or of the last saved server\n"
        "          catalogue, tab-separated under a header: PACKAGE, INSTALLED (the\n"
        "          installed version; - not installed, ? no version, n/a no test file),\n"
        "          FOLDER and SERVER (the versions there; - none), ACTION (install, skip,\n"
        "          leave-out, refuse, absent) and REASON (the install's words)\n"
        "--json    the same as a JSON object\n"
        "--folder  list DIR instead of the configured update folder ([Param] ZipDir)\n"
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
    // Nothing is deleted: every question of the list build is declined.
    const DecliningPresenter presenter;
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
    return presenter.Texts().isEmpty() ? result : 1;
}
