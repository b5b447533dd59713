#include "comm/mxcomm.h"
#include "forms/QnApplication.h"
#include "forms/QnFVuota.h"
#include "forms/WidgetPresenter.h"
#include "foundation/Foundation.h"
#include "foundation/QnMessageBox.h"
#include "updater/WizUpdate.h"

#include <cstdio>
#include <cstring>
#include <memory>

int main(int argc, char** argv) {
    // Answered before the application object exists, so it needs no display.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("vorgo %s\n", VORGO_VERSION);
        return 0;
    }
    QnApplication app(argc, argv);
    QnApplication::setApplicationName(QStringLiteral("Aggiornamento rapido programmi TRAMONDA"));
    InitFoundation();
    WidgetPresenter presenter;
    AppMessageBox->SetPresenter(&presenter);

    auto* wizard = new TfmWizUpdate;
    TfmQnVuota::SetMainForm(wizard);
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
    dmINet = nullptr;
    DoneFoundation();
    return result;
}
