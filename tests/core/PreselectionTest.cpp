/*
 * Checks how a list of archive names is matched against the rows of the catalogue grid and turned
 * into a selection. Find walks the listed names in order, ApplyTo hands the result to a
 * RowSelection, and PreselectedLabel words the count.
 */
#include "core/Preselection.h"
#include "QtPrinters.h"
#include "core/RowSelection.h"

#include <gtest/gtest.h>

namespace {

// Rows 0 and 3 hold the same name in different letter case, so a lookup must stop at the first
// matching row.
const QStringList GridZipNames = {
    QStringLiteral("Anagrafe_2.1.zip"), QStringLiteral("BILANCIO_1.0.ZIP"),
    QStringLiteral("registro_3.4.zip"), QStringLiteral("anagrafe_2.1.zip")};

TEST(Preselection, FindsTheRowOfEachListedNameWithoutRegardToCase) {
    // Rows are found by whole, case-insensitive match. FoundRows follows the list, so a name
    // listed twice adds its row twice and Count grows with it. CurrentRow is the last row found,
    // or -1, and no match gives an empty label.
    const struct {
        const char* name;
        QStringList lines;
        QList<int> found;
        int currentRow;
        const char* label;
    } cases[] = {
        {"no list", {}, {}, -1, ""},
        {"other letter case",
         {QStringLiteral("REGISTRO_3.4.ZIP")},
         {2},
         2,
         "Sono già stati selezionati automaticamente 1 pacchetti"},
        {"the first row of a name in grid order",
         {QStringLiteral("anagrafe_2.1.zip")},
         {0},
         0,
         "Sono già stati selezionati automaticamente 1 pacchetti"},
        {"unknown names are skipped, repeated ones count again, the last found is current",
         {QStringLiteral("bilancio_1.0.zip"), QStringLiteral("assente.zip"),
          QStringLiteral("registro_3.4.zip"), QStringLiteral("Bilancio_1.0.zip"),
          QStringLiteral("altro.zip")},
         {1, 2, 1},
         1,
         "Sono già stati selezionati automaticamente 3 pacchetti"},
        {"names are not trimmed", {QStringLiteral(" registro_3.4.zip")}, {}, -1, ""},
    };
    for (const auto& c : cases) {
        const Preselection preselection = Preselection::Find(GridZipNames, c.lines);
        EXPECT_EQ(AsVector(preselection.FoundRows), AsVector(c.found)) << c.name;
        EXPECT_EQ(preselection.Count(), c.found.size()) << c.name;
        EXPECT_EQ(preselection.CurrentRow(), c.currentRow) << c.name;
        EXPECT_EQ(PreselectedLabel(preselection.Count()), QString::fromUtf8(c.label)) << c.name;
    }
}

TEST(Preselection, ApplyReplacesTheSelection) {
    RowSelection selection;
    selection.Select(3);
    const Preselection preselection = Preselection::Find(
        GridZipNames, {QStringLiteral("REGISTRO_3.4.ZIP"), QStringLiteral("bilancio_1.0.zip"),
                       QStringLiteral("registro_3.4.zip")});
    // The earlier row 3 is dropped, and the finds {2, 1, 2} become rows {1, 2}, while Count still
    // reports three finds.
    preselection.ApplyTo(selection);
    EXPECT_EQ(AsVector(selection.Rows()), (std::vector<int>{1, 2}));
    EXPECT_EQ(preselection.Count(), 3);
}

} // namespace
