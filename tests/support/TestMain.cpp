#include "foundation/Foundation.h"

#include <QApplication>
#include <gtest/gtest.h>

// Every test executable runs with a QApplication on the offscreen platform and the
// foundation's process-wide objects, as the programs do.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vorgo-tests"));
    InitFoundation();
    const int result = RUN_ALL_TESTS();
    DoneFoundation();
    return result;
}
