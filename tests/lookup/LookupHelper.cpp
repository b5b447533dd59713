// Child process for the lookup tests that need a second user, in the lookup tests'
// installation root:
//   lookup_helper NEWSID   runs the two comparisons of a lookup pass (no window), prints what
//                          each found as "internet local" (1 found, 0 not), then marks the
//                          news item NEWSID read as the lookup does; exits with 1 when that
//                          mark cannot be written
#include "comm/mxcomm.h"
#include "foundation/Foundation.h"
#include "foundation/Settings.h"
#include "lookup/Lookup.h"

#include <QCoreApplication>
#include <QLocale>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    InitFoundation();
    // The workstation's locale of the lookup tests, whose dates the catalogues hold.
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    int result = 0;
    TdmINet inet;
    dmINet = &inet;
    try {
        TdmLookup lookup;
        const bool internet = lookup.LookupInternet();
        const bool local = lookup.LookupLocal();
        std::printf("%d %d\n", internet ? 1 : 0, local ? 1 : 0);
        Settings::NewsID.Write(app.arguments().value(1));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        result = 1;
    }
    dmINet = nullptr;
    DoneFoundation();
    return result;
}
