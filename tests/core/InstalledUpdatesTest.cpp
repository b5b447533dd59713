/*
 * Checks that SelectInstalledUpdates keeps only the package records whose test file exists below a
 * scratch main directory and whose installed version is older than the archive's, or has no
 * version file. The fixture creates the scratch directory with a bin folder and registers it
 * through TestRoot before each test, then cleans up after it. Install writes a program file and,
 * optionally, a ".version" file beside it. The table-driven test builds the records, installs the
 * files and collects the expected row indexes, all in one loop.
 */
#include "core/InstalledUpdates.h"

#include "PackageFixtures.h"
#include "QtPrinters.h"
#include "TestRoot.h"

#include <QDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Packages whose test file below a private main directory holds a version (or is missing).
class InstalledUpdatesTest : public ::testing::Test {
protected:
    void SetUp() override {
        QDir().mkpath(FMain->filePath(QStringLiteral("bin")));
        TestRoot::SetMainDir(FMain->path() + u'/');
    }
    void TearDown() override { TestRoot::Clean(); }

    void Install(const char* testFile, const char* version) {
        const QString file = FMain->filePath(QString::fromUtf8(testFile));
        TestRoot::WriteBytes(file, "program");
        // An empty version string writes no ".version" file, which gives the case of a program
        // installed without a version.
        if (*version)
            TestRoot::WriteBytes(file + QStringLiteral(".version"), QByteArray(version) + "\n");
    }

    // The member initializer runs when the fixture is constructed, so the directory already exists
    // when SetUp uses it.
    std::unique_ptr<QTemporaryDir> FMain = TestRoot::NewScratchDir();
};

TEST_F(InstalledUpdatesTest, ChoosesInstalledProgramsWhoseArchiveIsNewer) {
    const struct {
        const char* Case;
        const char* Version;   // the archive's
        const char* TestFile;  // SWBinFile; empty for none
        const char* Installed; // nullptr: not installed; "": installed without a version
        bool Chosen;
    } cases[] = {
        {"older installed", "2.1", "bin/a", "2.0.9", true},
        {"same version", "2.1", "bin/b", "2.1", false},
        {"same in the first three parts", "1.2.3", "bin/c", "1.2.3.9", false},
        {"newer installed", "2.1", "bin/d", "3.0", false},
        {"not installed", "2.1", "bin/e", nullptr, false},
        {"no test file", "2.1", "", nullptr, false},
        {"installed without a version", "2.1", "bin/f", "", true},
        {"test file in another letter case", "2.1", "BIN/G", "1.0", true},
    };
    QList<PackageRecord> rows;
    std::vector<int> expected;
    for (const auto& c : cases) {
        PackageRecord record = PackageFixtures::Record(c.Case, c.Version);
        record.SWBinFile = QString::fromUtf8(c.TestFile);
        if (c.Installed)
            Install(QString::fromUtf8(c.TestFile).toLower().toUtf8().constData(), c.Installed);
        if (c.Chosen)
            expected.push_back(int(rows.size()));
        rows.append(record);
    }
    EXPECT_EQ(AsVector(SelectInstalledUpdates(rows).Rows()), expected);
}

} // namespace
