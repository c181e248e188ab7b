// The column filter: conditions on texts and numbers, check lists, several
// columns together, and the commands on a filtered view.
#include <gtest/gtest.h>

#include <thread>

#include "DocTestSupport.h"
#include "RowFilter.h"

using namespace vyro;
using namespace vyro::test;

namespace {

using Rows = std::vector<std::int64_t>;

// Names in the first column, numbers in the second, one NULL of each.
void Fill(TQvDocument& d) {
  d.ChangeSize(6, 2);
  d.Paste(0, 0, "apple\t10\r\nBanana\t9\r\npineapple\t100\r\n\t25\r\ncherry\t\r\nAPPLE\t-3");
}

TColumnFilter Condition(TFilterKind Kind, const char* Text) {
  TColumnFilter f;
  f.Kind = Kind;
  f.Text = Text;
  return f;
}

TEST(RowFilter, EachConditionOnTextsAndOnNumbers) {
  struct C {
    std::int32_t col;
    TFilterKind kind;
    const char* text;
    Rows rows;
  } cases[] = {
      {0, TFilterKind::StartsWith, "app", {0, 5}},
      {0, TFilterKind::EndsWith, "APPLE", {0, 2, 5}},
      {0, TFilterKind::Contains, "an", {1}},
      {0, TFilterKind::NotContains, "apple", {1, 3, 4}},
      {0, TFilterKind::Equal, "apple", {0, 5}},
      {0, TFilterKind::NotEqual, "apple", {1, 2, 3, 4}},
      {0, TFilterKind::LargerThan, "b", {1, 2, 4}},
      {0, TFilterKind::SmallerThan, "b", {0, 5}},
      // Numbers compare as numbers: 9 < 10 < 25 < 100; NULL is neither
      // larger nor smaller than anything.
      {1, TFilterKind::LargerThan, "9", {0, 2, 3}},
      {1, TFilterKind::SmallerThan, "10", {1, 5}},
      {1, TFilterKind::SmallerThan, "-2.5", {5}},
      {1, TFilterKind::Equal, "25", {3}},
      {1, TFilterKind::StartsWith, "1", {0, 2}},
  };
  TQvDocument d;
  Fill(d);
  for (const C& c : cases) {
    TRowFilter f;
    f.Set(d.DD().FFPPos()[static_cast<std::size_t>(c.col)], Condition(c.kind, c.text));
    EXPECT_EQ(f.Apply(d.DD()), c.rows) << FilterKindName(c.kind) << " " << c.text;
  }
}

TEST(RowFilter, CheckListsAndTwoColumnsTogether) {
  TQvDocument d;
  Fill(d);
  // The value list: sorted texts with counts, NULL first.
  const std::vector<TFilterValue> values = FilterValues(d.DD(), 0);
  std::vector<std::string> texts;
  for (const TFilterValue& v : values)
    texts.push_back(v.Entry < 0 ? "(null)" : d.DD().FP()[0]->Values.data[v.Entry]->StrValue);
  EXPECT_EQ(texts, (std::vector<std::string>{"(null)", "APPLE", "Banana", "apple", "cherry",
                                             "pineapple"}));
  for (const TFilterValue& v : values) EXPECT_EQ(v.Count, 1);

  TColumnFilter names;
  names.Checked.assign(static_cast<std::size_t>(d.DD().FP()[0]->Values.Count()), 0);
  names.Checked[static_cast<std::size_t>(d.DD().IndexOfText(0, "apple"))] = 1;
  names.Checked[static_cast<std::size_t>(d.DD().IndexOfText(0, "pineapple"))] = 1;
  names.NullChecked = true;
  TRowFilter f;
  f.Set(0, names);
  EXPECT_EQ(f.Apply(d.DD()), (Rows{0, 2, 3}));
  // A second column narrows it further (AND).
  f.Set(1, Condition(TFilterKind::LargerThan, "50"));
  EXPECT_EQ(f.Apply(d.DD()), (Rows{2}));
  // A moved column keeps its filter.
  d.MoveColumn(0, 1);
  EXPECT_EQ(f.Apply(d.DD()), (Rows{2}));
  f.Clear(1);
  EXPECT_EQ(f.Apply(d.DD()), (Rows{0, 2, 3}));
  f.ClearAll();
  EXPECT_FALSE(f.Active());
  EXPECT_EQ(f.Apply(d.DD()).size(), 6u);
}

TEST(RowFilter, ManyRowsOnThreadsKeepTheirOrder) {
  LoadedDoc t(RowsTable(60000));
  TRowFilter f;
  f.Set(0, Condition(TFilterKind::EndsWith, "7"));
  const TExecutor threads = [](std::function<void()> Job) { std::thread(std::move(Job)).detach(); };
  const Rows rows = f.Apply(t.dd(), threads);
  ASSERT_EQ(rows.size(), 6000u);
  for (std::size_t i = 0; i < rows.size(); ++i)
    ASSERT_EQ(rows[i], static_cast<std::int64_t>(i * 10 + 7));
}

TEST(RowFilter, CommandsOnAFilteredView) {
  TQvDocument d;
  Fill(d);
  TRowFilter f;
  f.Set(0, Condition(TFilterKind::Contains, "apple"));
  const Rows rows = f.Apply(d.DD());  // 0 2 5
  EXPECT_EQ(CopyVisible(d, rows, 0, 1), "apple\t10\r\npineapple\t100\r\nAPPLE\t-3");
  EXPECT_EQ(CopyVisible(d, {rows[1]}, 1, 1, true), "F2\r\n100");
  // An edit through the filter lands in the model row the grid shows.
  d.SetCellText(rows[1], 1, "7");
  EXPECT_EQ(d.DD().GetCellValue(2, 1), "7");
  // Paste follows the visible rows; lines past them go below the table.
  PasteVisible(d, rows, 1, 1, "1\r\n2\r\n3");
  EXPECT_EQ(d.CopyText({0, 1, 6, 1}), "10\r\n9\r\n1\r\n25\r\n\r\n2\r\n3");
  EXPECT_EQ(d.UndoName(), "Paste");
  d.Undo();
  EXPECT_EQ(d.CopyText({0, 1, 5, 1}), "10\r\n9\r\n7\r\n25\r\n\r\n-3");
  // Delete Rows deletes the selected visible rows, as one step.
  EXPECT_TRUE(DeleteVisibleRows(d, {rows[0], rows[2]}));
  EXPECT_EQ(d.CopyText({0, 0, 3, 0}), "Banana\r\npineapple\r\n\r\ncherry");
  d.Undo();
  EXPECT_EQ(d.DD().RowCount(), 6);
  EXPECT_EQ(d.CopyText({5, 0, 5, 0}), "APPLE");
}

}  // namespace
