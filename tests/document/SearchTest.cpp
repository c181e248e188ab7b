// Search and replace: the matcher, marking over the dictionaries and the
// walk from marked cell to marked cell with its answers.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "DocTestSupport.h"
#include "Search.h"

using namespace vyro;
using namespace vyro::test;

namespace {

TEST(MatchesMask, WholeTextWithStarAndQuestionMark) {
  struct C {
    const char* pattern;
    const char* text;
    bool match;
  } cases[] = {
      {"ab", "ab", true},
      {"ab", "abc", false},
      {"ab", "a", false},
      {"a*", "a", true},
      {"a*", "abc", true},
      {"a*", "Abc", false},
      {"?b", "ab", true},
      {"?b", "b", false},
      {"?b", "abb", false},
      {"*", "", true},
      {"*", "anything", true},
      {"", "", true},
      {"", "a", false},
      {"*a*b", "xxaxxb", true},
      {"*a*b", "xxaxxbc", false},
      {"*ab", "aab", true},
      {"a*a", "a", false},
      {"*?*?", "x", false},
      {"?", "\xC3\xA9", true},
      {"??", "\xC3\xA9", false},
      {"?\xC3\xA9", "x\xC3\xA9", true},
      {"*b*",
       "\xC3\xA9"
       "b",
       true},
  };
  for (const C& c : cases)
    EXPECT_EQ(MatchesMask(c.pattern, c.text), c.match) << c.pattern << " vs " << c.text;
}

TEST(MatchesMask, UpperCasesOnlyAsciiLetters) {
  EXPECT_EQ(UpperAZ("abz\xC3\xA9-1"), "ABZ\xC3\xA9-1");
}

// A new document whose first column holds Values (one per row) and whose
// second holds Other; the rest of the 9 rows stay NULL.
void Fill(TQvDocument& d, const std::vector<std::string>& Values,
          const std::vector<std::string>& Other = {}) {
  std::string text;
  const std::size_t n = std::max(Values.size(), Other.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (i) text += "\r\n";
    text += i < Values.size() ? Values[i] : "";
    text += "\t";
    text += i < Other.size() ? Other[i] : "";
  }
  d.Paste(0, 0, text);
}

std::set<std::string> MarkedTexts(TQvDocument& d, std::int32_t Col) {
  std::set<std::string> s;
  const TKelBinaryTree& v = d.DD().FP()[static_cast<std::size_t>(Col)]->Values;
  for (std::int32_t i = 0; i < v.Count(); ++i)
    if (v.data[static_cast<std::size_t>(i)]->Selected) s.emplace(v.data[i]->StrValue);
  return s;
}

// Runs the marking of every entry on two extra threads too.
TExecutor Threads() {
  return [](std::function<void()> Job) { std::thread(std::move(Job)).detach(); };
}

TEST(SearchMark, MarksTheEntriesThatMatch) {
  struct C {
    std::vector<std::string> values;
    const char* text;
    bool caseSensitive;
    std::set<std::string> marked;
  } cases[] = {
      {{"AB", "ab", "abc"}, "ab", false, {"AB", "ab"}},
      {{"AB", "ab", "abc"}, "ab", true, {"ab"}},
      {{"AB", "ab", "abc"}, "AB", true, {"AB"}},
      {{"abc", "a", "Abc"}, "a*", true, {"abc", "a"}},
      {{"abc", "a", "Abc"}, "a*", false, {"abc", "a", "Abc"}},
      {{"ab", "Ab", "b"}, "?b", true, {"ab", "Ab"}},
      {{"ab", "Ab", "b"}, "?B", false, {"ab", "Ab"}},
      {{"x", "y"}, "*", true, {"x", "y"}},
      {{"x", "y"}, "z", true, {}},
      {{"\xC3\xA9t\xC3\xA9", "ete"}, "?t?", true, {"\xC3\xA9t\xC3\xA9", "ete"}},
  };
  for (const C& c : cases) {
    for (bool threads : {false, true}) {
      TQvDocument d;
      if (threads) d.SetExecutor(Threads());
      Fill(d, c.values);
      TQvSearch s(d);
      s.Begin();
      s.Mark(c.text, c.caseSensitive, 1);
      EXPECT_EQ(MarkedTexts(d, 0), c.marked) << c.text << (c.caseSensitive ? " (case)" : "");
      EXPECT_EQ(d.DD().Marked(), !c.marked.empty()) << c.text;
    }
  }
}

TEST(SearchMark, AllFieldsAndSingleFieldAgainstEarlierMarks) {
  TQvDocument d;
  Fill(d, {"a", "b"}, {"a", "c"});
  TQvSearch s(d);
  s.Begin();
  s.Mark("b", true, 0);
  ASSERT_EQ(MarkedTexts(d, 0), std::set<std::string>{"b"});
  // Exact and case-sensitive over all fields: the earlier mark stays where
  // nothing new matches.
  s.Mark("c", true, 0);
  EXPECT_EQ(MarkedTexts(d, 0), std::set<std::string>{"b"});
  EXPECT_EQ(MarkedTexts(d, 1), std::set<std::string>{"c"});
  EXPECT_EQ(s.FEndX, 4);
  // Per-entry passes set every mark of the field they test.
  s.Mark("A", false, 0);
  EXPECT_EQ(MarkedTexts(d, 0), std::set<std::string>{"a"});
  EXPECT_EQ(MarkedTexts(d, 1), std::set<std::string>{"a"});
  // One field: every mark goes first.
  s.Mark("c", true, 2);
  EXPECT_EQ(MarkedTexts(d, 0), std::set<std::string>{});
  EXPECT_EQ(MarkedTexts(d, 1), std::set<std::string>{"c"});
  EXPECT_EQ(s.FStartX, 2);
  EXPECT_EQ(s.FEndX, 2);
  EXPECT_EQ(s.FSearchField, "F2");
  // A single-field search that finds nothing leaves no marks at all.
  s.Mark("zz", true, 1);
  EXPECT_TRUE(MarkedTexts(d, 1).empty());
  EXPECT_FALSE(d.DD().GetCellValueMarked(1, 1));
}

// Clearing before a single-field search takes what earlier searches marked
// and, once told, marks from anywhere else.
TEST(SearchMark, SingleFieldSearchesClearEarlierSearchesAndOtherMarks) {
  TQvDocument d;
  Fill(d, {"a", "b"}, {"a", "b"});
  TQvSearch s(d);
  s.Loaded();
  s.Mark("a", true, 0);   // exact, both fields
  s.Mark("B", false, 2);  // a pass over the second field, after clearing
  EXPECT_TRUE(MarkedTexts(d, 0).empty());
  EXPECT_EQ(MarkedTexts(d, 1), std::set<std::string>{"b"});
  s.Mark("a", true, 1);
  EXPECT_EQ(MarkedTexts(d, 0), std::set<std::string>{"a"});
  EXPECT_TRUE(MarkedTexts(d, 1).empty());
  // The Mark command marks behind the search's back.
  d.Mark({1, 1, 1, 1});
  s.MarksChanged();
  s.Mark("a", true, 1);
  EXPECT_EQ(MarkedTexts(d, 0), std::set<std::string>{"a"});
  EXPECT_TRUE(MarkedTexts(d, 1).empty());
}

TEST(SearchMark, FieldChoicesFollowTheLastSearchAndALoadResetsThem) {
  TQvDocument d;
  TQvSearch s(d);
  int sel = -1;
  EXPECT_EQ(s.FieldChoices(&sel), (std::vector<std::string>{"All", "F1", "F2", "F3", "F4"}));
  EXPECT_EQ(sel, 0);
  s.FSearchField = "f3";
  s.FieldChoices(&sel);
  EXPECT_EQ(sel, 3);
  s.Loaded();
  s.FieldChoices(&sel);
  EXPECT_EQ(sel, 0);
  EXPECT_EQ(s.FSearchField, "All");
}

// The walk: (grid row, grid column) of each stop.
using Stops = std::vector<std::pair<std::int64_t, std::int32_t>>;

Stops SearchAll(TQvSearch& s, int Times) {
  Stops stops;
  for (int i = 0; i < Times; ++i) {
    if (s.FindNext() != TQvSearch::TWalkEnd::Found) {
      stops.push_back({0, 0});
      continue;
    }
    stops.push_back({s.LastY(), s.LastX()});
  }
  return stops;
}

TEST(SearchWalk, StopsAtEachMarkedCellInReadingOrderAndGoesRound) {
  TQvDocument d;
  Fill(d, {"a", "b", "a", "a"}, {"a", "", "", "x"});
  TQvSearch s(d);
  s.Begin();
  s.Mark("a", true, 0);
  EXPECT_EQ(SearchAll(s, 6), (Stops{{1, 1}, {1, 2}, {3, 1}, {4, 1}, {1, 1}, {1, 2}}));
  // Selecting a cell moves the walk there.
  s.CellSelected(3, 2);
  EXPECT_EQ(SearchAll(s, 1), (Stops{{4, 1}}));
  // A search that marked nothing stops nowhere.
  s.Begin();
  s.Mark("q", true, 1);
  EXPECT_EQ(SearchAll(s, 2), (Stops{{0, 0}, {0, 0}}));
}

TEST(SearchWalk, FarApartMatchesInALongTableOnThreads) {
  TQvDocument d;
  d.SetExecutor(Threads());
  d.ChangeSize(300000, 2);
  d.SetCellText(150000, 1, "a");
  d.SetCellText(299999, 1, "a");
  d.SetCellText(200000, 0, "a");
  TQvSearch s(d);
  s.Begin();
  s.Mark("a", true, 0);
  EXPECT_EQ(SearchAll(s, 4), (Stops{{150001, 2}, {200001, 1}, {300000, 2}, {150001, 2}}));
}

TEST(SearchWalk, FollowsTheVisibleRows) {
  TQvDocument d;
  Fill(d, {"a", "a", "a", "a"});
  TQvSearch s(d);
  const std::vector<std::int64_t> rows{3, 1};  // grid rows 1, 2 show model rows 3, 1
  s.SetVisibleRows(&rows);
  s.Begin();
  s.Mark("a", true, 1);
  EXPECT_EQ(SearchAll(s, 3), (Stops{{1, 1}, {2, 1}, {1, 1}}));
  s.FReplace = true;
  s.FReplaceWIth = "z";
  s.FAction = raReplaceAll;
  s.Begin();
  s.FindNext();
  EXPECT_EQ(d.CopyText({0, 0, 3, 0}), "a\r\nz\r\na\r\nz");
}

struct Answers {
  std::vector<TReplaceAction> list;
  std::size_t asked = 0;
  TQvSearch::TConfirm Confirm() {
    return [this](std::int64_t, std::int32_t) {
      return asked < list.size() ? list[asked++] : raCancel;
    };
  }
};

TEST(ReplaceWalk, AnswersDecideEachMarkedCell) {
  struct C {
    const char* what;
    std::vector<TReplaceAction> answers;
    const char* with;
    const char* column;  // the first column afterwards
    TQvSearch::TWalkEnd end;
  } cases[] = {
      {"yes, no, yes",
       {raReplace, raSkip, raReplace},
       "z",
       "z\r\nb\r\na\r\nz",
       TQvSearch::TWalkEnd::End},
      {"yes, then cancel",
       {raReplace, raCancel},
       "z",
       "z\r\nb\r\na\r\na",
       TQvSearch::TWalkEnd::Cancelled},
      {"cancel at once", {raCancel}, "z", "a\r\nb\r\na\r\na", TQvSearch::TWalkEnd::Cancelled},
      {"no, then yes to all",
       {raSkip, raReplaceAll},
       "z",
       "a\r\nb\r\nz\r\nz",
       TQvSearch::TWalkEnd::End},
      {"an empty replacement makes nulls",
       {raReplace, raReplace, raReplace},
       "",
       "\r\nb\r\n\r\n",
       TQvSearch::TWalkEnd::End},
  };
  for (const C& c : cases) {
    TQvDocument d;
    Fill(d, {"a", "b", "a", "a"});
    TQvSearch s(d);
    s.FReplace = true;
    s.FReplaceWIth = c.with;
    s.Begin();
    s.Mark("a", true, 0);
    Answers a{c.answers};
    EXPECT_EQ(s.FindNext(a.Confirm()), c.end) << c.what;
    EXPECT_EQ(a.asked, c.answers.size()) << c.what;
    EXPECT_EQ(d.CopyText({0, 0, 3, 0}), c.column) << c.what;
    ExpectCountsMatchCells(d.DD());
    // The whole run is one step of the history.
    if (std::string(c.column) != "a\r\nb\r\na\r\na") {
      EXPECT_EQ(d.UndoName(), "Replace") << c.what;
      d.Undo();
      EXPECT_EQ(d.CopyText({0, 0, 3, 0}), "a\r\nb\r\na\r\na") << c.what;
    }
  }
}

TEST(ReplaceWalk, YesToAllHoldsForLaterRunsAndTheQuestionCanPauseThere) {
  TQvDocument d;
  Fill(d, {"a", "b", "a", "a"});
  TQvSearch s(d);
  s.FReplace = true;
  s.FReplaceWIth = "z";
  s.Begin();
  s.Mark("a", true, 0);
  Answers a{{raReplaceAll}};
  // The caller asked to take the rest elsewhere: one cell replaced, then a pause.
  EXPECT_EQ(s.FindNext(a.Confirm(), {}, true), TQvSearch::TWalkEnd::ReplaceAllAsked);
  EXPECT_EQ(d.CopyText({0, 0, 3, 0}), "z\r\nb\r\na\r\na");
  EXPECT_EQ(s.FindNext(), TQvSearch::TWalkEnd::End);
  EXPECT_EQ(d.CopyText({0, 0, 3, 0}), "z\r\nb\r\nz\r\nz");
  EXPECT_EQ(s.Replaced(), 3);
  // Both walks are one entry.
  d.Undo();
  EXPECT_EQ(d.CopyText({0, 0, 3, 0}), "a\r\nb\r\na\r\na");
  // A later run with another text asks nothing.
  s.FReplaceWIth = "q";
  s.Begin();
  s.Mark("b", true, 1);
  Answers none{{}};
  EXPECT_EQ(s.FindNext(none.Confirm()), TQvSearch::TWalkEnd::End);
  EXPECT_EQ(none.asked, 0u);
  EXPECT_EQ(d.CopyText({0, 0, 3, 0}), "a\r\nq\r\na\r\na");
}

TEST(ReplaceWalk, TheRestOfYesToAllRunsAsTheDocumentsCommandOnAWorker) {
  TQvDocument d;
  Fill(d, {"a", "b", "a", "a"});
  TQvSearch s(d);
  s.FReplace = true;
  s.FReplaceWIth = "z";
  s.Begin();
  s.Mark("a", true, 0);
  Answers a{{raReplaceAll}};
  ASSERT_EQ(s.FindNext(a.Confirm(), {}, true), TQvSearch::TWalkEnd::ReplaceAllAsked);
  ASSERT_TRUE(d.BeginCommand());
  // While the command runs, a walk from anyone else changes nothing.
  EXPECT_EQ(s.FindNext(), TQvSearch::TWalkEnd::End);
  EXPECT_EQ(d.CopyText({0, 0, 3, 0}), "z\r\nb\r\na\r\na");
  std::thread worker([&] { d.RunCommand([&] { s.FindNext({}, {}, false); }); });
  worker.join();
  d.EndCommand();
  EXPECT_EQ(d.CopyText({0, 0, 3, 0}), "z\r\nb\r\nz\r\nz");
  EXPECT_EQ(s.Replaced(), 3);
  d.Undo();
  EXPECT_EQ(d.CopyText({0, 0, 3, 0}), "a\r\nb\r\na\r\na");
}

TEST(ReplaceWalk, AReplacementThatDoesNotConvertStopsThereAndKeepsTheEarlierOnes) {
  TQvDocument d;
  // The second column holds integers, the first texts.
  Fill(d, {"x1", "y", "x1"}, {"1", "2", "1"});
  TQvSearch s(d);
  s.FReplace = true;
  s.FReplaceWIth = "abc";
  s.FAction = raReplaceAll;
  s.Begin();
  s.Mark("*1", false, 0);
  try {
    s.FindNext();
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("'abc' is not a valid"), std::string::npos) << e.what();
  }
  EXPECT_EQ(d.CopyText({0, 0, 2, 1}), "abc\t1\r\ny\t2\r\nx1\t1");
  ExpectCountsMatchCells(d.DD());
  EXPECT_EQ(d.UndoName(), "Replace");
  // The walk goes on after the cell that failed, up to the next one that fails.
  s.FReplaceWIth = "w";
  EXPECT_THROW(s.FindNext(), std::exception);
  EXPECT_EQ(d.CopyText({0, 0, 2, 1}), "abc\t1\r\ny\t2\r\nw\t1");
}

}  // namespace

namespace {

// Every marked cell the walk must visit, in reading order over the grid.
Stops MarkedCells(TQvDocument& d, const std::vector<std::int64_t>* Rows = nullptr) {
  Stops out;
  const std::int64_t n = Rows ? static_cast<std::int64_t>(Rows->size()) : d.DD().RowCount();
  for (std::int64_t g = 1; g <= n; ++g) {
    const std::int64_t m = Rows ? (*Rows)[static_cast<std::size_t>(g - 1)] : g - 1;
    for (std::int32_t c = 0; c < d.DD().FieldsCount(); ++c)
      if (d.DD().GetCellValueMarked(m, c)) out.push_back({g, c + 1});
  }
  return out;
}

// Repeat Search from the top until it comes round to its first stop.
Stops WalkRound(TQvSearch& s) {
  Stops out;
  s.CellSelected(1, 1);
  for (int i = 0; i < 1000; ++i) {
    if (s.FindNext() != TQvSearch::TWalkEnd::Found) break;
    const std::pair<std::int64_t, std::int32_t> at{s.LastY(), s.LastX()};
    if (!out.empty() && at == out.front()) break;
    out.push_back(at);
  }
  return out;
}

// The index of marked rows (blocks of rows that hold a marked cell) must
// never hide a marked cell: after each change the walk visits exactly the
// marked cells, before the index is made again (the walk reads the rows)
// and after (the walk skips blocks).
TEST(SearchIndex, TheWalkFindsEveryMarkedCellThroughChanges) {
  TQvDocument d;
  const std::int64_t rows = 5 * TQvSearch::kMarkBlock + 100;
  d.ChangeSize(rows, 3);
  for (std::int64_t r :
       {std::int64_t{7}, TQvSearch::kMarkBlock + 1, 3 * TQvSearch::kMarkBlock, rows - 1})
    d.SetCellText(r, r % 2 == 0 ? 0 : 2, "a");
  d.SetCellText(2 * TQvSearch::kMarkBlock + 5, 1, "b");
  TQvSearch s(d);
  s.Begin();
  s.Mark("a", true, 0);
  ASSERT_EQ(WalkRound(s), MarkedCells(d));
  ASSERT_TRUE(s.IndexReady());
  EXPECT_EQ(WalkRound(s), MarkedCells(d));

  std::vector<std::int64_t> visible;
  struct Step {
    const char* what;
    std::function<void()> change;
  } steps[] = {
      // A block the index found empty gets a marked cell.
      {"a cell edit far ahead", [&] { d.SetCellText(4 * TQvSearch::kMarkBlock + 9, 0, "a"); }},
      {"rows deleted before marked cells", [&] { d.DeleteRows(10, TQvSearch::kMarkBlock + 3); }},
      {"undo of the deletion", [&] { d.Undo(); }},
      {"a row inserted", [&] { d.InsertRow(100); }},
      {"the Mark command",
       [&] {
         d.Mark({2 * TQvSearch::kMarkBlock + 5, 1, 2 * TQvSearch::kMarkBlock + 5, 1});
         s.MarksChanged();
       }},
      {"a column moved",
       [&] {
         d.MoveColumn(0, 2);
         s.MarksChanged();
       }},
      {"a filtered view",
       [&] {
         for (std::int64_t r = 0; r < d.DD().RowCount(); r += 3) visible.push_back(r);
         s.SetVisibleRows(&visible);
       }},
  };
  for (const Step& st : steps) {
    st.change();
    const Stops want = MarkedCells(d, visible.empty() ? nullptr : &visible);
    EXPECT_EQ(WalkRound(s), want) << st.what << ", before the index is made again";
    s.KeepIndex();
    EXPECT_TRUE(s.IndexReady()) << st.what;
    EXPECT_EQ(WalkRound(s), want) << st.what << ", with the index";
  }

  // Replace all across the blocks: every marked cell, and nothing after.
  s.SetVisibleRows(nullptr);
  const std::size_t marked = MarkedCells(d).size();
  s.Begin();
  s.FReplace = true;
  s.FReplaceWIth = "z";
  s.FAction = raReplaceAll;
  s.KeepIndex();
  ASSERT_TRUE(s.IndexReady());
  s.FindNext();
  EXPECT_EQ(static_cast<std::size_t>(s.Replaced()), marked);
  EXPECT_TRUE(MarkedCells(d).empty());
}

}  // namespace
