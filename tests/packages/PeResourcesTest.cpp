/*
 * Checks PeResources against PE fixture files and against files that are not PE. It covers the
 * version text read through the first translation, raw lookups of version values by path, bitmaps
 * found by name, and files that are not PE, empty, missing, cut short or randomly damaged.
 * FileVersionText and BitmapFile take a path and return empty data when nothing is found.
 * FindFirst on an instance returns the raw version block, which the static QueryVersionValue then
 * walks. The damaged-file test writes each variant to one scratch file and calls both readers on
 * it, leaving bounds errors to the sanitizer build.
 */
#include "platform/PeResources.h"
#include "QtPrinters.h"
#include "TestRoot.h"

#include <QImage>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

// PE files linked from fixtures/*.rc by the build.
QString Fixture(const char* name) {
    // Builds a path in the fixture folder compiled into the test, e.g. "versioned" becomes
    // "<fixtures>/versioned.dll".
    return QStringLiteral(VORGO_PE_FIXTURES "/%1.dll").arg(QLatin1String(name));
}

// A fixture with no file version must give an empty string rather than an error.
TEST(PeResources, FileVersionFollowsTheFirstTranslation) {
    const struct {
        const char* fixture;
        const char* version;
    } cases[] = {
        {"versioned", "1.2.3.9"},
        {"default-translation", "4.12"},
        {"no-file-version", ""},
    };
    // The fixture name is streamed into the failure message so a failing case names itself.
    for (const auto& c : cases)
        EXPECT_EQ(PeResources::FileVersionText(Fixture(c.fixture)), QString::fromUtf8(c.version))
            << c.fixture;
}

// Four inputs must all give an empty version: shell text, a zero-byte file, a file that only
// starts like a PE, and a path that was never written.
TEST(PeResources, FilesWithoutVersionInformationHaveNoVersion) {
    const auto dir = TestRoot::NewScratchDir();
    const QString text = dir->filePath(QStringLiteral("setup.sh"));
    TestRoot::WriteBytes(text, "#!/bin/sh\necho this is no PE file\n");
    const QString empty = dir->filePath(QStringLiteral("empty.exe"));
    TestRoot::WriteBytes(empty, QByteArray());
    const QString mzOnly = dir->filePath(QStringLiteral("mz.exe"));
    // Only the first two bytes look like an executable header; the reader must reject the 100
    // filler bytes without reading past the 102-byte file.
    TestRoot::WriteBytes(mzOnly, "MZ" + QByteArray(100, '\xFF'));
    for (const QString& file : {text, empty, mzOnly, dir->filePath(QStringLiteral("missing.exe"))})
        EXPECT_EQ(PeResources::FileVersionText(file), QString()) << qPrintable(file);
}

TEST(PeResources, QueryVersionValueWalksThePath) {
    const QByteArray info = PeResources(Fixture("versioned")).FindFirst(PeResources::TypeVersion);
    ASSERT_FALSE(info.isEmpty());
    // The path is matched one backslash-separated key at a time, starting from the root of the
    // version block.
    const auto translation =
        PeResources::QueryVersionValue(info, QStringLiteral("\\VarFileInfo\\Translation"));
    ASSERT_TRUE(translation.has_value());
    // The length 8 is passed explicitly because the expected bytes contain zeros that would
    // otherwise end the literal early.
    EXPECT_EQ(*translation, QByteArray("\x09\x04\xB0\x04\x10\x04\xE4\x04", 8));
    // The lower-case "stringfileinfo" still finds the value, so keys are matched without regard to
    // letter case.
    EXPECT_TRUE(PeResources::QueryVersionValue(
                    info, QStringLiteral("\\stringfileinfo\\040904B0\\CompanyName"))
                    .has_value());
    // A translation block the fixture does not hold gives nullopt, not an empty value.
    EXPECT_FALSE(PeResources::QueryVersionValue(info, QStringLiteral("\\StringFileInfo\\0C0A04B0"))
                     .has_value());
}

TEST(PeResources, FindsTheBitmapByName) {
    const QByteArray bitmap =
        PeResources::BitmapFile(Fixture("versioned"), QStringLiteral("background"));
    QImage image;
    // The returned bytes must form a whole BMP that QImage can load, not just the raw resource
    // data.
    ASSERT_TRUE(image.loadFromData(bitmap, "BMP"));
    ASSERT_EQ(image.size(), QSize(2, 2));
    // The pixel colours pin the row order; QImage row 0 is the top of the picture.
    EXPECT_EQ(image.pixelColor(0, 1), QColor(Qt::blue));
    EXPECT_EQ(image.pixelColor(1, 1), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::green));
    EXPECT_EQ(image.pixelColor(1, 0), QColor(Qt::white));
    // An unknown name, or a fixture without the bitmap, gives an empty array rather than an error.
    EXPECT_TRUE(PeResources::BitmapFile(Fixture("versioned"), QStringLiteral("OTHER")).isEmpty());
    EXPECT_TRUE(PeResources::BitmapFile(Fixture("no-file-version"), QStringLiteral("BACKGROUND"))
                    .isEmpty());
}

// Cut or damaged files must give a version or none, never a crash or a read out of bounds.
TEST(PeResources, DamagedFilesAreReadSafely) {
    const QByteArray original = TestRoot::ReadBytes(Fixture("versioned"));
    ASSERT_FALSE(original.isEmpty());
    const auto dir = TestRoot::NewScratchDir();
    const QString file = dir->filePath(QStringLiteral("damaged.dll"));
    // Each call rewrites the same scratch file. BitmapFile runs only for the reads it makes, and
    // its result is ignored.
    const auto versionOf = [&](const QByteArray& bytes) {
        TestRoot::WriteBytes(file, bytes);
        PeResources::BitmapFile(file, QStringLiteral("BACKGROUND"));
        return PeResources::FileVersionText(file);
    };
    // A cut file holds the whole version block or none of it.
    for (qsizetype size = 0; size < original.size(); size += 13) {
        // The prefixes step by 13 bytes (0, 13, 26, …), so cuts land at many offsets inside
        // headers and resource data.
        const QString version = versionOf(original.left(size));
        EXPECT_TRUE(version.isEmpty() || version == QStringLiteral("1.2.3.9")) << size;
    }
    // Damaged bytes may give any text; the sanitizer build checks that reading stays in bounds.
    QRandomGenerator random(20240101);
    const qsizetype resources = original.indexOf(QByteArray("V\0S\0_\0V", 7)) - 200;
    // The fixed seed makes every failure repeat. Each of the 300 rounds overwrites 8 bytes: odd
    // rounds anywhere in the file, even rounds from the resource start onward, so that most hits
    // land in the data the reader walks.
    for (int round = 0; round < 300; ++round) {
        QByteArray bytes = original;
        for (int flip = 0; flip < 8; ++flip) {
            const qsizetype at =
                round % 2 ? random.bounded(qsizetype(0), bytes.size())
                          : random.bounded(std::max<qsizetype>(resources, 0), bytes.size());
            bytes[at] = char(random.bounded(256));
        }
        // Damaged bytes may give any text; only a NUL character in the result is rejected.
        EXPECT_FALSE(versionOf(bytes).contains(QChar(0)));
    }
}

} // namespace
