// The column filter: conditions on texts and numbers, check lists, several
// columns together, the commands on a filtered view, and the value lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "DocTestSupport.h"
#include "FilterRuleCases.h"
#include "RowFilter.h"
#include "Search.h"
#include "keltools.h"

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

// The one comparison, shared with the read-only grids' filter rows; the
// column conditions that compare agree with it.
TEST(RowFilter, OneRuleComparesForEveryFilter) {
  for (const TFilterRuleCase& c : kFilterRuleCases) {
    EXPECT_EQ(CompareAccepts(c.Op, c.Operand, c.Text, c.CellNumber), c.Passes)
        << c.Text << " " << c.Sign << " " << c.Operand;
    if (c.CellNumber) continue;
    const TFilterKind kind = c.Op == TCompareOp::Equal      ? TFilterKind::Equal
                             : c.Op == TCompareOp::NotEqual ? TFilterKind::NotEqual
                             : c.Op == TCompareOp::Less     ? TFilterKind::SmallerThan
                             : c.Op == TCompareOp::Greater  ? TFilterKind::LargerThan
                                                            : TFilterKind::None;
    if (kind != TFilterKind::None) {
      EXPECT_EQ(FilterAccepts(kind, c.Operand, c.Text), c.Passes)
          << c.Text << " " << FilterKindName(kind) << " " << c.Operand;
    }
  }
  // The locale's decimal separator reads as a point does.
  const TFormatSettings old = FormatSettings();
  TFormatSettings comma = old;
  comma.DecimalSeparator = ',';
  SetFormatSettings(comma);
  const bool commaRead = CompareAccepts(TCompareOp::Greater, "2,5", "10") &&
                         CompareAccepts(TCompareOp::Less, "2.5", "2,25");
  SetFormatSettings(old);
  EXPECT_TRUE(commaRead);
}

TEST(RowFilter, CheckListsAndTwoColumnsTogether) {
  TQvDocument d;
  Fill(d);
  // The value list: sorted texts with counts, NULL first.
  const std::vector<TFilterValue> values = FilterValues(d.DD(), 0);
  std::vector<std::string> texts;
  for (const TFilterValue& v : values)
    texts.emplace_back(v.Entry < 0 ? "(null)" : d.DD().FP()[0]->Values.data[v.Entry]->StrValue);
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

namespace {

// Entries in the order a plain comparison of the texts gives, equal texts
// by entry: what the value list must show.
std::vector<std::int32_t> ByCompare(const TKelBinaryTree& v) {
  std::vector<std::int32_t> order(static_cast<std::size_t>(v.Count()));
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::int32_t>(i);
  std::stable_sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
    return v.data[static_cast<std::size_t>(a)]->StrValue <
           v.data[static_cast<std::size_t>(b)]->StrValue;
  });
  return order;
}

TEST(ValueOrder, SortsByTheBytesOfTheTexts) {
  using namespace std::string_literals;
  // Texts that differ past eight and sixteen bytes, end where others go on
  // (also with zero bytes), repeat, and use bytes above 0x7F; the long list
  // goes through the radix sort, the short one through comparisons.
  std::vector<std::string> tricky = {"b",
                                     "",
                                     "a",
                                     "a\0"s,
                                     "a\0b"s,
                                     "ab",
                                     "a",
                                     "\xC3\xA9t\xC3\xA9",
                                     "Z",
                                     "prefix-long-common-0001",
                                     "prefix-long-common-0001x",
                                     "prefix-long-common-000",
                                     "prefix-l",
                                     "prefix-lo",
                                     "prefix-long-common-0001",
                                     "\xFF"};
  std::vector<std::string> many;
  std::uint32_t x = 12345;
  for (int i = 0; i < 40000; ++i) {
    x = x * 1103515245u + 12345u;
    const char* words[] = {"alpha ", "alphabetical order ", "beta", "", "alpha"};
    many.push_back(std::string(words[(x >> 8) % 5]) + std::to_string((x >> 4) % 30000));
  }
  many.insert(many.end(), tricky.begin(), tricky.end());
  for (const auto* texts : {&tricky, &many}) {
    TKelBinaryTree v;
    for (const std::string& t : *texts) v.AddStringToArray(t);
    EXPECT_EQ(SortedEntries(v, 0, v.Count()), ByCompare(v)) << texts->size() << " texts";
    // A part of the entries sorts alone.
    std::vector<std::int32_t> part = SortedEntries(v, 3, 9);
    std::vector<std::int32_t> want;
    for (std::int32_t e : ByCompare(v))
      if (e >= 3 && e < 9) want.push_back(e);
    EXPECT_EQ(part, want);
    // Merging two sorted parts gives the whole.
    EXPECT_EQ(MergeEntries(v, SortedEntries(v, 0, 5), SortedEntries(v, 5, v.Count())),
              ByCompare(v));
  }
  TKelBinaryTree v;
  for (const std::string& t : many) v.AddStringToArray(t);
  const std::atomic<bool> stop = true;
  EXPECT_TRUE(SortedEntries(v, 0, v.Count(), &stop).empty());
}

// The value lists of the filter: made ahead on the executor, not waited
// for, and true to the table after every kind of change.
TEST(ValueOrder, ListsAreMadeAheadAndFollowTheTable) {
  TQvDocument d;
  std::vector<std::function<void()>> queued;
  d.SetExecutor([&](std::function<void()> Job) { queued.push_back(std::move(Job)); });
  d.ChangeSize(40, 2);
  std::string text;
  for (int r = 0; r < 40; ++r)
    text += "v" + std::to_string(r % 30) + "\t" + std::to_string(r % 3) + "\r\n";
  d.Paste(0, 0, text);
  d.WaitForStatistics();
  const auto runQueued = [&] {
    auto jobs = std::move(queued);
    queued.clear();
    for (auto& j : jobs) j();
  };
  const auto shown = [&](const std::vector<TFilterValue>& l) {
    std::vector<std::pair<std::string, std::int64_t>> out;
    for (const TFilterValue& v : l)
      out.push_back(
          {v.Entry < 0 ? "(null)" : std::string(d.DD().FP()[0]->Values.data[v.Entry]->StrValue),
           v.Count});
    return out;
  };
  // Fields of 8 entries or more are ordered ahead; column 1 (3 values) is not.
  TValueOrders orders(d, 8);
  orders.Reset();
  runQueued();
  d.WaitForStatistics();
  ASSERT_EQ(orders.List(1)->size(), 3u);

  // Before the job has run, the large field's list is not there: no waiting.
  orders.Reset();
  EXPECT_EQ(orders.List(0), nullptr);
  EXPECT_FALSE(queued.empty());
  runQueued();
  ASSERT_NE(orders.List(0), nullptr);
  EXPECT_EQ(shown(*orders.List(0)), shown(FilterValues(d.DD(), 0)));

  struct Step {
    const char* what;
    std::function<void()> change;
  } steps[] = {
      {"a cell edit to a new text", [&] { d.SetCellText(0, 0, "a new text"); }},
      {"a cell edit to a text that is there", [&] { d.SetCellText(1, 0, "v5"); }},
      {"a paste of many new texts",
       [&] { d.Paste(0, 0, "n1\r\nn2\r\nn3\r\nn4\r\nn5\r\nn6\r\nn7\r\nn8\r\nn9\r\nn10"); }},
      {"rows deleted", [&] { d.DeleteRows(3, 10); }},
      {"undo", [&] { d.Undo(); }},
      {"a cell made empty", [&] { d.SetCellText(20, 0, ""); }},
      {"replace through the search",
       [&] {
         TQvSearch s(d);
         s.Begin();
         s.Mark("v1*", true, 1);
         s.FReplace = true;
         s.FReplaceWIth = "R";
         s.FAction = raReplaceAll;
         s.FindNext();
       }},
  };
  for (const Step& st : steps) {
    st.change();
    d.WaitForStatistics();
    // Many new entries: the order is made again in the background first.
    auto list = orders.List(0);
    if (!list) {
      runQueued();
      list = orders.List(0);
    }
    ASSERT_NE(list, nullptr) << st.what;
    EXPECT_EQ(shown(*list), shown(FilterValues(d.DD(), 0))) << st.what;
  }

  // A change stops a job under way; it is started again, and the list comes.
  orders.Reset();
  d.SetCellText(2, 0, "while ordering");
  runQueued();  // the stopped job does nothing
  EXPECT_EQ(orders.List(0), nullptr);
  runQueued();  // the one started again
  ASSERT_NE(orders.List(0), nullptr);
  EXPECT_EQ(shown(*orders.List(0)), shown(FilterValues(d.DD(), 0)));
}

}  // namespace
