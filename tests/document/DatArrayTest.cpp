#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "DocTestSupport.h"
#include "keltools.h"

using namespace vyro;
using namespace vyro::test;

namespace {

int Col(TDatArray& dd, const std::string& name) {
  for (std::size_t c = 0; c < dd.FP().size(); ++c)
    if (dd.FP()[c]->FieldName == name) return static_cast<int>(c);
  ADD_FAILURE() << "no column " << name;
  return 0;
}

std::int32_t EntryCount(TQvdField& f, const std::string& text) {
  const std::int32_t i = f.Values.IndexOf(text);
  if (i < 0) {
    f.Values.RebuildTree();
    const std::int32_t j = f.Values.IndexOf(text);
    return j < 0 ? -1 : f.Values.data[static_cast<std::size_t>(j)]->Count;
  }
  return f.Values.data[static_cast<std::size_t>(i)]->Count;
}

}  // namespace

TEST(DatArrayCells, DecodesEveryLayoutAndNullRule) {
  LoadedDoc t(SmallTable());
  TDatArray& dd = t.dd();
  ASSERT_EQ(dd.RowCount(), 5);
  EXPECT_EQ(AllTexts(dd), SmallTableTexts());
  // Bias -2: stored 0 is NULL; a stored value past the dictionary is NULL;
  // a width-0 field without entries is NULL everywhere.
  EXPECT_EQ(dd.GetCellID(0, Col(dd, "N")), kQvdNull);
  EXPECT_EQ(dd.GetCellID(2, Col(dd, "O")), kQvdNull);
  EXPECT_EQ(dd.GetCellID(4, Col(dd, "E")), kQvdNull);
  EXPECT_EQ(dd.GetCellID(3, Col(dd, "C")), 0u);
  // No row was widened by the load.
  for (std::int64_t r = 0; r < dd.RowCount(); ++r) EXPECT_FALSE(dd.RowInStore(r));
  EXPECT_EQ(dd.RawBlock().size(), 5u);

  const TDataRecord d = dd.GetData(1);
  ASSERT_EQ(d.size(), 6u);
  EXPECT_EQ(dd.GetCellValueD(d, Col(dd, "N")), "10");
  EXPECT_EQ(dd.GetCellValueD(d, 17), "");
  EXPECT_EQ(dd.GetCellValueD(TDataRecord{kQvdNull}, 0), "");
}

TEST(DatArrayCells, CountsAfterLoad) {
  LoadedDoc t(SmallTable());
  TDatArray& dd = t.dd();
  ExpectCountsMatchCells(dd);
  EXPECT_EQ(t.field(Col(dd, "N")).NumberOfNulls, 2);
  EXPECT_EQ(t.field(Col(dd, "E")).NumberOfNulls, 5);
  EXPECT_EQ(t.field(Col(dd, "O")).NumberOfNulls, 2);
  EXPECT_EQ(dd.GetCellValuesCount(0, Col(dd, "A")), 2);  // x
  EXPECT_EQ(dd.GetCellValuesCount(0, Col(dd, "N")), 2);  // NULL: the null count
  EXPECT_EQ(dd.GetCellValuesCount(0, Col(dd, "C")), 5);
  EXPECT_EQ(dd.GetCellValuesCount(0, Col(dd, "E")), 0);  // empty dictionary
  EXPECT_EQ(t.field(Col(dd, "A")).FieldMaxLength, 1);
  EXPECT_EQ(t.field(Col(dd, "D")).FieldMaxLength, 3);
}

TEST(DatArrayCells, MetaDataAndDataType) {
  LoadedDoc t(SmallTable());
  TDatArray& dd = t.dd();
  const int d = Col(dd, "D");
  EXPECT_EQ(dd.GetMetaData(0, d), "32 bit Integer+String: 42x / 42");
  EXPECT_EQ(dd.GetDataType(0, d), "32 bit Integer+String");
  EXPECT_EQ(dd.GetMetaData(1, d), "Double+String: 1.5 / 1.50");
  EXPECT_EQ(dd.GetMetaData(1, Col(dd, "N")), "32 bit Integer: 10");
  EXPECT_EQ(dd.GetMetaData(0, Col(dd, "A")), "String: x");
  EXPECT_EQ(dd.GetMetaData(0, Col(dd, "N")), "Null");
  EXPECT_EQ(dd.GetDataType(0, Col(dd, "E")), "Null");

  // A value entered by editing has no stored position in the file: empty
  // text, or just the date mark in a date field.
  const int a = Col(dd, "A");
  t.field(a).Values.RebuildTree();
  dd.SetCellValue(0, a, "brand new");
  EXPECT_EQ(dd.GetCellValue(0, a), "brand new");
  t.field(a).Values.data[static_cast<std::size_t>(dd.GetCellID(0, a))]->RecordId = -1;
  EXPECT_EQ(dd.GetMetaData(0, a), "");
  t.field(a).IsDate = true;
  EXPECT_EQ(dd.GetMetaData(0, a), " (Date)");
}

TEST(DatArrayEdit, SetCellValueKeepsCountsAndOtherRows) {
  LoadedDoc t(SmallTable());
  TDatArray& dd = t.dd();
  const int a = Col(dd, "A"), n = Col(dd, "N"), o = Col(dd, "O");
  Grid want = SmallTableTexts();

  // The same text again: no value and no counter changes, but the row moves
  // into the per-row store.
  dd.SetCellValue(1, a, "y");
  EXPECT_TRUE(dd.RowInStore(1));
  EXPECT_EQ(EntryCount(t.field(a), "y"), 2);

  // A NULL cell set to the empty text: nothing changes.
  dd.SetCellValue(0, n, "");
  EXPECT_EQ(t.field(n).NumberOfNulls, 2);

  // Fill in a NULL of a bias -2 field; clear a cell of a bias 0 field.
  dd.SetCellValue(3, n, "20");
  want[3][n] = "20";
  dd.SetCellValue(4, o, "");
  want[4][o] = "";
  EXPECT_EQ(t.field(n).NumberOfNulls, 1);
  EXPECT_EQ(EntryCount(t.field(n), "20"), 2);
  EXPECT_EQ(t.field(o).NumberOfNulls, 3);

  // An existing text elsewhere in the column; then the last use of "z" goes.
  dd.SetCellValue(2, a, "x");
  want[2][a] = "x";
  EXPECT_EQ(t.field(a).NumberOfUnusedValues, 1);
  // A new text is appended to the dictionary.
  dd.SetCellValue(0, a, "w");
  want[0][a] = "w";
  EXPECT_EQ(AllTexts(dd), want);
  ExpectCountsMatchCells(dd);
}

TEST(DatArrayEdit, FailedConversionChangesNothing) {
  LoadedDoc t(SmallTable());
  TDatArray& dd = t.dd();
  const int n = Col(dd, "N");
  TQvdField& f = t.field(n);
  const auto bufBefore = f.ValuesBuffer;
  const auto entriesBefore = f.Values.Count();
  try {
    dd.SetCellValue(1, n, "12.5");
    FAIL() << "no conversion error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "'12.5' is not a valid integer value");
  }
  EXPECT_EQ(AllTexts(dd), SmallTableTexts());
  EXPECT_EQ(f.ValuesBuffer, bufBefore);
  EXPECT_EQ(f.Values.Count(), entriesBefore);
  ExpectCountsMatchCells(dd);
}

TEST(DatArrayEdit, WidthZeroFieldWithoutEntriesGainsOneValueInOneRow) {
  // The file's rows hold no bits for such a field; a value entered in one row
  // must not appear in all the others.
  LoadedDoc t(SmallTable());
  TDatArray& dd = t.dd();
  const int e = Col(dd, "E");
  dd.SetCellValue(2, e, "only here");
  for (std::int64_t r = 0; r < dd.RowCount(); ++r)
    EXPECT_EQ(dd.GetCellValue(r, e), r == 2 ? "only here" : "") << r;
  EXPECT_EQ(t.field(e).NumberOfNulls, 4);
  ExpectCountsMatchCells(dd);
}

TEST(DatArrayEdit, KindOfANewColumnFollowsItsFirstValue) {
  struct Case {
    const char* first;
    bool isDate, intPlusDate, int32, dbl, text;
    int fieldType;
  };
  const Case cases[] = {
      {"2020-01-31", true, true, false, false, false, 6},
      {"2020-01-31 10:20:30", true, false, false, true, false, 2},
      {"7", false, false, true, false, false, 1},
      {"1.5", false, false, false, true, false, 2},
      {"abc", false, false, false, false, true, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.first);
    LoadedDoc t(SmallTable());
    TDatArray& dd = t.dd();
    dd.InsertCol(1);
    ASSERT_EQ(dd.FieldsCount(), 7);
    TQvdField& f = *dd.FP()[1];
    EXPECT_EQ(f.FieldName, "F7");
    dd.SetCellValue(3, 1, k.first);
    EXPECT_EQ(f.IsDate, k.isDate);
    EXPECT_EQ(f.Has32BitIntegerPlusDate, k.intPlusDate);
    EXPECT_EQ(f.Has32bitInteger, k.int32);
    EXPECT_EQ(f.HasDouble, k.dbl);
    EXPECT_EQ(f.HasUTF8String, k.text);
    EXPECT_EQ(f.FFieldType, k.fieldType);
    EXPECT_EQ(dd.GetCellValue(3, 1), k.first);
    EXPECT_EQ(f.NumberOfNulls, 4);
    ExpectCountsMatchCells(dd);
  }
  // Text later entered into the integer column fails and changes nothing.
  LoadedDoc t(SmallTable());
  TDatArray& dd = t.dd();
  dd.InsertCol(0);
  dd.SetCellValue(0, 0, "7");
  EXPECT_THROW(dd.SetCellValue(1, 0, "abc"), EConvertError);
  EXPECT_EQ(dd.GetCellValue(1, 0), "");
  ExpectCountsMatchCells(dd);
}

TEST(DatArrayRows, InsertRowsKeepEveryOtherValue) {
  LoadedDoc t(SmallTable());
  TDatArray& dd = t.dd();
  dd.SetCellValue(4, 0, "last");  // one edited row besides raw ones
  Grid want = AllTexts(dd);
  const std::vector<std::string> nullRow(6, "");
  for (std::int64_t at : {std::int64_t{0}, std::int64_t{3}, std::int64_t{7}}) {
    dd.InsertRow(at);
    want.insert(want.begin() + at, nullRow);
    EXPECT_EQ(AllTexts(dd), want) << "insert at " << at;
  }
  EXPECT_EQ(dd.RowCount(), 8);
  EXPECT_EQ(t.field(0).NumberOfNulls, 3);
  ExpectCountsMatchCells(dd);
  // The new rows are edited like any other.
  dd.SetCellValue(3, 1, "10");
  want[3][1] = "10";
  EXPECT_EQ(AllTexts(dd), want);
  ExpectCountsMatchCells(dd);
}

TEST(DatArrayRows, DeleteRowsReleasesTheirValues) {
  LoadedDoc t(SmallTable());
  TDatArray& dd = t.dd();
  dd.SetCellValue(3, 0, "edited");
  Grid want = AllTexts(dd);
  dd.DeleteRows(1, 2);  // y 10 1.5 q / z 20 42x NULL
  want.erase(want.begin() + 1, want.begin() + 3);
  EXPECT_EQ(AllTexts(dd), want);
  EXPECT_EQ(EntryCount(t.field(1), "20"), 0);
  EXPECT_EQ(t.field(1).NumberOfUnusedValues, 1);
  ExpectCountsMatchCells(dd);

  dd.DeleteRows(99, 5);  // past the end: the last row only
  want.pop_back();
  EXPECT_EQ(AllTexts(dd), want);
  ExpectCountsMatchCells(dd);
  dd.DeleteRows(0, 100);
  EXPECT_EQ(dd.RowCount(), 0);
  EXPECT_EQ(dd.RawBlock().size(), 5u);  // rows refer into it: deleting moves no stored byte
  dd.DeleteRows(0, 1);                  // empty table: nothing
  EXPECT_EQ(dd.RowCount(), 0);
  ExpectCountsMatchCells(dd);
}

TEST(DatArrayStatistics, RecountingDoesNotAddUpUnusedValues) {
  LoadedDoc t(RowsTable(12));  // 12 rows, 12 different values
  TDatArray& dd = t.dd();
  dd.DeleteRows(4, 3);
  EXPECT_EQ(t.field(0).NumberOfUnusedValues, 3);
  for (int pass = 1; pass <= 2; ++pass) {
    dd.CountValues();
    dd.WaitForStatistics();
    EXPECT_EQ(t.field(0).NumberOfUnusedValues, 3) << "recount " << pass;
    ExpectCountsMatchCells(dd);
  }
}

TEST(DatArrayCols, InsertAndDeleteColumns) {
  LoadedDoc t(SmallTable());
  TDatArray& dd = t.dd();
  dd.SetCellValue(2, 0, "edited");
  Grid want = AllTexts(dd);
  dd.InsertCol(2);
  dd.InsertCol(7);
  for (auto& row : want) {
    row.insert(row.begin() + 2, "");
    row.push_back("");
  }
  EXPECT_EQ(AllTexts(dd), want);
  EXPECT_EQ(dd.RecordByteSize, 9);
  EXPECT_EQ(dd.FP()[2]->FieldName, "F7");
  EXPECT_EQ(dd.FP()[7]->FieldName, "F8");
  EXPECT_EQ(dd.FP()[2]->NumberOfNulls, 5);
  dd.SetCellValue(1, 7, "new");
  want[1][7] = "new";
  EXPECT_EQ(AllTexts(dd), want);
  ExpectCountsMatchCells(dd);

  dd.DeleteCols(0, 3);
  for (auto& row : want) row.erase(row.begin(), row.begin() + 3);
  EXPECT_EQ(AllTexts(dd), want);
  EXPECT_EQ(dd.FieldsCount(), 5);
  dd.DeleteCols(0, 5);  // would leave none
  EXPECT_EQ(dd.FieldsCount(), 5);
  while (dd.FieldsCount() > 1) dd.DeleteCols(0, 1);
  dd.DeleteCols(0, 1);
  EXPECT_EQ(dd.FieldsCount(), 1);
  EXPECT_EQ(dd.GetCellValue(1, 0), "new");
}

TEST(DatArraySort, OrdinalOrderWithNullFirstAndRowsIntact) {
  TQvDocument doc;  // blank: 4 fields, 9 rows
  TDatArray& dd = doc.DD();
  dd.DeleteRows(6, 3);
  const char* keys[] = {"b", "A", "a", "10", "9", nullptr};
  for (int r = 0; r < 6; ++r) {
    if (keys[r]) dd.SetCellValue(r, 1, keys[r]);
    dd.SetCellValue(r, 3, "row" + std::to_string(r));
  }
  dd.Sort(1);
  const char* order[] = {"", "10", "9", "A", "a", "b"};
  const char* rows[] = {"row5", "row3", "row4", "row1", "row2", "row0"};
  for (int r = 0; r < 6; ++r) {
    EXPECT_EQ(dd.GetCellValue(r, 1), order[r]) << r;
    EXPECT_EQ(dd.GetCellValue(r, 3), rows[r]) << r;
  }
  ExpectCountsMatchCells(dd);
}

TEST(DatArraySort, SortsALoadedTableOfManyRows) {
  LoadedDoc t(RowsTable(1500));
  TDatArray& dd = t.dd();
  dd.Sort(0);
  std::vector<std::string> want;
  for (int r = 0; r < 1500; ++r) want.push_back("v" + std::to_string(r));
  std::sort(want.begin(), want.end());
  for (int r = 0; r < 1500; ++r)
    ASSERT_EQ(dd.GetCellValue(r, 0), want[static_cast<std::size_t>(r)]) << r;
  // A second sort of sorted data stays sorted; a single row is left alone.
  dd.Sort(0);
  EXPECT_EQ(dd.GetCellValue(1499, 0), want.back());
}

TEST(DatArrayMarks, MarksBelongToValuesAndDeleteMarkedRemovesRows) {
  LoadedDoc t(SmallTable());
  TDatArray& dd = t.dd();
  TQvdField& a = t.field(0);
  a.Values.data[1]->Selected = true;  // "y": rows 1 and 4
  dd.SetMarked(true);
  EXPECT_TRUE(dd.GetCellValueMarked(4, 0));
  EXPECT_FALSE(dd.GetCellValueMarked(4, 1));
  EXPECT_TRUE(dd.GetRowMarked(1));
  EXPECT_FALSE(dd.GetRowMarked(0));
  EXPECT_FALSE(dd.GetCellValueMarked(0, 1));  // NULL cell

  dd.SetCellValue(3, 5, "edited");
  Grid want = AllTexts(dd);
  dd.DeleteMarked();
  want.erase(want.begin() + 4);
  want.erase(want.begin() + 1);
  EXPECT_EQ(AllTexts(dd), want);
  ExpectCountsMatchCells(dd);

  dd.UnMarkAll();
  EXPECT_FALSE(dd.Marked());
  EXPECT_FALSE(a.Values.data[1]->Selected);

  // Every row marked: an empty table.
  t.field(2).Values.data[0]->Selected = true;  // C: "k" in every row
  dd.SetMarked(true);
  dd.DeleteMarked();
  EXPECT_EQ(dd.RowCount(), 0);
  ExpectCountsMatchCells(dd);
}

TEST(DatArrayRows, SetDataPastTheEndAppendsRows) {
  LoadedDoc t(SmallTable());
  TDatArray& dd = t.dd();
  dd.SetData(6, TDataRecord{2, 1, 0, kQvdNull, 0, 1});
  ASSERT_EQ(dd.RowCount(), 7);
  EXPECT_EQ(dd.GetCellValue(6, 0), "z");
  EXPECT_EQ(dd.GetCellValue(6, 1), "20");
  // Row 5 was created empty: NULL in every column, even the constant one.
  for (int c = 0; c < 6; ++c) EXPECT_EQ(dd.GetCellID(5, c), kQvdNull) << c;
  // Rows past the file's records stay intact when rows are inserted before them.
  dd.InsertRow(2);
  EXPECT_EQ(dd.GetCellValue(7, 0), "z");
  EXPECT_EQ(dd.GetCellValue(5, 0), "y");
}

// Executors of the kinds the core may be handed. Jobs they keep are run (or
// joined) only after the table is gone, which a job must survive.
struct Executors {
  std::vector<std::thread> threads;
  std::vector<std::function<void()>> queued;
  ~Executors() { Finish(); }
  void Finish() {
    for (auto& t : threads) t.join();
    threads.clear();
    for (auto& job : queued) job();
    queued.clear();
  }
};

enum class PassRuns { AtOnce, Whenever, OnlyWhenWaitedFor };

struct ExecutorCase {
  const char* name;
  std::function<TExecutor(Executors&)> make;
  PassRuns runs;
} const kExecutorCases[] = {
    {"none", [](Executors&) { return TExecutor(); }, PassRuns::AtOnce},
    {"inline", [](Executors&) { return TExecutor([](std::function<void()> job) { job(); }); },
     PassRuns::AtOnce},
    {"refusing",
     [](Executors&) {
       return TExecutor([](std::function<void()>) { throw std::runtime_error("pool closed"); });
     },
     PassRuns::AtOnce},
    {"thread per job",
     [](Executors& e) {
       return TExecutor([&e](std::function<void()> job) { e.threads.emplace_back(job); });
     },
     PassRuns::Whenever},
    {"queue never run",
     [](Executors& e) {
       return TExecutor([&e](std::function<void()> job) { e.queued.push_back(job); });
     },
     PassRuns::OnlyWhenWaitedFor},
};

TEST(DatArrayStatistics, PassesEndWhateverTheExecutorDoes) {
  for (const ExecutorCase& c : kExecutorCases) {
    SCOPED_TRACE(c.name);
    Executors executors;
    {
      LoadedDoc t(RowsTable(3000));
      TDatArray& dd = t.dd();
      dd.SetExecutor(c.make(executors));
      dd.DeleteRows(100, 10);
      // Stale figures that only the passes put right.
      TQvdField& f = t.field(0);
      f.NumberOfNulls = f.NumberOfUnusedValues = 999;
      f.FieldMaxLength = -1;
      dd.CalculateLength();
      dd.CountValues();
      if (c.runs == PassRuns::AtOnce) {
        EXPECT_FALSE(dd.StatisticsRunning());
        EXPECT_EQ(f.FieldMaxLength, 5);
      }
      if (c.runs == PassRuns::OnlyWhenWaitedFor) {
        EXPECT_TRUE(dd.StatisticsRunning());
        EXPECT_EQ(f.FieldMaxLength, -1);
      }
      dd.WaitForStatistics();
      EXPECT_FALSE(dd.StatisticsRunning());
      EXPECT_EQ(f.FieldMaxLength, 5);
      EXPECT_EQ(f.NumberOfUnusedValues, 10);
      ExpectCountsMatchCells(dd);

      // Commands wait for the passes; so does GetCellValuesCount.
      dd.CountValues();
      dd.SetCellValue(0, 0, "v1");
      EXPECT_EQ(dd.GetCellValuesCount(1, 0), 2);
      dd.CountValues();
      dd.WaitForStatistics();
      ExpectCountsMatchCells(dd);

      // A pass still pending when the table goes.
      dd.CountValues();
      dd.CalculateLength();
    }
    executors.Finish();
  }
}

// A pool whose every thread runs a load that waits for its own statistics:
// the passes those loads hand to the pool can only run on the loads' threads.
TEST(DatArrayStatistics, WaitingNeverNeedsAFreeThreadOfThePool) {
  struct Pool {
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::function<void()>> jobs;
    bool closing = false;
    std::vector<std::thread> threads;
    explicit Pool(int n) {
      for (int k = 0; k < n; ++k)
        threads.emplace_back([this] {
          for (;;) {
            std::unique_lock lock(m);
            cv.wait(lock, [this] { return closing || !jobs.empty(); });
            if (jobs.empty()) return;
            auto job = std::move(jobs.front());
            jobs.pop_front();
            lock.unlock();
            job();
          }
        });
    }
    void Run(std::function<void()> job) {
      {
        std::lock_guard lock(m);
        jobs.push_back(std::move(job));
      }
      cv.notify_one();
    }
    ~Pool() {
      {
        std::lock_guard lock(m);
        closing = true;
      }
      cv.notify_all();
      for (auto& t : threads) t.join();
    }
  } pool(2);
  std::atomic<int> started = 0;
  std::vector<std::promise<std::int32_t>> unused(2);
  for (auto& result : unused)
    pool.Run([&pool, &started, &result] {
      ++started;
      while (started < 2) std::this_thread::yield();  // both threads are taken
      LoadedDoc t(RowsTable(500));
      t.dd().SetExecutor([&pool](std::function<void()> job) { pool.Run(std::move(job)); });
      t.dd().DeleteRows(0, 7);
      t.field(0).NumberOfUnusedValues = 0;
      t.dd().CountValues();
      t.dd().CalculateLength();
      t.dd().WaitForStatistics();
      result.set_value(t.field(0).NumberOfUnusedValues);
    });
  for (auto& result : unused) EXPECT_EQ(result.get_future().get(), 7);
}

// The rows in bulk are what GetData gives row by row: raw records (fields
// at the start, in the middle and in the last byte of a record of nine
// bytes, of no bits, with NULLs), edited, inserted, sorted and hidden.
TEST(DatArrayRows, RowsInBulkAreTheRowsOneByOne) {
  std::vector<FixtureField> f{
      {"A", 0, 3, 0, {SymText("a0"), SymText("a1"), SymText("a2"), SymText("a3"), SymText("a4")}},
      {"B", 3, 20, -2, {SymInt(1), SymInt(2), SymInt(3)}},
      {"C", 0, 0, 0, {SymText("c")}},
      {"D", 40, 30, 0, {SymText("d0"), SymText("d1"), SymText("d2"), SymText("d3")}},
      {"E", 70, 2, -2, {SymText("e0"), SymText("e1")}},
      {"F", 0, 0, -2, {}},
  };
  std::vector<std::string> recs;
  for (int r = 0; r < 40; ++r) {
    std::string rec(9, '\0');
    PutBits(rec, 0, 3, static_cast<std::uint64_t>(r % 5));
    PutBits(rec, 3, 20, static_cast<std::uint64_t>(r % 4 == 0 ? 0 : 2 + r % 3));
    PutBits(rec, 40, 30, static_cast<std::uint64_t>((r * 7) % 4));
    PutBits(rec, 70, 2, static_cast<std::uint64_t>(r % 3 == 0 ? 0 : 2 + r % 2));
    recs.push_back(rec);
  }
  LoadedDoc t(BuildQvd("Wide", f, 9, recs));
  TDatArray& dd = t.dd();
  ASSERT_EQ(dd.RowCount(), 40);
  auto expectSame = [&](const std::string& after) {
    SCOPED_TRACE(after);
    const std::int64_t n = dd.RowCount();
    const std::size_t w = dd.FP().size();
    std::vector<std::uint32_t> all(static_cast<std::size_t>(n) * w, 7u);
    dd.GetRows(0, n, all.data());
    std::vector<std::int32_t> cols;
    for (std::size_t c = w; c-- > 0;)
      if (c % 2 == 0) cols.push_back(static_cast<std::int32_t>(c));
    std::vector<std::uint32_t> some(cols.size() * 3, 7u);
    for (std::int64_t r = 0; r < n; ++r) {
      const TDataRecord d = dd.GetData(r);
      ASSERT_EQ(d.size(), w);
      for (std::size_t c = 0; c < w; ++c)
        ASSERT_EQ(all[static_cast<std::size_t>(r) * w + c], d[c]) << "row " << r << " column " << c;
      if (r + 3 > n) continue;
      dd.GetRows(r, 3, some.data(), &cols);  // a few rows from the middle, some columns
      for (std::size_t k = 0; k < cols.size(); ++k)
        ASSERT_EQ(some[k], d[static_cast<std::size_t>(cols[k])]) << "row " << r << " of some";
    }
  };
  expectSame("load");
  EXPECT_EQ(dd.GetCellValue(0, Col(dd, "B")), "");
  EXPECT_EQ(dd.GetCellValue(1, Col(dd, "D")), "d3");
  EXPECT_EQ(dd.GetCellValue(2, Col(dd, "E")), "e0");
  dd.SetCellValue(5, Col(dd, "D"), "new");
  dd.InsertRows(10, 2);
  dd.SetCellValue(11, Col(dd, "A"), "a1");
  expectSame("edits and inserted rows");
  dd.Sort(Col(dd, "D"));
  expectSame("sort");
  dd.HideFields(1, 2);
  expectSame("hidden fields");
}
