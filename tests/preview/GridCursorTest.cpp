// The preview grid's current cell and range: what Tab, the arrows with and
// without Shift and the mouse reach, on a grid of 3 fields x 4 records (with
// its fixed row and column, 4 x 5 cells).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GridCursor.h"

using vyro::preview::TGridCursor;
using M = TGridCursor::TMove;

namespace {

struct TStep {
  M How;
  bool Extend;
};

// "col,row left-top..right-bottom" of the cursor's state.
std::string State(const TGridCursor& c) {
  return std::to_string(c.Col()) + "," + std::to_string(c.Row()) + " " + std::to_string(c.Left()) +
         "-" + std::to_string(c.Top()) + ".." + std::to_string(c.Right()) + "-" +
         std::to_string(c.Bottom());
}

}  // namespace

TEST(GridCursor, KeysMoveTheCurrentCellAndShiftGrowsTheRange) {
  struct TCase {
    const char* Name;
    std::vector<TStep> Steps;
    std::string Want;
  };
  const std::vector<TCase> cases = {
      {"starts at the first data cell", {}, "1,1 1-1..1-1"},
      {"Tab goes right", {{M::Tab, false}}, "2,1 2-1..2-1"},
      {"Tab at a row's end goes to the next row's first field",
       {{M::Tab, false}, {M::Tab, false}, {M::Tab, false}},
       "1,2 1-2..1-2"},
      {"Shift+Tab at a row's start goes back to the row above's last field",
       {{M::Down, false}, {M::BackTab, false}},
       "3,1 3-1..3-1"},
      {"Tab at the last cell stays", {{M::Last, false}, {M::Tab, false}}, "3,4 3-4..3-4"},
      {"Shift+Tab at the first cell stays", {{M::BackTab, false}}, "1,1 1-1..1-1"},
      {"Shift+arrows select a range",
       {{M::Right, true}, {M::Down, true}, {M::Down, true}},
       "2,3 1-1..2-3"},
      {"a range shrinks back over its anchor",
       {{M::Right, false}, {M::Left, true}, {M::Left, true}},
       "1,1 1-1..2-1"},
      {"Tab ends a range at the next cell",
       {{M::Right, true}, {M::Down, true}, {M::Tab, false}},
       "3,2 3-2..3-2"},
      {"an arrow without Shift ends a range", {{M::Last, true}, {M::Up, false}}, "3,3 3-3..3-3"},
      {"arrows stop at the data cells' edges",
       {{M::Left, false}, {M::Up, false}, {M::Last, false}, {M::Right, false}, {M::Down, false}},
       "3,4 3-4..3-4"},
      {"Shift+End selects to the row's last field", {{M::End, true}}, "3,1 1-1..3-1"},
      {"Page Down by the rows in sight, not past the last",
       {{M::PageDown, true}, {M::PageDown, true}},
       "1,4 1-1..1-4"},
  };
  for (const auto& c : cases) {
    TGridCursor cur;
    cur.Reset(4, 5);
    for (const TStep& s : c.Steps) cur.Move(s.How, s.Extend, 2);
    EXPECT_EQ(State(cur), c.Want) << c.Name;
  }
}

TEST(GridCursor, ClicksAndDragsSelectDataCellsOnly) {
  TGridCursor cur;
  cur.Reset(4, 5);
  cur.Click(2, 2, false);
  cur.Click(3, 4, true);  // the drag's end
  EXPECT_EQ(State(cur), "3,4 2-2..3-4");
  EXPECT_TRUE(cur.Selected(2, 3));
  EXPECT_FALSE(cur.Selected(1, 3));
  // A click on the record numbers or the field names lands on the nearest
  // data cell: the fixed row and column are never selected.
  cur.Click(0, 0, false);
  EXPECT_EQ(State(cur), "1,1 1-1..1-1");
  EXPECT_FALSE(cur.Selected(0, 1));
  cur.Click(9, 9, true);
  EXPECT_EQ(State(cur), "3,4 1-1..3-4");
  EXPECT_FALSE(cur.Selected(1, 0));
}

TEST(GridCursor, AGridWithoutDataCellsHasNoCurrentCell) {
  // No records (only the header row), or no fields (only record numbers).
  for (auto [cols, rows] : {std::pair{4, 1}, std::pair{1, 5}, std::pair{0, 0}}) {
    TGridCursor cur;
    cur.Reset(cols, rows);
    EXPECT_FALSE(cur.Valid());
    EXPECT_FALSE(cur.Move(M::Tab, false));
    cur.Click(1, 1, false);
    EXPECT_FALSE(cur.Selected(1, 1)) << cols << "x" << rows;
  }
}

TEST(GridCursor, MoveTellsWhetherAKeyDidAnything) {
  TGridCursor cur;
  cur.Reset(4, 5);
  EXPECT_FALSE(cur.Move(M::Up, false));
  EXPECT_TRUE(cur.Move(M::Down, true));
  // At the edge, but the range of two cells becomes one: something changed.
  cur.Move(M::Last, true);
  EXPECT_TRUE(cur.Move(M::Down, false));
  EXPECT_FALSE(cur.Move(M::Tab, false));
}
