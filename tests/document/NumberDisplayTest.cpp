// Numbers without a text of their own shown in their field's number format:
// the document's display texts, edits read by the same format, the option
// that turns it off, and the file's records left as they are.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "DocTestSupport.h"
#include "Metadata.h"
#include "QVDLib.h"
#include "QvDocument.h"
#include "keltools.h"

using namespace vyro;
using namespace vyro::test;
namespace stdfs = std::filesystem;

namespace {

// Columns of the fixture, in order.
enum Col { Day, Stamp, Clock, Span, Amount, Name, Plain, kCols };

struct FieldSpec {
  const char* name;
  const char* type;
  const char* fmt;
  int nDec;
  const char* dec;
  const char* thou;
  int useThou;
};

// Two rows; every kind of symbol a number can be stored as: dual integers
// of a date field (whole days), reals of date and time fields, reals of an
// interval, duals whose text is or is not the number's own, texts.
stdfs::path WriteFixture(const stdfs::path& dir) {
  const FieldSpec specs[kCols] = {
      {"Day", "DATE", "M/D/YYYY", 0, "", "", 0},
      {"Stamp", "TIMESTAMP", "DD.MM.YYYY hh:mm:ss[.fff]", 0, "", "", 0},
      {"Clock", "TIME", "hh:mm:ss TT", 0, "", "", 0},
      {"Span", "INTERVAL", "h:mm:ss", 0, "", "", 0},
      {"Amount", "FIX", "", 2, ",", ".", 1},
      {"Name", "UNKNOWN", "", 0, "", "", 0},
      {"Plain", "UNKNOWN", "", 0, "", "", 0},
  };
  const stdfs::path file = dir / "formats.qvd";
  TQvdFile w;
  w.SetFileName(file.string());
  w.TableName = "Formats";
  w.SetNumberOfFields(kCols);
  for (int i = 0; i < kCols; ++i) {
    TQvdField& f = w.Fields[static_cast<std::size_t>(i)];
    f.FieldName = specs[i].name;
    f.FTypeName = specs[i].type;
    f.Fmt = specs[i].fmt;
    f.nDec = specs[i].nDec;
    f.Dec = specs[i].dec;
    f.Thou = specs[i].thou;
    f.UseThou = specs[i].useThou;
  }
  w.Fields[Day].IsDate = true;
  for (int c : {Stamp, Clock})
    w.Fields[static_cast<std::size_t>(c)].ValFieldType = TKelFieldType::kftDate;
  w.Fields[Span].ValFieldType = TKelFieldType::kftFloat;
  w.Fields[Plain].ValFieldType = TKelFieldType::kftFloat;
  w.StartWriting();
  struct Row {
    double day;
    const char *stamp, *clock, *span;
    const char* amountText;
    double amount;
    const char *name, *plain;
  } rows[] = {
      {45047, "2023-05-01 03:00:00.000", "1899-12-30 03:00:00.000", "0.0625", "1234.5", 1234.5,
       "Zoë", "2.5"},
      {45048, "2023-05-01 03:00:00.250", "1899-12-30 15:00:00.000", "1.5", "007", 7, "x", "3"},
  };
  for (const Row& r : rows) {
    char day[40];
    std::snprintf(day, sizeof day, "2023-05-%02d 00:00:00.000", static_cast<int>(r.day) - 45046);
    w.AssignFieldValueDual(Day, day, r.day);
    w.AssignFieldValueString(Stamp, r.stamp);
    w.AssignFieldValueString(Clock, r.clock);
    w.AssignFieldValueString(Span, r.span);
    w.AssignFieldValueDual(Amount, r.amountText, r.amount);
    w.AssignFieldValueString(Name, r.name);
    w.AssignFieldValueString(Plain, r.plain);
    w.WriteRecord();
  }
  w.NoOfRecords = 2;
  w.FinishWriting();
  return file;
}

std::vector<std::string> DisplayRow(const TQvDocument& d, std::int64_t row) {
  std::vector<std::string> out;
  for (int c = 0; c < kCols; ++c) out.push_back(d.DisplayText(row, c));
  return out;
}

std::vector<std::string> StoredRow(const TQvDocument& d, std::int64_t row) {
  std::vector<std::string> out;
  for (int c = 0; c < kCols; ++c) out.push_back(d.DD().GetCellValue(row, c));
  return out;
}

const std::vector<std::string> kStored0 = {"2023-05-01 00:00:00.000",
                                           "2023-05-01 03:00:00.000",
                                           "1899-12-30 03:00:00.000",
                                           "0.0625",
                                           "1234.5",
                                           "Zoë",
                                           "2.5"};
const std::vector<std::string> kStored1 = {"2023-05-02 00:00:00.000",
                                           "2023-05-01 03:00:00.250",
                                           "1899-12-30 15:00:00.000",
                                           "1.5",
                                           "007",
                                           "x",
                                           "3"};

class NumberDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    SetFormatSettings(EnglishFormatSettings(), 2024);
    file = WriteFixture(dir.path());
    doc.LoadData(file.string());
  }
  TempDir dir;
  stdfs::path file;
  TQvDocument doc;
};

}  // namespace

TEST_F(NumberDisplay, ShowsNumbersWithoutTextsInTheirFieldsFormat) {
  EXPECT_TRUE(doc.NumbersInFieldFormat());
  // The stored texts are those the readers make; they stay the records'.
  EXPECT_EQ(StoredRow(doc, 0), kStored0);
  EXPECT_EQ(StoredRow(doc, 1), kStored1);
  // A dual whose text is its own ("007") and texts keep it; so does a
  // field whose format has no rule of its own.
  EXPECT_EQ(DisplayRow(doc, 0),
            (std::vector<std::string>{"5/1/2023", "01.05.2023 03:00:00", "03:00:00 AM", "1:30:00",
                                      "1.234,50", "Zoë", "2.5"}));
  EXPECT_EQ(DisplayRow(doc, 1),
            (std::vector<std::string>{"5/2/2023", "01.05.2023 03:00:00.250", "03:00:00 PM",
                                      "36:00:00", "007", "x", "3"}));
  // The status bar's description shows the value as the grid does.
  EXPECT_NE(doc.CellMetaData(0, Day).find("5/1/2023"), std::string::npos)
      << doc.CellMetaData(0, Day);
  EXPECT_NE(doc.CellMetaData(0, Span).find("1:30:00"), std::string::npos);
  // What GetRows hands out reads the same way.
  std::vector<std::uint32_t> ids(kCols);
  doc.DD().GetRows(1, 1, ids.data());
  EXPECT_EQ(doc.SymbolDisplayText(Span, ids[Span]), "36:00:00");
  EXPECT_EQ(doc.SymbolDisplayText(Amount, ids[Amount]), "007");
}

TEST_F(NumberDisplay, OptionOffShowsTheStoredTexts) {
  doc.SetNumbersInFieldFormat(false);
  EXPECT_EQ(DisplayRow(doc, 0), kStored0);
  EXPECT_EQ(DisplayRow(doc, 1), kStored1);
  EXPECT_EQ(doc.CellMetaData(0, Day).find("5/1/2023"), std::string::npos);
  // An edit is the text as typed again: a date field takes its own pattern
  // only.
  EXPECT_THROW(doc.SetCellText(0, Day, "5/3/2023"), std::exception);
  EXPECT_EQ(doc.DD().GetCellValue(0, Day), kStored0[Day]);
  doc.SetCellText(0, Span, "0.125");
  EXPECT_EQ(doc.DD().GetCellValue(0, Span), "0.125");
}

TEST_F(NumberDisplay, EditsAreReadByTheFieldsFormat) {
  struct Case {
    const char* what;
    int col;
    const char* typed;
    const char* stored;
    const char* shown;
  } cases[] = {
      // A date field's dual integer: the whole day stays a dual integer.
      {"date", Day, "5/3/2023", "2023-05-03 00:00:00.000", "5/3/2023"},
      {"time stamp", Stamp, "02.05.2023 04:30:00", "2023-05-02 04:30:00.000",
       "02.05.2023 04:30:00"},
      {"time with PM", Clock, "04:30:00 PM", "1899-12-30 16:30:00.000", "04:30:00 PM"},
      {"interval over a day", Span, "50:00:00", "2.08333333333333", "50:00:00"},
      {"fixed with separators", Amount, "2.000,25", "2000.25", "2.000,25"},
      // Texts that do not read by the format go in as they are.
      {"date text of the records", Day, "2023-05-04 00:00:00.000", "2023-05-04 00:00:00.000",
       "5/4/2023"},
      {"general number", Span, "0.25", "0.25", "6:00:00"},
      {"unformatted field", Plain, "4.75", "4.75", "4.75"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    doc.SetCellText(0, c.col, c.typed);
    EXPECT_EQ(doc.DD().GetCellValue(0, c.col), c.stored);
    EXPECT_EQ(doc.DisplayText(0, c.col), c.shown);
  }
  // A time shown without its milliseconds, given back as shown, keeps them.
  doc.SetCellText(1, Stamp, "01.05.2023 03:00:00.250");
  EXPECT_EQ(doc.DD().GetCellValue(1, Stamp), kStored1[Stamp]);
  // A dual with a text of its own is not read by the format.
  doc.SetCellText(1, Amount, "008");
  EXPECT_EQ(doc.DD().GetCellValue(1, Amount), "008");
  // A text neither the format nor the field reads is refused; nothing changes.
  EXPECT_THROW(doc.SetCellText(1, Day, "13/45/2023"), std::exception);
  EXPECT_EQ(doc.DD().GetCellValue(1, Day), kStored1[Day]);

  // The edits survive a save as numbers of the field: the saved file's
  // records hold the stored texts, and shows the same.
  const stdfs::path saved = dir / "saved.qvd";
  ASSERT_TRUE(doc.SaveToFile(saved.string()));
  TQvDocument back;
  back.LoadData(saved.string());
  for (int c = 0; c < kCols; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(back.DD().GetCellValue(0, c), doc.DD().GetCellValue(0, c));
    EXPECT_EQ(back.DisplayText(0, c), doc.DisplayText(0, c));
  }
}

TEST_F(NumberDisplay, CopyGivesTheShownTextsAndPasteReadsThemBack) {
  const std::string shown =
      "Day\tStamp\tClock\tSpan\tAmount\tName\tPlain\r\n"
      "5/1/2023\t01.05.2023 03:00:00\t03:00:00 AM\t1:30:00\t1.234,50\tZo\u00EB\t2.5\r\n"
      "5/2/2023\t01.05.2023 03:00:00.250\t03:00:00 PM\t36:00:00\t007\tx\t3";
  EXPECT_EQ(doc.CopyText({0, 0, 1, kCols - 1}, true), shown);
  // Pasted where it came from, the shown texts store what was there.
  doc.Paste(0, 0, shown.substr(shown.find("\r\n") + 2));
  EXPECT_EQ(StoredRow(doc, 0), kStored0);
  EXPECT_EQ(StoredRow(doc, 1), kStored1);
  // Pasted into new rows they are read by the fields' formats too.
  doc.Paste(2, 0, "5/3/2023\t02.05.2023 04:30:00\t04:30:00 PM\t50:00:00");
  EXPECT_EQ(StoredRow(doc, 2),
            (std::vector<std::string>{"2023-05-03 00:00:00.000", "2023-05-02 04:30:00.000",
                                      "1899-12-30 16:30:00.000", "2.08333333333333", "", "", ""}));
  // With the option off the clipboard holds the records' texts.
  doc.SetNumbersInFieldFormat(false);
  EXPECT_EQ(doc.CopyText({1, Day, 1, Span}),
            "2023-05-02 00:00:00.000\t2023-05-01 03:00:00.250\t"
            "1899-12-30 15:00:00.000\t1.5");
}

TEST_F(NumberDisplay, WrittenTagsDescribeTheValues) {
  // The fixture's writer had no tags of its own for any field.
  TQvdFile q;
  q.SetFileName(file.string());
  q.ReadHeader();
  EXPECT_EQ(q.Fields[Amount].Tags, "$numeric");                         // 1234.5 is no integer
  EXPECT_EQ(q.Fields[Name].Tags, "$text");                              // "Zoë" is no ASCII
  EXPECT_EQ(q.Fields[Plain].Tags, "$numeric");                          // 2.5 and 3
  EXPECT_EQ(q.Fields[Day].Tags, "$numeric,$integer,$timestamp,$date");  // whole days
  EXPECT_EQ(q.Fields[Stamp].Tags, "$numeric,$timestamp");               // times of day
}

TEST(NumberDisplayCli, CatKeepsTheRecordsAndModelShowsTheFormat) {
  SetFormatSettings(EnglishFormatSettings(), 2024);
  TempDir dir;
  const stdfs::path file = WriteFixture(dir.path());
  const TCliRun plain = RunCli(dir.path(), "cat \"" + file.string() + "\"");
  ASSERT_EQ(plain.rc, 0) << plain.err;
  EXPECT_NE(plain.out.find("2023-05-01 00:00:00.000\t2023-05-01 03:00:00.000"), std::string::npos)
      << plain.out;
  const TCliRun model = RunCli(dir.path(), "cat \"" + file.string() + "\" --model");
  ASSERT_EQ(model.rc, 0) << model.err;
  EXPECT_NE(model.out.find("5/2/2023\t01.05.2023 03:00:00.250\t03:00:00 PM\t36:00:00\t007\tx\t3"),
            std::string::npos)
      << model.out;
}

// The text exports (tab-delimited and XML) show a number without a text of
// its own as the grid does while the option is on, and the file's text
// while it is off.
TEST_F(NumberDisplay, TextExportsShowWhatTheGridShows) {
  struct Case {
    const char* ext;
    bool inFormat;
    const char* row;  // the second row as written
  } cases[] = {
      {"txt", true,
       "\"5/2/2023\"\t\"01.05.2023 03:00:00.250\"\t\"03:00:00 PM\"\t\"36:00:00\"\t\"007\"\t\"x\"\t"
       "\"3\"\r\n"},
      {"txt", false,
       "\"2023-05-02 00:00:00.000\"\t\"2023-05-01 03:00:00.250\"\t\"1899-12-30 15:00:00.000\"\t"
       "\"1.5\"\t\"007\"\t\"x\"\t\"3\"\r\n"},
      {"xml", true,
       "<Row><Day>5/2/2023</Day><Stamp>01.05.2023 03:00:00.250</Stamp><Clock>03:00:00 PM</Clock>"
       "<Span>36:00:00</Span><Amount>007</Amount><Name>x</Name><Plain>3</Plain></Row>\r\n"},
      {"xml", false,
       "<Row><Day>2023-05-02 00:00:00.000</Day><Stamp>2023-05-01 03:00:00.250</Stamp>"
       "<Clock>1899-12-30 15:00:00.000</Clock><Span>1.5</Span><Amount>007</Amount><Name>x</Name>"
       "<Plain>3</Plain></Row>\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ext) + (c.inFormat ? " in the field's format" : " as stored"));
    doc.SetNumbersInFieldFormat(c.inFormat);
    const stdfs::path out = dir / (std::string(c.inFormat ? "on." : "off.") + c.ext);
    ASSERT_TRUE(doc.SaveToFile(out.string()));
    const std::string bytes = ReadFileBytes(out);
    EXPECT_NE(bytes.find(c.row), std::string::npos) << bytes;
  }
}

TEST_F(NumberDisplay, FitToContentMeasuresTheShownTexts) {
  const std::int32_t stored = doc.FitChars(Clock);
  doc.DD().FP()[Clock]->Fmt = "WWWW, D MMMM YYYY hh:mm:ss TT";
  ASSERT_EQ(doc.DisplayText(0, Clock), "Saturday, 30 December 1899 03:00:00 AM");
  EXPECT_GE(doc.FitChars(Clock), 38 + 2);
  doc.SetNumbersInFieldFormat(false);
  EXPECT_EQ(doc.FitChars(Clock), stored);
}

TEST_F(NumberDisplay, ProfileShowsValuesAsTheGridDoes) {
  doc.WaitForStatistics();
  const auto shown = FieldProfiles(doc.DD().FP(), 2, {}, true);
  const auto stored = FieldProfiles(doc.DD().FP(), 2, {}, false);
  ASSERT_EQ(shown.size(), static_cast<std::size_t>(kCols));
  EXPECT_EQ(shown[Day].Min, "5/1/2023");
  EXPECT_EQ(shown[Day].Max, "5/2/2023");
  EXPECT_EQ(shown[Span].Max, "36:00:00");
  ASSERT_FALSE(shown[Clock].Top.empty());
  EXPECT_EQ(shown[Clock].Top[0].Text, "03:00:00 AM");
  EXPECT_EQ(stored[Day].Min, kStored0[Day]);
  EXPECT_EQ(stored[Span].Max, "1.5");
}
