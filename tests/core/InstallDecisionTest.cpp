/*
 * Tests the rules that decide whether a package is installed. PackageFlags derives bit flags from
 * a package's name, the version found through its test file and the workstation's role.
 * DecideInstall turns those flags and the options into a verdict with a result text, taking the
 * first rule that applies. SetupProgramName renames a setup program on request.
 * CheckAllDependencies widens a row selection with what the selected packages need, logging each
 * addition and throwing when a needed package is absent.
 */
#include "core/InstallDecision.h"
#include "PackageFixtures.h"
#include "QtPrinters.h"
#include "core/RowSelection.h"
#include "platform/Exceptions.h"

#include <gtest/gtest.h>

namespace {

// Fixture record, at version 1.2.3 unless told otherwise, with its dependency list taken from the
// given text.
PackageRecord Package(const char* pkgName, const char* version = "1.2.3",
                      const char* dependencyList = "") {
    PackageRecord record = PackageFixtures::Record(pkgName, version);
    record.DependencyList = QString::fromUtf8(dependencyList);
    return record;
}

// These three cover a package without a test file, one whose test file is not found, and one found
// with the given installed version.
const InstalledTestFile NoTestFile{};
const InstalledTestFile Missing{true, false, {}};
InstalledTestFile Installed(const char* version) {
    return {true, true, QString::fromUtf8(version)};
}

// Plain is not an admin client. The two admin workstations differ only in their count, which for
// AGGDB packages picks AdminDatabaseOnly at zero and no flag at three.
const Workstation Plain{false, 0};
const Workstation AdminWithoutScripts{true, 0};
const Workstation AdminWithScripts{true, 3};

using namespace InstallFlag;

TEST(InstallDecision, FlagsFollowTheRoleAndTheInstalledVersion) {
    // Versions compare numerically part by part: 1.2.10 is newer than 1.2.3, a fourth part is
    // ignored, and an empty installed version counts as older. Role flags come from a name prefix
    // matched without regard to case (aggdbX, Sedi2) but only at the start (XSEDI). A version flag
    // and a role flag can be set together.
    const struct {
        const char* name;
        PackageRecord package;
        InstalledTestFile testFile;
        Workstation workstation;
        int flags;
    } cases[] = {
        {"no test file: no version flag", Package("PKG"), NoTestFile, Plain, 0},
        {"test file missing", Package("PKG"), Missing, Plain, NotInstalled},
        {"older installed", Package("PKG"), Installed("1.2.2"), Plain, 0},
        {"same version", Package("PKG"), Installed("1.2.3"), Plain, SameVersion},
        {"fourth part ignored", Package("PKG"), Installed("1.2.3.9"), Plain, SameVersion},
        {"newer installed", Package("PKG"), Installed("1.2.10"), Plain, InstalledNewer},
        {"empty installed version counts as older", Package("PKG"), Installed(""), Plain, 0},
        {"AGGDB off an admin client", Package("aggdbX"), NoTestFile, Plain, AdminClientOnly},
        {"AGGDB on admin without scripts", Package("AGGDB1"), NoTestFile, AdminWithoutScripts,
         AdminDatabaseOnly},
        {"AGGDB on admin with scripts", Package("AGGDB1"), NoTestFile, AdminWithScripts, 0},
        {"SEDI off an admin client", Package("Sedi2"), NoTestFile, Plain, AdminClientOnly},
        {"IBBCK off an admin client", Package("IBBCK"), NoTestFile, Plain, AdminClientOnly},
        {"SEDI on an admin client without scripts", Package("SEDI"), NoTestFile,
         AdminWithoutScripts, 0},
        {"prefix only at the start", Package("XSEDI"), NoTestFile, Plain, 0},
        {"role and version together", Package("SEDI"), Missing, Plain,
         AdminClientOnly | NotInstalled},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PackageFlags(c.package, c.testFile, c.workstation), c.flags) << c.name;
}

TEST(InstallDecision, TheFirstRuleThatAppliesDecides) {
    // Each result text begins with ". " because it is appended to a package's log line after its
    // quoted name. An Install verdict carries an empty result.
    const QString notInstalled = QStringLiteral(". IGNORATO: software non installato");
    const QString same = QStringLiteral(". IGNORATO: versione installata già aggiornata");
    const QString newer = QStringLiteral(". IGNORATO: versione installata è più recente");
    const QString admin = QStringLiteral(". IGNORATO: solo per client di amministrazione");
    // Among these cases, only this rule gives LeaveOut rather than Skip.
    const QString adminDb =
        QStringLiteral(". NON CONSIDERATO: solo per client di amministrazione DB");
    const QString dependency = QStringLiteral(". DIPENDENZA IGNORATA!!");
    const InstallOptions none;
    InstallOptions skipSame;
    skipSame.SkipSameVersion = true;
    InstallOptions force;
    force.ForceNotInstalled = true;
    InstallOptions ignoreAdmin;
    ignoreAdmin.IgnoreAdminClient = true;
    InstallOptions ignoreAdminDb;
    ignoreAdminDb.IgnoreAdminClientDb = true;
    InstallOptions ignoreDependencies;
    ignoreDependencies.IgnoreDependencies = true;
    // Aggregate initialisation follows the option fields in order, so all five switches are on
    // here.
    InstallOptions all{true, true, true, true, true};
    // Names the dependency check added. PKGB matches PkgB regardless of case, while PKGA is absent
    // and so counts as chosen; only added packages are dropped when dependencies are ignored.
    const QStringList added{QStringLiteral("AGGRAPIDO"), QStringLiteral("PkgB")};

    // The cases that combine flags fix the order. Not installed comes before admin only, and newer
    // comes before admin only even with the admin test off. Admin database only comes before an
    // ignored dependency. With every option on, a forced not-installed package still falls to the
    // same-version rule, and no option relaxes the newer rule.
    const struct {
        const char* name;
        int flags;
        const char* pkgName;
        InstallOptions options;
        InstallVerdict verdict;
        QString result;
    } cases[] = {
        {"nothing against it", 0, "PKG", none, InstallVerdict::Install, {}},
        {"not installed", NotInstalled, "PKG", none, InstallVerdict::Skip, notInstalled},
        {"not installed, forced", NotInstalled, "PKG", force, InstallVerdict::Install, {}},
        {"same version installs by default", SameVersion, "PKG", none, InstallVerdict::Install, {}},
        {"same version skipped on request", SameVersion, "PKG", skipSame, InstallVerdict::Skip,
         same},
        {"newer installed, no option relaxes it", InstalledNewer, "PKG", all, InstallVerdict::Skip,
         newer},
        {"admin only", AdminClientOnly, "PKG", none, InstallVerdict::Skip, admin},
        {"admin only, test off", AdminClientOnly, "PKG", ignoreAdmin, InstallVerdict::Install, {}},
        {"admin database only is left out", AdminDatabaseOnly, "PKG", none,
         InstallVerdict::LeaveOut, adminDb},
        {"admin database only, test off",
         AdminDatabaseOnly,
         "PKG",
         ignoreAdminDb,
         InstallVerdict::Install,
         {}},
        {"added package installs by default", 0, "PKGB", none, InstallVerdict::Install, {}},
        {"added package, dependencies ignored (case ignored)", 0, "PKGB", ignoreDependencies,
         InstallVerdict::Skip, dependency},
        {"chosen package, dependencies ignored",
         0,
         "PKGA",
         ignoreDependencies,
         InstallVerdict::Install,
         {}},
        {"not installed wins over admin only", NotInstalled | AdminClientOnly, "SEDI", none,
         InstallVerdict::Skip, notInstalled},
        {"forced: admin only comes next", NotInstalled | AdminClientOnly, "SEDI", force,
         InstallVerdict::Skip, admin},
        {"newer wins over admin only", InstalledNewer | AdminClientOnly, "SEDI", ignoreAdmin,
         InstallVerdict::Skip, newer},
        {"admin database only wins over an ignored dependency", AdminDatabaseOnly, "PKGB",
         ignoreDependencies, InstallVerdict::LeaveOut, adminDb},
        {"every option on: the same version is still skipped", NotInstalled | SameVersion, "PKGB",
         all, InstallVerdict::Skip, same},
    };
    for (const auto& c : cases) {
        const InstallDecision decision =
            DecideInstall(c.flags, QString::fromUtf8(c.pkgName), added, c.options);
        EXPECT_EQ(decision.Verdict, c.verdict) << c.name;
        EXPECT_EQ(decision.Result, c.result) << c.name;
    }
}

// Only a name equal to setup.exe in any letter case is replaced, and only when renaming is asked
// for. Other names, and longer names that merely begin with it, are kept.
TEST(InstallDecision, OnlySetupExeIsRenamedAndOnlyWhenAsked) {
    const struct {
        const char* name;
        bool rename;
        const char* expected;
    } cases[] = {
        {"setup.exe", true, "_A1B2C3D.EXE"},  {"SETUP.EXE", true, "_A1B2C3D.EXE"},
        {"Setup.Exe", true, "_A1B2C3D.EXE"},  {"setup.exe", false, "setup.exe"},
        {"install.exe", true, "install.exe"}, {"setup.exe.bak", true, "setup.exe.bak"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SetupProgramName(QString::fromUtf8(c.name), c.rename),
                  QString::fromUtf8(c.expected))
            << c.name << " " << c.rename;
}

// Log line written for each package the dependency check adds to the selection.
QString AddedLine(const char* pkgName) {
    return QStringLiteral("  \"Programma %1\" aggiunto alla lista.")
        .arg(QString::fromUtf8(pkgName));
}

// Rows 3 (A) and 4 (D) are selected. A needs B and B needs C, and AGGRAPIDO is required even
// though no row lists it, so all five rows end up selected. The added names come in the order
// AGGRAPIDO, B, C, each logged once.
TEST(InstallDecision, TheDependencyCheckAddsWhatTheSelectionNeeds) {
    // Grid order.
    const QList<PackageRecord> rows{Package("AGGRAPIDO"), Package("C"), Package("B", "1", "C"),
                                    Package("A", "1", "B"), Package("D")};
    RowSelection selection;
    selection.Select(3);
    selection.Select(4);
    QStringList added;
    QStringList log;
    CheckAllDependencies(rows, selection, added, log);
    EXPECT_EQ(selection.Rows(), (QList<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(added,
              (QStringList{QStringLiteral("AGGRAPIDO"), QStringLiteral("B"), QStringLiteral("C")}));
    EXPECT_EQ(log, (QStringList{AddedLine("AGGRAPIDO"), AddedLine("B"), AddedLine("C")}));
}

// The check throws an Exception naming the missing package and the first package that needs it.
// Before throwing it logs a blank line and the same message, after any additions already logged.
// The required base name must match exactly, so a lower-case row does not satisfy it.
TEST(InstallDecision, AMissingPackageFailsTheCheckAtTheFirstPackageThatNeedsIt) {
    const struct {
        const char* name;
        QList<PackageRecord> rows;
        QList<int> selected;
        QString error;
        QStringList logBefore;
    } cases[] = {
        {"no base package",
         {Package("A"), Package("B")},
         {0, 1},
         QStringLiteral("ERRORE: il Pacchetto \"AGGRAPIDO\" richiesto da \"Programma A\" risulta "
                        "mancante."),
         {}},
        {"missing dependency after an added one",
         {Package("AGGRAPIDO"), Package("A", "1", "X")},
         {1},
         QStringLiteral("ERRORE: il Pacchetto \"X\" richiesto da \"Programma A\" risulta "
                        "mancante."),
         {AddedLine("AGGRAPIDO")}},
        {"the name must match exactly",
         {Package("aggrapido"), Package("A")},
         {1},
         QStringLiteral("ERRORE: il Pacchetto \"AGGRAPIDO\" richiesto da \"Programma A\" risulta "
                        "mancante."),
         {}},
    };
    for (const auto& c : cases) {
        RowSelection selection;
        for (int row : c.selected)
            selection.Select(row);
        QStringList added;
        QStringList log;
        try {
            CheckAllDependencies(c.rows, selection, added, log);
            ADD_FAILURE() << c.name << ": no failure";
        } catch (const Exception& error) {
            EXPECT_EQ(error.Message(), c.error) << c.name;
        }
        // The log keeps the lines written before the failure, followed by a blank line and the
        // error text.
        EXPECT_EQ(log, c.logBefore + (QStringList{QString(), c.error})) << c.name;
    }
}

} // namespace
