/*
 * Tests the QnUtils helpers: installation paths, reading and writing vorgo.ini, administration
 * markers, the message box and folder selection. The fixture cleans the test root before and after
 * each test and resets the main directory, so that files and settings do not pass from one test to
 * the next. Tests that write the configuration first create etc/vorgo under the installation root
 * themselves, since a write does not create it.
 */
#include "foundation/QnUtils.h"
#include "HostileUser.h"
#include "ScriptedPresenter.h"
#include "TestRoot.h"
#include "foundation/QnExceptions.h"
#include "foundation/QnFolders.h"
#include "foundation/QnMessageBox.h"
#include "foundation/QnParam.h"
#include "foundation/Settings.h"
#include "platform/SharedFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>

#include <cstdio>

class QnUtilsTest : public ::testing::Test {
protected:
    void SetUp() override { TestRoot::Clean(); }
    void TearDown() override {
        TestRoot::Clean();
        TestRoot::SetMainDir(QString());
    }
};

// The root is the parent of the executable's folder: "/vorgo" gives "/" and "/Scuola/BIN/vorgo"
// gives "/Scuola". A symbolic link is resolved, so the link in other/bin yields the canonical path
// of real.
TEST_F(QnUtilsTest, InstallationRootIsTheParentOfTheExecutablesFolder) {
    const QString exeDir = QCoreApplication::applicationDirPath();
    EXPECT_EQ(GetInstallRoot(), QDir::cleanPath(exeDir + QStringLiteral("/..")));
    EXPECT_EQ(GetIniFileName(), GetInstallRoot() + QStringLiteral("/etc/vorgo/vorgo.ini"));
    EXPECT_EQ(GetDataDir(), GetInstallRoot() + QStringLiteral("/usr/dati/vorgo/"));

    const auto dir = TestRoot::NewScratchDir();
    EXPECT_EQ(InstallRootOfExecutable(QStringLiteral("/vorgo")), QStringLiteral("/"));
    EXPECT_EQ(InstallRootOfExecutable(QStringLiteral("/Scuola/BIN/vorgo")),
              QStringLiteral("/Scuola"));
    // A link to the program counts from the program's real place.
    TestRoot::WriteBytes(dir->filePath(QStringLiteral("real/bin/vorgo")), "x");
    QDir(dir->path()).mkpath(QStringLiteral("other/bin"));
    ASSERT_TRUE(QFile::link(dir->filePath(QStringLiteral("real/bin/vorgo")),
                            dir->filePath(QStringLiteral("other/bin/vorgo"))));
    EXPECT_EQ(InstallRootOfExecutable(dir->filePath(QStringLiteral("other/bin/vorgo"))),
              QDir(dir->filePath(QStringLiteral("real"))).canonicalPath());
}

// GetMainDir adds one trailing separator, never two, and an empty main directory gives "/"; the
// LIB and ETC folders are built under it in upper case.
TEST_F(QnUtilsTest, MainDirectoryFromTheRegistry) {
    TestRoot::SetMainDir(QStringLiteral("/opt/Scuola"));
    EXPECT_EQ(InstallParams->GetMainDir(), QStringLiteral("/opt/Scuola/"));
    EXPECT_EQ(InstallParams->GetLibDir(), QStringLiteral("/opt/Scuola/LIB/"));
    EXPECT_EQ(InstallParams->GetEtcDir(), QStringLiteral("/opt/Scuola/ETC/"));
    TestRoot::SetMainDir(QStringLiteral("/opt/Scuola/"));
    EXPECT_EQ(InstallParams->GetMainDir(), QStringLiteral("/opt/Scuola/"));
    TestRoot::SetMainDir(QString());
    EXPECT_EQ(InstallParams->GetMainDir(), QStringLiteral("/"));
}

// A missing key gives the caller's default. Section and key names match without regard to case, so
// "param" writes into the same section as "Param". A value written as empty reads back empty
// rather than as the default.
TEST_F(QnUtilsTest, ConfigurationValues) {
    EXPECT_EQ(
        ReadIniString(QStringLiteral("Param"), QStringLiteral("ZipDir"), QStringLiteral("def")),
        QStringLiteral("def"));
    // The folder etc/vorgo is not created by a write.
    try {
        WriteIniString(QStringLiteral("Param"), QStringLiteral("LastMode"), QStringLiteral("1"));
        FAIL() << "write into a missing folder succeeded";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Unable to write to ") + GetIniFileName());
    }
    QDir().mkpath(GetInstallRoot() + QStringLiteral("/etc/vorgo"));
    WriteIniString(QStringLiteral("Param"), QStringLiteral("LastMode"), QStringLiteral("1"));
    WriteIniString(QStringLiteral("param"), QStringLiteral("ZipDir"), QString());
    EXPECT_EQ(
        ReadIniString(QStringLiteral("PARAM"), QStringLiteral("lastmode"), QStringLiteral("0")),
        QStringLiteral("1"));
    EXPECT_EQ(
        ReadIniString(QStringLiteral("Param"), QStringLiteral("ZipDir"), QStringLiteral("def")),
        QString());
}

// The file is Windows-1252 text: a value it cannot hold is refused, never stored with "?".
TEST_F(QnUtilsTest, ValuesOutsideTheCodePageAreRefusedNotWrittenAsQuestionMarks) {
    // Text the code page can hold, here accented letters, the euro sign and a literal '?',
    // survives a write and a read unchanged.
    QDir().mkpath(GetInstallRoot() + QStringLiteral("/etc/vorgo"));
    const QString western = QStringLiteral("/srv/Città €uro ?/");
    WriteIniString(QStringLiteral("Param"), QStringLiteral("ZipDir"), western);
    EXPECT_EQ(ReadIniString(QStringLiteral("Param"), QStringLiteral("ZipDir"), QString()), western);
    // Each of the four refused writes, whether the bad text is in the value, the key or the
    // section, must leave the file byte for byte as it was.
    const QByteArray before = TestRoot::ReadBytes(GetIniFileName());
    const struct {
        const char* Section;
        const char* Key;
        const char* Value;
    } cases[] = {
        {"Param", "ZipDir", "/srv/Łódź-aggiornamenti/"},
        {"Param", "ZipDir", "/srv/\xF0\x9F\x93\x81/"}, // outside the Basic Multilingual Plane
        {"Param", "Łódź", "1"},
        {"Łódź", "ZipDir", "1"},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(WriteIniString(QString::fromUtf8(c.Section), QString::fromUtf8(c.Key),
                                    QString::fromUtf8(c.Value)),
                     EQnError)
            << c.Section << " " << c.Key << " " << c.Value;
        EXPECT_EQ(TestRoot::ReadBytes(GetIniFileName()), before) << c.Value;
    }
}

// Another program (here a member of the group) holding the lock of vorgo.ini: a write gives up
// after [Param] LockWaitSeconds with an error naming the file; reading needs no lock.
TEST_F(QnUtilsTest, AHeldLockOnTheConfigurationEndsAWriteAfterTheLimit) {
    // Holding the lock as another user needs root privileges, so the test is skipped otherwise.
    if (!TestRoot::CanActAsOthers())
        GTEST_SKIP() << "needs root to act as another user";
    QDir().mkpath(GetInstallRoot() + QStringLiteral("/etc/vorgo"));
    // A one-second limit keeps the test short and sets the lower bound checked against the elapsed
    // time.
    Settings::LockWaitSeconds.Write(QStringLiteral("1"));
    const HostileUser::Child holder = HostileUser::HoldLock(
        SharedFile::LockFileName(GetIniFileName()), HostileUser::Identity{0, 0});
    ASSERT_TRUE(holder.Started());
    QElapsedTimer waited;
    waited.start();
    try {
        WriteIniString(QStringLiteral("Param"), QStringLiteral("LastMode"), QStringLiteral("1"));
        FAIL() << "wrote while another program held the lock";
    } catch (const EInOutError& e) {
        // Reports the measured wait for information only; the checks below give the verdict.
        std::printf("a held lock stopped the write of vorgo.ini after %lld ms\n",
                    static_cast<long long>(waited.elapsed()));
        EXPECT_TRUE(
            e.Message().startsWith(QStringLiteral("Unable to write to ") + GetIniFileName()));
        EXPECT_TRUE(e.Message().contains(QStringLiteral("in uso da un altro programma")))
            << e.Message().toStdString();
    }
    // The write must have waited at least the full second before giving up.
    EXPECT_GE(waited.elapsed(), 1000);
    // This read happens while the lock is still held.
    EXPECT_EQ(Settings::LockWaitSeconds.Read(), QStringLiteral("1"));
}

// Of the three entries in etc/dbscript, only the two files count, whatever the case of their
// names; the folder does not. The client is not taken as an administration client with
// qndbsave.exe and QnMaster.exe, only once VTR.EXE is added beside them.
TEST_F(QnUtilsTest, AdministrationClientMarkers) {
    const auto dir = TestRoot::NewScratchDir();
    const QString main = dir->path();
    TestRoot::SetMainDir(main);
    EXPECT_EQ(CountDbScripts(), 0);
    EXPECT_FALSE(IsAdminClient());

    TestRoot::WriteBytes(main + QStringLiteral("/etc/dbscript/dsql_ka_1.sql"), "x");
    TestRoot::WriteBytes(main + QStringLiteral("/etc/dbscript/DSQL_KB_1.sql"), "x");
    QDir(main).mkpath(QStringLiteral("etc/dbscript/DSQL_KA_folder"));
    EXPECT_EQ(CountDbScripts(), 2);

    TestRoot::WriteBytes(main + QStringLiteral("/bin/qndbsave.exe"), "x");
    TestRoot::WriteBytes(main + QStringLiteral("/bin/QnMaster.exe"), "x");
    EXPECT_FALSE(IsAdminClient());
    TestRoot::WriteBytes(main + QStringLiteral("/bin/VTR.EXE"), "x");
    EXPECT_TRUE(IsAdminClient());
}

// The caption is the application name and the flags pass through unchanged; the help context is
// kept in AppMessageBox.
TEST_F(QnUtilsTest, MessageBoxCarriesTheProgramTitle) {
    ScriptedPresenter presenter;
    presenter.QueueAnswer(MsgBox::IdYes);
    EXPECT_EQ(ShowMsgBox(QStringLiteral("Domanda?"), 292, 5), MsgBox::IdYes);
    ASSERT_EQ(presenter.Messages().size(), 1);
    EXPECT_EQ(presenter.Messages()[0].caption, QCoreApplication::applicationName());
    EXPECT_EQ(presenter.Messages()[0].flags, 292);
    EXPECT_EQ(AppMessageBox->HelpContext, 5);
}

// A start folder that does not exist is replaced by an empty one, and a cancelled choice returns
// false. An existing folder is offered as the start, and the chosen folder is written back into
// `directory`.
TEST_F(QnUtilsTest, SelectFolderPreselectsOnlyExistingFolders) {
    ScriptedPresenter presenter;
    const auto dir = TestRoot::NewScratchDir();
    presenter.QueueFolder(std::nullopt);
    presenter.QueueFolder(QStringLiteral("/chosen"));
    QString directory = QStringLiteral("/no/such/folder");
    EXPECT_FALSE(SelectFolder(QStringLiteral("Scegli"), QString(), directory));
    EXPECT_EQ(presenter.FolderStarts().last(), QString());
    directory = dir->path();
    EXPECT_TRUE(SelectFolder(QStringLiteral("Scegli"), QString(), directory));
    EXPECT_EQ(presenter.FolderStarts().last(), dir->path());
    EXPECT_EQ(directory, QStringLiteral("/chosen"));
    // ForceDirectories creates all three nested levels in one call.
    EXPECT_TRUE(ForceDirectories(dir->filePath(QStringLiteral("a/b/c"))));
    EXPECT_TRUE(DirectoryExists(dir->filePath(QStringLiteral("a/b/c"))));
}

// EQnError keeps both code and info; the two-argument EQnInternalError leaves ErrorInfo at 0 and
// keeps the message.
TEST(QnExceptions, BothConstructors) {
    const EQnError full(QStringLiteral("m"), 3, 4);
    EXPECT_EQ(full.ErrorCode, 3);
    EXPECT_EQ(full.ErrorInfo, 4);
    const EQnInternalError brief(QStringLiteral("m"), 9);
    EXPECT_EQ(brief.ErrorInfo, 0);
    EXPECT_EQ(brief.Message(), QStringLiteral("m"));
}
