// The grid exports of small read-only tables: delimited text, rich text and
// HTML byte for byte; typed workbooks read back by xlrd, openpyxl and
// LibreOffice; the print header and footer tokens; the per-field profile.
#include <gtest/gtest.h>

#include <cstdlib>

#include "GridTable.h"
#include "Metadata.h"
#include "PrintLayout.h"
#include "SaveTestSupport.h"

using namespace vyro;
using namespace vyro::test;

namespace {

// A null, a quote, a tab, non-ASCII letters and "&<>", a number and a date.
TGridTable TypedTable() {
  TGridTable t;
  t.Names = {"Name", "Amount", "Day", "Note"};
  // Number and date cells carry a value and the text shown for it. The workbooks store the value
  // and the text formats write the text. Day number 45000 is 15 March 2023, so the two must be
  // kept in step when either is changed.
  t.Rows.push_back({TGridCell::Str("Zo\u00EB \u00C5ngstr\u00F6m"), TGridCell::Num(12.5, "12.5"),
                    TGridCell::Date(45000, "15/03/2023"), TGridCell::Str("say \"hi\"")});
  // The nulls stand in the number and the date column, where a wrong export would show a 0 or a
  // date.
  t.Rows.push_back(
      {TGridCell::Str("tab\there"), TGridCell::Null(), TGridCell::Null(), TGridCell::Str("&<>")});
  return t;
}

// Runs a shell command and returns what it wrote to standard output. Callers append 2>&1 so that
// error messages show up in the returned text and in the failure report.
std::string RunText(const std::string& Cmd) {
  std::string out;
  if (FILE* p = popen(Cmd.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // pclose waits for the command to end, so files it makes are complete once this returns. A
    // non-zero status marks the test as failed but does not stop it, and the output is still
    // handed back.
    if (pclose(p) != 0) ADD_FAILURE() << Cmd << " failed:\n" << out;
  }
  return out;
}

}  // namespace

TEST(GridExport, TextFormatsByteForByte) {
  const TGridTable t = TypedTable();
  const struct {
    TGridExportFormat format;
    const char* name;
    std::string bytes;
  } cases[] = {
      {TGridExportFormat::Csv, "g.csv",
       "\"Name\",\"Amount\",\"Day\",\"Note\"\r\n"
       "\"Zo\u00EB \u00C5ngstr\u00F6m\",\"12.5\",\"15/03/2023\",\"say \"\"hi\"\"\"\r\n"
       "\"tab\there\",,,\"&<>\"\r\n"},
      {TGridExportFormat::Tab, "g.tab",
       "\"Name\"\t\"Amount\"\t\"Day\"\t\"Note\"\r\n"
       "\"Zo\u00EB \u00C5ngstr\u00F6m\"\t\"12.5\"\t\"15/03/2023\"\t\"say \"\"hi\"\"\"\r\n"
       "\"tab\there\"\t\t\t\"&<>\"\r\n"},
      {TGridExportFormat::Rtf, "g.rtf",
       "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Tahoma;}}\\f0\\fs16\r\n"
       "\\trowd\\trgaph70\\cellx1800\\cellx3600\\cellx5400\\cellx7200\r\n"
       "\\pard\\intbl\\b Name\\b0\\cell\r\n\\pard\\intbl\\b Amount\\b0\\cell\r\n"
       "\\pard\\intbl\\b Day\\b0\\cell\r\n\\pard\\intbl\\b Note\\b0\\cell\r\n\\row\r\n"
       "\\trowd\\trgaph70\\cellx1800\\cellx3600\\cellx5400\\cellx7200\r\n"
       "\\pard\\intbl Zo\\u235? \\u197?ngstr\\u246?m\\cell\r\n\\pard\\intbl\\qr 12.5\\cell\r\n"
       "\\pard\\intbl\\qr 15/03/2023\\cell\r\n\\pard\\intbl say \"hi\"\\cell\r\n\\row\r\n"
       "\\trowd\\trgaph70\\cellx1800\\cellx3600\\cellx5400\\cellx7200\r\n"
       "\\pard\\intbl tab\\tab here\\cell\r\n\\pard\\intbl \\cell\r\n\\pard\\intbl \\cell\r\n"
       "\\pard\\intbl &<>\\cell\r\n\\row\r\n"
       "\\pard\r\n}\r\n"},
      {TGridExportFormat::Html, "g.html",
       "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta charset=\"utf-8\">\r\n"
       "<title>T&amp;1</title>\r\n</head>\r\n<body>\r\n"
       "<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\">\r\n"
       "<tr><th>Name</th><th>Amount</th><th>Day</th><th>Note</th></tr>\r\n"
       "<tr><td>Zo\u00EB \u00C5ngstr\u00F6m</td><td align=\"right\">12.5</td>"
       "<td align=\"right\">15/03/2023</td><td>say &quot;hi&quot;</td></tr>\r\n"
       "<tr><td>tab\there</td><td></td><td></td><td>&amp;&lt;&gt;</td></tr>\r\n"
       "</table>\r\n</body>\r\n</html>\r\n"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = (dir / c.name).string();
    // The title is passed for all four formats, but in the expected bytes it appears in the HTML
    // alone, with its "&" escaped.
    ExportGridTable(t, out, c.format, "T&1");
    EXPECT_EQ(ReadFileBytes(out), c.bytes);
  }
  // A second export over the first replaces it whole.
  const std::string again = (dir / "g.csv").string();
  // A table with a name and no rows gives a much shorter file, so leftover bytes of the first
  // export would show up.
  TGridTable one;
  one.Names = {"A"};
  ExportGridTable(one, again, TGridExportFormat::Csv);
  EXPECT_EQ(ReadFileBytes(again), "\"A\"\r\n");
}

// Numbers are numbers and dates are dates shown "dd/mm/yyyy" in both
// workbook formats, by both Python readers.
TEST(GridExport, TypedWorkbooksReadBack) {
  VYRO_REQUIRE_WORKBOOK_READERS();
  // Prints "#" for each file and then one line per row, with each cell marked by its type: s for
  // text, n for number, d for date, "-" for blank. A number stored as text would thus come out as
  // s:12.5 and fail. The suffix of the path picks the reader, and xlrd needs formatting_info=True,
  // as otherwise cells carry no format index to look up the date format.
  static const char* script = R"PY(
import sys, datetime
for path in sys.argv[1:]:
    print('#')
    if path.endswith('.xlsx'):
        import openpyxl
        for row in openpyxl.load_workbook(path)['Data'].iter_rows():
            out = []
            for c in row:
                v = c.value
                if v is None: out.append('-')
                elif isinstance(v, str): out.append('s:' + v)
                elif isinstance(v, datetime.datetime): out.append('d:' + v.strftime('%Y-%m-%d') + ':' + c.number_format)
                else: out.append('n:' + repr(float(v)))
            print('|'.join(out))
    else:
        import xlrd
        b = xlrd.open_workbook(path, formatting_info=True)
        sh = b.sheet_by_name('Data')
        for r in range(sh.nrows):
            out = []
            for c in range(sh.ncols):
                cell = sh.cell(r, c)
                if cell.ctype == xlrd.XL_CELL_EMPTY: out.append('-')
                elif cell.ctype == xlrd.XL_CELL_TEXT: out.append('s:' + cell.value)
                elif cell.ctype == xlrd.XL_CELL_DATE:
                    t = xlrd.xldate_as_tuple(cell.value, b.datemode)
                    f = b.format_map[b.xf_list[cell.xf_index].format_key].format_str
                    out.append('d:%04d-%02d-%02d:%s' % (t[0], t[1], t[2], f))
                else: out.append('n:' + repr(float(cell.value)))
            print('|'.join(out))
)PY";
  TempDir dir;
  WriteFileBytes(dir / "rd.py", script);
  const std::string xls = (dir / "g.xls").string(), xlsx = (dir / "g.xlsx").string();
  ExportGridTable(TypedTable(), xls, TGridExportFormat::Xls);
  ExportGridTable(TypedTable(), xlsx, TGridExportFormat::Xlsx);
  // The same text is expected twice in a row, once per file, because both readers must report the
  // same types, values and date format.
  const std::string one =
      "#\ns:Name|s:Amount|s:Day|s:Note\n"
      "s:Zo\u00EB \u00C5ngstr\u00F6m|n:12.5|d:2023-03-15:dd/mm/yyyy|s:say \"hi\"\n"
      "s:tab\there|-|-|s:&<>\n";
  EXPECT_EQ(RunText(std::string(kSystemPython) + " " + (dir / "rd.py").string() + " " + xls + " " +
                    xlsx + " 2>&1"),
            one + one);

  // The metadata field list keeps its grid labels and its counts are numbers.
  TFieldStatistics r;
  // Just three members are set, which shows how the defaults travel: untouched counts arrive as
  // the number 0, empty texts as blank cells. NumberOfValues ends up under "Unique Values".
  r.No = 1;
  r.Field = "F";
  r.NumberOfValues = 1234;
  const std::string fields = (dir / "f.xlsx").string();
  ExportGridTable(FieldListTable({r}), fields, TGridExportFormat::Xlsx);
  // The counts read as 1.0 and 1234.0 because the script turns every number into a float before
  // printing it.
  EXPECT_EQ(
      RunText(std::string(kSystemPython) + " " + (dir / "rd.py").string() + " " + fields + " 2>&1"),
      "#\ns:No|s:Field|s:Unique Values|s:Uniqueness|s:Null Count|s:Density|s:Bit Width|"
      "s:Size, bytes|s:Xml Type|s:Comments|s:Tags\n"
      "n:1.0|s:F|n:1234.0|-|n:0.0|-|n:0.0|n:0.0|-|-|-\n");
}

// LibreOffice, a third reader, turns both workbooks into the same CSV.
TEST(GridExport, LibreOfficeConvertsBothWorkbooksAlike) {
  // The shell's "command -v" fails when the program is not installed, and the test is then skipped
  // instead of failing.
  if (std::system("command -v soffice >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "soffice (libreoffice-calc-nogui) is needed";
  TempDir dir;
  // The base names differ on purpose: both files are converted to .csv in one output folder, where
  // equal names would overwrite each other. The LibreOffice profile is placed in the same
  // temporary directory, so the run does not touch or depend on the user's own.
  ExportGridTable(TypedTable(), (dir / "x.xls").string(), TGridExportFormat::Xls);
  ExportGridTable(TypedTable(), (dir / "y.xlsx").string(), TGridExportFormat::Xlsx);
  // UTF-8, cells as shown; one run converts both.
  RunText("cd " + dir.path().string() + " && soffice -env:UserInstallation=file://" +
          dir.path().string() +
          "/profile --headless --convert-to 'csv:Text - txt - csv "
          "(StarCalc):44,34,76,1,,0,false,true,true' --outdir out x.xls y.xlsx 2>&1");
  // LibreOffice quotes a field only where its content calls for it, here the one with quotes
  // inside, and ends lines with a bare line feed. The nulls come back as empty fields.
  const std::string want =
      "Name,Amount,Day,Note\n"
      "Zo\u00EB \u00C5ngstr\u00F6m,12.5,15/03/2023,\"say \"\"hi\"\"\"\n"
      "tab\there,,,&<>\n";
  EXPECT_EQ(ReadFileBytes(dir / "out" / "x.csv"), want);
  EXPECT_EQ(ReadFileBytes(dir / "out" / "y.csv"), want);
}

TEST(PrintLayout, TokensExpandOnce) {
  TPrintTokens v;
  v.PageNum = 2;
  v.PageCount = 11;
  // The title itself contains a token, so a second pass over the result would turn "$PAGENUM$ of
  // Sales" into "2 of Sales".
  v.Title = "$PAGENUM$ of Sales";
  v.Date = "15/03/2023";
  v.Time = "10:05";
  // The last cases cover what is not a token: the unknown $PAGE$, single dollar signs and an empty
  // line pass through unchanged.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"Page: $PAGENUM$ of $PAGECOUNT$", "Page: 2 of 11"},
      {"$PAGENUM$/$PAGECOUNT$", "2/11"},
      {"$TITLE$", "$PAGENUM$ of Sales"},  // a value is not expanded again
      {"Print Date: $DATE$. Time: $TIME$", "Print Date: 15/03/2023. Time: 10:05"},
      {"US$ 5 $PAGE$ $", "US$ 5 $PAGE$ $"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandPrintTokens(c.in, v), c.out) << c.in;
  const auto lines = StandardPrintLines("kim");
  // Has to stop the test on failure, since the next checks index the fifth line.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[4].Text, "Printed by kim");
  EXPECT_EQ(lines[4].Place, TPrintPlace::Footer);
  EXPECT_TRUE(GridPageLayout().Landscape);
  EXPECT_FALSE(TextPageLayout().Landscape);
}

namespace {

// A field built directly from dictionary entries and their counts, with no table rows behind it.
// The profile is worked out from these counts, so the numbers can be set freely, zero included.
struct ProfileField {
  TQvdField f;
  ProfileField(const char* name, std::initializer_list<std::pair<const char*, int>> entries,
               int nulls) {
    f.FieldName = name;
    for (const auto& [text, count] : entries) {
      // The text is added first, and the index returned is then used to set how many rows use that
      // entry.
      const auto i = f.Values.AddStringToArray(text);
      f.Values.data[static_cast<std::size_t>(i)]->Count = count;
    }
    f.NumberOfNulls = nulls;
  }
};

}  // namespace

TEST(FieldProfile, CountsExtremesAndTopValues) {
  // Numbers compare as numbers (9 < 10), texts as texts ("B" < "a"); unused
  // entries count for nothing; equal counts keep dictionary order.
  ProfileField num("N", {{"10", 1}, {"9", 3}, {"-2.5", 0}, {"100", 3}}, 2);
  // "10" looks like a number, but the other two do not, so the whole field is compared as text and
  // "10" sorts first.
  ProfileField txt("T", {{"a", 2}, {"B", 2}, {"10", 5}}, 0);
  ProfileField none("E", {{"x", 0}}, 4);
  // The list holds pointers to the fields inside the three objects above, which therefore must
  // outlive both calls to FieldProfiles.
  const TFP fp{&num.f, &txt.f, &none.f};
  std::vector<std::pair<std::int64_t, std::int64_t>> seen;
  // The 2 limits the list of top values. The callback gets the work done and the total, and must
  // return true for the work to go on.
  const auto p = FieldProfiles(fp, 2, [&](std::int64_t done, std::int64_t total) {
    seen.emplace_back(done, total);
    return true;
  });
  ASSERT_EQ(p.size(), 3u);
  // Four entries, but "-2.5" has a count of 0 and is left out, both here and in the minimum below.
  EXPECT_EQ(p[0].Distinct, 3);
  EXPECT_EQ(p[0].Nulls, 2);
  EXPECT_TRUE(p[0].Numeric);
  // Compared as texts, the minimum would be "10" and the maximum "9".
  EXPECT_EQ(p[0].Min, "9");
  EXPECT_EQ(p[0].Max, "100");
  ASSERT_EQ(p[0].Top.size(), 2u);
  // "9" and "100" both occur three times, and "9" was added first, so it leads.
  EXPECT_EQ(p[0].Top[0].Text, "9");
  EXPECT_EQ(p[0].Top[1].Text, "100");
  EXPECT_EQ(p[0].Top[1].Count, 3);
  EXPECT_FALSE(p[1].Numeric);
  EXPECT_EQ(p[1].Min, "10");
  EXPECT_EQ(p[1].Max, "a");
  EXPECT_EQ(p[1].Top[0].Text, "10");
  // "a" and "B" tie at 2. "a" takes the place by its dictionary position, although "B" sorts
  // before it.
  EXPECT_EQ(p[1].Top[1].Text, "a");
  // The dictionary has one entry, yet no row uses it, so the field has no values, no extremes and
  // an empty top list.
  EXPECT_EQ(p[2].Distinct, 0);
  EXPECT_EQ(p[2].Min, "");
  EXPECT_TRUE(p[2].Top.empty());
  ASSERT_FALSE(seen.empty());
  // The total is the number of dictionary entries, 4 + 3 + 1 = 8, with the unused ones counted,
  // and the last report must reach it.
  EXPECT_EQ(seen.back(), std::make_pair(std::int64_t{8}, std::int64_t{8}));

  // A false answer stops the work.
  EXPECT_THROW(FieldProfiles(fp, 2, [](std::int64_t, std::int64_t) { return false; }), ECancelled);
}
