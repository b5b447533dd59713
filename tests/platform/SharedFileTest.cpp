#include "platform/SharedFile.h"
#include "HostileUser.h"
#include "OtherUser.h"
#include "TestRoot.h"
#include "platform/AnsiCodec.h"
#include "platform/Exceptions.h"
#include "platform/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <utility>

namespace {

// Sets the process's umask for the life of the object; children started meanwhile take it.
class Umask {
public:
    explicit Umask(mode_t mask) : FPrevious(umask(mask)) {}
    ~Umask() { umask(FPrevious); }

private:
    mode_t FPrevious;
};

TEST(SharedFile, NewFilesGetTheGroupsWriteRightWhateverTheUmask) {
    const auto dir = TestRoot::NewScratchDir();
    const struct {
        NewFileRights Rights;
        mode_t Mode;
    } rights[] = {{NewFileRights::Shared, 0664}, {NewFileRights::OwnerAndGroup, 0660}};
    int n = 0;
    for (const mode_t mask : {mode_t(022), mode_t(077), mode_t(0), mode_t(0777)}) {
        const Umask setting(mask);
        for (const auto& r : rights) {
            const QString whole = dir->filePath(QStringLiteral("whole%1").arg(++n));
            SharedFile::Write(whole, "bytes", r.Rights);
            EXPECT_EQ(TestRoot::OwnershipOf(whole).mode, r.Mode) << "umask 0" << std::oct << mask;
            IniFile ini(dir->filePath(QStringLiteral("ini%1").arg(n)), r.Rights);
            ASSERT_TRUE(
                ini.WriteString(QStringLiteral("A"), QStringLiteral("K"), QStringLiteral("v")));
            EXPECT_EQ(TestRoot::OwnershipOf(ini.FileName()).mode, r.Mode)
                << "umask 0" << std::oct << mask;
        }
    }
}

TEST(SharedFile, NewFoldersGetTheGroupsWriteRightAndKeepTheSetGroupIdBit) {
    const auto dir = TestRoot::NewScratchDir();
    const QString plain = dir->filePath(QStringLiteral("plain"));
    const QString shared = dir->filePath(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkdir(plain));
    ASSERT_TRUE(QDir().mkdir(shared));
    ASSERT_EQ(chmod(QFile::encodeName(shared).constData(), 02775), 0);
    int n = 0;
    for (const mode_t mask : {mode_t(022), mode_t(077)}) {
        const Umask setting(mask);
        for (const auto& [parent, mode] :
             {std::pair{plain, mode_t(0775)}, {shared, mode_t(02775)}}) {
            const QString folder = parent + QStringLiteral("/cache%1").arg(++n);
            ASSERT_TRUE(SharedFile::MakeFolder(folder));
            EXPECT_EQ(TestRoot::OwnershipOf(folder).mode & 07777, mode)
                << "umask 0" << std::oct << mask << " in " << parent.toStdString();
            EXPECT_TRUE(SharedFile::MakeFolder(folder)) << "a folder already there";
        }
    }
    TestRoot::WriteBytes(dir->filePath(QStringLiteral("file")), "x");
    EXPECT_FALSE(SharedFile::MakeFolder(dir->filePath(QStringLiteral("file"))));
}

// Root and nobody share the group of a folder set up as the package sets up the suite's
// folders, with the usual umask: what one of them creates there, the other can rewrite, and
// the file keeps its group and mode. A rewrite replaces the file, so it keeps its owner where
// the writer can give it away (root), and is nobody's once nobody rewrote it.
TEST(SharedFile, EachUserRewritesWhatTheOtherCreatedInAFolderSharedAsThePackageSharesIt) {
    if (!TestRoot::CanActAsOthers())
        GTEST_SKIP() << "needs root to act as another user";
    const Umask setting(022);
    const auto dir = TestRoot::NewScratchDir();
    TestRoot::SetOwnership(dir->path(), {0, 0, 0711});
    const QString folder = dir->filePath(QStringLiteral("dati"));
    QDir().mkdir(folder);
    TestRoot::SetOwnership(folder, TestRoot::SharedFolder());
    const uid_t nobody = TestRoot::Nobody(0).uid;
    const gid_t group = TestRoot::SharedFolder().gid;

    // Writes as root in this process, or as nobody through the helper; the text to expect.
    const auto writeText = [](const QString& name, const char* text, bool secret, bool asNobody) {
        if (!asNobody) {
            AnsiCodec::WriteTextFile(name, QString::fromLatin1(text),
                                     secret ? NewFileRights::OwnerAndGroup : NewFileRights::Shared);
            return true;
        }
        QStringList arguments{QStringLiteral("text"), name, QString::fromLatin1(text)};
        if (secret)
            arguments << QStringLiteral("secret");
        QProcess writer;
        OtherUser::StartHelper(writer, arguments, true);
        return writer.waitForFinished(60000) && writer.exitCode() == 0;
    };
    const auto writeIni = [](const QString& name, const char* section, bool asNobody) {
        if (!asNobody)
            return IniFile(name).WriteString(QString::fromLatin1(section), QStringLiteral("K0"),
                                             QStringLiteral("0"));
        QProcess writer;
        OtherUser::StartHelper(
            writer,
            {QStringLiteral("ini"), name, QString::fromLatin1(section), QStringLiteral("1")}, true);
        return writer.waitForFinished(60000) && writer.exitCode() == 0;
    };

    for (const bool creatorIsNobody : {false, true}) {
        const char* const who = creatorIsNobody ? "created by nobody" : "created by root";
        const uid_t creator = creatorIsNobody ? nobody : 0;
        for (const bool secret : {false, true}) {
            const QString name = folder + (secret ? QStringLiteral("/smtp.conf")
                                                  : QStringLiteral("/inetlookup.html"));
            const TestRoot::Ownership created{creator, group, secret ? 0660u : 0664u};
            ASSERT_TRUE(writeText(name, "first", secret, creatorIsNobody)) << who;
            EXPECT_EQ(TestRoot::OwnershipOf(name), created) << who;
            EXPECT_TRUE(writeText(name, "second", secret, !creatorIsNobody)) << who;
            EXPECT_EQ(TestRoot::ReadBytes(name), QByteArray("second")) << who;
            EXPECT_EQ(TestRoot::OwnershipOf(name),
                      (TestRoot::Ownership{nobody, group, created.mode}))
                << who;
            QFile::remove(name);
        }
        const QString ini = folder + QStringLiteral("/vorgo.ini");
        ASSERT_TRUE(writeIni(ini, "A", creatorIsNobody)) << who;
        EXPECT_TRUE(writeIni(ini, "B", !creatorIsNobody)) << who;
        EXPECT_EQ(TestRoot::ReadBytes(ini), QByteArray("[A]\r\nK0=0\r\n[B]\r\nK0=0\r\n")) << who;
        EXPECT_EQ(TestRoot::OwnershipOf(ini), (TestRoot::Ownership{nobody, group, 0664})) << who;
        QFile::remove(ini);
    }
}

// A link another member of the group put in a shared file's place: a write replaces the
// name and never writes to the file the link leads to; a profile file, which is read before
// it is written, is damaged and not written at all.
TEST(SharedFile, AWriteReplacesALinkInTheFilesPlaceNeverTheFileItLeadsTo) {
    if (!TestRoot::CanActAsOthers())
        GTEST_SKIP() << "needs root to act as another user";
    const HostileUser::Stage stage;
    const struct {
        const char* Name;
        std::function<bool(const QString&)> Write;
        bool Replaces;
    } writers[] = {
        {"whole file",
         [](const QString& name) {
             SharedFile::Write(name, "new");
             return true;
         },
         true},
        {"text file",
         [](const QString& name) {
             AnsiCodec::WriteTextFile(name, QStringLiteral("new"));
             return true;
         },
         true},
        {"profile file",
         [](const QString& name) {
             return IniFile(name).WriteString(QStringLiteral("A"), QStringLiteral("K"),
                                              QStringLiteral("v"));
         },
         false},
    };
    for (const auto& writer : writers) {
        SCOPED_TRACE(writer.Name);
        const QString name = stage.Shared(QStringLiteral("vorgo.ini"));
        ASSERT_TRUE(HostileUser::PlantLink(stage.Secret(), name, HostileUser::GroupMember()));
        bool written = false;
        try {
            written = writer.Write(name);
        } catch (const Exception&) {
        }
        EXPECT_EQ(stage.SecretNow(), HostileUser::Stage::SecretText());
        EXPECT_EQ(written, writer.Replaces);
        EXPECT_EQ(QFileInfo(name).isSymLink(), !writer.Replaces);
        if (writer.Replaces) {
            EXPECT_EQ(TestRoot::ReadBytes(name), QByteArray("new"));
        }
        QFile::remove(name);
    }
}

// Anyone may read a shared file, so anyone may hold a lock on it: a writer does not wait for
// a lock on the file itself, and holds its own lock file, which users outside the group
// cannot open.
TEST(SharedFile, ALockOnTheFileItselfHoldsNoWriter) {
    if (!TestRoot::CanActAsOthers())
        GTEST_SKIP() << "needs root to act as another user";
    const HostileUser::Stage stage;
    const QString name = stage.Shared(QStringLiteral("vorgo.ini"));
    TestRoot::WriteBytes(name, "[A]\r\n");
    TestRoot::SetOwnership(name, {0, TestRoot::SharedFolder().gid, 0664});
    std::optional<HostileUser::Child> holder(HostileUser::HoldLock(name, HostileUser::Outsider()));
    ASSERT_TRUE(holder->Started());
    auto written = std::async(std::launch::async, [&name] {
        return IniFile(name).WriteString(QStringLiteral("A"), QStringLiteral("K"),
                                         QStringLiteral("v"));
    });
    const bool ended = written.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    EXPECT_TRUE(ended) << "the writer still waits for the outsider's lock";
    holder.reset(); // a writer that still waits ends now
    EXPECT_TRUE(written.get());
    EXPECT_EQ(TestRoot::ReadBytes(name), QByteArray("[A]\r\nK=v\r\n"));
}

// A member of the group holding the lock: the wait ends after the limit with an error naming
// the file. The lock file is one users outside the group cannot open, so they hold nothing.
TEST(SharedFile, AWaitForTheLockEndsWithAnErrorNamingTheFile) {
    if (!TestRoot::CanActAsOthers())
        GTEST_SKIP() << "needs root to act as another user";
    const Umask setting(022);
    const HostileUser::Stage stage;
    const QString name = stage.Shared(QStringLiteral("vorgo.ini"));
    SharedFile::Write(name, "[A]\r\n");
    const QString lockFile = SharedFile::LockFileName(name);
    EXPECT_EQ(TestRoot::OwnershipOf(lockFile).mode & 07777, 0660u);
    EXPECT_FALSE(HostileUser::HoldLock(lockFile, HostileUser::Outsider()).Started());

    const HostileUser::Child holder = HostileUser::HoldLock(lockFile, HostileUser::GroupMember());
    ASSERT_TRUE(holder.Started());
    SharedFile file(name, NewFileRights::Shared, std::chrono::milliseconds(300));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(file.Lock());
    const auto waited = std::chrono::steady_clock::now() - started;
    std::printf("a held lock stopped the writer after %lld ms\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()));
    EXPECT_GE(waited, std::chrono::milliseconds(300));
    EXPECT_TRUE(file.ErrorString().contains(name)) << file.ErrorString().toStdString();
    EXPECT_TRUE(file.ErrorString().contains(QStringLiteral("in uso")));
    EXPECT_EQ(TestRoot::ReadBytes(name), QByteArray("[A]\r\n"));
}

// A lock file that is not a regular file only the group can open (a link, one open to others)
// is replaced before it is used.
TEST(SharedFile, ALockFileOthersCouldOpenIsReplaced) {
    if (!TestRoot::CanActAsOthers())
        GTEST_SKIP() << "needs root to act as another user";
    const HostileUser::Stage stage;
    const QString name = stage.Shared(QStringLiteral("smtp.conf"));
    const QString lockFile = SharedFile::LockFileName(name);
    const auto member = HostileUser::GroupMember();
    for (const bool asLink : {true, false}) {
        SCOPED_TRACE(asLink ? "a link" : "readable by others");
        QFile::remove(lockFile);
        ASSERT_TRUE(asLink ? HostileUser::PlantLink(stage.Secret(), lockFile, member)
                           : HostileUser::PlantFile(lockFile, QByteArray(), 0666, member));
        SharedFile::Write(name, "SMTP_PORT=25\r\n", NewFileRights::OwnerAndGroup);
        EXPECT_FALSE(QFileInfo(lockFile).isSymLink());
        EXPECT_EQ(TestRoot::OwnershipOf(lockFile).mode & 07777, 0660u);
        EXPECT_EQ(stage.SecretNow(), HostileUser::Stage::SecretText());
    }
}

// Reads never follow a link, take no special file and stop at their limit; the programs' own
// files raise an error naming the file, where other readers only get nothing.
TEST(SharedFile, ReadsTakeRegularFilesOnlyAndStopAtTheirLimit) {
    const auto dir = TestRoot::NewScratchDir();
    const auto path = [&dir](const char* name) { return dir->filePath(QLatin1String(name)); };
    TestRoot::WriteBytes(path("ten"), "0123456789");
    ASSERT_TRUE(QFile::link(path("ten"), path("link")));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path("zero")));
    ASSERT_EQ(mkfifo(QFile::encodeName(path("fifo")).constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkdir(path("folder")));
    EXPECT_EQ(SharedFile::Read(path("ten"), 10), QByteArray("0123456789"));
    EXPECT_EQ(SharedFile::Read(path("ten"), 9), std::nullopt);
    EXPECT_EQ(SharedFile::Read(path("missing"), 10), std::nullopt);
    EXPECT_EQ(SharedFile::ReadIfPresent(path("missing"), 10), std::nullopt);
    EXPECT_THROW(SharedFile::ReadIfPresent(path("ten"), 9), EFOpenError);
    for (const char* name : {"link", "zero", "fifo", "folder"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(SharedFile::Read(path(name), 1 << 20), std::nullopt);
        EXPECT_THROW(SharedFile::ReadIfPresent(path(name), 1 << 20), EFOpenError);
        EXPECT_THROW(
            IniFile(path(name)).ReadString(QStringLiteral("A"), QStringLiteral("K"), QString()),
            EFOpenError);
        EXPECT_THROW(AnsiCodec::ReadTextFile(path(name)), EFOpenError);
    }
}

// A file only this user may change is taken up and held against any other open; anything
// else in its place is removed and a new one made.
TEST(SharedFile, AnOwnFileIsTakenUpOnlyWhenItIsThisUsersAlone) {
    if (!TestRoot::CanActAsOthers())
        GTEST_SKIP() << "needs root to give a file away";
    const auto dir = TestRoot::NewScratchDir();
    const QString file = dir->filePath(QStringLiteral("archive.zip.part"));
    const int created = SharedFile::OpenOwnFile(file);
    ASSERT_GE(created, 0);
    EXPECT_EQ(TestRoot::OwnershipOf(file).mode & 07777, 0600u);
    EXPECT_EQ(write(created, "abc", 3), 3);
    EXPECT_EQ(SharedFile::OpenOwnFile(file), -1) << "held by the first open";
    close(created);
    const int reopened = SharedFile::OpenOwnFile(file);
    ASSERT_GE(reopened, 0);
    EXPECT_EQ(lseek(reopened, 0, SEEK_CUR), 3) << "opened at its end";
    close(reopened);

    const QString elsewhere = dir->filePath(QStringLiteral("elsewhere"));
    TestRoot::WriteBytes(elsewhere, "kept");
    const struct {
        const char* Name;
        std::function<void()> Plant;
    } strangers[] = {
        {"writable by the group", [&] { chmod(QFile::encodeName(file).constData(), 0660); }},
        {"a link", [&] { QFile::link(elsewhere, file); }},
        {"a second name",
         [&] {
             link(QFile::encodeName(elsewhere).constData(), QFile::encodeName(file).constData());
         }},
        {"a FIFO", [&] { mkfifo(QFile::encodeName(file).constData(), 0600); }},
        {"another user's",
         [&] {
             TestRoot::WriteBytes(file, "abc");
             TestRoot::SetOwnership(file, TestRoot::Nobody(0600));
         }},
    };
    for (const auto& stranger : strangers) {
        SCOPED_TRACE(stranger.Name);
        QFile::remove(file);
        if (QString::fromLatin1(stranger.Name) == QLatin1String("writable by the group"))
            TestRoot::WriteBytes(file, "abc");
        stranger.Plant();
        const int handle = SharedFile::OpenOwnFile(file);
        ASSERT_GE(handle, 0);
        struct stat info;
        ASSERT_EQ(fstat(handle, &info), 0);
        EXPECT_EQ(info.st_size, 0) << "made anew";
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        EXPECT_EQ(info.st_uid, geteuid());
        close(handle);
        EXPECT_EQ(TestRoot::ReadBytes(elsewhere), QByteArray("kept"));
    }
}

} // namespace
