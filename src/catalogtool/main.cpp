/*
 * Command-line entry point: sets up a Qt core application and the foundation layer, then runs
 * CatalogTool on the arguments after the program name with stdout and stderr, returning its exit
 * code.
 */
#include "catalogtool/CatalogTool.h"
#include "foundation/Foundation.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vorgo-catalog"));
    InitFoundation();
    QTextStream out(stdout);
    QTextStream err(stderr);
    const int result = CatalogTool(out, err).Run(QCoreApplication::arguments().mid(1));
    DoneFoundation();
    return result;
}
