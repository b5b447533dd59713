/*
 * Checks how DetachedProgram builds and runs the command for a program that must outlive its
 * starter. CommandLine is given a made-up environment, and the program is wrapped in a user scope
 * only when MANAGERPID is set to a non-empty value and a systemd-run is on PATH. Start is then run
 * for real, first with a script that records how many arguments it got and then with a missing
 * path.
 */
#include "platform/DetachedProgram.h"
#include "TestRoot.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

const QString Updater = QStringLiteral("/opt/suite/bin/vorgo");

// A folder holding an executable systemd-run, to be put on the PATH.
QString FolderWithScopeStarter(const QTemporaryDir& folder) {
    const QString starter = folder.filePath(QStringLiteral("systemd-run"));
    TestRoot::WriteBytes(starter, "#!/bin/sh\n");
    // Owner read and execute only. The body is a bare shebang because the file only has to be
    // found on PATH as an executable; CommandLine is the only call that sees it.
    QFile::setPermissions(starter, QFile::ReadOwner | QFile::ExeOwner);
    return folder.path();
}

TEST(DetachedProgram, GetsAScopeOfItsOwnOnlyUnderAUserManager) {
    const std::unique_ptr<QTemporaryDir> withStarter = TestRoot::NewScratchDir();
    const std::unique_ptr<QTemporaryDir> withoutStarter = TestRoot::NewScratchDir();
    const QString starterFolder = FolderWithScopeStarter(*withStarter);
    // In the wrapped form the starter appears by its full path, found in the second PATH folder of
    // the first case, and -- keeps the program path from being read as an option.
    const QStringList inScope{starterFolder + QStringLiteral("/systemd-run"),
                              QStringLiteral("--user"),
                              QStringLiteral("--scope"),
                              QStringLiteral("--quiet"),
                              QStringLiteral("--collect"),
                              QStringLiteral("--"),
                              Updater};
    const struct {
        const char* Name;
        const char* ManagerPid; // nullptr: not set
        QString Path;
        QStringList Expected;
    } cases[] = {
        {"service of a user manager", "812", withoutStarter->path() + ":" + starterFolder, inScope},
        {"no user manager", nullptr, starterFolder, {Updater}},
        {"empty MANAGERPID", "", starterFolder, {Updater}},
        {"user manager without systemd-run", "812", withoutStarter->path(), {Updater}},
    };
    for (const auto& c : cases) {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PATH"), c.Path);
        // nullptr leaves MANAGERPID out entirely, unlike the empty-string case, which sets it to
        // nothing; both must give the bare program.
        if (c.ManagerPid)
            environment.insert(QStringLiteral("MANAGERPID"), QString::fromLatin1(c.ManagerPid));
        EXPECT_EQ(DetachedProgram::CommandLine(Updater, environment), c.Expected) << c.Name;
    }
}

// Outside a user manager the program itself is started; a program that cannot be started
// gives the reason.
TEST(DetachedProgram, StartsTheProgramOrTellsWhyNot) {
    const std::unique_ptr<QTemporaryDir> scratch = TestRoot::NewScratchDir();
    const QString marker = scratch->filePath(QStringLiteral("started"));
    const QString program = scratch->filePath(QStringLiteral("updater.sh"));
    TestRoot::WriteBytes(program, "#!/bin/sh\necho $# > '" + QFile::encodeName(marker) + "'\n");
    QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner);
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));

    QString error;
    EXPECT_TRUE(DetachedProgram::Start(program, environment, error));
    EXPECT_EQ(error, QString());
    // The started program runs detached, so the test polls every 20 ms for up to ten seconds until
    // the marker has content.
    const QDeadlineTimer deadline(10000);
    while (TestRoot::ReadBytes(marker).isEmpty() && !deadline.hasExpired())
        QThread::msleep(20);
    // "0\n" means the script got no arguments. With no MANAGERPID, Start runs the program itself
    // with no extra arguments.
    EXPECT_EQ(TestRoot::ReadBytes(marker), QByteArray("0\n"));

    EXPECT_FALSE(
        DetachedProgram::Start(scratch->filePath(QStringLiteral("missing")), environment, error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
