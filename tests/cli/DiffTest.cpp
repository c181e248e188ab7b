// vyro-cli diff: the report, its exit status and its errors, over small
// tables built here.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "../formats/QvdFixture.h"
#include "TestSupport.h"

using namespace vyro::test;

namespace {

// A table: field names, then rows of cells. A cell "~" is NULL, "#n" the
// integer n, anything else that text.
struct TTable {
  std::vector<std::string> fields;
  std::vector<std::vector<std::string>> rows;
};

// A lone "#" stays a text because of the size check, and "#-5" becomes the integer -5. The caller
// must filter out "~" first, or it would be stored as an ordinary text.
std::string Symbol(const std::string& cell) {
  if (cell.size() > 1 && cell[0] == '#') return SymInt(std::stoi(cell.substr(1)));
  return SymText(cell);
}

// Lays a table out as a QVD file in two passes: the first collects each column's distinct symbols
// and fixes its bias, bit width and bit offset, the second packs the stored values into records.
// Packing has to wait, because the record size is known only after the last column. Each row needs
// a cell for each field.
std::string BuildTable(const TTable& t) {
  std::vector<FixtureField> fields;
  std::vector<std::vector<int>> stored(t.rows.size(), std::vector<int>(t.fields.size()));
  int offset = 0;
  for (std::size_t f = 0; f < t.fields.size(); ++f) {
    std::vector<std::string> symbols;
    std::map<std::string, int> index;
    // NULLs are looked for over the whole column before any index is stored, because the bias they
    // bring shifts every stored value of that column.
    bool nulls = false;
    for (const auto& row : t.rows) nulls = nulls || row[f] == "~";
    const int bias = nulls ? -2 : 0;
    for (std::size_t r = 0; r < t.rows.size(); ++r) {
      const std::string& cell = t.rows[r][f];
      // NULL gets no symbol. Its stored value is 0, which a bias of -2 turns into -2, below the
      // first symbol index.
      if (cell == "~") continue;
      const std::string s = Symbol(cell);
      // Symbols are keyed by their encoded bytes, not by the cell's text, so the integer 1 and the
      // text "1" stay two symbols while equal cells share one.
      auto it = index.find(s);
      if (it == index.end()) {
        it = index.emplace(s, static_cast<int>(symbols.size())).first;
        symbols.push_back(s);
      }
      // With a bias of -2 symbol 0 is stored as 2 and symbol 1 as 3; without NULLs the index is
      // stored as it is.
      stored[r][f] = it->second - bias;
    }
    // Finds the fewest bits that hold every stored value. Three symbols without NULLs need 2 bits;
    // two symbols with NULLs use values up to 3 and also need 2. A column with one symbol and no
    // NULL gets width 0, as its only stored value is 0.
    int width = 0;
    while ((1 << width) < static_cast<int>(symbols.size()) - bias) ++width;
    fields.emplace_back(t.fields[f], offset, width, bias, symbols);
    for (std::size_t r = 0; r < t.rows.size(); ++r)
      if (t.rows[r][f] == "~") stored[r][f] = 0;
    offset += width;
  }
  // Rounds up to whole bytes: the three 2-bit columns of kBase make 6 bits and 1 byte, 9 bits
  // would make 2. The minimum of 1 covers tables whose columns all have width 0, such as an empty
  // one.
  const int bytes = std::max(1, (offset + 7) / 8);
  std::vector<std::string> records;
  for (std::size_t r = 0; r < t.rows.size(); ++r) {
    std::string rec(static_cast<std::size_t>(bytes), '\0');
    for (std::size_t f = 0; f < t.fields.size(); ++f)
      PutBits(rec, fields[f].bitOffset, fields[f].bitWidth,
              static_cast<std::uint64_t>(stored[r][f]));
    records.push_back(rec);
  }
  return BuildQvd("T", fields, bytes, records);
}

class Diff : public ::testing::Test {
 protected:
  // Returns the path already quoted for the command line. Writing the same name again replaces the
  // earlier table, which the case loops rely on.
  std::string Write(const std::string& name, const TTable& t) {
    const auto p = dir / name;
    WriteFileBytes(p, BuildTable(t));
    return "\"" + p.string() + "\"";
  }
  TCliRun Cli(const std::string& args) { return RunCli(dir.path(), args); }

  // GoogleTest builds a new fixture for each test, so tests do not see each other's files, while
  // the cases within one test share this folder.
  TempDir dir;
};

// ID and Qty are integers and Name is text, and no ID repeats, so it can serve as a key. Many
// cases build their second table from these rows, so a change here alters their expected output.
const TTable kBase{{"ID", "Name", "Qty"},
                   {{"#1", "Ann", "#10"}, {"#2", "Bob", "#20"}, {"#3", "Cid", "#30"}}};

TEST_F(Diff, ReportsEachKindOfDifferenceWithItsExitStatus) {
  struct Case {
    const char* name;
    TTable a, b;
    std::string options;
    int rc;
    std::string out;
  };
  // Without --key, row n is compared with row n, so swapping two rows reports all their cells;
  // with --key, the same rows in another order are equal. In the --limit 2 case three rows differ
  // in Name and Qty, which makes 6 lines: 2 are listed, 4 are counted, and the summary still
  // follows.
  const std::vector<Case> cases{
      {"equal", kBase, kBase, "--summary", 0, "same=3 changed=0 added=0 removed=0\n"},
      {"reordered, in order",
       kBase,
       {kBase.fields, {kBase.rows[1], kBase.rows[0], kBase.rows[2]}},
       "",
       1,
       "changed row 1, ID: \"1\" -> \"2\"\nchanged row 1, Name: \"Ann\" -> \"Bob\"\n"
       "changed row 1, Qty: \"10\" -> \"20\"\nchanged row 2, ID: \"2\" -> \"1\"\n"
       "changed row 2, Name: \"Bob\" -> \"Ann\"\nchanged row 2, Qty: \"20\" -> \"10\"\n"},
      {"reordered, by key",
       kBase,
       {kBase.fields, {kBase.rows[2], kBase.rows[0], kBase.rows[1]}},
       "--key ID --summary",
       0,
       "same=3 changed=0 added=0 removed=0\n"},
      {"one change by key",
       kBase,
       {kBase.fields, {kBase.rows[0], {"#2", "Bob", "#21"}, kBase.rows[2]}},
       "--key ID --summary",
       1,
       "changed key ID=\"2\", Qty: \"20\" -> \"21\"\nsame=2 changed=1 added=0 removed=0\n"},
      {"one addition and one removal by key",
       kBase,
       {kBase.fields, {{"#4", "Dee", "#40"}, kBase.rows[0], kBase.rows[2]}},
       "--key ID --summary",
       1,
       "added key ID=\"4\": Name=\"Dee\", Qty=\"40\"\nremoved key ID=\"2\": Name=\"Bob\", "
       "Qty=\"20\"\nsame=2 changed=0 added=1 removed=1\n"},
      {"rows beyond the other table's, in order",
       kBase,
       {kBase.fields, {kBase.rows[0], kBase.rows[1]}},
       "--summary",
       1,
       "removed row 3: ID=\"3\", Name=\"Cid\", Qty=\"30\"\nsame=2 changed=0 added=0 "
       "removed=1\n"},
      {"a field only in one table",
       kBase,
       {{"ID", "Name"}, {{"#1", "Ann"}, {"#2", "Bob"}, {"#3", "Cid"}}},
       "--key ID",
       1,
       "field only in A: Qty\n"},
      {"NULL against the empty text",
       {{"K", "V"}, {{"a", "~"}, {"b", ""}}},
       {{"K", "V"}, {{"a", ""}, {"b", "~"}}},
       "--key K",
       1,
       "changed key K=\"a\", V: NULL -> \"\"\nchanged key K=\"b\", V: \"\" -> NULL\n"},
      {"a number against a text of the same text",
       {{"K", "V"}, {{"a", "#1"}, {"b", "#2"}}},
       {{"K", "V"}, {{"a", "1"}, {"b", "#2"}}},
       "",
       1,
       "changed row 1, V: \"1\" (number) -> \"1\" (text)\n"},
      {"a key of a number against a text matches by its text",
       {{"K", "V"}, {{"#7", "x"}}},
       {{"K", "V"}, {{"7", "x"}}},
       "--key K --summary",
       1,
       "changed key K=\"7\", K: \"7\" (number) -> \"7\" (text)\nsame=0 changed=1 added=0 "
       "removed=0\n"},
      {"a NULL key matches a NULL key, not the empty text",
       {{"K", "V"}, {{"~", "x"}, {"", "y"}}},
       {{"K", "V"}, {{"", "y"}, {"~", "z"}}},
       "--key K",
       1,
       "changed key K=NULL, V: \"x\" -> \"z\"\n"},
      {"a key of two fields",
       {{"K1", "K2", "V"}, {{"a", "#1", "p"}, {"a", "#2", "q"}, {"b", "#1", "r"}}},
       {{"K1", "K2", "V"}, {{"b", "#1", "r"}, {"a", "#2", "Q"}, {"a", "#1", "p"}}},
       "--key K1,K2",
       1,
       "changed key K1=\"a\" K2=\"2\", V: \"q\" -> \"Q\"\n"},
      {"only the fields asked for",
       kBase,
       {kBase.fields, {kBase.rows[0], {"#2", "Bert", "#21"}, kBase.rows[2]}},
       "--key ID --fields Qty",
       1,
       "changed key ID=\"2\", Qty: \"20\" -> \"21\"\n"},
      {"a named field only in one table",
       kBase,
       {{"ID", "Name"}, {{"#1", "Ann"}, {"#2", "Bob"}, {"#3", "Cid"}}},
       "--fields Name,Qty",
       1,
       "field only in A: Qty\n"},
      {"lines past the limit are counted",
       kBase,
       {kBase.fields, {{"#1", "A", "#1"}, {"#2", "B", "#2"}, {"#3", "C", "#3"}}},
       "--limit 2 --summary",
       1,
       "changed row 1, Name: \"Ann\" -> \"A\"\nchanged row 1, Qty: \"10\" -> \"1\"\n"
       "(4 more lines not listed)\nsame=0 changed=3 added=0 removed=0\n"},
      {"texts that need escapes",
       {{"K", "V"}, {{"a", "say \"hi\"\tnow"}}},
       {{"K", "V"}, {{"a", "back\\slash\nline"}}},
       "",
       1,
       "changed row 1, V: \"say \\\"hi\\\"\\tnow\" -> \"back\\\\slash\\nline\"\n"},
      {"empty tables",
       {{"K", "V"}, {}},
       {{"K", "V"}, {}},
       "--key K --summary",
       0,
       "same=0 changed=0 added=0 removed=0\n"},
      {"an empty table against a full one",
       {{"K", "V"}, {}},
       {{"K", "V"}, {{"a", "x"}}},
       "--key K",
       1,
       "added key K=\"a\": V=\"x\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string a = Write("a.qvd", c.a), b = Write("b.qvd", c.b);
    const TCliRun r = Cli("diff " + a + " " + b + " " + c.options);
    EXPECT_EQ(r.rc, c.rc) << r.err;
    // The whole output is compared, so the order of the lines and the wording are fixed by these
    // cases as well.
    EXPECT_EQ(r.out, c.out);
    // Differences are a result, not an error: they give status 1 and go to standard output only.
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(Diff, RepeatedKeyIsAnErrorNamingTheFirstOne) {
  struct Case {
    const char* name;
    TTable a, b;
    std::string key;
    std::string error;  // after the file's path
  };
  // Reading down, b comes back at row 4 and a only at row 5, so the error must name rows 2 and 4
  // although a appeared first.
  const TTable twice{{"K", "V"}, {{"a", "x"}, {"b", "y"}, {"c", "z"}, {"b", "w"}, {"a", "v"}}};
  const TTable once{{"K", "V"}, {{"a", "x"}, {"b", "y"}, {"c", "z"}}};
  // Neither q nor r occurs in the other table, so the repeat must be found even where no row could
  // match. r comes back at row 3, before q at row 4.
  const TTable lost{{"K", "V"}, {{"q", "x"}, {"r", "y"}, {"r", "z"}, {"q", "w"}}};
  const std::vector<Case> cases{
      {"in B", once, twice, "K", "b.qvd (rows 2 and 4)"},
      {"in A, keys B has", twice, once, "K", "a.qvd (rows 2 and 4)"},
      {"in A, keys B lacks", lost, once, "K", "a.qvd (rows 2 and 3)"},
      {"a key of two fields",
       {{"K", "L"}, {{"a", "#1"}, {"a", "#2"}, {"a", "#1"}}},
       {{"K", "L"}, {{"a", "#2"}}},
       "K,L",
       "a.qvd (rows 1 and 3)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string a = Write("a.qvd", c.a), b = Write("b.qvd", c.b);
    const TCliRun r = Cli("diff " + a + " " + b + " --key " + c.key);
    EXPECT_EQ(r.rc, 2);
    // The error leaves no partial report on standard output.
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("is repeated in "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
  }
  const std::string a = Write("a.qvd", once), b = Write("b.qvd", twice);
  EXPECT_NE(Cli("diff " + a + " " + b + " --key K").err.find("the key K=\"b\" is repeated"),
            std::string::npos);
}

TEST_F(Diff, TroubleIsExitTwo) {
  const std::string a = Write("a.qvd", kBase), b = Write("b.qvd", kBase);
  WriteFileBytes(dir / "notes.txt", "just some words\n");
  struct Case {
    const char* name;
    std::string args;
    std::string error;
  };
  // Status 2 keeps trouble apart from status 1 for tables that differ. The misspelt --keys must be
  // refused rather than ignored, since a comparison by row order would answer another question.
  const std::vector<Case> cases{
      {"one file", "diff " + a, "usage: vyro-cli diff"},
      {"a missing file", "diff " + a + " missing.qvd", "File not found: missing.qvd"},
      {"not a table", "diff " + a + " notes.txt", "notes.txt"},
      {"a key field missing", "diff " + a + " " + b + " --key Nope",
       "the key field Nope is not in"},
      {"a field in neither", "diff " + a + " " + b + " --fields Nope", "no field Nope in"},
      {"a bad limit", "diff " + a + " " + b + " --limit -1", "--limit needs a number"},
      {"an unknown option", "diff " + a + " " + b + " --keys ID", "unknown option --keys"},
      {"an option without its value", "diff " + a + " " + b + " --key", "--key needs a value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TCliRun r = Cli(c.args);
    EXPECT_EQ(r.rc, 2);
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
  }
}

TEST_F(Diff, QvdAgainstQvxOfTheSameData) {
  // Covers what a conversion could lose: a NULL, a letter beyond ASCII, a negative integer, and
  // the difference between integers and texts.
  const TTable t{
      {"ID", "Name", "Qty", "Note"},
      {{"#1", "Ann", "#10", "~"}, {"#2", "Bob", "#20", "y"}, {"#3", "Ådne", "#-5", "x"}}};
  const std::string qvd = Write("t.qvd", t);
  const std::string qvx = "\"" + (dir / "t.qvx").string() + "\"";
  ASSERT_EQ(Cli("convert " + qvd + " " + qvx).rc, 0);
  // Each option starts with its own space because it is appended directly to the file name. The
  // last one matches rows by a text and a number together.
  for (const std::string options : {"", " --key ID", " --key Name,Qty"}) {
    SCOPED_TRACE(options);
    const TCliRun r = Cli("diff " + qvd + " " + qvx + options + " --summary");
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, "same=3 changed=0 added=0 removed=0\n");
  }
  // The QVX side is read as a table too, not only passed through.
  const TTable changed{
      {"ID", "Name", "Qty", "Note"},
      {{"#1", "Ann", "#10", "~"}, {"#2", "Bob", "#20", "y"}, {"#3", "Ådne", "-5", "x"}}};
  // The QVX file is A here, so "(number)" on the left shows that the integer -5 kept its kind
  // through the conversion; B holds the same digits as a text.
  const TCliRun r = Cli("diff " + qvx + " " + Write("c.qvd", changed) + " --key ID");
  EXPECT_EQ(r.rc, 1) << r.err;
  EXPECT_EQ(r.out, "changed key ID=\"3\", Qty: \"-5\" (number) -> \"-5\" (text)\n");
}

TEST_F(Diff, SamplesEqualThemselvesAndTheirQvxCopies) {
  VYRO_REQUIRE_TESTDATA();
  for (const auto& p : SampleFiles("qvd", ".qvd")) {
    // A damaged sample cannot stand in an equality check, as reading it is expected to fail.
    if (p.filename().string().find("damaged") != std::string::npos) continue;
    SCOPED_TRACE(p.filename().string());
    const std::string q = "\"" + p.string() + "\"";
    // One name serves all samples, so each conversion replaces the QVX file of the sample before.
    const std::string qvx = "\"" + (dir / "s.qvx").string() + "\"";
    TCliRun r = Cli("diff " + q + " " + q);
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, "");
    ASSERT_EQ(Cli("convert " + q + " " + qvx).rc, 0);
    // No key is given, so the conversion must keep the row order too. The limit keeps the failure
    // message short, as it prints the whole report.
    r = Cli("diff " + q + " " + qvx + " --limit 5");
    EXPECT_EQ(r.rc, 0) << r.out << r.err;
  }
}

}  // namespace
