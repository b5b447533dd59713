/*
 * Entry point of the updater. It answers "--version" at once, runs a command-line list command
 * with at most a core application, and otherwise builds the widget application, the message-box
 * presenter and the update wizard. The wizard is created before the internet module and can ask to
 * end at once when another instance runs. Only after that check is the module created; dmINet
 * points at it for the whole event loop and is cleared before the foundation is shut down.
 */
#include "comm/mxcomm.h"
#include "forms/QnApplication.h"
#include "forms/QnFVuota.h"
#include "forms/WidgetPresenter.h"
#include "foundation/Foundation.h"
#include "foundation/QnMessageBox.h"
#include "updater/ListCommand.h"
#include "updater/WizUpdate.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// The command line needs no display: a core application object at most.
int RunCommand(const ListCommand& command, int& argc, char** argv) {
    // A command that needs no application runs without one and without the foundation being set
    // up.
    if (!command.NeedsApplication())
        return command.Run();
    const QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Aggiornamento rapido programmi TRAMONDA"));
    // The foundation is set up after the application object and its name exist, and is shut down
    // after the command returns.
    InitFoundation();
    const int result = command.Run();
    DoneFoundation();
    return result;
}

} // namespace

int main(int argc, char** argv) {
    // Answered before the application object exists, so it needs no display.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("vorgo %s\n", VORGO_VERSION);
        return 0;
    }
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    // An argument list that Parse turns into a command ends the program with that command's
    // result; any other list starts the wizard.
    if (const auto command = ListCommand::Parse(arguments))
        return RunCommand(*command, argc, argv);
    QnApplication app(argc, argv);
    QnApplication::setApplicationName(QStringLiteral("Aggiornamento rapido programmi TRAMONDA"));
    InitFoundation();
    WidgetPresenter presenter;
    // The presenter lives on main's stack, so the message box can present through it until main
    // returns.
    AppMessageBox->SetPresenter(&presenter);

    auto* wizard = new TfmWizUpdate;
    TfmQnVuota::SetMainForm(wizard);
    // The wizard is deleted before the foundation is shut down, and the program ends with 0
    // without entering the event loop.
    if (wizard->TerminateRequested()) {
        delete wizard;
        DoneFoundation();
        return 0;
    }
    // The wizard's creation runs before the internet module exists.
    const auto internet = std::make_unique<TdmINet>();
    dmINet = internet.get();
    wizard->show();
    const int result = QnApplication::exec();
    // Cleared before the module is destroyed when main returns, so the global never points at a
    // destroyed module.
    dmINet = nullptr;
    DoneFoundation();
    return result;
}
