// Exports of a document: text, XML and SQL byte for byte, workbooks read
// back by openpyxl and xlrd, and the limits of the workbook formats.
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "FileSys.h"
#include "SaveTestSupport.h"
#include "TypedReadBack.h"

using namespace vyro;
using namespace vyro::test;

namespace {

// These are the names as stored. Text files and workbooks keep the brackets of "[Amount]"; the XML
// and SQL exports write it as Amount.
const std::vector<std::string> kMixedNames{"Name", "[Amount]", "Net Amount", "Note"};

// The first line of every SQL export: MySQL's session reads names and
// literals as the other servers do.
const char* const kMySqlMode =
    "/*!40101 SET SESSION "
    "sql_mode=CONCAT_WS(',',NULLIF(@@sql_mode,''),'ANSI_QUOTES,NO_BACKSLASH_ESCAPES') */;\r\n";

}  // namespace

TEST(ExportText, MixedTableByteForByte) {
  TQvDocument d;
  FillMixedTable(d);
  ASSERT_EQ(AllTexts(d.DD()), MixedTableTexts());
  // The SQL export writes one complete Insert statement per row, so this head comes back before
  // each of the three value lists.
  const std::string head =
      "Insert into \"Sales\"\r\n (\"Name\",\"Amount\",\"Net Amount\",\"Note\")\r\n Values "
      "\r\n (";
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"m.txt",
       "\"Name\"\t\"[Amount]\"\t\"Net Amount\"\t\"Note\"\r\n"
       "\"O'Neil\"\t\"12.5\"\t\"<1&2>\"\t\"say \"\"hi\"\"\"\r\n"
       "\"Zo\u00EB \u00C5ngstr\u00F6m\"\t\"\"\t\"tab\there\"\t\">\"\r\n"
       "\"\"\t\"7\"\t\"\"\t\"'x'\"\r\n"},
      {"m.xml",
       "<TableTag>\r\n"
       "<Row><Name>O&apos;Neil</Name><Amount>12.5</Amount><Net_x0020_Amount>&lt;1&amp;2&gt;</"
       "Net_x0020_Amount>"
       "<Note>say &quot;hi&quot;</Note></Row>\r\n"
       "<Row><Name>Zo\u00EB "
       "\u00C5ngstr\u00F6m</Name><Amount/><Net_x0020_Amount>tab\there</Net_x0020_Amount>"
       "<Note>&gt;</Note></Row>\r\n"
       "<Row><Name/><Amount>7</Amount><Net_x0020_Amount/><Note>&apos;x&apos;</Note></Row>\r\n"
       "</TableTag>\r\n"},
      {"m.sql", std::string(kMySqlMode) +
                    "CREATE TABLE \"Sales\" (\r\n \"Name\" VARCHAR(12),\r\n \"Amount\" DOUBLE "
                    "PRECISION,\r\n \"Net Amount\" VARCHAR(8),\r\n \"Note\" VARCHAR(8)\r\n);\r\n" +
                    head + "'O''Neil',12.5,'<1&2>','say \"hi\"');\r\n" + head +
                    "'Zo\u00EB \u00C5ngstr\u00F6m',Null,'tab\there','>');\r\n" + head +
                    "Null,7,Null,'''x''');\r\n"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = (dir / c.name).string();
    ASSERT_TRUE(d.SaveToFile(out));
    EXPECT_EQ(ReadFileBytes(out), c.bytes);
  }
  // An export leaves the document as it was.
  EXPECT_EQ(AllTexts(d.DD()), MixedTableTexts());
}

TEST(ExportText, SqlValuesCannotEndTheStatement) {
  TQvDocument d;
  FillMixedTable(d);
  // Column 3 is the last, so the text stands directly before the real end of the statement.
  d.DD().SetCellValue(0, 3, "x'); DROP TABLE Sales; --");
  TempDir dir;
  ASSERT_TRUE(d.SaveToFile((dir / "i.sql").string()));
  const std::string sql = ReadFileBytes(dir / "i.sql");
  // The quote inside the value is doubled, which keeps the literal open until the final quote. The
  // search includes the comma before and the line end after, so it matches the whole literal.
  EXPECT_NE(sql.find(",'x''); DROP TABLE Sales; --');\r\n"), std::string::npos) << sql;
}

TEST(ExportWorkbook, MixedTableReadBackByRealReaders) {
  VYRO_REQUIRE_WORKBOOK_READERS();
  TQvDocument d;
  FillMixedTable(d);
  TempDir dir;
  // The upper-case name checks that the format is chosen without regard to the case of the
  // extension.
  for (const char* name : {"m.xlsx", "m.xls", "M.XLSX"}) {
    SCOPED_TRACE(name);
    const auto out = dir / name;
    ASSERT_TRUE(d.SaveToFile(out.string()));
    const TypedTable back = ReadTypedBack(out);
    ASSERT_EQ(back.Error, "");
    EXPECT_EQ(back.Names, kMixedNames);
    ASSERT_EQ(back.Rows.size(), 3u);
    // The amounts are numbers, everything else the texts.
    for (std::size_t r = 0; r < 3; ++r)
      for (std::size_t c = 0; c < 4; ++c) {
        const ReadCell& cell = back.Rows[r][c];
        const std::string& want = MixedTableTexts()[r][c];
        // The empty amount in the second row takes the other branch: it must come back as a blank
        // cell, not as the number 0.
        if (c == 1 && !want.empty()) {
          EXPECT_EQ(cell.Kind, 'n');
          // The number is turned back into text for the comparison, so 12.5 has to give exactly
          // "12.5".
          EXPECT_EQ(FloatToStrGeneral(cell.Number), want);
        } else {
          EXPECT_EQ(cell.Kind, want.empty() ? '-' : 's');
          EXPECT_EQ(cell.Text, want);
        }
      }
  }
}

TEST(ExportWorkbook, EmptyTableHasTheNamesOnly) {
  VYRO_REQUIRE_WORKBOOK_READERS();
  TQvDocument d;
  FillMixedTable(d);
  // Deleting the rows leaves the four fields in place, so the header line can still be written.
  d.DD().DeleteRows(0, d.DD().RowCount());
  TempDir dir;
  for (const char* name : {"e.xlsx", "e.xls"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(d.SaveToFile((dir / name).string()));
    const ReadTable back = ReadWorkbookBack(dir / name);
    EXPECT_EQ(back.sheets, std::vector<std::string>{"Data"});
    EXPECT_EQ(back.names, kMixedNames);
    EXPECT_TRUE(back.cells.empty());
  }
}

TEST(ExportWorkbook, LongAndWideTextsSurviveSplitting) {
  VYRO_REQUIRE_WORKBOOK_READERS();
  // Texts long enough to be split over several records of the .xls string
  // table, with letters outside the BMP at every split position.
  TQvDocument d;
  TDatArray& dd = d.DD();
  // A new document already has rows and four columns. The expected grid takes its height from
  // there, and the loop below fills the first nine rows.
  Grid want(dd.RowCount(), std::vector<std::string>(4));
  for (int r = 0; r < 9; ++r) {
    std::string t;
    // Row r shifts the pattern by r places, so the four-byte letters fall on different offsets in
    // each row. The lengths run from 3,000 characters in row 0 to 8,600 in row 8.
    for (int k = 0; k < 3000 + 700 * r; ++k)
      t += (k + r) % 5 == 0 ? "\xF0\x9F\x98\x80" : (k % 3 ? "a" : "\xC3\xA9");
    want[r][r % 4] = t;
    dd.SetCellValue(r, r % 4, t);
  }
  // 32,767 characters is the most a workbook cell holds. Row 8 has its patterned text in column 0,
  // since 8 % 4 = 0, so this one does not overwrite it.
  dd.SetCellValue(8, 3, std::string(32767, 'z'));
  want[8][3] = std::string(32767, 'z');
  TempDir dir;
  for (const char* name : {"w.xlsx", "w.xls"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(d.SaveToFile((dir / name).string()));
    const ReadTable back = ReadWorkbookBack(dir / name);
    EXPECT_EQ(back.names, (std::vector<std::string>{"F1", "F2", "F3", "F4"}));
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing grids of many thousand
    // characters.
    EXPECT_TRUE(TrimRows(back.cells, 4) == want);
  }
}

TEST(ExportWorkbook, XlsLimitsAreRefusedBeforeAnythingIsWritten) {
  TempDir dir;
  {
    LoadedDoc t(RowsTable(65536));  // with the names, one row too many
    try {
      t.doc.SaveToFile((dir / "rows.xls").string());
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      // The message gives the number of data rows, 65,536; the line of names is what takes the
      // sheet over its limit.
      EXPECT_EQ(std::string(e.what()),
                "Cannot export 65,536 rows to " + (dir / "rows.xls").string() +
                    ": an .xls sheet holds at most 65,536 rows, the field names included");
    }
  }
  TQvDocument d;
  // A new document has four columns, so 253 more make 257, one above the limit.
  for (int i = 0; i < 253; ++i) d.DD().InsertCol(0);
  ASSERT_EQ(d.DD().FP().size(), 257u);
  try {
    d.SaveToFile((dir / "cols.xls").string());
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot export 257 columns to " + (dir / "cols.xls").string() +
                                         ": an .xls sheet holds at most 256 columns");
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// Files this process has open.
static int OpenFileCount() {
  // The iterator itself holds a descriptor while it runs and is counted too. That adds the same
  // one to each call, so compare two results rather than reading one as an exact number.
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// A workbook refused for a field name longer than a cell holds is refused
// before anything is made: no workbook, no file, no descriptor is left.
TEST(ExportWorkbook, RefusedLongNameLeavesNothingBehind) {
  TQvDocument d;
  // One character over the limit. Index 2 is reported as column 3, because the message counts from
  // one.
  d.DD().FP()[2]->FieldName = std::string(32768, 'n');
  TempDir dir;
  // Taken after the document and the directory exist, so that only the refused saves can change
  // the count.
  const int open = OpenFileCount();
  for (const char* name : {"long.xlsx", "long.xls"}) {
    SCOPED_TRACE(name);
    const std::string format = std::filesystem::path(name).extension().string();
    // Repeating the refusal lets a small loss per attempt add up, 40 attempts over both formats.
    for (int k = 0; k < 20; ++k) {
      try {
        d.SaveToFile((dir / name).string());
        ADD_FAILURE() << "no error";
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "The name of column 3 has 32768 characters; an " + format +
                                             " cell holds at most 32767");
      }
    }
  }
  EXPECT_EQ(OpenFileCount(), open);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
#if defined(__SANITIZE_ADDRESS__)
  // Asks for the leak report at this point instead of at exit, which ties a leak to the refused
  // saves; the recoverable form lets the test run on.
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "memory leaked (see the report above)";
#endif
  // The same document with a name that fits is exported.
  d.DD().FP()[2]->FieldName = std::string(32767, 'n');
  // 32,767 characters is the longest name allowed, so the limit is tested from both sides.
  EXPECT_TRUE(d.SaveToFile((dir / "fits.xlsx").string()));
  EXPECT_TRUE(d.SaveToFile((dir / "fits.xls").string()));
}
