// Delimited text opened as a document: the guess, the quoting, the
// encodings, the types given to each field, the errors that name a line,
// and a trip through QVD and back.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "CsvInput.h"
#include "DocTestSupport.h"
#include "KelFileReader.h"
#include "QvDocument.h"
#include "TestSupport.h"

namespace vyro::test {
namespace {

// What a column became: its texts are in the grid; N a number field (every
// value numeric), D a date field, T text.
using Kinds = std::string;

// Gives one letter for each column, in column order, so "TND" is a text, a number and a date. The
// date flag is tested first, so a date field counts as D even if its tags start with $numeric.
std::string KindsOf(const TDatArray& dd) {
  std::string k;
  for (const TQvdField* f : dd.FP())
    k += f->IsDate ? 'D' : f->Tags.starts_with("$numeric") ? 'N' : 'T';
  return k;
}

std::vector<std::string> NamesOf(const TDatArray& dd) {
  std::vector<std::string> n;
  for (const TQvdField* f : dd.FP()) n.push_back(f->FieldName);
  return n;
}

// The number behind every cell of a column, nothing for a text or NULL.
std::vector<std::optional<double>> NumbersOf(const TDatArray& dd, std::int32_t Col) {
  // Returns one entry for each row, so positions match row numbers.
  std::vector<std::optional<double>> out;
  TCArray scratch;
  const TQvdField& f = *dd.FP()[static_cast<std::size_t>(Col)];
  for (std::int64_t r = 0; r < dd.RowCount(); ++r) {
    // The NULL mark is not the number of an entry, so it has to be sorted out before EntryNumber
    // is asked.
    const std::uint32_t id = dd.GetCellID(r, Col);
    out.push_back(id == kQvdNull ? std::nullopt : f.EntryNumber(id, scratch));
  }
  return out;
}

// Writes a byte order mark and then each 16-bit unit in the chosen order: U+20AC becomes AC 20 in
// little endian and 20 AC in big endian. A character outside the BMP is already two units in the
// input, and each is written in turn.
std::string Utf16(const std::u16string& s, bool LittleEndian) {
  std::string out = LittleEndian ? "\xFF\xFE" : "\xFE\xFF";
  for (char16_t u : s) {
    const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
    out += LittleEndian ? lo : hi;
    out += LittleEndian ? hi : lo;
  }
  return out;
}

// One input file with what it must become. An empty text in cells stands for a NULL cell, and
// kinds has one letter for each column, as KindsOf returns them.
struct TCase {
  const char* what;
  const char* file;
  std::string bytes;
  TCsvOptions options;
  std::vector<std::string> names;
  Grid cells;
  Kinds kinds;
};

// One value can decide the kind of a whole column: 08 makes a column of text although the 7 above
// it is a plain number. The delimiter matters too: "1,5" is a number in a file with semicolons but
// text in a comma-delimited one, even when quoted.
TEST(CsvInput, EachCaseGivesItsNamesCellsAndKinds) {
  TCsvOptions noHeader;
  noHeader.Header = false;
  TCsvOptions pipe;
  pipe.Delimiter = '|';
  const std::vector<TCase> cases{
      {"quotes doubled inside, delimiters and line breaks inside quotes",
       "q.csv",
       "name,note\r\n\"Say \"\"hi\"\"\",\"a,b\"\r\n\"two\r\nlines\",\"x\ny\"\r\n",
       {},
       {"name", "note"},
       {{"Say \"hi\"", "a,b"}, {"two\r\nlines", "x\ny"}},
       "TT"},
      {"empty fields are NULL; no line break at the end",
       "e.csv",
       "a,b,c\n1,,3\n,2,\n4,5,6",
       {},
       {"a", "b", "c"},
       {{"1", "", "3"}, {"", "2", ""}, {"4", "5", "6"}},
       "NNN"},
      {"a UTF-8 byte order mark is no part of the first name",
       "bom.csv",
       "\xEF\xBB\xBFname,n\n\xC3\x84pfel,1\nBirne,2\n",
       {},
       {"name", "n"},
       {{"\xC3\x84pfel", "1"}, {"Birne", "2"}},
       "TN"},
      {"UTF-16 LE with its mark, a character outside the BMP",
       "le.csv",
       Utf16(u"name;n\r\n\U0001F600x;1\r\n\u00E9t\u00E9;2\r\n", true),
       {},
       {"name", "n"},
       {{"\xF0\x9F\x98\x80x", "1"}, {"\xC3\xA9t\xC3\xA9", "2"}},
       "TN"},
      {"UTF-16 BE with its mark",
       "be.csv",
       Utf16(u"name\tn\n\u20ACuro\t1\n", false),
       {},
       {"name", "n"},
       {{"\xE2\x82\xAC"
         "uro",
         "1"}},
       "TN"},
      {"Windows-1252 when the bytes are not UTF-8",
       "w.csv",
       "name\nCaf\xE9\n\x80uro\n",
       {},
       {"name"},
       {{"Caf\xC3\xA9"},
        {"\xE2\x82\xAC"
         "uro"}},
       "T"},
      {"a leading zero keeps the whole field text",
       "z.csv",
       "code,n\n007,7\n8,08\n",
       {},
       {"code", "n"},
       {{"007", "7"}, {"8", "08"}},
       "TT"},
      {"a decimal comma where the delimiter is not a comma",
       "dc.csv",
       "item;price\nx;1,5\ny;2\nz;-0,25\n",
       {},
       {"item", "price"},
       {{"x", "1,5"}, {"y", "2"}, {"z", "-0,25"}},
       "TN"},
      {"no decimal comma in a comma-delimited file",
       "cc.csv",
       "v,w\n\"1,5\",1.5\n",
       {},
       {"v", "w"},
       {{"1,5", "1.5"}},
       "TN"},
      {"a file without a header: numbers in the first line",
       "nh.csv",
       "1,2.5,2024-01-01\n3,4,2024-01-02\n",
       {},
       {"@1", "@2", "@3"},
       {{"1", "2.5", "2024-01-01"}, {"3", "4", "2024-01-02"}},
       "NND"},
      {"--no-header takes the first line as data",
       "nh2.csv",
       "a,b\nc,d\n",
       noHeader,
       {"@1", "@2"},
       {{"a", "b"}, {"c", "d"}},
       "TT"},
      {"ISO dates and time stamps are dates",
       "d.csv",
       "day,at\n2024-01-15,2024-01-15 10:30:00\n2024-02-29,2024-02-29T23:59:59.5\n",
       {},
       {"day", "at"},
       {{"2024-01-15", "2024-01-15 10:30:00"}, {"2024-02-29", "2024-02-29T23:59:59.5"}},
       "DD"},
      {"an impossible date keeps the field text",
       "bd.csv",
       "day\n2023-02-29\n2024-01-01\n",
       {},
       {"day"},
       {{"2023-02-29"}, {"2024-01-01"}},
       "T"},
      {"more than 15 digits stay text",
       "big.csv",
       "id\n1234567890123456\n1\n",
       {},
       {"id"},
       {{"1234567890123456"}, {"1"}},
       "T"},
      {"tabs in a .tsv, every value quoted as the text export writes",
       "t.txt",
       "\"a\"\t\"b\"\r\n\"1\"\t\"x\"\r\n\"2\"\t\"\"\r\n",
       {},
       {"a", "b"},
       {{"1", "x"}, {"2", ""}},
       "NT"},
      {"the delimiter given overrides the guess",
       "p.csv",
       "a|b,c\n1|2,3\n",
       pipe,
       {"a", "b,c"},
       {{"1", "2,3"}},
       "NN"},
      {"a blank line between records is skipped",
       "bl.csv",
       "a,b\n1,2\n\n3,4\n",
       {},
       {"a", "b"},
       {{"1", "2"}, {"3", "4"}},
       "NN"},
      {"only a header: no rows", "h.csv", "alpha,beta\r\n", {}, {"alpha", "beta"}, {}, "TT"},
  };
  TempDir dir;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = (dir / c.file).string();
    WriteFileBytes(path, c.bytes);
    TQvDocument d;
    // The options must be set before LoadData, which uses them while it reads. A new document for
    // each case keeps one case's options from reaching the next.
    d.SetCsvOptions(c.options);
    // A case that fails to load ends the test here, since the checks below would read a document
    // without its data.
    ASSERT_NO_THROW(d.LoadData(path));
    EXPECT_EQ(NamesOf(d.DD()), c.names);
    EXPECT_EQ(AllTexts(d.DD()), c.cells);
    EXPECT_EQ(KindsOf(d.DD()), c.kinds);
    ExpectCountsMatchCells(d.DD());
    // An empty field is NULL, not an empty text.
    for (std::int64_t r = 0; r < d.DD().RowCount(); ++r)
      for (std::int32_t k = 0; k < static_cast<std::int32_t>(c.names.size()); ++k)
        EXPECT_EQ(d.DD().GetCellID(r, k) == kQvdNull, d.DD().GetCellValue(r, k).empty());
  }
}

// The file is semicolon-delimited, so the 1,5 in column r is one value with a decimal comma. The
// second row leaves that column empty, which has to come back as no number and not as 0.
TEST(CsvInput, NumbersAndDatesCarryTheirValues) {
  TempDir dir;
  const auto path = (dir / "v.csv").string();
  WriteFileBytes(path,
                 "n;r;d;t\n42;1,5;1899-12-31;2024-01-15 06:00:00\n-7;;2024-01-15;"
                 "2024-01-15T18:00:00.25\n");
  TQvDocument d;
  d.LoadData(path);
  using V = std::vector<std::optional<double>>;
  EXPECT_EQ(NumbersOf(d.DD(), 0), (V{42, -7}));
  EXPECT_EQ(NumbersOf(d.DD(), 1), (V{1.5, std::nullopt}));
  // Day numbers count from 1899-12-30.
  EXPECT_EQ(NumbersOf(d.DD(), 2), (V{1, 45306}));
  const auto t = NumbersOf(d.DD(), 3);
  // 06:00 is a quarter of a day, hence .25, which a double holds exactly. In the next value 18:00
  // gives .75 and the extra quarter second adds 0.25 / 86400, which it cannot hold exactly, so a
  // tolerance is used there.
  EXPECT_DOUBLE_EQ(*t[0], 45306.25);
  EXPECT_NEAR(*t[1], 45306.75 + 0.25 / 86400, 1e-9);
  const TQvdField& day = *d.DD().FP()[2];
  EXPECT_EQ(day.FTypeName, "DATE");
  EXPECT_EQ(day.Fmt, "YYYY-MM-DD");
  EXPECT_EQ(d.DD().FP()[3]->FTypeName, "TIMESTAMP");
  // The field remembers the decimal sign its texts were written with.
  EXPECT_EQ(d.DD().FP()[1]->Dec, ",");
}

TEST(CsvInput, BadRecordsNameTheirLineAndTheDocumentStaysAsItWas) {
  struct TBad {
    const char* what;
    std::string bytes;
    std::string error;  // after "<file>: "
  };
  const std::vector<TBad> cases{
      {"a record with a field too few", "a,b\n1,2\n3\n4,5\n", "line 3 has 1 field, not 2"},
      {"a record with a field too many, after a quoted line break", "a,b\n\"x\ny\",2\n3,4,5\n",
       "line 4 has 3 fields, not 2"},
      {"a quote never closed", "a,b\n1,2\n\"open,3\n4,5\n", "line 3: a quote is never closed"},
      {"a quote never closed, megabytes before the end",
       "a,b\n1,2\n\"open" + std::string(6 << 20, 'x') + "\n4,5\n",
       "line 3: a quote is never closed"},
      {"a lone quote inside a quoted value", "a,b\n\"x\"y,1\n",
       "line 2: a quote inside a quoted value is not doubled"},
  };
  TempDir dir;
  const auto good = (dir / "good.qvd").string();
  WriteFileBytes(good, SmallTable());
  for (const TBad& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = (dir / "bad.csv").string();
    WriteFileBytes(path, c.bytes);
    TQvDocument d;
    // The document holds a valid table before the bad file is tried, so the checks after the catch
    // can tell whether the failed load changed anything.
    d.LoadData(good);
    try {
      d.LoadData(path);
      // Reached only if the bad file loads without an exception, which would otherwise pass
      // unnoticed.
      ADD_FAILURE() << "loaded";
    } catch (const EReader& e) {
      EXPECT_EQ(std::string(e.what()), path + ": " + c.error);
    }
    // Name and cells must both still be those of the first file, so a failed load may not replace
    // one of them without the other.
    EXPECT_EQ(d.Filename(), good);
    EXPECT_EQ(AllTexts(d.DD()), SmallTableTexts());
  }
}

// Records, quoted line breaks and multi-byte characters that straddle the
// reader's blocks, and a byte that is not UTF-8 long after the guess was made.
TEST(CsvInput, BlockEdgesAndALateForeignByte) {
  TempDir dir;
  std::string text = "id,text\n";
  Grid expected;
  // Builds at least 3 MiB from three kinds of text in turn: multi-byte characters, a quoted line
  // break with quotes, and runs of x. The runs are 0 to 96 characters long, which shifts the
  // records against any fixed block size. Row 194 has a run of length 0, an empty quoted value.
  for (int i = 0; text.size() < 3u * 1024 * 1024; ++i) {
    const std::string t = i % 3 == 0   ? "caf\xC3\xA9 \xE2\x82\xAC" + std::to_string(i)
                          : i % 3 == 1 ? "line\nbreak, \"q\" " + std::to_string(i)
                                       : std::string(static_cast<std::size_t>(i % 97), 'x');
    std::string quoted = "\"";
    // Quotes are doubled only in the file. The expected grid keeps the plain text, so the reader
    // has to undo the doubling.
    for (char ch : t) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    text += std::to_string(i) + "," + quoted + "\"\n";
    expected.push_back({std::to_string(i), t});
  }
  const auto path = (dir / "big.csv").string();
  WriteFileBytes(path, text);
  TQvDocument d;
  d.LoadData(path);
  EXPECT_EQ(AllTexts(d.DD()), expected);
  EXPECT_EQ(KindsOf(d.DD()), "NT");

  // The first 64 KiB read as UTF-8; a Windows-1252 byte far later makes the
  // whole file Windows-1252.
  std::string late = "name\n" + std::string(200 * 1024, 'a') + "\nna\xEFve\n";
  const auto latePath = (dir / "late.csv").string();
  WriteFileBytes(latePath, late);
  TQvDocument l;
  l.LoadData(latePath);
  // The next check reads row 1, so the test must stop here if that row does not exist.
  ASSERT_EQ(l.DD().RowCount(), 2);
  // The single byte EF is ï in Windows-1252 and comes out as the UTF-8 pair C3 AF. It stands after
  // a value of 200 KiB, far behind the part the guess was made from.
  EXPECT_EQ(l.DD().GetCellValue(1, 0), "na\xC3\xAFve");
}

// Saved as QVD and read back, a CSV table keeps its cells and its numbers;
// saved as CSV again it reads back the same.
TEST(CsvInput, TripThroughQvdAndBackKeepsCellsAndNumbers) {
  // The table mixes a quoted comma, a doubled quote, empty fields and codes with leading zeros,
  // each of which could get lost in one of the two formats.
  TempDir dir;
  const auto csv = (dir / "in.csv").string();
  WriteFileBytes(csv,
                 "id,name,price,day,code\r\n1,\"A, B\",1.5,2024-01-15,007\r\n2,,2.25,,008\r\n"
                 "3,\"x\"\"y\",,2024-02-29,010\r\n");
  TQvDocument a;
  a.LoadData(csv);
  const Grid cells = AllTexts(a.DD());
  const auto qvd = (dir / "out.qvd").string();
  // The target's extension picks the format: .qvd here and .csv further down, through the same
  // call.
  ASSERT_TRUE(a.SaveToFile(qvd));
  TQvDocument b;
  b.LoadData(qvd);
  EXPECT_EQ(AllTexts(b.DD()), cells);
  EXPECT_EQ(KindsOf(b.DD()), "NTNDT");
  // Only id, price and day have numbers to compare; name and code are text. Equal texts alone
  // would not show that the values behind them survived.
  for (std::int32_t c : {0, 2, 3}) EXPECT_EQ(NumbersOf(b.DD(), c), NumbersOf(a.DD(), c)) << c;
  const auto back = (dir / "back.csv").string();
  ASSERT_TRUE(b.SaveToFile(back));
  TQvDocument c;
  c.LoadData(back);
  EXPECT_EQ(AllTexts(c.DD()), cells);
  // The second CSV carries no types, so they are worked out again from its texts. 007 must still
  // have its zeros for code to come out as text.
  EXPECT_EQ(KindsOf(c.DD()), "NTNDT");
}

TEST(CsvInput, PartialLoadReadsTheFirstRecordsAndSaysMoreFollow) {
  TempDir dir;
  std::string text = "n\n";
  for (int i = 0; i < 1500; ++i) text += std::to_string(i) + "\n";
  const auto path = (dir / "many.csv").string();
  WriteFileBytes(path, text);
  TQvDocument d;
  // Has to be set before LoadData, which stops after 1000 of the 1500 records. RowsLeftOut then
  // tells the caller that the grid is not the whole file.
  d.SetPartialLoad(true);
  d.LoadData(path);
  EXPECT_EQ(d.DD().RowCount(), 1000);
  EXPECT_TRUE(d.RowsLeftOut());
}

// Asks for the guess alone, without loading a document, so a wrong guess is told apart from a
// wrong reading.
TEST(CsvInput, TheGuessOfDelimiterHeaderAndEncoding) {
  struct TGuessCase {
    const char* what;
    std::string bytes;
    char delimiter;
    bool header;
    TCsvEncoding encoding;
  };
  // A first line counts as a header when numbers stand under its texts. In "x,y" above "x,z" the x
  // comes back as a value, so the line is taken as data. The Windows-1252 case has a single column
  // and no delimiter at all, for which the guess is a comma.
  const std::vector<TGuessCase> cases{
      {"semicolons with decimal commas", "a;b\n1,5;2,5\n3,5;4\n", ';', true, TCsvEncoding::Utf8},
      {"commas, quoted semicolons", "a,b\n\"x;y\",1\n\"z;w\",2\n", ',', true, TCsvEncoding::Utf8},
      {"pipes", "a|b|c\n1|2|3\n", '|', true, TCsvEncoding::Utf8},
      {"tabs", "a\tb\n1\t2\n", '\t', true, TCsvEncoding::Utf8},
      {"texts above texts, names recur below: no header", "x,y\nx,z\n", ',', false,
       TCsvEncoding::Utf8},
      {"texts above numbers", "x,y\n1,2\n", ',', true, TCsvEncoding::Utf8},
      {"Windows-1252", "a\n\xE9\n", ',', true, TCsvEncoding::Windows1252},
  };
  TempDir dir;
  for (const TGuessCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = (dir / "g.csv").string();
    WriteFileBytes(path, c.bytes);
    // The empty options fix nothing in advance, so delimiter, header and encoding all come from
    // the file's bytes.
    const TCsvGuess g = GuessCsv(path, {});
    EXPECT_EQ(g.Delimiter, c.delimiter);
    EXPECT_EQ(g.Header, c.header);
    EXPECT_EQ(g.Encoding, c.encoding);
  }
}

}  // namespace
}  // namespace vyro::test
