#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <thread>

#include "DocTestSupport.h"
#include "keltools.h"

using namespace vyro;
using namespace vyro::test;

namespace {

struct Recorder : TDocumentEvents {
  std::vector<std::string> steps;
  std::vector<std::string> files;
  TStatusInfo last;
  void ShowStep(const std::string& t) override { steps.push_back(t); }
  void ShowCounters(const TStatusInfo& i) override { last = i; }
  void ChangeFile(const std::string& f) override { files.push_back(f); }
  bool Saw(const std::string& s) const {
    return std::find(steps.begin(), steps.end(), s) != steps.end();
  }
};

// The table of one file written again in the format of another name.
void SaveAs(const std::string& From, const std::string& To) {
  TQvDocument w;
  w.LoadData(From);
  ASSERT_TRUE(w.SaveToFile(To));
}

std::vector<std::string> Row(const TDatArray& dd, std::int64_t r) {
  std::vector<std::string> v;
  for (std::int32_t c = 0; c < dd.FieldsCount(); ++c) v.push_back(dd.GetCellValue(r, c));
  return v;
}

}  // namespace

TEST(DocumentNew, BlankTableOfFourFieldsAndNineRows) {
  TQvDocument doc;
  TDatArray& dd = doc.DD();
  EXPECT_EQ(doc.TableName(), "Table");
  EXPECT_TRUE(doc.ModifiedData());
  EXPECT_EQ(doc.LoadModeText(), "Not Loaded");
  ASSERT_EQ(dd.FieldsCount(), 4);
  ASSERT_EQ(dd.RowCount(), 9);
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(dd.FP()[static_cast<std::size_t>(c)]->FieldName, "F" + std::to_string(c + 1));
    EXPECT_EQ(dd.FP()[static_cast<std::size_t>(c)]->NumberOfNulls, 9);
    for (int r = 0; r < 9; ++r) EXPECT_EQ(dd.GetCellID(r, c), kQvdNull);
  }
  // The first value of a never-used field becomes its entry 0.
  dd.SetCellValue(4, 2, "hello");
  EXPECT_EQ(dd.GetCellID(4, 2), 0u);
  EXPECT_EQ(dd.GetCellValuesCount(4, 2), 1);
  EXPECT_EQ(dd.FP()[2]->NumberOfNulls, 8);
  EXPECT_EQ(dd.GetCellValue(3, 2), "");
}

TEST(DocumentLoad, PartialAndFullRowCounts) {
  struct Case {
    int records;
    bool partial;
    std::int64_t rows;
    const char* mode;
    const char* shown;  // records as the status bar shows them
  };
  const Case cases[] = {
      {1500, true, 1000, "Partial Load", "1,000"},
      {1500, false, 1500, "Full Load", "1,500"},
      {300, true, 300, "Partial Load", "300"},
      {300, false, 300, "Full Load", "300"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.records) + (k.partial ? " partial" : " full"));
    TempDir dir;
    const std::string path = (dir / "rows.qvd").string();
    WriteFileBytes(path, RowsTable(k.records));
    Recorder ev;
    TQvDocument doc(&ev);
    doc.SetPartialLoad(k.partial);
    doc.LoadData(path);
    EXPECT_EQ(doc.DD().RowCount(), k.rows);
    EXPECT_EQ(doc.LoadModeText(), k.mode);
    EXPECT_FALSE(doc.LoadingData());
    EXPECT_FALSE(doc.ModifiedData());
    EXPECT_EQ(doc.TableName(), "Rows");
    EXPECT_EQ(doc.RecordsDone(), k.rows);
    EXPECT_EQ(doc.DD().GetCellValue(k.rows - 1, 0), "v" + std::to_string(k.rows - 1));
    // A partial load limits rows, not values.
    EXPECT_EQ(doc.DD().FP()[0]->Values.Count(), k.records);
    EXPECT_EQ(doc.DD().FP()[0]->NumberOfUnusedValues, k.records - k.rows);
    EXPECT_EQ(ev.steps.front(), "Reading Header");
    EXPECT_TRUE(ev.Saw("Reading Values"));
    EXPECT_TRUE(ev.Saw("Reading: V"));
    EXPECT_TRUE(ev.Saw("Reading Data"));
    EXPECT_EQ(ev.steps.back(), "Done!");
    EXPECT_EQ(ev.last.Records, k.shown);
    EXPECT_EQ(ev.last.Position, k.rows);
    EXPECT_EQ(ev.files, std::vector<std::string>{path});
  }
}

TEST(DocumentLoad, ExtensionChoosesTheReader) {
  for (const char* name : {"a.qvd", "b.QVD", "c.Qvd"}) {
    LoadedDoc t(SmallTable(), name);
    EXPECT_EQ(t.dd().RowCount(), 5) << name;
    EXPECT_EQ(AllTexts(t.dd()), SmallTableTexts()) << name;
  }
}

TEST(DocumentLoad, TogglePartialReloadsInTheNewMode) {
  LoadedDoc t(RowsTable(1200));
  EXPECT_EQ(t.dd().RowCount(), 1200);
  t.doc.TogglePartial();
  EXPECT_TRUE(t.doc.PartialLoad());
  EXPECT_EQ(t.dd().RowCount(), 1000);
  EXPECT_EQ(t.doc.LoadModeText(), "Partial Load");
  t.doc.TogglePartial();
  EXPECT_EQ(t.dd().RowCount(), 1200);
  EXPECT_EQ(t.doc.LoadModeText(), "Full Load");
}

TEST(DocumentLoad, ReloadAfterEditsShowsTheFileAgain) {
  LoadedDoc t(SmallTable());
  t.dd().SetCellValue(0, 0, "edited");
  t.dd().InsertCol(0);
  t.dd().DeleteRows(1, 1);
  t.doc.SetModifiedData(true);
  t.doc.Reload();
  EXPECT_EQ(AllTexts(t.dd()), SmallTableTexts());
  EXPECT_FALSE(t.doc.ModifiedData());
  EXPECT_EQ(t.dd().FieldsCount(), 6);
}

TEST(DocumentLoad, FailedLoadKeepsTheDocument) {
  TempDir dir;
  std::string truncated = RowsTable(400);
  truncated.resize(truncated.size() - 10);  // the index table is cut short
  std::string hugeCount = SmallTable();
  {
    const std::string from = "<NoOfRecords>5</NoOfRecords>";
    hugeCount.replace(hugeCount.find(from), from.size(), "<NoOfRecords>2000000000</NoOfRecords>");
  }
  struct Bad {
    const char* name;
    std::string bytes;
    std::string what;  // part of the message; "=" + path: the whole message
  };
  std::vector<Bad> bad{
      {"truncated.qvd", truncated, "beyond the end of the file"},
      {"huge.qvd", hugeCount, "beyond the end of the file"},
      {"header.qvd", "<QvdTableHeader><TableName>x", "Damaged QVD file"},
      {"empty.qvd", "", "empty.qvd is empty"},
      {"empty.qvx", "", "empty.qvx is empty"},
  };
  if (HaveTestData()) {
    bad.push_back(
        {"damaged.qvd", ReadFileBytes(TestDataDir() / "qvd" / "qvd4js_damaged.qvd"), "Damaged"});
  }

  Recorder events;
  TQvDocument doc(&events);
  const std::string good = (dir / "good.qvd").string();
  WriteFileBytes(good, SmallTable());
  doc.LoadData(good);
  doc.SetCellText(0, 0, "edited");
  ASSERT_TRUE(doc.HasUnsavedChanges());
  const Grid want = AllTexts(doc.DD());
  const TStatusInfo info = doc.StatusInfo();
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    const std::string path = (dir / b.name).string();
    WriteFileBytes(path, b.bytes);
    events.steps.clear();
    events.files.clear();
    try {
      doc.LoadData(path);
      ADD_FAILURE() << "loaded";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(b.what), std::string::npos) << e.what();
    }
    EXPECT_FALSE(doc.LoadingData());
    EXPECT_EQ(AllTexts(doc.DD()), want);
    EXPECT_TRUE(doc.ModifiedData());
    EXPECT_TRUE(doc.HasUnsavedChanges());
    EXPECT_EQ(doc.TableName(), "Small");
    EXPECT_EQ(doc.LoadModeText(), "Full Load");
    // The name stays the good file's, so a save cannot overwrite the bad one.
    EXPECT_EQ(doc.Filename(), good);
    EXPECT_TRUE(events.files.empty());
    // The status bar shows what it showed before, not a step of the failed load.
    ASSERT_FALSE(events.steps.empty());
    EXPECT_EQ(events.steps.back(), "Done!");
    EXPECT_EQ(events.last.Records, info.Records);
    EXPECT_EQ(events.last.Max, info.Max);
  }
  EXPECT_THROW(doc.LoadData((dir / "missing.qvd").string()), std::runtime_error);
  EXPECT_EQ(AllTexts(doc.DD()), want);
  // The document still works after the failures.
  doc.LoadData(good);
  EXPECT_EQ(AllTexts(doc.DD()), SmallTableTexts());
  EXPECT_FALSE(doc.HasUnsavedChanges());
}

TEST(DocumentLoad, FailedFirstLoadLeavesTheBlankDocumentWithoutName) {
  TempDir dir;
  const std::string path = (dir / "bad.qvd").string();
  WriteFileBytes(path, "<QvdTableHeader><TableName>x");
  TQvDocument doc;
  EXPECT_THROW(doc.LoadData(path), std::runtime_error);
  EXPECT_EQ(doc.Filename(), "");
  EXPECT_EQ(doc.DD().FieldsCount(), 4);
  EXPECT_EQ(doc.DD().RowCount(), 9);
  EXPECT_TRUE(doc.ModifiedData());
  EXPECT_FALSE(doc.HasUnsavedChanges());
  EXPECT_EQ(doc.LoadModeText(), "Not Loaded");
}

// A load or save stopped from its own progress report leaves everything as
// it was: the table, the target file, and no work file beside it.
TEST(DocumentLoad, CancelLeavesDocumentAndTargetAsTheyWere) {
  struct CancelOnStep : TDocumentEvents {
    TQvDocument* doc = nullptr;
    std::string at;
    void ShowStep(const std::string& t) override {
      if (doc && t.rfind(at, 0) == 0) doc->Cancel();
    }
  };
  TempDir dir;
  const std::string small = (dir / "small.qvd").string();
  const std::string rows = (dir / "rows.qvd").string();
  const std::string rowsQvx = (dir / "rows.qvx").string();
  WriteFileBytes(small, SmallTable());
  WriteFileBytes(rows, RowsTable(3000));
  SaveAs(rows, rowsQvx);
  for (const char* at : {"Reading Header", "Reading: ", "Reading Data"}) {
    for (const std::string& file : {rows, rowsQvx}) {
      SCOPED_TRACE(std::string(at) + " " + file);
      if (file == rowsQvx && std::string(at) == "Reading: ") continue;
      CancelOnStep ev;
      ev.at = at;
      TQvDocument doc(&ev);
      doc.LoadData(small);
      ev.doc = &doc;
      EXPECT_THROW(doc.LoadData(file), ECancelled);
      EXPECT_FALSE(doc.Busy());
      EXPECT_EQ(doc.Filename(), small);
      EXPECT_EQ(AllTexts(doc.DD()), SmallTableTexts());
    }
  }

  for (const char* target : {"out.qvd", "out.qvx", "out.txt", "out.xlsx", "out.xls"}) {
    for (bool backup : {false, true}) {
      SCOPED_TRACE(std::string(target) + (backup ? " with backup" : ""));
      TempDir out;
      const std::string path = (out / target).string();
      WriteFileBytes(path, "old content");
      // The first progress report of the rows cancels.
      struct : TDocumentEvents {
        TQvDocument* doc = nullptr;
        void ShowCounters(const TStatusInfo& i) override {
          if (doc && i.Position > 0) doc->Cancel();
        }
      } stop;
      TQvDocument saver(&stop);
      saver.LoadData(rows);
      saver.SetMakeBackup(backup);
      stop.doc = &saver;
      EXPECT_THROW(saver.SaveToFile(path), ECancelled);
      EXPECT_FALSE(saver.Busy());
      EXPECT_EQ(ReadFileBytes(path), "old content");
      std::vector<std::string> left;
      for (const auto& e : std::filesystem::directory_iterator(out.path()))
        left.push_back(e.path().filename().string());
      EXPECT_EQ(left, std::vector<std::string>{target});
      // And the next save goes through.
      stop.doc = nullptr;
      EXPECT_TRUE(saver.SaveToFile(path));
      EXPECT_NE(ReadFileBytes(path), "old content");
    }
  }

  // The QVD writer's passes after the rows (symbol tables, bit packing)
  // report progress too, and stop there as well.
  for (const char* at : {"Writing: ", "Writing Data"}) {
    SCOPED_TRACE(at);
    TempDir out;
    const std::string path = (out / "out.qvd").string();
    WriteFileBytes(path, "old content");
    CancelOnStep ev;
    ev.at = at;
    TQvDocument doc(&ev);
    doc.LoadData(rows);
    ev.doc = &doc;
    EXPECT_THROW(doc.SaveToFile(path), ECancelled);
    EXPECT_EQ(ReadFileBytes(path), "old content");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out.path()),
                            std::filesystem::directory_iterator()),
              1);
  }
}

// The partial-load question before a save is only worth asking when the
// load actually left records out.
TEST(DocumentLoad, RowsLeftOutOnlyWhenThePartialLoadStoppedEarly) {
  TempDir dir;
  struct Case {
    int records;
    const char* ext;
    bool partial;
    bool leftOut;
  };
  const Case cases[] = {
      {1500, "qvd", true, true},   {1000, "qvd", true, false}, {300, "qvd", true, false},
      {1500, "qvd", false, false}, {1500, "qvx", true, true},  {1001, "qvx", true, false},
      {1002, "qvx", true, true},   {300, "qvx", true, false},  {1500, "qvx", false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.records) + "." + k.ext + (k.partial ? " partial" : " full"));
    const std::string qvd = (dir / "t.qvd").string();
    WriteFileBytes(qvd, RowsTable(k.records));
    std::string path = qvd;
    if (std::string(k.ext) == "qvx") {
      path = (dir / "t.qvx").string();
      SaveAs(qvd, path);
    }
    TQvDocument doc;
    doc.SetPartialLoad(k.partial);
    doc.LoadData(path);
    EXPECT_EQ(doc.RowsLeftOut(), k.leftOut);
  }
}

// Which operations count as a change of the data (the modified flag that
// the metadata reads) and which only as unsaved work (what closing asks about).
TEST(DocumentEdit, ModifiedFlagAndUnsavedChanges) {
  struct Case {
    const char* what;
    std::function<void(TQvDocument&)> op;
    bool modified;
  };
  const std::vector<Case> cases{
      {"cell", [](TQvDocument& d) { d.SetCellText(0, 0, "new"); }, true},
      {"cleared cell", [](TQvDocument& d) { d.SetCellText(1, 1, ""); }, true},
      {"rename field", [](TQvDocument& d) { d.RenameField(0, "Renamed"); }, false},
      {"move column", [](TQvDocument& d) { d.MoveColumn(0, 2); }, true},
      {"append row", [](TQvDocument& d) { d.AppendRow(); }, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    LoadedDoc t(SmallTable());
    EXPECT_FALSE(t.doc.ModifiedData());
    EXPECT_FALSE(t.doc.HasUnsavedChanges());
    k.op(t.doc);
    EXPECT_EQ(t.doc.ModifiedData(), k.modified);
    EXPECT_TRUE(t.doc.HasUnsavedChanges());
    // An export elsewhere keeps the work unsaved; a save to the file ends it.
    ASSERT_TRUE(t.doc.SaveToFile((t.dir / "copy.txt").string()));
    EXPECT_TRUE(t.doc.HasUnsavedChanges());
    ASSERT_TRUE(t.doc.SaveToFile(t.path));
    EXPECT_FALSE(t.doc.HasUnsavedChanges());
    EXPECT_EQ(t.doc.ModifiedData(), k.modified);  // saving leaves the flag
  }
  // A rename to the same name is no change at all.
  LoadedDoc t(SmallTable());
  t.doc.RenameField(0, "A");
  EXPECT_FALSE(t.doc.HasUnsavedChanges());
}

TEST(DocumentEdit, MoveColumnRenameAndCellKind) {
  LoadedDoc t(SmallTable());
  // A B C ... : the first column to place 3 gives N C A.
  t.doc.MoveColumn(0, 2);
  EXPECT_EQ(t.doc.FieldName(0), "N");
  EXPECT_EQ(t.doc.FieldName(1), "C");
  EXPECT_EQ(t.doc.FieldName(2), "A");
  EXPECT_EQ(t.dd().GetCellValue(0, 2), "x");
  t.doc.MoveColumn(2, 0);
  EXPECT_EQ(AllTexts(t.dd()), SmallTableTexts());
  t.doc.RenameField(5, "Other");
  EXPECT_EQ(t.doc.FieldName(5), "Other");
  EXPECT_EQ(t.field(5).FieldName, "Other");
  // Out of range requests change nothing.
  t.doc.MoveColumn(0, 6);
  t.doc.MoveColumn(-1, 0);
  EXPECT_EQ(t.doc.FieldName(0), "A");

  EXPECT_EQ(t.doc.CellKind(0, 0), TCellKind::Text);    // "x"
  EXPECT_EQ(t.doc.CellKind(1, 1), TCellKind::Number);  // int 10
  EXPECT_EQ(t.doc.CellKind(0, 4), TCellKind::Number);  // dual 42 "42x"
  t.doc.SetCellText(0, 0, "12.5");
  EXPECT_EQ(t.doc.CellKind(0, 0), TCellKind::Number);  // a text that reads as a number
}

// The owner thread keeps reading the old table while a worker reads the new
// file; the swap happens only when the owner finishes the load.
TEST(DocumentLoad, WorkerLoadLeavesTheOldTableReadable) {
  TempDir dir;
  const std::string small = (dir / "small.qvd").string();
  const std::string rows = (dir / "rows.qvd").string();
  WriteFileBytes(small, SmallTable());
  WriteFileBytes(rows, RowsTable(5000));
  TQvDocument doc;
  doc.LoadData(small);
  auto job = doc.BeginLoad(rows);
  ASSERT_TRUE(job);
  EXPECT_TRUE(doc.LoadingData());
  EXPECT_FALSE(doc.BeginLoad(small));  // one load at a time
  std::exception_ptr error;
  std::thread worker([&] {
    try {
      doc.RunLoad(*job);
    } catch (...) {
      error = std::current_exception();
    }
  });
  for (int i = 0; i < 50; ++i) EXPECT_EQ(AllTexts(doc.DD()), SmallTableTexts());
  worker.join();
  EXPECT_EQ(AllTexts(doc.DD()), SmallTableTexts());
  doc.FinishLoad(std::move(job), error);
  EXPECT_FALSE(doc.LoadingData());
  EXPECT_EQ(doc.DD().RowCount(), 5000);
  EXPECT_EQ(doc.Filename(), rows);
}

TEST(DocumentLoad, ProgressRateThrottlesFastLoops) {
  TempDir dir;
  const std::string path = (dir / "rows.qvd").string();
  WriteFileBytes(path, RowsTable(2000));
  struct Case {
    double seconds;
    std::int32_t frequency;
  };
  // The load starts at 0 and every later reading of the clock says `seconds`.
  // Slow: progress every tenth of the rows. Fast (2000 rows in a
  // millisecond, 2,000,000 a second): every half second's worth of records.
  for (const Case& k : {Case{1.0, 200}, Case{1e-3, 1000000}}) {
    TQvDocument doc;
    int calls = 0;
    doc.SetClock([&] { return calls++ == 0 ? 0.0 : k.seconds; });
    doc.LoadData(path);
    EXPECT_EQ(doc.UpdateFrequency(), k.frequency) << k.seconds;
  }
}

TEST(DocumentSamples, EveryGenuineQvdLoadsFullAndPartial) {
  VYRO_REQUIRE_TESTDATA();
  for (const auto& p : SampleFiles("qvd", ".qvd")) {
    if (p.filename().string().find("damaged") != std::string::npos) continue;
    SCOPED_TRACE(p.filename().string());
    TQvdFile ref;
    ref.SetFileName(p.string());
    ref.ReadHeader();
    ref.ReadValues();
    for (bool partial : {false, true}) {
      TQvDocument doc;
      doc.SetPartialLoad(partial);
      doc.LoadData(p.string());
      TDatArray& dd = doc.DD();
      ASSERT_EQ(dd.RowCount(),
                partial ? std::min<std::int64_t>(ref.NoOfRecords, 1000) : ref.NoOfRecords);
      ASSERT_EQ(dd.FieldsCount(), ref.NumberOfFields());
      EXPECT_EQ(doc.XML(), ref.FileXmlHeader);
      // Every field's counts add up to the rows.
      for (const TQvdField* f : dd.FP()) {
        std::int64_t sum = f->NumberOfNulls;
        for (std::int32_t i = 0; i < f->Values.Count(); ++i)
          sum += f->Values.data[static_cast<std::size_t>(i)]->Count;
        EXPECT_EQ(sum, dd.RowCount()) << f->FieldName;
      }
    }
    // The grid's texts are the record reader's, apart from the date form the
    // reader gives date fields.
    TQvDocument doc;
    doc.LoadData(p.string());
    TTrValues rec(static_cast<std::size_t>(ref.NumberOfFields()));
    for (std::int64_t r = 0; r < ref.NoOfRecords; ++r) {
      ref.ReadRecord(rec);
      for (std::int32_t c = 0; c < ref.NumberOfFields(); ++c) {
        if (ref.Fields[static_cast<std::size_t>(c)].IsDate) continue;
        ASSERT_EQ(doc.DD().GetCellValue(r, c), rec[static_cast<std::size_t>(c)].StrValue)
            << "row " << r << " col " << c;
      }
    }
  }
}

TEST(DocumentSamples, StatisticsOfOneFileByHand) {
  VYRO_REQUIRE_TESTDATA();
  TQvDocument doc;
  doc.LoadData((TestDataDir() / "qvd" / "qvdfile_tab2_qv7314.qvd").string());
  TDatArray& dd = doc.DD();
  ASSERT_EQ(dd.RowCount(), 19);
  ASSERT_EQ(dd.FieldsCount(), 5);
  EXPECT_EQ(Row(dd, 17), (std::vector<std::string>{"-18", "", "Pete17", "", "single value"}));
  EXPECT_EQ(Row(dd, 18),
            (std::vector<std::string>{"19", "7000019", "-12", "-13.4", "single value"}));
  // VAL and PHONE: one NULL (row 18); NAME: 15 texts, Pete4 four times,
  // Pete17 twice; SINGLE: one value in all 19 rows.
  EXPECT_EQ(dd.FP()[1]->NumberOfNulls, 1);
  EXPECT_EQ(dd.FP()[3]->NumberOfNulls, 1);
  EXPECT_EQ(dd.FP()[2]->NumberOfNulls, 0);
  EXPECT_EQ(dd.FP()[2]->Values.Count(), 15);
  EXPECT_EQ(dd.GetCellValuesCount(4, 2), 4);   // Pete4
  EXPECT_EQ(dd.GetCellValuesCount(16, 2), 2);  // Pete17
  EXPECT_EQ(dd.GetCellValuesCount(0, 2), 1);
  EXPECT_EQ(dd.GetCellValuesCount(0, 4), 19);
  EXPECT_EQ(dd.GetCellValuesCount(17, 1), 1);  // the NULL count
  for (const TQvdField* f : dd.FP()) EXPECT_EQ(f->NumberOfUnusedValues, 0) << f->FieldName;
  EXPECT_EQ(dd.FP()[4]->FieldMaxLength, 12);  // "single value"
  EXPECT_EQ(dd.FP()[3]->FieldMaxLength, 11);  // "02345678910"
}

TEST(DocumentSamples, EditsOnTheBitWidthZeroSample) {
  VYRO_REQUIRE_TESTDATA();
  TQvDocument doc;
  doc.LoadData((TestDataDir() / "qvd" / "qvd4js_large_InternetSales.qvd").string());
  TDatArray& dd = doc.DD();
  const std::int64_t n = dd.RowCount();
  const auto first = Row(dd, 0), mid = Row(dd, n / 2), last = Row(dd, n - 1);
  dd.InsertRow(1);
  dd.InsertCol(3);
  dd.DeleteRows(n / 2 + 2, 1);  // the row after the middle one
  auto withNull = [](std::vector<std::string> v) {
    v.insert(v.begin() + 3, "");
    return v;
  };
  EXPECT_EQ(Row(dd, 0), withNull(first));
  EXPECT_EQ(Row(dd, n / 2 + 1), withNull(mid));
  EXPECT_EQ(Row(dd, dd.RowCount() - 1), withNull(last));
  EXPECT_EQ(dd.RowCount(), n);
}
