/*
 * Checks UpdateSession on its own, without the wizard: how the update folder is normalised, what
 * state a new session starts in, and how PreselectFromList marks rows of the local package list
 * from a text file of names. The last test builds its rows through PackageFixtures in a cleaned
 * test root. It counts SelectionChanged signals to pin the order of clearing and selecting.
 */
#include "updater/UpdateSession.h"
#include "PackageFixtures.h"
#include "QtPrinters.h"
#include "TestRoot.h"
#include "foundation/QnUtils.h"
#include "packages/PackageList.h"

#include <QDir>
#include <gtest/gtest.h>

#include <vector>

TEST(UpdateSession, TheUpdateFolderEndsInOneSeparator) {
    const struct {
        const char* set;
        const char* kept;
    } cases[] = {
        {"/srv/aggiornamenti", "/srv/aggiornamenti/"},
        {"/srv/aggiornamenti/", "/srv/aggiornamenti/"},
        {"relativa", "relativa/"},
        {"", ""}, // no folder: "/" would name the root
    };
    UpdateSession session;
    for (const auto& c : cases) {
        session.SetZipFolder(QString::fromLatin1(c.set));
        EXPECT_EQ(session.ZipFolder(), QString::fromLatin1(c.kept)) << c.set;
    }
}

TEST(UpdateSession, TheLocalListIsOpenAndEmptyFromTheStart) {
    const UpdateSession session;
    EXPECT_TRUE(session.cdsZipInfo.Data().Active());
    EXPECT_EQ(session.cdsZipInfo.Data().RecordCount(), 0);
    EXPECT_NE(session.cdsZipInfo.Data().FindField(QStringLiteral("ZipName")), nullptr);
    EXPECT_FALSE(session.cdsList.Data().Active());
    EXPECT_EQ(session.RunState, TRunState::rsIdle);
    EXPECT_EQ(session.UpdateMode, TUpdateMode::umFromFolder);
}

TEST(UpdateSession, ThePreselectionListSelectsItsRowsAndMovesToTheLastOne) {
    TestRoot::Clean();
    QDir().mkpath(GetDataDir());
    UpdateSession session;
    DataSet& local = session.cdsZipInfo.Data();
    for (const char* name : {"alunni", "bilancio", "orario", "registro"}) {
        local.Append();
        PackageFixtures::Record(name, "1.0.0").ToDataSet(local);
        local.Post();
    }
    session.cdsZipInfo.SetSelection(RowSelection());
    // Row 1 (bilancio) is selected beforehand, so the result shows that the old selection is
    // replaced rather than added to.
    session.cdsZipInfo.SelectRow(1, true);
    TestRoot::WriteBytes(PreselectionListFileName(),
                         "ORARIO.ZIP\r\nmancante.zip\r\nalunni.zip\r\n");
    int shownChanges = 0;
    QObject::connect(&session.cdsZipInfo, &SelectableList::SelectionChanged,
                     [&shownChanges] { ++shownChanges; });

    // Names match without regard to case, so ORARIO.ZIP finds row 2. The line mancante.zip has no
    // row and is skipped, which makes 2 of 3 lines count. The last name read, alunni.zip, is row
    // 0, which becomes current.
    EXPECT_EQ(UpdateSession::PreselectFromList(session.cdsZipInfo), 2);
    EXPECT_EQ(AsVector(session.cdsZipInfo.Selection().Rows()), (std::vector<int>{0, 2}));
    EXPECT_EQ(session.cdsZipInfo.CurrentRow(), 0);
    // Cleared first, so that the grid shows the empty selection while the list is read.
    EXPECT_EQ(shownChanges, 2);
    TestRoot::Clean();
}
