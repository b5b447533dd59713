/*
 * Checks RowSelection, a set of grid rows kept sorted with each row held once. Table cases replay
 * Select and Deselect steps and check each call's changed flag. They then compare the rows, the
 * count, emptiness and membership of rows 0 to 9. Further tests cover access by position, Clear
 * and equality.
 */
#include "core/RowSelection.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

enum class Op { Select, Deselect };

// One scripted call and the value it must return: true only when the call added or removed a row.
struct Step {
    Op op;
    int row;
    bool changed; // what Select/Deselect return
};

TEST(RowSelection, KeepsRowsInGridOrderOnce) {
    const struct {
        const char* name;
        QList<Step> steps;
        QList<int> rows;
    } cases[] = {
        {"selected out of order",
         {{Op::Select, 5, true},
          {Op::Select, 2, true},
          {Op::Select, 9, true},
          {Op::Select, 0, true}},
         {0, 2, 5, 9}},
        {"a row selected twice counts once", {{Op::Select, 4, true}, {Op::Select, 4, false}}, {4}},
        {"deselecting",
         {{Op::Select, 1, true},
          {Op::Select, 3, true},
          {Op::Select, 6, true},
          {Op::Deselect, 3, true},
          {Op::Deselect, 3, false},
          {Op::Deselect, 8, false}},
         {1, 6}},
        {"selecting again after deselecting restores",
         {{Op::Select, 2, true},
          {Op::Select, 7, true},
          {Op::Deselect, 2, true},
          {Op::Select, 2, true}},
         {2, 7}},
        {"deselecting the only row empties the selection",
         {{Op::Select, 2, true}, {Op::Deselect, 2, true}},
         {}},
    };
    for (const auto& c : cases) {
        RowSelection selection;
        for (const Step& step : c.steps) {
            switch (step.op) {
            case Op::Select:
                EXPECT_EQ(selection.Select(step.row), step.changed)
                    << c.name << " row " << step.row;
                break;
            case Op::Deselect:
                EXPECT_EQ(selection.Deselect(step.row), step.changed)
                    << c.name << " row " << step.row;
                break;
            }
        }
        EXPECT_EQ(AsVector(selection.Rows()), AsVector(c.rows)) << c.name;
        EXPECT_EQ(selection.Count(), c.rows.size()) << c.name;
        EXPECT_EQ(selection.IsEmpty(), c.rows.isEmpty()) << c.name;
        // Rows 0 to 9 cover every row the cases use, so Contains is checked against both present
        // and absent rows.
        for (int row = 0; row < 10; ++row)
            EXPECT_EQ(selection.Contains(row), c.rows.contains(row)) << c.name << " row " << row;
    }
}

TEST(RowSelection, SelectingAnEarlierRowMovesTheLaterPositionsOn) {
    RowSelection selection;
    selection.Select(3);
    selection.Select(7);
    EXPECT_EQ(selection.At(0), 3);
    EXPECT_EQ(selection.At(1), 7);

    // Selecting row 1 after 3 and 7 shifts them to positions 1 and 2, since At indexes the sorted
    // order, not the order of selection.
    selection.Select(1);
    EXPECT_EQ(selection.At(0), 1);
    EXPECT_EQ(selection.At(1), 3);
    EXPECT_EQ(selection.At(2), 7);

    // Once 3 is removed, row 7 moves back from position 2 to position 1.
    selection.Deselect(3);
    EXPECT_EQ(selection.At(1), 7);

    selection.Clear();
    EXPECT_TRUE(selection.IsEmpty());
    EXPECT_FALSE(selection.Contains(1));
}

// Equality ignores history. A selection cleared after use equals a fresh one, and rows picked as 2
// then 1 equal rows picked as 1 then 2.
TEST(RowSelection, EqualSelectionsHoldTheSameRows) {
    RowSelection cleared;
    cleared.Select(1);
    cleared.Clear();
    RowSelection fresh;
    EXPECT_TRUE(cleared == fresh);

    RowSelection later;
    later.Select(2);
    later.Select(1);
    fresh.Select(1);
    EXPECT_FALSE(later == fresh);
    fresh.Select(2);
    EXPECT_TRUE(later == fresh);
}

} // namespace
