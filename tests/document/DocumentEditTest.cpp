// The editing commands of a document and their undo and redo: each case
// runs a command, checks the table it leaves, and then checks that undo
// brings back exactly the earlier table (cells, shape, names, marks, the
// modified flag and unsaved work) and redo the later one.
#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <string>
#include <thread>

#include "DocTestSupport.h"

using namespace vyro;
using namespace vyro::test;

namespace {

// Everything a user can see of a document's table.
struct Shot {
  Grid texts;
  std::vector<std::string> names;
  Grid marks;
  bool modified = false;
  bool unsaved = false;
  std::string table;
  bool operator==(const Shot&) const = default;
};

Shot Take(TQvDocument& d) {
  Shot s;
  s.texts = AllTexts(d.DD());
  for (std::int32_t c = 0; c < d.DD().FieldsCount(); ++c) s.names.push_back(d.FieldName(c));
  for (std::int64_t r = 0; r < d.DD().RowCount(); ++r) {
    std::vector<std::string> row;
    for (std::int32_t c = 0; c < d.DD().FieldsCount(); ++c)
      row.push_back(d.DD().GetCellValueMarked(r, c) ? "M" : "");
    s.marks.push_back(row);
  }
  s.modified = d.ModifiedData();
  s.unsaved = d.HasUnsavedChanges();
  s.table = d.TableName();
  return s;
}

// A new document (4 fields F1..F4, 9 rows of NULLs) with Text pasted at the top.
void Fill(TQvDocument& d, const std::string& text) { d.Paste(0, 0, text); }

struct Case {
  const char* what;
  const char* sample;  // "qvd": the small QVD table (5 x 6); "new": a new document
  std::function<void(TQvDocument&)> setup;
  std::function<void(TQvDocument&)> op;
  std::function<void(TQvDocument&, const Shot& before)> check;
  bool modified;  // the flag after the command, on a freshly loaded QVD file
};

void NoSetup(TQvDocument&) {}

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases{
      {"cell edit", "qvd", NoSetup, [](TQvDocument& d) { d.SetCellText(1, 0, "new"); },
       [](TQvDocument& d, const Shot&) { EXPECT_EQ(d.DD().GetCellValue(1, 0), "new"); }, true},
      {"cut of a 2 x 2 range", "qvd", NoSetup,
       [](TQvDocument& d) {
         EXPECT_EQ(d.Cut({0, 0, 1, 1}), "x\t\r\ny\t10");
       },
       [](TQvDocument& d, const Shot&) {
         EXPECT_EQ(d.CopyText({0, 0, 1, 1}), "\t\r\n\t");
         ExpectCountsMatchCells(d.DD());
       },
       true},
      {"paste of three lines x four pieces at the last row of a 2-column table", "new",
       [](TQvDocument& d) {
         d.ChangeSize(3, 2);
         Fill(d, "a\tb\r\nc\td\r\ne\tf");
       },
       [](TQvDocument& d) { d.Paste(2, 1, "1\t2\t3\t4\r\n5\t6\t7\t8\n9\t10\t11\t12"); },
       [](TQvDocument& d, const Shot&) {
         // Two rows added; Left + 3 = column 5 is the last one now.
         EXPECT_EQ(AllTexts(d.DD()), (Grid{{"a", "b", "", "", ""},
                                           {"c", "d", "", "", ""},
                                           {"e", "1", "2", "3", "4"},
                                           {"", "5", "6", "7", "8"},
                                           {"", "9", "10", "11", "12"}}));
         EXPECT_EQ(d.FieldName(2), "F3");
         EXPECT_EQ(d.FieldName(4), "F5");
         ExpectCountsMatchCells(d.DD());
       },
       true},
      {"paste ending with a line break clears no extra row", "qvd", NoSetup,
       [](TQvDocument& d) { d.Paste(0, 0, "p\r\n"); },
       [](TQvDocument& d, const Shot& before) {
         Grid want = before.texts;
         want[0][0] = "p";
         EXPECT_EQ(AllTexts(d.DD()), want);
       },
       true},
      {"paste of an empty piece makes the cell NULL", "qvd", NoSetup,
       [](TQvDocument& d) { d.Paste(1, 4, "\tp"); },
       [](TQvDocument& d, const Shot& before) {
         Grid want = before.texts;
         want[1][4] = "";
         want[1][5] = "p";
         EXPECT_EQ(AllTexts(d.DD()), want);
       },
       true},
      {"insert row at grid row 5 makes grid row 6 the new row", "qvd", NoSetup,
       [](TQvDocument& d) { d.InsertRow(5); },
       [](TQvDocument& d, const Shot& before) {
         Grid want = before.texts;
         want.insert(want.begin() + 5, std::vector<std::string>(6));
         EXPECT_EQ(AllTexts(d.DD()), want);
         ExpectCountsMatchCells(d.DD());
       },
       true},
      {"insert row in the middle of a loaded table", "qvd", NoSetup,
       [](TQvDocument& d) { d.InsertRow(2); },
       [](TQvDocument& d, const Shot& before) {
         Grid want = before.texts;
         want.insert(want.begin() + 2, std::vector<std::string>(6));
         EXPECT_EQ(AllTexts(d.DD()), want);
       },
       true},
      {"insert column at column 2", "qvd", NoSetup, [](TQvDocument& d) { d.InsertColumn(1); },
       [](TQvDocument& d, const Shot& before) {
         EXPECT_EQ(d.FieldName(1), "F7");
         EXPECT_EQ(d.FieldName(2), "N");
         Grid want = before.texts;
         for (auto& row : want) row.insert(row.begin() + 1, "");
         EXPECT_EQ(AllTexts(d.DD()), want);
       },
       true},
      {"delete rows 2 to 3", "qvd", NoSetup,
       [](TQvDocument& d) { EXPECT_TRUE(d.DeleteRows(1, 2)); },
       [](TQvDocument& d, const Shot& before) {
         Grid want = before.texts;
         want.erase(want.begin() + 1, want.begin() + 3);
         EXPECT_EQ(AllTexts(d.DD()), want);
         ExpectCountsMatchCells(d.DD());
       },
       true},
      {"delete every row through a full selection", "qvd", NoSetup,
       [](TQvDocument& d) { EXPECT_TRUE(d.DeleteRows(0, 5)); },
       [](TQvDocument& d, const Shot&) { EXPECT_EQ(d.DD().RowCount(), 0); }, true},
      {"delete columns 2 and 3", "qvd", NoSetup,
       [](TQvDocument& d) { EXPECT_TRUE(d.DeleteColumns(1, 2)); },
       [](TQvDocument& d, const Shot&) {
         EXPECT_EQ(d.DD().FieldsCount(), 4);
         EXPECT_EQ(d.FieldName(1), "E");
       },
       true},
      {"mark a value that occurs 100 times", "new",
       [](TQvDocument& d) {
         std::string text;
         for (int i = 0; i < 130; ++i) text += i % 13 < 10 ? "x\tv\r\n" : "y\t\r\n";
         Fill(d, text);
       },
       [](TQvDocument& d) {
         d.Mark({0, 0, 0, 0});
       },
       [](TQvDocument& d, const Shot&) {
         int marked = 0;
         for (std::int64_t r = 0; r < d.DD().RowCount(); ++r) {
           marked += d.DD().GetCellValueMarked(r, 0);
           EXPECT_FALSE(d.DD().GetCellValueMarked(r, 1));
         }
         EXPECT_EQ(marked, 100);
         EXPECT_TRUE(d.DD().Marked());
       },
       true /* the paste of the setup */},
      {"mark a NULL cell marks nothing", "qvd", NoSetup,
       [](TQvDocument& d) {
         d.Mark({0, 1, 0, 1});
       },
       [](TQvDocument& d, const Shot& before) { EXPECT_EQ(Take(d).marks, before.marks); }, false},
      {"unmark", "qvd",
       [](TQvDocument& d) {
         d.Mark({0, 0, 1, 5});
       },
       [](TQvDocument& d) { d.UnMark(); },
       [](TQvDocument& d, const Shot& before) {
         EXPECT_NE(before.marks, Take(d).marks);
         EXPECT_FALSE(d.DD().Marked());
         for (std::int64_t r = 0; r < 5; ++r) EXPECT_FALSE(d.DD().GetRowMarked(r));
       },
       false},
      {"delete marked", "qvd",
       [](TQvDocument& d) {
         d.Mark({0, 0, 0, 0});
       },  // x: rows 1 and 4
       [](TQvDocument& d) { EXPECT_TRUE(d.DeleteMarked()); },
       [](TQvDocument& d, const Shot& before) {
         Grid want = before.texts;
         want.erase(want.begin() + 3);
         want.erase(want.begin());
         EXPECT_EQ(AllTexts(d.DD()), want);
         ExpectCountsMatchCells(d.DD());
       },
       true},
      {"change size 9 x 4 to 3 x 6", "new",
       [](TQvDocument& d) { Fill(d, "a\tb\tc\td\r\ne\r\nf\r\ng"); },
       [](TQvDocument& d) { d.ChangeSize(3, 6); },
       [](TQvDocument& d, const Shot&) {
         EXPECT_EQ(AllTexts(d.DD()), (Grid{{"a", "b", "c", "d", "", ""},
                                           {"e", "", "", "", "", ""},
                                           {"f", "", "", "", "", ""}}));
         EXPECT_EQ(d.FieldName(4), "F5");
         EXPECT_EQ(d.FieldName(5), "F6");
       },
       true},
      {"change size to fewer columns and more rows", "qvd", NoSetup,
       [](TQvDocument& d) { d.ChangeSize(7, 2); },
       [](TQvDocument& d, const Shot& before) {
         Grid want;
         for (const auto& row : before.texts) want.push_back({row[0], row[1]});
         want.push_back({"", ""});
         want.push_back({"", ""});
         EXPECT_EQ(AllTexts(d.DD()), want);
         ExpectCountsMatchCells(d.DD());
       },
       true},
      {"sort leaves the modified flag", "qvd", NoSetup, [](TQvDocument& d) { d.Sort(5); },
       [](TQvDocument& d, const Shot& before) {
         // O: p q NULL NULL p -> NULLs first, then p p q, each group in its old order.
         const Grid& b = before.texts;
         EXPECT_EQ(AllTexts(d.DD()), (Grid{b[2], b[3], b[0], b[4], b[1]}));
         EXPECT_TRUE(d.HasUnsavedChanges());
       },
       false},
      {"sort descending", "qvd", NoSetup, [](TQvDocument& d) { d.Sort(5, true); },
       [](TQvDocument& d, const Shot& before) {
         // O: p q NULL NULL p -> q, then p p, then the NULLs, each group in its old order.
         const Grid& b = before.texts;
         EXPECT_EQ(AllTexts(d.DD()), (Grid{b[1], b[0], b[4], b[2], b[3]}));
       },
       false},
      {"clear of a 2 x 2 range", "qvd", NoSetup,
       [](TQvDocument& d) {
         d.Clear({0, 0, 1, 1});
       },
       [](TQvDocument& d, const Shot& before) {
         EXPECT_EQ(d.CopyText({0, 0, 1, 1}), "\t\r\n\t");
         // Only the range: the cells beside and below it keep their texts.
         const Grid after = AllTexts(d.DD());
         for (std::size_t r = 0; r < after.size(); ++r)
           for (std::size_t c = 0; c < after[r].size(); ++c)
             if (r > 1 || c > 1) {
               EXPECT_EQ(after[r][c], before.texts[r][c]);
             }
         ExpectCountsMatchCells(d.DD());
       },
       true},
      {"move column", "qvd", NoSetup, [](TQvDocument& d) { d.MoveColumn(0, 2); },
       [](TQvDocument& d, const Shot&) { EXPECT_EQ(d.FieldName(2), "A"); }, true},
      {"rename field", "qvd", NoSetup, [](TQvDocument& d) { d.RenameField(0, "Renamed"); },
       [](TQvDocument& d, const Shot&) { EXPECT_EQ(d.FieldName(0), "Renamed"); }, false},
      {"rename table", "qvd", NoSetup, [](TQvDocument& d) { d.RenameTable("Other"); },
       [](TQvDocument& d, const Shot&) { EXPECT_EQ(d.TableName(), "Other"); }, false},
      {"a row added by the down arrow", "qvd", NoSetup, [](TQvDocument& d) { d.AppendRow(); },
       [](TQvDocument& d, const Shot&) { EXPECT_EQ(d.DD().RowCount(), 6); }, true},
  };
  return cases;
}

}  // namespace

TEST(DocumentEdit, CommandsAndTheirUndoAndRedo) {
  for (const Case& k : Cases()) {
    SCOPED_TRACE(k.what);
    LoadedDoc t(SmallTable());
    TQvDocument fresh;
    TQvDocument& d = std::string(k.sample) == "qvd" ? t.doc : fresh;
    k.setup(d);
    const Shot before = Take(d);
    const std::size_t entries = d.History().UndoCount();
    k.op(d);
    const Shot after = Take(d);
    k.check(d, before);
    if (std::string(k.sample) == "qvd") {
      EXPECT_EQ(d.ModifiedData(), k.modified);
    }
    ASSERT_EQ(d.History().UndoCount(), entries + 1);

    ASSERT_TRUE(d.Undo());
    EXPECT_EQ(Take(d), before) << "after undo";
    ExpectCountsMatchCells(d.DD());
    ASSERT_TRUE(d.Redo());
    EXPECT_EQ(Take(d), after) << "after redo";
    ExpectCountsMatchCells(d.DD());
    ASSERT_TRUE(d.Undo());
    EXPECT_EQ(Take(d), before) << "after the second undo";
  }
}

// Commands refused by their rules change nothing and leave no undo entry.
TEST(DocumentEdit, RefusedCommandsChangeNothing) {
  struct Refusal {
    const char* what;
    std::function<void(TQvDocument&)> setup;
    std::function<bool(TQvDocument&)> op;
  };
  const std::vector<Refusal> cases{
      {"delete rows of a one-row table", [](TQvDocument& d) { d.ChangeSize(1, 4); },
       [](TQvDocument& d) { return d.DeleteRows(0, 1); }},
      {"delete every column", NoSetup, [](TQvDocument& d) { return d.DeleteColumns(0, 4); }},
      {"delete the last column", [](TQvDocument& d) { d.ChangeSize(9, 1); },
       [](TQvDocument& d) { return d.DeleteColumns(0, 1); }},
      {"delete marked without marks", NoSetup, [](TQvDocument& d) { return d.DeleteMarked(); }},
      {"delete marked on a one-row table",
       [](TQvDocument& d) {
         d.ChangeSize(1, 4);
         d.SetCellText(0, 0, "x");
         d.Mark({0, 0, 0, 0});
       },
       [](TQvDocument& d) { return d.DeleteMarked(); }},
  };
  for (const Refusal& k : cases) {
    SCOPED_TRACE(k.what);
    TQvDocument d;
    k.setup(d);
    const Shot before = Take(d);
    const std::size_t entries = d.History().UndoCount();
    EXPECT_FALSE(k.op(d));
    EXPECT_EQ(Take(d), before);
    EXPECT_EQ(d.History().UndoCount(), entries);
  }
}

TEST(DocumentEdit, CopyText) {
  TQvDocument d;
  d.SetCellText(0, 0, "a");
  d.SetCellText(0, 1, "b");
  d.SetCellText(1, 1, "d");
  struct C {
    TCellRange range;
    bool names;
    const char* want;
  };
  const std::vector<C> cases{
      {{0, 0, 1, 1}, false, "a\tb\r\n\td"},  // a NULL is the empty text
      {{0, 1, 0, 1}, false, "b"},            // one cell: no line break
      {{0, 0, 1, 1}, true, "F1\tF2\r\na\tb\r\n\td"},
      {{7, 2, 20, 9}, false, "\t\r\n\t"},  // clipped to the table
  };
  for (const C& k : cases) EXPECT_EQ(d.CopyText(k.range, k.names), k.want);
}

// A block that does not fit a typed field is refused whole: the rows and
// columns it had added go again, the cells it had set come back, and the
// error names the cell.
TEST(DocumentEdit, PasteThatDoesNotFitChangesNothing) {
  LoadedDoc t(SmallTable());
  const Shot before = Take(t.doc);
  // N holds integers; the third line's "abc" does not convert.
  try {
    t.doc.Paste(3, 0, "q\t7\tk\t\t\t\tw\r\nr\t8\r\ns\tabc");
    FAIL() << "no error";
  } catch (const std::exception& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("'abc' is not a valid"), std::string::npos) << what;
    EXPECT_NE(what.find("Row 6, field \"N\""), std::string::npos) << what;
  }
  EXPECT_EQ(Take(t.doc), before);
  EXPECT_FALSE(t.doc.CanUndo());
  ExpectCountsMatchCells(t.dd());
}

// Undo moves the unsaved state with it: back at the saved revision the
// document has no unsaved work; a save keeps the history.
TEST(DocumentEdit, UndoAcrossASave) {
  LoadedDoc t(SmallTable());
  t.doc.SetCellText(0, 0, "one");
  ASSERT_TRUE(t.doc.SaveToFile(t.path));
  EXPECT_FALSE(t.doc.HasUnsavedChanges());
  t.doc.SetCellText(0, 0, "two");
  EXPECT_TRUE(t.doc.HasUnsavedChanges());
  ASSERT_TRUE(t.doc.Undo());
  EXPECT_EQ(t.dd().GetCellValue(0, 0), "one");
  EXPECT_FALSE(t.doc.HasUnsavedChanges());
  ASSERT_TRUE(t.doc.Undo());  // before the save: unsaved again, flag as loaded
  EXPECT_EQ(t.dd().GetCellValue(0, 0), "x");
  EXPECT_TRUE(t.doc.HasUnsavedChanges());
  EXPECT_FALSE(t.doc.ModifiedData());
  // A new change after undo is never taken for the saved state.
  t.doc.SetCellText(0, 0, "three");
  EXPECT_TRUE(t.doc.HasUnsavedChanges());
  EXPECT_FALSE(t.doc.CanRedo());
  // A load starts a new history.
  t.doc.LoadData(t.path);
  EXPECT_FALSE(t.doc.CanUndo());
}

// A group (as a search and replace makes) is one entry; its cells come back
// together.
TEST(DocumentEdit, GroupedEditsAreOneEntry) {
  LoadedDoc t(SmallTable());
  const Shot before = Take(t.doc);
  {
    TQvDocument::TEditGroup g(t.doc, TEditCommand::Replace);
    for (std::int64_t r = 0; r < 5; ++r) t.doc.SetCellText(r, 0, "R" + std::to_string(r));
    g.Commit();
  }
  EXPECT_EQ(t.doc.History().UndoCount(), 1u);
  EXPECT_EQ(t.doc.UndoName(), "Replace");
  EXPECT_TRUE(t.doc.ModifiedData());
  ASSERT_TRUE(t.doc.Undo());
  EXPECT_EQ(Take(t.doc), before);
}

// The oldest entries go once the history passes its limit; the newest stay
// undoable.
TEST(DocumentEdit, HistoryMemoryIsBounded) {
  TQvDocument d;
  d.History().SetLimit(4096);
  for (int i = 0; i < 500; ++i) d.SetCellText(i % 9, i % 4, "v" + std::to_string(i));
  EXPECT_LE(d.History().Bytes(), 4096u);
  EXPECT_GT(d.History().UndoCount(), 2u);
  EXPECT_LT(d.History().UndoCount(), 500u);
  ASSERT_TRUE(d.Undo());
  EXPECT_EQ(d.DD().GetCellValue(499 % 9, 499 % 4), "v463" /* the cell's edit before */);
  // An entry larger than the limit on its own is not kept.
  d.History().SetLimit(64);
  EXPECT_FALSE(d.CanUndo());
  d.Paste(0, 0, std::string(1000, 'x'));
  EXPECT_FALSE(d.CanUndo());
  EXPECT_EQ(d.DD().GetCellValue(0, 0), std::string(1000, 'x'));
}

TEST(DocumentEdit, StableSortOrdersByUtf16Texts) {
  // Either way equal texts keep their order; NULLs come first ascending and
  // last descending.
  const struct {
    bool descending;
    Grid want;
  } cases[] = {
      {false,
       {{"", "6"},
        {"", "8"},
        {"", "9"},
        {"10", "4"},
        {"9", "5"},
        {"A", "2"},
        {"a", "3"},
        {"b", "1"},
        {"b", "7"}}},
      {true,
       {{"b", "1"},
        {"b", "7"},
        {"a", "3"},
        {"A", "2"},
        {"9", "5"},
        {"10", "4"},
        {"", "6"},
        {"", "8"},
        {"", "9"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.descending ? "descending" : "ascending");
    TQvDocument d;
    // b A a 10 9 NULL, with a tag per row to see the order of equal keys.
    Fill(d, "b\t1\r\nA\t2\r\na\t3\r\n10\t4\r\n9\t5\r\n\t6\r\nb\t7\r\n\t8\r\n\t9");
    d.Sort(0, c.descending);
    Grid got;
    for (const auto& row : AllTexts(d.DD())) got.push_back({row[0], row[1]});
    EXPECT_EQ(got, c.want);
  }
}

TEST(DocumentEdit, FitCharsAndCommandsWhileBusy) {
  LoadedDoc t(SmallTable());
  // D: name 1 + 3 = 4 against its longest value "42x" + 2 = 5.
  EXPECT_EQ(t.doc.FitChars(4), 5);
  t.doc.RenameField(4, "LongName");
  EXPECT_EQ(t.doc.FitChars(4), 11);

  auto job = t.doc.BeginLoad(t.path);
  ASSERT_TRUE(job);
  const Shot before = Take(t.doc);
  t.doc.Paste(0, 0, "z");
  t.doc.InsertRow(0);
  t.doc.Sort(0);
  EXPECT_FALSE(t.doc.DeleteRows(0, 2));
  EXPECT_FALSE(t.doc.Undo());
  EXPECT_EQ(Take(t.doc), before);
  t.doc.FinishLoad(std::move(job), std::make_exception_ptr(ECancelled()));
}

// A command stopped by Cancel on its worker leaves the document exactly as
// it was (cells, shape, marks, counters, flag) with no undo entry, even when
// it had changed part of the table; nobody else may change the document
// while it runs; run again, it completes.
TEST(DocumentEdit, CancelledCommandsChangeNothing) {
  std::string block;
  for (int i = 0; i < 300; ++i) block += "p" + std::to_string(i) + "\tq\tr\t\tt\r\n";
  struct C {
    const char* what;
    int stopAt;  // the progress report at which the user cancels
    std::function<void(TQvDocument&)> op;
  };
  const std::vector<C> cases{
      {"paste that grows rows and columns, stopped after some lines", 5,
       [&](TQvDocument& d) { d.Paste(100, 2, block); }},
      {"cut, stopped half way through the cells", 110,
       [](TQvDocument& d) {
         d.Cut({0, 0, 199, 1});
       }},
      {"mark, stopped after the first column", 2,
       [](TQvDocument& d) {
         d.Mark({0, 0, 199, 3});
       }},
      {"sort", 1, [](TQvDocument& d) { d.Sort(0); }},
      {"delete marked", 1, [](TQvDocument& d) { d.DeleteMarked(); }},
      {"delete rows", 1, [](TQvDocument& d) { d.DeleteRows(10, 100); }},
      {"change size", 1, [](TQvDocument& d) { d.ChangeSize(5, 2); }},
  };
  for (const C& k : cases) {
    SCOPED_TRACE(k.what);
    TQvDocument d;
    d.ChangeSize(200, 4);
    std::string rows;
    for (int r = 0; r < 200; ++r)
      rows += "v" + std::to_string(r % 7) + "\t" + std::to_string(200 - r) + "\r\n";
    Fill(d, rows);
    d.Mark({3, 1, 3, 1});
    const Shot before = Take(d);
    const std::size_t entries = d.History().UndoCount();
    int reports = 0;
    bool othersRefused = true;
    d.SetProgressHook([&] {
      if (++reports == 1) {
        // Another thread meanwhile: refused, and it changes nothing.
        std::thread other([&] {
          d.InsertRow(0);
          othersRefused = !d.Undo() && !d.CanUndo() && !d.DeleteRows(0, 1);
        });
        other.join();
      }
      if (reports == k.stopAt) d.Cancel();
    });
    ASSERT_TRUE(d.BeginCommand());
    EXPECT_FALSE(d.BeginCommand());
    EXPECT_THROW(d.RunCommand([&] { k.op(d); }), ECancelled);
    d.EndCommand();
    EXPECT_TRUE(othersRefused);
    EXPECT_EQ(reports, k.stopAt);
    EXPECT_EQ(Take(d), before);
    ExpectCountsMatchCells(d.DD());
    EXPECT_EQ(d.History().UndoCount(), entries);

    d.SetProgressHook({});
    ASSERT_TRUE(d.BeginCommand());
    d.RunCommand([&] { k.op(d); });
    d.EndCommand();
    EXPECT_EQ(d.History().UndoCount(), entries + 1);
    EXPECT_NE(Take(d), before);
  }
}
