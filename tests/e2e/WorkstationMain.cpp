// A school's workstation for the end-to-end tests, copied into the bin folder of an
// installation root of its own so that it works on that root's configuration and data (a test
// executable has one root; a school has many workstations). It does the work of the real
// programs in this process, on the offscreen platform:
//   e2e_workstation download ZIPNAME...  the wizard in internet mode from its first page to
//                                        the end of the download page, the named archives
//                                        picked (through the pre-selection list, as the lookup
//                                        leaves it), so they and what they depend on land in
//                                        the update folder; prints "PAGE <n>" for the page
//                                        reached and "LOG <line>" for each line of the
//                                        download log
//   e2e_workstation lookup               the server side of a lookup pass (catalogue, its
//                                        signature, the comparison with the last one seen);
//                                        prints "FOUND 0|1" and "OFFERED <zipname>" for each
//                                        package it offers
// Message boxes are written to standard error and answered with their harmless choice.
#include "comm/mxcomm.h"
#include "forms/LogMemo.h"
#include "foundation/Foundation.h"
#include "lookup/Lookup.h"
#include "packages/PackageList.h"
#include "updater/WizUpdate.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <cstdio>

namespace {

void Print(const char* tag, const QString& text) {
    std::printf("%s %s\n", tag, qPrintable(text));
}

int Download(const QStringList& zipNames) {
    WritePreselectionList(zipNames);
    TfmWizUpdate wizard;
    wizard.show();
    if (!QTest::qWaitForWindowExposed(&wizard))
        return 1;
    const auto next = [&] { QTest::mouseClick(wizard.buNext, Qt::LeftButton); };
    next();
    if (auto* consent = wizard.findChild<QCheckBox*>(QStringLiteral("chkPresaVisione")))
        consent->click();
    // Notice, folder, catalogue, selection, dependencies: the download page comes sixth.
    for (int page = 1; page < 6 && wizard.pcMain->currentIndex() == page; ++page)
        next();
    Print("PAGE", QString::number(wizard.pcMain->currentIndex()));
    if (const auto* log = wizard.findChild<LogMemo*>(QStringLiteral("meDldPkg"))) {
        for (const QString& line : log->Lines())
            Print("LOG", line);
    }
    wizard.close();
    return 0;
}

int Lookup() {
    TdmLookup lookup;
    Print("FOUND", lookup.LookupInternet() ? QStringLiteral("1") : QStringLiteral("0"));
    for (const QString& zipName : lookup.UpdatedZips())
        Print("OFFERED", zipName);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    InitFoundation();
    TdmINet inet;
    dmINet = &inet;
    const QStringList arguments = QApplication::arguments();
    int result = 2;
    if (arguments.value(1) == QStringLiteral("download"))
        result = Download(arguments.mid(2));
    else if (arguments.value(1) == QStringLiteral("lookup"))
        result = Lookup();
    std::fflush(stdout);
    dmINet = nullptr;
    DoneFoundation();
    return result;
}
