#include "platform/SharedFile.h"
#include "OtherUser.h"
#include "TestRoot.h"
#include "platform/AnsiCodec.h"
#include "platform/IniFile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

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
// the file keeps its owner, group and mode.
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
            EXPECT_EQ(TestRoot::OwnershipOf(name), created) << who;
            QFile::remove(name);
        }
        const QString ini = folder + QStringLiteral("/vorgo.ini");
        ASSERT_TRUE(writeIni(ini, "A", creatorIsNobody)) << who;
        EXPECT_TRUE(writeIni(ini, "B", !creatorIsNobody)) << who;
        EXPECT_EQ(TestRoot::ReadBytes(ini), QByteArray("[A]\r\nK0=0\r\n[B]\r\nK0=0\r\n")) << who;
        EXPECT_EQ(TestRoot::OwnershipOf(ini), (TestRoot::Ownership{creator, group, 0664})) << who;
        QFile::remove(ini);
    }
}

} // namespace
