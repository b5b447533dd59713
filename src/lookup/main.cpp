#include "comm/mxcomm.h"
#include "forms/QnApplication.h"
#include "forms/WidgetPresenter.h"
#include "foundation/Foundation.h"
#include "foundation/QnMessageBox.h"
#include "lookup/LookupMain.h"

#include <QStringList>

#include <cstdio>
#include <cstring>
#include <memory>

int main(int argc, char** argv) {
    // Answered before the application exists, so it needs no display.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("vorgolookup %s\n", VORGO_VERSION);
        return 0;
    }
    // Taken before the application object removes the options Qt reads itself ("-reverse",
    // "-style NAME", ...): "--delay" takes the argument after it as given.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    if (TfmLookupMain::HelpRequested(arguments)) {
        const QByteArray usage = TfmLookupMain::Usage().toUtf8();
        std::fwrite(usage.constData(), 1, size_t(usage.size()), stdout);
        return 0;
    }
    QnApplication app(argc, argv);
    // The main form is never shown, so closing a window of the pass must not end the program.
    QnApplication::setQuitOnLastWindowClosed(false);
    QnApplication::setApplicationName(QStringLiteral("Lookup aggiornamenti TRAMONDA"));
    InitFoundation();
    WidgetPresenter presenter;
    AppMessageBox->SetPresenter(&presenter);
    int result = 0;
    {
        const TfmLookupMain mainForm(arguments);
        const auto internet = std::make_unique<TdmINet>();
        dmINet = internet.get();
        result = QnApplication::exec();
        dmINet = nullptr;
    }
    DoneFoundation();
    return result;
}
