// Saving a document as QVD or QVX and the rules every save follows: display
// order and hidden columns, the NULL bias, duplicate names, backups, and
// failures that leave the old file and the document ready for another save.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "ExportSink.h"
#include "FileSys.h"
#include "SaveTestSupport.h"

using namespace vyro;
using namespace vyro::test;
namespace stdfs = std::filesystem;

namespace {

struct Recorder : TDocumentEvents {
  std::vector<std::string> errors;
  std::vector<std::int32_t> columns;
  std::vector<std::string> steps;
  std::vector<std::string> records;
  void ShowError(const std::string& t) override { errors.push_back(t); }
  void SetCurrentColumn(std::int32_t c) override { columns.push_back(c); }
  void ShowStep(const std::string& t) override { steps.push_back(t); }
  void ShowCounters(const TStatusInfo& i) override { records.push_back(i.Records); }
};

ReadTable ReadBack(const std::string& path) {
  return SaveFormatOf(path) == TSaveFormat::Qvx ? ReadQvxBack(path) : ReadQvdBack(path);
}

const std::vector<std::string> kSmallNames{"A", "N", "C", "E", "D", "O"};

std::vector<std::string> Files(const stdfs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : stdfs::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST(SaveRoundTrip, QvdAndQvxKeepEveryCellAndNull) {
  // .dat and upper-case names are QVD too.
  for (const char* name : {"out.qvd", "OUT.QVD", "out.dat", "out", "out.qvx", "Out.QvX"}) {
    SCOPED_TRACE(name);
    LoadedDoc t(SmallTable());
    const std::string out = (t.dir / name).string();
    ASSERT_TRUE(t.doc.SaveToFile(out));
    EXPECT_FALSE(t.doc.ExportFileOpen());
    const ReadTable back = ReadBack(out);
    EXPECT_EQ(back.names, kSmallNames);
    EXPECT_EQ(back.cells, SmallTableTexts());
    // The document lent its symbol bytes to the writer and has them back:
    // a second save of the same document still writes every value.
    ASSERT_TRUE(t.doc.SaveToFile(out));
    EXPECT_EQ(ReadBack(out).cells, SmallTableTexts());
    EXPECT_EQ(AllTexts(t.dd()), SmallTableTexts());
    EXPECT_EQ(Files(t.dir.path()), (std::vector<std::string>{name, "t.qvd"}))
        << "work files left behind";
  }
}

TEST(SaveRoundTrip, OverTheFileTheDocumentCameFrom) {
  LoadedDoc t(SmallTable());
  t.dd().SetCellValue(4, 0, "edited");
  ASSERT_TRUE(t.doc.SaveToFile(t.path));
  Grid want = SmallTableTexts();
  want[4][0] = "edited";
  EXPECT_EQ(ReadQvdBack(t.path).cells, want);
  EXPECT_EQ(AllTexts(t.dd()), want);
  EXPECT_EQ(Files(t.dir.path()), std::vector<std::string>{"t.qvd"});
}

TEST(SaveRoundTrip, ProgressCountsEveryRow) {
  Recorder ev;
  TQvDocument d(&ev);
  TempDir dir;
  WriteFileBytes(dir / "r.qvd", RowsTable(25));
  d.LoadData((dir / "r.qvd").string());
  ev.records.clear();
  ASSERT_TRUE(d.SaveToFile((dir / "o.qvx").string()));
  // Every 3rd row (25 / 10 rounded), then once more after closing.
  ASSERT_GE(ev.records.size(), 2u);
  EXPECT_EQ(ev.records.front(), "3");
  EXPECT_EQ(ev.records.back(), "25");
  EXPECT_EQ(ReadQvxBack((dir / "o.qvx").string()).cells.size(), 25u);
}

TEST(SaveQvd, BiasMinusTwoFollowsTheNulls) {
  LoadedDoc t(SmallTable());
  TDatArray& dd = t.dd();
  dd.SetCellValue(1, 0, "");    // A had no NULL
  dd.SetCellValue(0, 1, "10");  // N loses both of its NULLs
  dd.SetCellValue(3, 1, "20");
  const std::string out = (t.dir / "bias.qvd").string();
  ASSERT_TRUE(t.doc.SaveToFile(out));

  TQvdFile q;
  q.SetFileName(out);
  q.ReadHeader();
  q.CloseStreams();
  EXPECT_EQ(q.Fields[0].Bias, -2) << "A gained a NULL";
  EXPECT_EQ(q.Fields[1].Bias, 0) << "N has none left";
  EXPECT_EQ(q.Fields[3].Bias, -2) << "E is NULL everywhere";

  Grid want = SmallTableTexts();
  want[1][0] = "";
  want[0][1] = "10";
  want[3][1] = "20";
  EXPECT_EQ(ReadQvdBack(out).cells, want);
}

TEST(SaveQvd, LargeFieldsHeldAsTheirTextsWriteTheirOwnBytes) {
  const LargeFieldsFixture t = LargeFields();
  LoadedDoc d(t.bytes);
  ASSERT_TRUE(d.field(0).SymbolsFormed);
  ASSERT_TRUE(d.field(1).SymbolsFormed);
  ASSERT_FALSE(d.field(2).SymbolsFormed);
  EXPECT_EQ(d.dd().GetMetaData(1, 0), "String: name 1");
  EXPECT_EQ(d.dd().GetMetaData(2, 1), "32 bit Integer: 11");
  EXPECT_EQ(d.dd().GetDataType(1, 1), "32 bit Integer");
  auto data = [](const std::string& path) {
    const std::string all = ReadFileBytes(path);
    return all.substr(all.find('\0') + 1);
  };

  // Unchanged, the symbol tables and records are the file's own, twice (the
  // first save lends the document its bytes and gives them back).
  const std::string out = (d.dir / "out.qvd").string();
  for (int k = 0; k < 2; ++k) {
    ASSERT_TRUE(d.doc.SaveToFile(out));
    EXPECT_TRUE(data(out) == data(d.path)) << "save " << k;
  }
  EXPECT_TRUE(d.field(0).SymbolsFormed);

  // An edit keeps the field's bytes and appends the new symbol after them.
  d.dd().SetCellValue(5, 1, "123456789");
  d.dd().SetCellValue(6, 0, "new name");
  EXPECT_FALSE(d.field(1).SymbolsFormed);
  ASSERT_TRUE(d.doc.SaveToFile(out));
  const ReadTable back = ReadQvdBack(out);
  ASSERT_EQ(back.cells.size(), static_cast<std::size_t>(t.rows));
  EXPECT_EQ(back.cells[5][1], "123456789");
  EXPECT_EQ(back.cells[6][0], "new name");
  EXPECT_EQ(back.cells[7][0], "name 7");
  EXPECT_EQ(back.cells[7][1], "46");
  EXPECT_EQ(back.cells[5][0], "name 5");
}

TEST(SaveColumns, HiddenColumnsStayOutAndDisplayOrderRules) {
  for (const char* name : {"c.qvd", "c.qvx", "c.txt"}) {
    SCOPED_TRACE(name);
    LoadedDoc t(SmallTable());
    TDatArray& dd = t.dd();
    dd.DeleteCols(1, 2);                                   // N and C
    std::reverse(dd.FFPPos().begin(), dd.FFPPos().end());  // O D E A
    dd.RefreshFieldMap();
    const std::string out = (t.dir / name).string();
    ASSERT_TRUE(t.doc.SaveToFile(out));
    Grid want;
    for (const auto& r : SmallTableTexts()) want.push_back({r[5], r[4], r[3], r[0]});
    if (SaveFormatOf(out) == TSaveFormat::Text) {
      std::string txt = "\"O\"\t\"D\"\t\"E\"\t\"A\"\r\n";
      for (const auto& r : want)
        txt += "\"" + r[0] + "\"\t\"" + r[1] + "\"\t\"" + r[2] + "\"\t\"" + r[3] + "\"\r\n";
      EXPECT_EQ(ReadFileBytes(out), txt);
      continue;
    }
    const ReadTable back = ReadBack(out);
    EXPECT_EQ(back.names, (std::vector<std::string>{"O", "D", "E", "A"}));
    EXPECT_EQ(back.cells, want);
  }
}

TEST(SaveChecks, DuplicateNamesStopEveryFormatAndNameTheFirstColumn) {
  for (const char* name : {"d.qvd", "d.qvx", "d.txt", "d.xml", "d.sql", "d.xls", "d.xlsx"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    Recorder ev;
    TQvDocument d(&ev);
    d.DD().FP()[1]->FieldName = "F4";  // the same name as the last column
    EXPECT_FALSE(d.SaveToFile((dir / name).string()));
    EXPECT_TRUE(Files(dir.path()).empty());
    EXPECT_EQ(ev.columns, std::vector<std::int32_t>{1});
    EXPECT_EQ(ev.errors,
              std::vector<std::string>{"Field: F4 is duplicated, Please currect it first!"});
  }
  // Names differing in case are different names.
  TempDir dir;
  TQvDocument d;
  d.DD().FP()[1]->FieldName = "f1";
  EXPECT_TRUE(d.CheckFieldNames());
  EXPECT_TRUE(d.SaveToFile((dir / "ok.qvd").string()));
}

// A name with a character no XML document can hold would make a header that
// other readers refuse: every save stops at it, names it and the character,
// and writes nothing.
TEST(SaveChecks, NamesXmlCannotHoldStopEverySaveAndNameTheCharacter) {
  for (const char* name : {"d.qvd", "d.qvx", "d.txt", "d.xml", "d.sql", "d.xls", "d.xlsx"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    Recorder ev;
    TQvDocument d(&ev);
    d.DD().FP()[2]->FieldName =
        "A\x01"
        "B";
    EXPECT_FALSE(d.SaveToFile((dir / name).string()));
    EXPECT_TRUE(Files(dir.path()).empty());
    EXPECT_EQ(ev.columns, std::vector<std::int32_t>{2});
    EXPECT_EQ(ev.errors, std::vector<std::string>{
                             "Field: A[U+0001]B contains the control character U+0001, which QVD "
                             "and QVX file headers cannot hold. Please correct it first!"});
  }
  for (int c = 1; c < 0x20; ++c) {
    SCOPED_TRACE(c);
    TempDir dir;
    Recorder ev;
    TQvDocument d(&ev);
    d.DD().FP()[0]->FieldName = std::string("F") + static_cast<char>(c);
    const bool xmlChar = c == '\t' || c == '\n' || c == '\r';
    EXPECT_EQ(d.SaveToFile((dir / "c.qvd").string()), xmlChar);
    EXPECT_EQ(ev.errors.empty(), xmlChar);
    if (xmlChar) {
      EXPECT_EQ(ReadQvdBack((dir / "c.qvd").string()).names[0], d.FieldName(0));
    }
  }
  // The table name stands in QVD and QVX headers only.
  LoadedDoc t(SmallTable());
  t.doc.RenameTable("Sales\x1F");
  for (const char* name : {"u.qvd", "u.qvx"}) {
    SCOPED_TRACE(name);
    const std::string out = (t.dir / name).string();
    const std::string format = stdfs::path(name).extension() == ".qvd" ? "QVD" : "QVX";
    try {
      t.doc.SaveToFile(out);
      ADD_FAILURE() << "no error";
    } catch (const ESaveError& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot write " + out +
                                           ": Table name Sales[U+001F] contains the control "
                                           "character U+001F, which a " +
                                           format + " header cannot hold");
    }
    EXPECT_FALSE(stdfs::exists(out));
  }
  EXPECT_TRUE(t.doc.SaveToFile((t.dir / "u.txt").string()));
}

TEST(SaveBackup, OldContentMovesToTheDatedBackupFile) {
  LoadedDoc t(SmallTable());
  const stdfs::path target = t.dir / "Sales.qvd";
  WriteFileBytes(target, "old content");
  t.doc.SetMakeBackup(true);
  t.doc.SetBackupClock([] { return std::string("20240131235958"); });
  ASSERT_TRUE(t.doc.SaveToFile(target.string()));
  EXPECT_EQ(ReadFileBytes(t.dir / "Sales.qvd.20240131235958.bak"), "old content");
  EXPECT_EQ(ReadQvdBack(target.string()).cells, SmallTableTexts());

  // A second save in the same second keeps the first backup.
  const std::string first = ReadFileBytes(target);
  ASSERT_TRUE(t.doc.SaveToFile(target.string()));
  EXPECT_EQ(ReadFileBytes(t.dir / "Sales.qvd.20240131235958.bak"), "old content");
  EXPECT_EQ(ReadFileBytes(t.dir / "Sales.qvd.20240131235958.1.bak"), first);

  // No backup of a file that does not exist, and none when the option is off.
  ASSERT_TRUE(t.doc.SaveToFile((t.dir / "New.txt").string()));
  t.doc.SetMakeBackup(false);
  ASSERT_TRUE(t.doc.SaveToFile(target.string()));
  EXPECT_EQ(Files(t.dir.path()),
            (std::vector<std::string>{"New.txt", "Sales.qvd", "Sales.qvd.20240131235958.1.bak",
                                      "Sales.qvd.20240131235958.bak", "t.qvd"}));
}

TEST(SaveFailures, UnopenableTargetIsReportedAndTheNextSaveWorks) {
  for (const char* name : {"x.qvd", "x.qvx", "x.txt", "x.xlsx", "x.xls"}) {
    SCOPED_TRACE(name);
    LoadedDoc t(SmallTable());
    const std::string out = (t.dir / "missing" / name).string();
    try {
      t.doc.SaveToFile(out);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot write " + out + ": No such file or directory");
    }
    EXPECT_FALSE(t.doc.ExportFileOpen());
    EXPECT_EQ(Files(t.dir.path()), std::vector<std::string>{"t.qvd"});
    const std::string good = (t.dir / name).string();
    EXPECT_TRUE(t.doc.SaveToFile(good));
  }
}

// A save renames its file over the target (a backup renames the old one
// aside): a FIFO or device there would have become a file, and the editor's
// save to a FIFO waited for a reader.
TEST(SaveFailures, ATargetThatIsNoFileIsRefusedAndStaysWhatItWas) {
  for (const char* name : {"p.qvd", "p.qvx", "p.txt", "p.xlsx"}) {
    for (const bool backup : {false, true}) {
      SCOPED_TRACE(std::string(name) + (backup ? " with a backup" : ""));
      LoadedDoc t(SmallTable());
      const std::string fifo = (t.dir / name).string();
      ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
      t.doc.SetMakeBackup(backup);
      try {
        t.doc.SaveToFile(fifo);
        ADD_FAILURE() << "no error";
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), fifo + " is a FIFO, not a file");
      }
      EXPECT_TRUE(stdfs::is_fifo(fifo));
      EXPECT_EQ(Files(t.dir.path()), (std::vector<std::string>{name, "t.qvd"}));
    }
  }
}

TEST(SaveFailures, FileHeldByAnotherIsNeitherWrittenNorPassedOver) {
  for (const char* name : {"held.qvd", "held.txt", "held.xlsx"}) {
    SCOPED_TRACE(name);
    LoadedDoc t(SmallTable());
    const std::string out = (t.dir / name).string();
    WriteFileBytes(out, "keep me");
    {
      fs::File holder(out, fs::OpenMode::ReadExclusive);
      try {
        t.doc.SaveToFile(out);
        ADD_FAILURE() << "no error";
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "File Is In Use:" + out);
      }
    }
    EXPECT_EQ(ReadFileBytes(out), "keep me");
    EXPECT_EQ(Files(t.dir.path()), (std::vector<std::string>{name, "t.qvd"}));
  }
}

TEST(SaveFailures, ErrorWhileWritingKeepsTheOldFile) {
  for (const char* name : {"long.xlsx", "long.xls"}) {
    SCOPED_TRACE(name);
    LoadedDoc t(SmallTable());
    t.dd().SetCellValue(2, 0, std::string(32768, 'w'));
    const std::string out = (t.dir / name).string();
    WriteFileBytes(out, "previous workbook");
    try {
      t.doc.SaveToFile(out);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("32768 characters"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(t.doc.ExportFileOpen());
    EXPECT_EQ(ReadFileBytes(out), "previous workbook");
    EXPECT_EQ(Files(t.dir.path()), (std::vector<std::string>{name, "t.qvd"}));
    // The same document saves again once the cell fits.
    t.dd().SetCellValue(2, 0, std::string(32767, 'w'));
    EXPECT_TRUE(t.doc.SaveToFile(out));
  }
}

TEST(SaveEmpty, TableWithoutRowsInEveryFormat) {
  LoadedDoc t(SmallTable());
  t.dd().DeleteRows(0, t.dd().RowCount());
  ASSERT_EQ(t.dd().RowCount(), 0);
  const struct {
    const char* name;
    const char* bytes;  // nullptr: read back by a reader instead
  } cases[] = {
      {"e.txt", "\"A\"\t\"N\"\t\"C\"\t\"E\"\t\"D\"\t\"O\"\r\n"},
      {"e.xml", "<TableTag>\r\n</TableTag>\r\n"},
      // The head alone: the table loads, with no rows.
      {"e.sql",
       "/*!40101 SET SESSION "
       "sql_mode=CONCAT_WS(',',NULLIF(@@sql_mode,''),'ANSI_QUOTES,NO_BACKSLASH_ESCAPES') */;\r\n"
       "CREATE TABLE \"Small\" (\r\n \"A\" VARCHAR(1),\r\n \"N\" VARCHAR(1),\r\n \"C\" "
       "VARCHAR(1),\r\n \"E\" VARCHAR(1),\r\n \"D\" VARCHAR(1),\r\n \"O\" VARCHAR(1)\r\n);\r\n"},
      {"e.qvd", nullptr},
      {"e.qvx", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = (t.dir / c.name).string();
    ASSERT_TRUE(t.doc.SaveToFile(out));
    if (c.bytes) {
      EXPECT_EQ(ReadFileBytes(out), c.bytes);
      continue;
    }
    const ReadTable back = ReadBack(out);
    EXPECT_EQ(back.names, kSmallNames);
    EXPECT_TRUE(back.cells.empty());
  }
}
