/*
 * Tests that a download plan builds each archive's address and local target from a repository base
 * and a folder, lowering the case of both. It must refuse any archive name that is not a bare file
 * name by throwing EUnsafeArchiveName, with the name quoted in the message. The tests also fix the
 * exact log texts DownloadLog produces: names padded or cut to a fixed width, byte counts grouped
 * by locale, the folder-rights message and the fixed lines around a download.
 */
#include "core/DownloadPlan.h"
#include "QtPrinters.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

// Mixed-case base that ends in a slash. The expected addresses below are this base in lower case
// with the archive name appended directly, so the plan adds no separator of its own.
const QString Repos = QStringLiteral("HTTP://Aggiornamenti.Example/_Updates/Quendra-Suite/Repos/");

TEST(DownloadPlan, LowerCasesTheAddressAndTheTargetName) {
    // Given without a trailing slash. The loop below tries it with and without one, and ZipFolder
    // must come back ending in exactly one slash either way.
    const QString folder = QDir::tempPath() + QStringLiteral("/Aggiornamenti");
    // Upper case in the name is lowered. A double dot inside a name still counts as a bare name. A
    // non-ASCII letter survives the lowering unchanged.
    const struct {
        const char* zipName;
        const char* url;
        const char* targetName;
    } cases[] = {
        {"Registro_3.4.ZIP",
         "http://aggiornamenti.example/_updates/quendra-suite/repos/registro_3.4.zip",
         "registro_3.4.zip"},
        {"a..b.zip", "http://aggiornamenti.example/_updates/quendra-suite/repos/a..b.zip",
         "a..b.zip"},
        {"Perché.zip", "http://aggiornamenti.example/_updates/quendra-suite/repos/perché.zip",
         "perché.zip"},
    };
    for (const QString& zipFolder : {folder, folder + QLatin1Char('/')}) {
        const DownloadPlan plan(Repos, zipFolder);
        EXPECT_EQ(plan.ZipFolder(), folder + QLatin1Char('/'));
        for (const auto& c : cases) {
            const QString zipName = QString::fromUtf8(c.zipName);
            EXPECT_TRUE(DownloadPlan::Accepts(zipName)) << c.zipName;
            EXPECT_EQ(plan.Url(zipName), QString::fromUtf8(c.url)) << c.zipName;
            // Only the archive's file name is lowered; the folder part keeps its own letter case.
            EXPECT_EQ(plan.Target(zipName),
                      folder + QLatin1Char('/') + QString::fromUtf8(c.targetName))
                << c.zipName;
        }
    }
}

TEST(DownloadPlan, RefusesNamesThatAreNoBareFileNames) {
    const DownloadPlan plan(Repos, QDir::tempPath());
    // Parent references, separators of either kind, an absolute path, both drive-letter forms and
    // the dot names must all be refused. Accepts must refuse them, and so must both path builders.
    for (const char* name : {"../evil.zip", "..\\evil.zip", "sub/pkg.zip", "sub\\pkg.zip",
                             "/etc/cron.d/pkg", "C:pkg.zip", "c:\\pkg.zip", "..", ".", ""}) {
        const QString zipName = QString::fromUtf8(name);
        EXPECT_FALSE(DownloadPlan::Accepts(zipName)) << name;
        EXPECT_THROW(plan.Url(zipName), EUnsafeArchiveName) << name;
        // Target is called by hand rather than through EXPECT_THROW so that the caught error's
        // message can be checked for the refused name between double quotes.
        try {
            plan.Target(zipName);
            ADD_FAILURE() << "no error for " << name;
        } catch (const EUnsafeArchiveName& error) {
            EXPECT_TRUE(error.Message().contains(QLatin1Char('"') + zipName + QLatin1Char('"')))
                << error.what();
        }
    }
}

TEST(DownloadPlan, LogLinesShowTheNameInTwentyFiveCharacters) {
    // Names are left-aligned in a 25-character field: shorter ones are padded with spaces, longer
    // ones are cut. For example, the 26-character name loses its final letter.
    const struct {
        const char* zipName;
        const char* shown;
    } cases[] = {
        {"a.zip", "a.zip                    "},
        {"exactly_twenty_five_c.zip", "exactly_twenty_five_c.zip"},
        {"twenty_six_characters_.zip", "twenty_six_characters_.zi"},
        {"", "                         "},
    };
    for (const auto& c : cases) {
        const QString zipName = QString::fromUtf8(c.zipName);
        const QString shown = QString::fromUtf8(c.shown);
        // Checks the table itself, so a mistyped expected value fails here rather than as a
        // puzzling mismatch below.
        ASSERT_EQ(shown.size(), 25);
        EXPECT_EQ(DownloadLog::AlreadyPresentLine(zipName),
                  QStringLiteral("  Pacchetto   ") + shown + QStringLiteral(" ... Già presente"));
        EXPECT_EQ(DownloadLog::DownloadingLine(zipName),
                  QStringLiteral("  Downloading ") + shown + QStringLiteral(" ..."));
    }
    // A finished download's line is the downloading line with a suffix appended. Five name
    // characters plus twenty spaces of padding, then " ...", then the suffix, which carries its
    // own leading space.
    EXPECT_EQ(DownloadLog::DownloadingLine(QStringLiteral("x.zip")) + DownloadLog::OkSuffix(),
              QStringLiteral("  Downloading x.zip                     ... OK"));
    EXPECT_EQ(DownloadLog::DownloadingLine(QStringLiteral("x.zip")) + DownloadLog::ErrorSuffix(),
              QStringLiteral("  Downloading x.zip                     ... <<< ERRORE >>>"));
}

TEST(DownloadPlan, ByteCountsUseTheThousandsSeparatorAndNoDecimals) {
    QLocale plainC = QLocale::c();
    plainC.setNumberOptions(QLocale::OmitGroupSeparator);
    // The plain C locale has grouping turned off, yet commas are expected, so BytesText groups
    // whatever the locale's number options say. For the negative pair, -1 + 4294967296 =
    // 4294967295 and -1294967296 + 4294967296 = 3000000000. Counts already beyond 32 bits, such as
    // 5000000000, pass through unchanged.
    const struct {
        QLocale locale;
        qint64 position;
        qint64 max;
        const char* text;
    } cases[] = {
        {QLocale(QLocale::Italian, QLocale::Italy), 0, 1234567, "Bytes: 0 / 1.234.567"},
        {QLocale(QLocale::Italian, QLocale::Italy), 999, 1000, "Bytes: 999 / 1.000"},
        {QLocale(QLocale::English, QLocale::UnitedStates), 1234567, 1234567,
         "Bytes: 1,234,567 / 1,234,567"},
        {plainC, 65536, 2147483647, "Bytes: 65,536 / 2,147,483,647"},
        // A 32-bit count past 2 GB arrives negative and is read as unsigned.
        {QLocale(QLocale::Italian, QLocale::Italy), -1, -1294967296,
         "Bytes: 4.294.967.295 / 3.000.000.000"},
        {QLocale(QLocale::Italian, QLocale::Italy), 3000000000, 5000000000,
         "Bytes: 3.000.000.000 / 5.000.000.000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DownloadLog::BytesText(c.position, c.max, c.locale), QString::fromUtf8(c.text))
            << c.position << " / " << c.max;
}

// The word from FolderRightWord is placed verbatim at the end of the message, after the folder and
// the user name, which are separated by blank lines, and a full stop follows it.
TEST(DownloadPlan, FolderRightsMessageNamesTheMissingRight) {
    const struct {
        DownloadLog::FolderRight right;
        const char* word;
    } cases[] = {
        {DownloadLog::FolderRight::Access, "ACCESSO"},
        {DownloadLog::FolderRight::Deletion, "CANCELLAZIONE"},
        {DownloadLog::FolderRight::Creation, "CREAZIONE"},
        {DownloadLog::FolderRight::Writing, "SCRITTURA"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DownloadLog::FolderRightsMessage(QStringLiteral("/srv/aggiornamenti/"),
                                                   QStringLiteral("segreteria"),
                                                   DownloadLog::FolderRightWord(c.right)),
                  QStringLiteral("ERRORE durante l'accesso alla cartella\n\n/srv/aggiornamenti/"
                                 "\n\nL'utente segreteria NON DISPONE dei diritti di ") +
                      QString::fromUtf8(c.word) + QLatin1Char('.'));
    }
}

// Package counts print even 0 / 0 as given. The closing lines are a list in which empty strings
// stand for blank lines and the folder is indented by two spaces.
TEST(DownloadPlan, FixedTexts) {
    EXPECT_EQ(DownloadLog::StartLine(), QStringLiteral("Inizio procedura di download..."));
    EXPECT_EQ(DownloadLog::PackageCountText(3, 10), QStringLiteral("Numero pacchetti: 3 / 10"));
    EXPECT_EQ(DownloadLog::PackageCountText(0, 0), QStringLiteral("Numero pacchetti: 0 / 0"));
    EXPECT_EQ(
        DownloadLog::CannotDeleteMessage(QStringLiteral("/srv/a/x.zip")),
        QStringLiteral("Impossibile cancellare la precedente versione del file\n/srv/a/x.zip"));
    EXPECT_EQ(DownloadLog::ClosingLines(QStringLiteral("/srv/aggiornamenti/")),
              (QStringList{QString(),
                           QStringLiteral("Tutti i file scaricati sono disponibili nella cartella"),
                           QStringLiteral("  /srv/aggiornamenti/"), QString(),
                           QStringLiteral("Premere \"Avanti\" per continuare...")}));
    EXPECT_EQ(DownloadLog::GoBackLine(), QStringLiteral("Premere \"Indietro\" ..."));
}

} // namespace
