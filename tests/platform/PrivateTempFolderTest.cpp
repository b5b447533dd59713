/*
 * Tests PrivateTempFolder: a folder under a given parent, owned by the user with mode 0700, with
 * files and folders made inside it. Everything goes at destruction except what KeepAfterRun names,
 * and the folder refuses to work once it has been moved or replaced. OfRun keeps one instance per
 * temporary folder, and EarlierRunFolders finds earlier ones. TempDirSetting and direct TMPDIR
 * changes steer OfRun to scratch folders. The last test needs root and has another user plant
 * links at names derived from CreateTempFileName.
 */
#include "platform/PrivateTempFolder.h"
#include "TestRoot.h"
#include "platform/Exceptions.h"
#include "platform/FilePaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Lists hidden and system entries too, sorted by name, so the expected lists are exact.
QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Points TMPDIR elsewhere for the life of the object.
class TempDirSetting {
public:
    // Saves the old value before overwriting it, so the destructor can put it back.
    explicit TempDirSetting(const QString& folder) : FPrevious(qgetenv("TMPDIR")) {
        qputenv("TMPDIR", QFile::encodeName(folder));
    }
    ~TempDirSetting() { qputenv("TMPDIR", FPrevious); }

private:
    QByteArray FPrevious;
};

TEST(PrivateTempFolder, IsTheUsersAloneAndGoesWithWhatItHoldsButNeverFollowsALink) {
    const auto scratch = TestRoot::NewScratchDir();
    const QString outside = scratch->filePath(QStringLiteral("outside"));
    TestRoot::WriteBytes(outside + QStringLiteral("/keep.txt"), "keep");
    QString path, kept;
    {
        PrivateTempFolder folder(scratch->path());
        ASSERT_TRUE(folder.IsValid());
        path = folder.Path();
        EXPECT_EQ(QFileInfo(path).absolutePath(), scratch->path());
        EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("vorgo-run-")));
        EXPECT_EQ(TestRoot::OwnershipOf(path).uid, geteuid());
        EXPECT_EQ(TestRoot::OwnershipOf(path).mode, 0700u);

        const QString file = folder.NewFile(QStringLiteral("zzz"), QStringLiteral(".cds"));
        EXPECT_EQ(QFileInfo(file).absolutePath(), path);
        EXPECT_TRUE(QFileInfo(file).fileName().startsWith(QStringLiteral("zzz")));
        EXPECT_TRUE(file.endsWith(QStringLiteral(".cds")));
        // Prefix, six generated characters and suffix: 3 + 6 + 4 = 13.
        EXPECT_EQ(QFileInfo(file).fileName().size(), 3 + 6 + 4);
        EXPECT_TRUE(QFileInfo(file).isFile());
        EXPECT_EQ(QFileInfo(file).size(), 0);
        EXPECT_EQ(TestRoot::OwnershipOf(file).mode, 0600u);
        EXPECT_NE(folder.NewFile(QStringLiteral("zzz")), folder.NewFile(QStringLiteral("zzz")));

        const QString sub = folder.NewFolder(QStringLiteral("zzz"));
        EXPECT_EQ(QFileInfo(sub).absolutePath(), path);
        EXPECT_EQ(TestRoot::OwnershipOf(sub).mode, 0700u);
        TestRoot::WriteBytes(sub + QStringLiteral("/deep/file.txt"), "x");
        // A link to a folder outside and a link to a file outside let the cleanup be checked for
        // not following links.
        QFile::link(outside, sub + QStringLiteral("/linkedFolder"));
        QFile::link(outside + QStringLiteral("/keep.txt"), path + QStringLiteral("/linkedFile"));
        kept = folder.NewFolder(QStringLiteral("zzz"));
        TestRoot::WriteBytes(kept + QStringLiteral("/running.txt"), "in use");
        // Only this folder and its contents should survive the destruction at the closing brace.
        folder.KeepAfterRun(QDir::toNativeSeparators(kept));
    }
    // Everything else in the run folder is gone, while the outside file the links led to still
    // holds keep.
    EXPECT_EQ(Entries(path), QStringList{QFileInfo(kept).fileName()});
    EXPECT_EQ(TestRoot::ReadBytes(kept + QStringLiteral("/running.txt")), QByteArray("in use"));
    EXPECT_EQ(TestRoot::ReadBytes(outside + QStringLiteral("/keep.txt")), QByteArray("keep"));

    {
        // A const folder still makes files; with nothing kept, the whole folder goes at
        // destruction.
        const PrivateTempFolder folder(scratch->path());
        path = folder.Path();
        folder.NewFile(QStringLiteral("zzz"));
    }
    EXPECT_FALSE(QFileInfo::exists(path));
}

// What stands at the folder's path once the folder has been moved away is never used, nor
// removed at the end.
TEST(PrivateTempFolder, AFolderNoLongerInPlaceIsNotUsed) {
    const auto scratch = TestRoot::NewScratchDir();
    const QString other = scratch->filePath(QStringLiteral("other"));
    TestRoot::WriteBytes(other + QStringLiteral("/keep.txt"), "keep");
    // Replace is a plain function pointer, so each case's lambda must be captureless and gets the
    // paths as arguments.
    const struct {
        const char* Name;
        void (*Replace)(const QString& path, const QString& other);
    } cases[] = {
        {"removed", [](const QString&, const QString&) {}},
        {"a link to a folder of the user",
         [](const QString& path, const QString& other) { QFile::link(other, path); }},
        {"a folder open to others",
         [](const QString& path, const QString&) {
             // Owner and others get full rights, mode 0707, so the folder is not this user's
             // alone.
             QDir().mkdir(path);
             QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                             QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                             QFileDevice::WriteOther | QFileDevice::ExeOther);
             TestRoot::WriteBytes(path + QStringLiteral("/keep.txt"), "keep");
         }},
    };
    for (const auto& c : cases) {
        QString path;
        {
            const PrivateTempFolder folder(scratch->path());
            path = folder.Path();
            // Moving the folder away leaves its path free for each case to fill.
            ASSERT_TRUE(QDir().rename(path, path + QStringLiteral(".moved"))) << c.Name;
            c.Replace(path, other);
            EXPECT_FALSE(folder.IsInPlace()) << c.Name;
            EXPECT_THROW(folder.NewFile(QStringLiteral("zzz")), EInOutError) << c.Name;
            EXPECT_THROW(folder.NewFolder(QStringLiteral("zzz")), Exception) << c.Name;
        }
        EXPECT_EQ(TestRoot::ReadBytes(other + QStringLiteral("/keep.txt")), QByteArray("keep"))
            << c.Name;
        // Only the case that made a real folder leaves one behind; its keep.txt must survive the
        // cleanup.
        if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink()) {
            EXPECT_EQ(Entries(path), QStringList{QStringLiteral("keep.txt")}) << c.Name;
        }
    }
}

TEST(PrivateTempFolder, ARunHasOneFolderPerTemporaryFolderAndFindsThoseOfEarlierRuns) {
    const auto scratch = TestRoot::NewScratchDir();
    const QString first = scratch->filePath(QStringLiteral("first"));
    const QString second = scratch->filePath(QStringLiteral("second"));
    QDir().mkpath(first);
    QDir().mkpath(second);
    const TempDirSetting setting(first);
    PrivateTempFolder* run = PrivateTempFolder::OfRun();
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(QFileInfo(run->Path()).absolutePath(), first);
    // A second call for the same temporary folder returns the same object.
    EXPECT_EQ(PrivateTempFolder::OfRun(), run);

    const auto make = [&](const char* name, mode_t mode) {
        const QString path = first + QLatin1Char('/') + QLatin1String(name);
        QDir().mkdir(path);
        TestRoot::SetOwnership(path, {geteuid(), getegid(), mode});
        return path;
    };
    // Only this one should be found: the others have an open mode, a different prefix, a link or
    // another owner, and the run's own folder is not listed either.
    const QString earlier = make("vorgo-run-earlier", 0700);
    make("vorgo-run-open", 0755);
    make("vorgo-other", 0700);
    QFile::link(earlier, first + QStringLiteral("/vorgo-run-linked"));
    // Folders owned by another user can be made only as root, so that case is skipped otherwise.
    if (TestRoot::CanActAsOthers())
        TestRoot::SetOwnership(make("vorgo-run-nobody", 0700), TestRoot::Nobody(0700));
    EXPECT_EQ(PrivateTempFolder::EarlierRunFolders(), QStringList{earlier});

    // Set directly; TempDirSetting still restores the value it saved when it ends.
    qputenv("TMPDIR", QFile::encodeName(second));
    PrivateTempFolder* inSecond = PrivateTempFolder::OfRun();
    ASSERT_NE(inSecond, nullptr);
    EXPECT_EQ(QFileInfo(inSecond->Path()).absolutePath(), second);
    // A folder that has gone (a cleaning of the temporary folder) is made anew.
    ASSERT_TRUE(QDir().rmdir(inSecond->Path()));
    PrivateTempFolder* again = PrivateTempFolder::OfRun();
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->IsInPlace());
    // section with 0, -2 drops the last path part, so new temporary names fall in the remade
    // folder.
    EXPECT_EQ(FilePaths::CreateTempFileName().section(QLatin1Char('/'), 0, -2), again->Path());
}

// The attack on a reserved name: the program takes a fresh name in the temporary folder,
// deletes it and later writes to the name plus an extension, through a writer that follows
// links (as the download does). Another user who plants links there must not reach a file
// or folder of the program's user.
TEST(PrivateTempFolder, AnotherUserCannotPlantLinksAtTheNamesOfTheRun) {
    if (!TestRoot::CanActAsOthers())
        GTEST_SKIP() << "needs root to act as another user";
    const TestRoot::SharedTemp temp;
    // The name lies inside the run's private folder, which is why the other user cannot place
    // links beside it.
    const QString name = FilePaths::CreateTempFileName();
    QFile::remove(name);
    const struct {
        QString Name;
        QString Target;
    } plants[] = {
        {name + QStringLiteral(".cds"), temp.Secret()},
        {name + QStringLiteral(".news"), temp.RootOnly() + QStringLiteral("/planted")},
    };
    for (const auto& plant : plants) {
        // The plant must fail, so the writer below creates a new file at the name.
        EXPECT_FALSE(TestRoot::SharedTemp::PlantLink(plant.Target, plant.Name));
        QSaveFile file(plant.Name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("downloaded");
        ASSERT_TRUE(file.commit());
        EXPECT_FALSE(QFileInfo(plant.Name).isSymLink()) << qPrintable(plant.Name);
        EXPECT_EQ(TestRoot::ReadBytes(plant.Name), QByteArray("downloaded"));
    }
    // The secret keeps its text, and the root-only folder gained no planted entry.
    EXPECT_EQ(TestRoot::ReadBytes(temp.Secret()), TestRoot::SharedTemp::SecretText());
    EXPECT_EQ(Entries(temp.RootOnly()), QStringList{QStringLiteral("secret")});
}

} // namespace
