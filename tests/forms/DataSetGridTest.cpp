/*
 * Tests DataSetGrid over a SelectableList on the offscreen platform. It checks that selection and
 * current-row changes made in the list while the grid is hidden show up once it is shown again,
 * that clicks are written into the list, and that closing or reloading the data clears the
 * selection. It also checks which keys and mouse actions select and which only move the current
 * row. DataSetGridTest builds a grid of four rows; GridFixture builds eight, with rows 0, 2, 3, 5
 * and 7 pre-selected and row 3 current. Checks compare the grid's selection, the rows its
 * selection model shows, the current row, the data set's record number and the header mark.
 */
#include "forms/DataSetGrid.h"
#include "QtPrinters.h"
#include "core/SelectableList.h"
#include "forms/DataSetModel.h"
#include "platform/DataSet.h"
#include "platform/FieldDef.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// A grid over a list of four names, shown on the offscreen platform.
class DataSetGridTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Fill runs before SetList, so the grid opens on rows that are already there.
        Fill({"a", "b", "c", "d"});
        grid.SetList(list, {{QStringLiteral("Name"), QStringLiteral("Nome"), 10}});
        grid.resize(300, 200);
        grid.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    }
    void Fill(std::initializer_list<const char*> names) {
        DataSet& data = list.Data();
        // Each call defines and creates the data set anew, so Fill after Close replaces the rows.
        data.SetFieldDefs({FieldDef::String(QStringLiteral("Name"), 10)});
        data.CreateDataSet();
        for (const char* name : names) {
            data.Append();
            data.FieldByName(QStringLiteral("Name")).SetAsString(QString::fromLatin1(name));
            data.Post();
        }
    }
    // The rows the view shows selected, top to bottom.
    std::vector<int> ShownRows() const {
        std::vector<int> rows;
        for (const QModelIndex& index : grid.selectionModel()->selectedRows())
            rows.push_back(index.row());
        // selectedRows follows the order of selecting, so it is sorted before comparing.
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    void Click(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        const QRect cell = grid.visualRect(grid.model()->index(row, 0));
        // The click lands on the viewport, at the centre of the row's cell in the first column.
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, modifiers, cell.center());
    }
    // The order given does not matter: {3, 1} is shown as rows 1 and 3.
    static RowSelection Rows(std::initializer_list<int> rows) {
        RowSelection selection;
        for (int row : rows)
            selection.Select(row);
        return selection;
    }

    SelectableList list;
    DataSetGrid grid;
};

constexpr int RowCount = 8;

// A grid of eight rows, tall enough to show them all, with five rows pre-selected and the
// current row in the middle.
class GridFixture {
public:
    GridFixture() {
        DataSet& data = list.Data();
        data.SetFieldDefs({FieldDef::String(QStringLiteral("Name"), 20)});
        data.CreateDataSet();
        for (int row = 0; row < RowCount; ++row) {
            data.Append();
            // Fields(0) is the only field; the rows read "riga 0" to "riga 7".
            data.Fields(0).SetAsString(QStringLiteral("riga %1").arg(row));
            data.Post();
        }
        grid.SetList(list, {{QStringLiteral("Name"), QStringLiteral("Nome"), 20}});
        grid.Reload();
        grid.resize(400, 600);
        grid.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&grid));
        // Focus on the grid, so that key clicks reach it.
        grid.setFocus();
        // The current row is set after the selection, and row 3 leaves room to move both up and
        // down.
        grid.SetSelection(Rows(Preselected));
        grid.GotoRow(3);
    }

    static RowSelection Rows(const QList<int>& rows) {
        RowSelection selection;
        for (int row : rows)
            selection.Select(row);
        return selection;
    }
    // The rows the view shows selected.
    QList<int> ShownRows() const {
        QList<int> rows;
        for (const QModelIndex& index : grid.selectionModel()->selectedRows())
            rows.append(index.row());
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    // The rows whose header marks them as the current one.
    QList<int> MarkedRows() const {
        QList<int> rows;
        // Only the current row has non-empty header text, so exactly one row should be listed.
        for (int row = 0; row < RowCount; ++row)
            if (!grid.model()->headerData(row, Qt::Vertical).toString().isEmpty())
                rows.append(row);
        return rows;
    }
    QPoint CellCentre(int row) const {
        return grid.visualRect(grid.model()->index(row, 0)).center();
    }
    QPoint HeaderCentre(int row) const {
        QHeaderView* header = grid.verticalHeader();
        // The middle of the header's width, and the middle of the row's section from its position
        // in the viewport.
        return {header->width() / 2,
                header->sectionViewportPosition(row) + header->sectionSize(row) / 2};
    }
    void Click(int row, Qt::KeyboardModifiers modifiers = {}) {
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, modifiers, CellCentre(row));
    }

    static inline const QList<int> Preselected{0, 2, 3, 5, 7};
    SelectableList list;
    DataSetGrid grid;
};

} // namespace

TEST_F(DataSetGridTest, ShowsWhatWasChangedInTheListWhileItWasHidden) {
    grid.hide();
    // These changes go to the list while the grid is hidden, and show must bring them in.
    list.SetSelection(Rows({3, 1}));
    list.GotoRow(2);
    grid.show();
    EXPECT_EQ(ShownRows(), (std::vector<int>{1, 3}));
    EXPECT_EQ(grid.currentIndex().row(), 2);
    // With the grid shown, changes appear at once: 0 is added and 3 removed, so {1, 3} becomes {0,
    // 1}.
    list.SelectRow(0, true);
    list.SelectRow(3, false);
    EXPECT_EQ(ShownRows(), (std::vector<int>{0, 1}));
    list.ClearSelection();
    EXPECT_TRUE(ShownRows().empty());
}

TEST_F(DataSetGridTest, TheOperatorsClicksGoIntoTheList) {
    // A plain click replaces the selection with {0}, Ctrl+click on 2 adds it to give {0, 2}, and
    // Ctrl+click on 0 removes it to leave {2}; the clicked row becomes current.
    Click(0);
    Click(2, Qt::ControlModifier);
    EXPECT_EQ(AsVector(list.Selection().Rows()), (std::vector<int>{0, 2}));
    EXPECT_EQ(list.CurrentRow(), 2);
    Click(0, Qt::ControlModifier);
    EXPECT_EQ(AsVector(list.Selection().Rows()), std::vector<int>{2});
    EXPECT_EQ(AsVector(grid.Selection().Rows()), std::vector<int>{2});
    EXPECT_EQ(ShownRows(), std::vector<int>{2});
}

TEST_F(DataSetGridTest, ClosedOrReloadedRowsAreShownAgainWithoutSelection) {
    list.SetSelection(Rows({1, 2}));
    grid.hide();
    list.Close();
    // Closing empties the model and the list's selection even while the grid is hidden.
    EXPECT_EQ(grid.model()->rowCount(), 0);
    EXPECT_TRUE(list.Selection().IsEmpty());
    Fill({"x", "y"});
    // RowsChanged tells the list that its data was refilled, and the grid then shows the two new
    // rows.
    list.RowsChanged();
    grid.show();
    EXPECT_EQ(grid.model()->rowCount(), 2);
    EXPECT_EQ(grid.model()->index(1, 0).data().toString(), QStringLiteral("y"));
    Click(1);
    EXPECT_EQ(AsVector(list.Selection().Rows()), std::vector<int>{1});
    EXPECT_EQ(ShownRows(), std::vector<int>{1});
}

TEST_F(DataSetGridTest, MovingOutsideTheRowsIsIgnored) {
    list.GotoRow(1);
    // -1 and 4 lie just outside rows 0 to 3; both are ignored, and row 1 stays current.
    for (int row : {-1, 4}) {
        list.GotoRow(row);
        EXPECT_EQ(list.CurrentRow(), 1) << row;
        EXPECT_EQ(grid.currentIndex().row(), 1) << row;
    }
}

TEST(DataSetGrid, OnlyClicksSelectAndKeysOnlyMoveTheCurrentRow) {
    using Action = std::function<void(GridFixture&)>;
    const auto key = [](Qt::Key k, Qt::KeyboardModifiers modifiers = {}) -> Action {
        return [k, modifiers](GridFixture& f) { QTest::keyClick(&f.grid, k, modifiers); };
    };
    const QList<int> preselected = GridFixture::Preselected;
    // Keys leave the five pre-selected rows alone and only move the current row, while clicks
    // select. All eight rows are visible, so Page Down goes from 3 to 7 and Page Up to 0.
    const struct {
        const char* Name;
        Action Act;
        QList<int> Selected;
        int Current;
    } cases[] = {
        {"Down", key(Qt::Key_Down), preselected, 4},
        {"Up", key(Qt::Key_Up), preselected, 2},
        {"Page Down", key(Qt::Key_PageDown), preselected, 7},
        {"Page Up", key(Qt::Key_PageUp), preselected, 0},
        {"Home", key(Qt::Key_Home), preselected, 0},
        {"End", key(Qt::Key_End), preselected, 7},
        {"Ctrl+Home", key(Qt::Key_Home, Qt::ControlModifier), preselected, 0},
        {"Ctrl+End", key(Qt::Key_End, Qt::ControlModifier), preselected, 7},
        {"Shift+Down", key(Qt::Key_Down, Qt::ShiftModifier), preselected, 4},
        {"Shift+Up", key(Qt::Key_Up, Qt::ShiftModifier), preselected, 2},
        {"Shift+End", key(Qt::Key_End, Qt::ShiftModifier), preselected, 7},
        {"Ctrl+A", key(Qt::Key_A, Qt::ControlModifier), preselected, 3},
        {"Space", key(Qt::Key_Space), preselected, 3},
        {"Ctrl+Space", key(Qt::Key_Space, Qt::ControlModifier), preselected, 3},
        // Enter is the page's to handle (the download selection inverts the row with it).
        {"Enter", key(Qt::Key_Return), preselected, 3},
        {"a letter", key(Qt::Key_R), preselected, 4},
        {"click", [](GridFixture& f) { f.Click(6); }, {6}, 6},
        {"click on a selected row", [](GridFixture& f) { f.Click(5); }, {5}, 5},
        {"Ctrl+click adds",
         [](GridFixture& f) { f.Click(6, Qt::ControlModifier); },
         {0, 2, 3, 5, 6, 7},
         6},
        {"Ctrl+click removes",
         [](GridFixture& f) { f.Click(5, Qt::ControlModifier); },
         {0, 2, 3, 7},
         5},
        {"Shift+click selects one row",
         [](GridFixture& f) { f.Click(6, Qt::ShiftModifier); },
         {6},
         6},
        {"drag",
         [](GridFixture& f) {
             // A drag from row 1 to row 5 selects only row 1, where the press landed, and leaves
             // row 5 current.
             QTest::mousePress(f.grid.viewport(), Qt::LeftButton, {}, f.CellCentre(1));
             QTest::mouseMove(f.grid.viewport(), f.CellCentre(3));
             QTest::mouseMove(f.grid.viewport(), f.CellCentre(5));
             QTest::mouseRelease(f.grid.viewport(), Qt::LeftButton, {}, f.CellCentre(5));
         },
         {1},
         5},
        {"click on the row header",
         [](GridFixture& f) {
             // A click on the row header acts like a plain click on the row.
             QTest::mouseClick(f.grid.verticalHeader()->viewport(), Qt::LeftButton, {},
                               f.HeaderCentre(6));
         },
         {6},
         6},
        {"Ctrl+click on the row header",
         [](GridFixture& f) {
             QTest::mouseClick(f.grid.verticalHeader()->viewport(), Qt::LeftButton,
                               Qt::ControlModifier, f.HeaderCentre(5));
         },
         {0, 2, 3, 7},
         5},
        {"right click",
         [](GridFixture& f) {
             // A right click moves the current row and keeps the selection.
             QTest::mouseClick(f.grid.viewport(), Qt::RightButton, {}, f.CellCentre(6));
         },
         preselected, 6},
    };
    // Each case gets a fresh fixture, so every one starts from the same five rows with row 3
    // current.
    for (const auto& c : cases) {
        GridFixture f;
        ASSERT_EQ(f.grid.Selection().Rows(), preselected) << c.Name;
        c.Act(f);
        EXPECT_EQ(f.grid.Selection().Rows(), c.Selected) << c.Name;
        EXPECT_EQ(f.ShownRows(), c.Selected) << c.Name;
        EXPECT_EQ(f.grid.CurrentRow(), c.Current) << c.Name;
        // RecNo counts from 1, so current row 3 is record 4.
        EXPECT_EQ(f.list.Data().RecNo(), c.Current + 1) << c.Name;
        EXPECT_EQ(f.MarkedRows(), QList<int>{c.Current}) << c.Name;
    }
}

TEST(DataSetGrid, BrowsingAndClickingTogetherKeepTheSelectionInGridOrder) {
    GridFixture f;
    // Click 1 gives {1}; three Downs take the current row to 4 and keep {1}; Ctrl+click 6 gives
    // {1, 6}; Home moves to 0; Ctrl+click 0 gives {0, 1, 6}, sorted by grid row rather than by the
    // order of the clicks.
    f.Click(1);
    for (Qt::Key k : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down})
        QTest::keyClick(&f.grid, k);
    f.Click(6, Qt::ControlModifier);
    QTest::keyClick(&f.grid, Qt::Key_Home);
    f.Click(0, Qt::ControlModifier);
    EXPECT_EQ(f.grid.Selection().Rows(), (QList<int>{0, 1, 6}));
    EXPECT_EQ(f.ShownRows(), (QList<int>{0, 1, 6}));
    EXPECT_EQ(f.grid.CurrentRow(), 0);
}
