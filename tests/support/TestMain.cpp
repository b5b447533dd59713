#include "foundation/Foundation.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Temporary and runtime folders of this test executable alone, so that nothing else on the
// machine (another test executable, a running vorgo) shares a lock or a file with it.
class PrivateTempFolders {
public:
    PrivateTempFolders() : FRoot(QDir::tempPath() + QStringLiteral("/vorgo-tests-XXXXXX")) {
        if (!FRoot.isValid())
            qFatal("cannot create the private temporary folder");
        // Others may pass through (not list), so that a test can run a child as another user.
        const auto passable = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                              QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
        const auto ownerOnly =
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
        const QString temp = FRoot.filePath(QStringLiteral("tmp"));
        const QString runtime = FRoot.filePath(QStringLiteral("run"));
        if (!QFile::setPermissions(FRoot.path(), passable) || !QDir().mkdir(temp, passable) ||
            !QDir().mkdir(runtime, ownerOnly))
            qFatal("cannot prepare the private temporary folders");
        qputenv("TMPDIR", QFile::encodeName(temp));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    }

private:
    QTemporaryDir FRoot;
};

} // namespace

// Every test executable runs with a QApplication on the offscreen platform and the
// foundation's process-wide objects, as the programs do.
int main(int argc, char** argv) {
    const PrivateTempFolders tempFolders;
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
