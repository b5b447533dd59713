#include "forms/DataSetGrid.h"
#include "QtPrinters.h"
#include "core/SelectableList.h"
#include "forms/DataSetModel.h"
#include "platform/DataSet.h"

#include <QItemSelectionModel>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// A grid over a list of four names, shown on the offscreen platform.
class DataSetGridTest : public ::testing::Test {
protected:
    void SetUp() override {
        Fill({"a", "b", "c", "d"});
        grid.SetList(list, {{QStringLiteral("Name"), QStringLiteral("Nome"), 10}});
        grid.resize(300, 200);
        grid.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    }
    void Fill(std::initializer_list<const char*> names) {
        DataSet& data = list.Data();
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
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    void Click(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        const QRect cell = grid.visualRect(grid.model()->index(row, 0));
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, modifiers, cell.center());
    }
    static RowSelection Rows(std::initializer_list<int> rows) {
        RowSelection selection;
        for (int row : rows)
            selection.Select(row);
        return selection;
    }

    SelectableList list;
    DataSetGrid grid;
};

} // namespace

TEST_F(DataSetGridTest, ShowsWhatWasChangedInTheListWhileItWasHidden) {
    grid.hide();
    list.SetSelection(Rows({3, 1}));
    list.GotoRow(2);
    grid.show();
    EXPECT_EQ(ShownRows(), (std::vector<int>{1, 3}));
    EXPECT_EQ(grid.currentIndex().row(), 2);
    list.SelectRow(0, true);
    list.SelectRow(3, false);
    EXPECT_EQ(ShownRows(), (std::vector<int>{0, 1}));
    list.ClearSelection();
    EXPECT_TRUE(ShownRows().empty());
}

TEST_F(DataSetGridTest, TheOperatorsClicksGoIntoTheList) {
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
    EXPECT_EQ(grid.model()->rowCount(), 0);
    EXPECT_TRUE(list.Selection().IsEmpty());
    Fill({"x", "y"});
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
    for (int row : {-1, 4}) {
        list.GotoRow(row);
        EXPECT_EQ(list.CurrentRow(), 1) << row;
        EXPECT_EQ(grid.currentIndex().row(), 1) << row;
    }
}
