/*
 * Tests how a workstation's state is named, saved and read back, and how the built catalog tool's
 * status command reports a folder of such state files. The fixture creates a scratch update folder
 * with its state subfolder in SetUp. Test states are saved through ToBytes under the name
 * FileNameFor gives. The tool then runs as a separate process, and the test compares its exit
 * code, its tab-separated table, its JSON form and its error lines. Each TEST_F gets a fresh
 * scratch folder, so no test sees another's files.
 */
#include "QtPrinters.h"
#include "TestRoot.h"
#include "packages/WorkstationState.h"
#include "platform/Exceptions.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sys/stat.h>

namespace {

// Accepted names come back lowercased with ".json" added. Every refused case has one of these: a
// path separator, a drive colon, a leading dot or dash, a space, a control character, a non-ASCII
// letter, or an empty name.
TEST(WorkstationState, OnlyAPlainHostNameNamesAFile) {
    const struct {
        const char* Host;
        const char* FileName; // nullptr: refused
    } cases[] = {
        {"aula3-pc12", "aula3-pc12.json"},
        {"Segreteria.scuola.lan", "segreteria.scuola.lan.json"},
        {"pc_01", "pc_01.json"},
        {"", nullptr},
        {".", nullptr},
        {"..", nullptr},
        {".hidden", nullptr},
        {"-rf", nullptr},
        {"../etc/passwd", nullptr},
        {"aula/pc1", nullptr},
        {"aula\\pc1", nullptr},
        {"c:pc", nullptr},
        {"pc 1", nullptr},
        {"pc\n1", nullptr},
        {"pcè", nullptr},
    };
    for (const auto& c : cases) {
        const std::optional<QString> name =
            WorkstationState::FileNameFor(QString::fromUtf8(c.Host));
        if (c.FileName)
            EXPECT_EQ(name, QString::fromUtf8(c.FileName)) << c.Host;
        else
            EXPECT_FALSE(name.has_value()) << c.Host;
    }
    // A name of 253 characters passes and one of 254 does not, so the length limit sits exactly
    // between them.
    EXPECT_TRUE(WorkstationState::FileNameFor(QString(253, u'a')).has_value());
    EXPECT_FALSE(WorkstationState::FileNameFor(QString(254, u'a')).has_value());
}

TEST(WorkstationState, WhatIsWrittenIsReadBackAndDamageIsRefused) {
    WorkstationState state;
    state.Host = QStringLiteral("aula3-pc12");
    // The time is in UTC. The check below shows it is written as ISO text with a Z suffix and
    // whole seconds.
    state.LastLook = QDateTime(QDate(2026, 12, 14), QTime(21, 30, 5), Qt::UTC);
    // The integer is the count the written form calls "skipped". The non-ASCII message checks that
    // UTF-8 text survives the round trip.
    state.LastResult = InstallRunResult{InstallRunResult::Outcome::Failed, 1,
                                        QStringLiteral("REGISTRO"), QStringLiteral("Il file è")};
    // Fields in order are name, a flag, installed, installed version, folder version and server
    // version. SEDIVIEW has the first flag false, which the status table later prints as "n/a".
    state.Packages = {{QStringLiteral("REGISTRO"), true, true, QStringLiteral("2.1.0"),
                       QStringLiteral("2.2"), QString()},
                      {QStringLiteral("SEDIVIEW"), false, false, QString(), QString(), "1.0"}};
    const QByteArray bytes = state.ToBytes();
    EXPECT_TRUE(bytes.contains("\"lastLook\":\"2026-12-14T21:30:05Z\"")) << bytes.constData();
    const WorkstationState read = WorkstationState::FromBytes(bytes);
    EXPECT_EQ(read.Host, state.Host);
    EXPECT_EQ(read.LastLook, state.LastLook);
    // LastInstall was never set, so it must come back invalid rather than as some parsed time.
    EXPECT_FALSE(read.LastInstall.isValid());
    EXPECT_EQ(read.LastResult, state.LastResult);
    EXPECT_EQ(read.Packages, state.Packages);

    // Each text breaks one rule: it is empty, it is not an object, its format is not 1, host or
    // packages is missing, lastLook is unparseable or not in UTC, the result word is unknown,
    // skipped is negative, or a package entry is incomplete or not an object.
    const char* const damaged[] = {
        "",
        "[]",
        "{\"format\":2,\"host\":\"pc\",\"packages\":[]}",
        "{\"format\":1,\"packages\":[]}",
        "{\"format\":1,\"host\":\"pc\"}",
        "{\"format\":1,\"host\":\"pc\",\"lastLook\":\"ieri\",\"packages\":[]}",
        "{\"format\":1,\"host\":\"pc\",\"lastLook\":\"2026-12-14T21:30:05+01:00\",\"packages\":[]}",
        "{\"format\":1,\"host\":\"pc\",\"lastResult\":{\"result\":\"boh\",\"skipped\":0},"
        "\"packages\":[]}",
        "{\"format\":1,\"host\":\"pc\",\"lastResult\":{\"result\":\"ok\",\"skipped\":-1},"
        "\"packages\":[]}",
        "{\"format\":1,\"host\":\"pc\",\"packages\":[{\"package\":\"A\"}]}",
        "{\"format\":1,\"host\":\"pc\",\"packages\":[7]}",
    };
    for (const char* text : damaged)
        EXPECT_THROW(WorkstationState::FromBytes(text), Exception) << text;
}

// Holds the exit code and the decoded standard output and error of one tool run. ExitCode stays -1
// until a run fills it.
struct ToolRun {
    int ExitCode = -1;
    QString Out;
    QString Err;
};

// The state files of an update folder as the workstations leave them, read by the built
// vorgo-catalog program.
class WorkstationStatusTest : public ::testing::Test {
protected:
    void SetUp() override {
        FScratch = TestRoot::NewScratchDir();
        QDir().mkpath(StateFolder());
    }

    QString UpdateFolder() const { return FScratch->filePath(QStringLiteral("updates")); }
    QString StateFolder() const { return UpdateFolder() + QStringLiteral("/postazioni"); }
    QString StateFile(const QString& name) const { return StateFolder() + u'/' + name; }

    // Prepends "status" to the arguments and waits up to a minute. A timeout is recorded as a test
    // failure, but whatever Qt reports is still returned.
    static ToolRun Status(const QStringList& arguments) {
        QProcess process;
        process.start(QStringLiteral(VORGO_CATALOG_TOOL), QStringList{"status"} + arguments);
        EXPECT_TRUE(process.waitForFinished(60000));
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }
    ToolRun Status() const { return Status({UpdateFolder()}); }

    // Dereferences FileNameFor's result, so it may only be called for hosts that function accepts.
    // Deriving the file name from the host keeps the two matching, which the tool checks.
    void Write(const WorkstationState& state) const {
        TestRoot::WriteBytes(StateFile(*WorkstationState::FileNameFor(state.Host)),
                             state.ToBytes());
    }
    // Uses a fixed day and a whole hour in UTC, so printed times are predictable. For example,
    // At(9) prints with "T09:00:00Z".
    static QDateTime At(int hour) {
        return QDateTime(QDate(2026, 12, 14), QTime(hour, 0), Qt::UTC);
    }
    // Sets the first flag to true. A null installed version means not installed and gives an empty
    // version string. An empty but non-null version means installed with an unknown version, which
    // the table prints as "?".
    static WorkstationPackage Package(const char* name, const char* installed, const char* folder,
                                      const char* server) {
        return {QString::fromUtf8(name),   true,
                installed != nullptr,      QString::fromUtf8(installed),
                QString::fromUtf8(folder), QString::fromUtf8(server)};
    }

    // Two workstations: the first has seen newer releases in the update folder and on the
    // server than the second, which still counts for the second's marks.
    void TwoWorkstations() const {
        WorkstationState first;
        first.Host = QStringLiteral("AULA1-PC01");
        first.LastLook = At(9);
        first.LastInstall = At(8);
        first.LastResult = InstallRunResult{InstallRunResult::Outcome::Ok, 2, {}, {}};
        // ALUNNI installed 3.0 is not behind the newest server version 3.0, so it gets no mark.
        // REGISTRO 2.2 is behind server 2.3, which gives "2.2<S".
        first.Packages = {Package("REGISTRO", "2.2", "2.2", "2.3"),
                          Package("ALUNNI", "3.0", "2.5", "3.0"),
                          {QStringLiteral("SEDIVIEW"), false, false, {}, "1.0", "1.0"}};
        Write(first);
        WorkstationState second;
        second.Host = QStringLiteral("aula2-pc07");
        second.LastLook = At(7);
        second.LastInstall = At(6);
        second.LastResult =
            InstallRunResult{InstallRunResult::Outcome::Failed, 0, QStringLiteral("REGISTRO"),
                             QStringLiteral("Il file x\tnon esiste")};
        // "alunni" lands in the ALUNNI column, so package names are merged regardless of case.
        // REGISTRO 2.1.0 trails the first host's folder 2.2 and server 2.3, which gives "<FS".
        second.Packages = {
            Package("REGISTRO", "2.1.0", "2.1.0", "2.2"), Package("alunni", "2.5", "2.5", "2.5"),
            Package("PAGELLE", "", "1.1", ""), Package("ORARIO", nullptr, "1.0", "1.0")};
        Write(second);
    }

    std::unique_ptr<QTemporaryDir> FScratch;
};

TEST_F(WorkstationStatusTest, OneLinePerWorkstationWithItsPackagesMarkedWhenBehind) {
    TwoWorkstations();
    // A truncated file that is not JSON. The run must report it and still list both good hosts.
    TestRoot::WriteBytes(StateFile(QStringLiteral("aula3-pc02.json")), "{\"format\":1,\"host\"");
    const ToolRun run = Status();
    // Exit code 1 means at least one file was skipped. Only one error line is written.
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(run.Err.startsWith(QStringLiteral("vorgo-catalog: skipped %1: damaged: not JSON")
                                       .arg(StateFile(QStringLiteral("aula3-pc02.json")))))
        << qPrintable(run.Err);
    EXPECT_EQ(run.Err.count(u'\n'), 1);
    // Package columns are uppercase and alphabetical, and a host without a package shows "-". The
    // Ok result prints as "skipped 2". A failure prints as "failed PACKAGE: message", with the tab
    // in the message replaced by a space so the columns stay aligned.
    EXPECT_EQ(
        run.Out.split(u'\n'),
        (QStringList{
            "HOST\tLAST_LOOK\tLAST_INSTALL\tRESULT\tALUNNI\tORARIO\tPAGELLE\tREGISTRO\tSEDIVIEW",
            "AULA1-PC01\t2026-12-14T09:00:00Z\t2026-12-14T08:00:00Z\tskipped "
            "2\t3.0\t-\t-\t2.2<S\tn/a",
            "aula2-pc07\t2026-12-14T07:00:00Z\t2026-12-14T06:00:00Z\tfailed REGISTRO: Il "
            "file x non esiste\t2.5<S\t-\t?\t2.1.0<FS\t-",
            ""}));

    const ToolRun json = Status({UpdateFolder(), QStringLiteral("--json")});
    EXPECT_EQ(json.ExitCode, 1);
    const QJsonObject table = QJsonDocument::fromJson(json.Out.toUtf8()).object();
    const QJsonArray workstations = table.value("workstations").toArray();
    ASSERT_EQ(workstations.size(), 2) << qPrintable(json.Out);
    const QJsonObject second = workstations.at(1).toObject();
    EXPECT_EQ(second.value("host").toString(), QStringLiteral("aula2-pc07"));
    // The JSON form keeps the message's original tab.
    EXPECT_EQ(second.value("lastResult").toObject().value("message").toString(),
              QStringLiteral("Il file x\tnon esiste"));
    const QJsonObject registro = second.value("packages").toArray().at(0).toObject();
    EXPECT_EQ(registro.value("installedVersion").toString(), QStringLiteral("2.1.0"));
    EXPECT_TRUE(registro.value("behindFolder").toBool());
    EXPECT_TRUE(registro.value("behindServer").toBool());
    // Index 3 is REGISTRO in the alphabetical package list. Its versions are the newest across
    // both hosts: folder 2.2 and server 2.3.
    EXPECT_EQ(
        table.value("packages").toArray().at(3).toObject(),
        (QJsonObject{{"package", "REGISTRO"}, {"folderVersion", "2.2"}, {"serverVersion", "2.3"}}));
    const QJsonArray skipped = table.value("skipped").toArray();
    ASSERT_EQ(skipped.size(), 1);
    EXPECT_EQ(skipped.at(0).toObject().value("file").toString(),
              StateFile(QStringLiteral("aula3-pc02.json")));
}

// Whatever stands among the state files in place of one is reported and skipped, never
// read through; the others are still listed.
TEST_F(WorkstationStatusTest, WhatIsNoTrustworthyStateFileIsSkipped) {
    // The secret file lies outside the state folder and holds a valid state for aula9-pc99. The
    // cases below plant things that point to it or copy it.
    const QString secret = FScratch->filePath(QStringLiteral("secret.json"));
    WorkstationState planted;
    planted.Host = QStringLiteral("aula9-pc99");
    planted.Packages = {Package("REGISTRO", "9.9", "9.9", "9.9")};
    TestRoot::WriteBytes(secret, planted.ToBytes());
    const struct {
        const char* Name;
        std::function<void(const QString&)> Make;
        const char* Reason;
    } cases[] = {
        {"aula9-pc99.json", [&](const QString& f) { QFile::link(secret, f); },
         "not a regular file (a link or a special file)"},
        {"fifo.json", [](const QString& f) { mkfifo(QFile::encodeName(f).constData(), 0666); },
         "not a regular file (a link or a special file)"},
        {"folder.json", [](const QString& f) { QDir().mkdir(f); },
         "not a regular file (a link or a special file)"},
        {"huge.json",
         [](const QString& f) {
             // The error message names 262144, which ties MaxFileBytes to that number.
             TestRoot::WriteBytes(f, QByteArray(WorkstationState::MaxFileBytes + 1, ' '));
         },
         "longer than 262144 bytes"},
        {"other.json", [&](const QString& f) { TestRoot::WriteBytes(f, planted.ToBytes()); },
         "its host name aula9-pc99 does not match the file name"},
    };
    TwoWorkstations();
    // This output comes from the two good hosts before anything is planted. Each case must leave
    // it unchanged.
    const QString expected = Status().Out;
    for (const auto& c : cases) {
        const QString file = StateFile(QString::fromUtf8(c.Name));
        c.Make(file);
        const ToolRun run = Status();
        EXPECT_EQ(run.ExitCode, 1) << c.Name;
        EXPECT_EQ(run.Err, QStringLiteral("vorgo-catalog: skipped %1: %2\n")
                               .arg(file, QString::fromUtf8(c.Reason)))
            << c.Name;
        EXPECT_EQ(run.Out, expected) << c.Name;
        // Either remove or rmdir applies, depending on what the case made. The other call finds
        // nothing to act on.
        QFile::remove(file);
        QDir().rmdir(file);
    }
    // Lock files and the fresh names of a write under way are no state files.
    TestRoot::WriteBytes(StateFile(QStringLiteral("aula1-pc01.json.lock")), {});
    // The content is not JSON, so if this file were read it would be reported. Exit code 0 shows
    // it was passed over.
    TestRoot::WriteBytes(StateFile(QStringLiteral("aula1-pc01.json.Ab12Cd")), "{");
    const ToolRun clean = Status();
    EXPECT_EQ(clean.ExitCode, 0) << qPrintable(clean.Err);
    EXPECT_EQ(clean.Out, expected);
}

TEST_F(WorkstationStatusTest, ExitStatusTellsWhatCouldBeRead) {
    // With no state files there are no package columns, so only the four fixed headers appear.
    const ToolRun empty = Status();
    EXPECT_EQ(empty.ExitCode, 0);
    EXPECT_EQ(empty.Out, QStringLiteral("HOST\tLAST_LOOK\tLAST_INSTALL\tRESULT\n"));
    QDir(StateFolder()).removeRecursively();
    // A missing state folder is not an error.
    EXPECT_EQ(Status().ExitCode, 0) << "no workstation has written yet";

    const QString elsewhere = FScratch->filePath(QStringLiteral("elsewhere"));
    QDir().mkpath(elsewhere);
    // The state folder is replaced by a link to a real folder. The tool reports it with exit code
    // 1 instead of following it.
    ASSERT_TRUE(QFile::link(elsewhere, StateFolder()));
    const ToolRun linked = Status();
    EXPECT_EQ(linked.ExitCode, 1);
    EXPECT_EQ(linked.Err, QStringLiteral("vorgo-catalog: skipped %1: not a folder (a link or a "
                                         "file)\n")
                              .arg(StateFolder()));

    // Exit code 2 covers an update folder that does not exist and wrong usage: no argument, two
    // folders, or an unknown option.
    const ToolRun missing = Status({FScratch->filePath(QStringLiteral("none"))});
    EXPECT_EQ(missing.ExitCode, 2);
    EXPECT_TRUE(missing.Err.contains(QStringLiteral("is not a folder"))) << qPrintable(missing.Err);
    for (const QStringList& wrong : {QStringList{}, QStringList{UpdateFolder(), UpdateFolder()},
                                     QStringList{UpdateFolder(), QStringLiteral("--xml")}})
        EXPECT_EQ(Status(wrong).ExitCode, 2) << qPrintable(wrong.join(u' '));
}

} // namespace
