#include "packages/ArchiveHash.h"
#include "PackageFixtures.h"
#include "QtPrinters.h"
#include "TestRoot.h"
#include "packages/PackageList.h"
#include "packages/PackageSnapshot.h"
#include "platform/Exceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// The snapshot of the server catalogue, with the hashes given by ZipName, or without the
// field when there are none.
void WriteSnapshot(const QList<PackageRecord>& records, const QHash<QString, QString>& hashes,
                   PacketFormat format) {
    const QString fileName = PackageSnapshotFileName(SnapshotKind::Catalogue);
    QDir().mkpath(QFileInfo(fileName).path());
    if (hashes.isEmpty()) {
        PackageFixtures::WriteCatalogue(fileName, records, format);
        return;
    }
    PackageFixtures::WriteHashedCatalogue(fileName, records, hashes, format);
}

} // namespace

TEST(ArchiveHashTest, AFileHashesAsSha256sumWritesIt) {
    const auto scratch = TestRoot::NewScratchDir();
    const QString file = scratch->filePath(QStringLiteral("registro_2_1_0.zip"));
    QByteArray bytes;
    for (int i = 0; i < 3 * 65536 + 17; ++i) // more than one read
        bytes.append(char(i * 7 % 256));
    TestRoot::WriteBytes(file, bytes);
    QProcess sha256sum;
    sha256sum.start(QStringLiteral("sha256sum"), {file});
    ASSERT_TRUE(sha256sum.waitForFinished(60000));
    const QString expected = QString::fromLatin1(sha256sum.readAllStandardOutput()).left(64);
    EXPECT_EQ(ArchiveHash::OfFile(file), expected);
    EXPECT_TRUE(ArchiveHash::FileMatches(file, expected.toUpper()));
    EXPECT_FALSE(ArchiveHash::FileMatches(file, expected.left(63) + QLatin1Char('x')));
    EXPECT_THROW(ArchiveHash::OfFile(scratch->filePath(QStringLiteral("gone.zip"))), EFOpenError);
}

TEST(ArchiveHashTest, TheSnapshotListsAHashOnlyWhereItHasOne) {
    const QString hash(64, QLatin1Char('a'));
    PackageRecord registro = PackageFixtures::Record("REGISTRO", "2.1.0");
    registro.ZipName = QStringLiteral("Registro_2_1_0.ZIP");
    const PackageRecord alunni = PackageFixtures::Record("ALUNNI", "4.12");
    const struct {
        const char* title;
        QHash<QString, QString> hashes; // none: a snapshot without the field
        PacketFormat format;
        const char* zipName;
        QString listed;
    } cases[] = {
        {"listed, letter case ignored",
         {{registro.ZipName, hash}},
         PacketFormat::Binary,
         "registro_2_1_0.zip",
         hash},
        {"listed, XML", {{registro.ZipName, hash}}, PacketFormat::Xml, "REGISTRO_2_1_0.zip", hash},
        {"a row without hash", {{registro.ZipName, hash}}, PacketFormat::Xml, "ALUNNI.zip", {}},
        {"no such row", {{registro.ZipName, hash}}, PacketFormat::Xml, "orario.zip", {}},
        {"an older server's catalogue", {}, PacketFormat::Binary, "registro_2_1_0.zip", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        TestRoot::Clean();
        WriteSnapshot({alunni, registro}, c.hashes, c.format);
        EXPECT_EQ(ArchiveHash::ListedInCatalogueSnapshot(QString::fromLatin1(c.zipName)), c.listed);
    }
    TestRoot::Clean();
    EXPECT_EQ(ArchiveHash::ListedInCatalogueSnapshot(QStringLiteral("registro_2_1_0.zip")),
              QString());
    // A damaged snapshot cannot say anything either.
    const QString snapshot = PackageSnapshotFileName(SnapshotKind::Catalogue);
    QDir().mkpath(QFileInfo(snapshot).path());
    TestRoot::WriteBytes(snapshot, "<?xml version=\"1.0\"?><DATAPACKET");
    EXPECT_EQ(ArchiveHash::ListedInCatalogueSnapshot(QStringLiteral("registro_2_1_0.zip")),
              QString());
    TestRoot::Clean();
}

// The snapshot and the archives lie in folders others may write to: a link put in a file's place
// is never read through, so it can neither lend the workstation another list of hashes nor make
// it hash a device without end.
TEST(ArchiveHashTest, LinksInPlaceOfTheSnapshotOrAnArchiveAreNotFollowed) {
    TestRoot::Clean();
    const QString hash(64, QLatin1Char('b'));
    PackageRecord registro = PackageFixtures::Record("REGISTRO", "2.1.0");
    registro.ZipName = QStringLiteral("registro.zip");
    const auto scratch = TestRoot::NewScratchDir();
    const QString elsewhere = scratch->filePath(QStringLiteral("other-list.cds"));
    PackageFixtures::WriteHashedCatalogue(elsewhere, {registro}, {{registro.ZipName, hash}},
                                          PacketFormat::Binary);
    const QString snapshot = PackageSnapshotFileName(SnapshotKind::Catalogue);
    QDir().mkpath(QFileInfo(snapshot).path());
    ASSERT_TRUE(QFile::link(elsewhere, snapshot));
    EXPECT_EQ(ArchiveHash::ListedInCatalogueSnapshot(QStringLiteral("registro.zip")), QString());
    EXPECT_FALSE(ArchiveHash::ListedHashes::FromCatalogueSnapshot().Binding());

    const QString archive = scratch->filePath(QStringLiteral("registro.zip"));
    ASSERT_TRUE(QFile::link(elsewhere, archive));
    EXPECT_THROW(ArchiveHash::OfFile(archive), EFOpenError);
    const QString device = scratch->filePath(QStringLiteral("zero.zip"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), device));
    EXPECT_THROW(ArchiveHash::OfFile(device), EFOpenError);
    TestRoot::Clean();
}
