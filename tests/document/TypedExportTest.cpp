// Exports that keep their values' types, read back by readers that are not
// ours (TypedReadBack.h): a table of cases per format, every sample in every
// format with no cell read back differently, and the QVD -> QVX -> QVD trip
// keeping numbers and number formats.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>

#include "ExportSink.h"
#include "ExportValues.h"
#include "QvxLib.h"
#include "SqlServers.h"
#include "TypedReadBack.h"

using namespace vyro;
using namespace vyro::test;
namespace stdfs = std::filesystem;

namespace {

// ------------------------------------------------------------------ the table of cases

struct Column {
  const char* name;
  const char* type;
  const char* fmt;
  int nDec;
  std::vector<std::string> symbols;
  std::vector<int> rows;  // symbol per row, -1 NULL
};

std::string BuildTable(const std::vector<Column>& cols) {
  std::vector<FixtureField> fields;
  int offset = 0;
  std::size_t rows = 0;
  for (const Column& c : cols) {
    bool nulls = false;
    for (int r : c.rows) nulls = nulls || r < 0;
    const int bias = nulls ? -2 : 0;
    int width = 0;
    while ((1 << width) < static_cast<int>(c.symbols.size()) + (nulls ? 2 : 0)) ++width;
    FixtureField f(c.name, offset, width, bias, c.symbols, c.type);
    f.fmt = c.fmt;
    f.nDec = c.nDec;
    fields.push_back(f);
    offset += width;
    rows = c.rows.size();
  }
  const int bytes = (offset + 7) / 8;
  std::vector<std::string> records;
  for (std::size_t r = 0; r < rows; ++r) {
    std::string rec(static_cast<std::size_t>(bytes), '\0');
    for (std::size_t i = 0; i < cols.size(); ++i) {
      const int s = cols[i].rows[r];
      PutBits(rec, fields[i].bitOffset, fields[i].bitWidth,
              static_cast<std::uint64_t>(s < 0 ? 0 : s + (fields[i].bias == -2 ? 2 : 0)));
    }
    records.push_back(rec);
  }
  return BuildQvd("Cases", fields, bytes, records);
}

const std::vector<Column>& CaseColumns() {
  static const std::vector<Column> cols{
      {"Code", "UNKNOWN", "", 0, {SymDualInt(7, "007"), SymInt(42)}, {0, 1, 0, 1, 0, 1}},
      {"Price",
       "FIX",
       "0.00",
       2,
       {SymDualDouble(1.5, "1.50"), SymDouble(2.25)},
       {0, 1, 0, 1, 0, 1}},
      {"Big",
       "UNKNOWN",
       "",
       0,
       {SymDualDouble(123456789012345678.0, "123456789012345678"), SymText(" spaced ")},
       {0, 1, 0, 1, 0, 1}},
      {"Day", "DATE", "YYYY-MM-DD", 0, {SymInt(45047)}, {0, 0, 0, 0, 0, 0}},
      {"US Day", "DATE", "M/D/YYYY", 0, {SymDualInt(45048, "5/2/2023")}, {0, 0, 0, 0, 0, 0}},
      {"Stamp", "TIMESTAMP", "YYYY-MM-DD hh:mm:ss", 0, {SymDouble(45047.125)}, {0, 0, 0, 0, 0, 0}},
      {"Span", "INTERVAL", "h:mm:ss", 0, {SymDouble(0.0625)}, {0, 0, 0, 0, 0, 0}},
      {"Note",
       "UNKNOWN",
       "",
       0,
       {SymText("say \"hi\""), SymText("<&>"), SymText("tab\there"), SymText("line\r\nbreak"),
        SymText("Zo\u00EB \u00C5ngstr\u00F6m")},
       {0, 1, 2, 3, 4, -1}},
      {"orders.id",
       "INTEGER",
       "",
       0,
       {SymInt(1), SymInt(2), SymInt(3), SymInt(4), SymInt(5), SymInt(6)},
       {0, 1, 2, 3, 4, 5}},
      {"Exchange Rate", "REAL", "", 0, {SymDouble(1.25), SymDouble(0.1)}, {0, 1, 0, 1, 0, 1}},
  };
  return cols;
}

// ------------------------------------------------------------------ comparing

// A cell as the document holds it.
struct DocCell {
  std::string Text;
  std::optional<double> Number;
  const TQvdField* Field = nullptr;
  std::uint32_t Id = kQvdNull;
};

std::vector<std::vector<DocCell>> DocCells(const TDatArray& dd) {
  std::vector<std::vector<DocCell>> out;
  TCArray scratch;
  for (std::int64_t r = 0; r < dd.RowCount(); ++r) {
    std::vector<DocCell> row;
    for (std::size_t c = 0; c < dd.FP().size(); ++c) {
      const auto col = static_cast<std::int32_t>(c);
      const TQvdField& f = *dd.FP()[c];
      const std::uint32_t id = dd.GetCellID(r, col);
      DocCell d;
      d.Field = &f;
      d.Id = id;
      if (id != kQvdNull && id < static_cast<std::uint32_t>(f.Values.Count())) {
        d.Text = std::string(f.Values.data.Text(id));
        d.Number = f.EntryNumber(id, scratch);
      }
      row.push_back(d);
    }
    out.push_back(row);
  }
  return out;
}

std::string IsoDate(double serial, bool withTime) {
  TDateTimeParts p;
  DecodeDateTime(serial, p);
  char buf[40];
  if (withTime)
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.Year, p.Month, p.Day,
                  p.Hour, p.Minute, p.Second, p.MilliSecond);
  else
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", p.Year, p.Month, p.Day);
  return buf;
}

std::string Replaced(std::string s, const std::string& what, const std::string& by) {
  for (std::size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + by.size()))
    s.replace(p, what.size(), by);
  return s;
}

bool IsDatabaseLike(const std::string& ext) {
  return ext == ".sql" || ext == ".sqlite" || ext == ".jsonl" || ext == ".parquet";
}

// "" when the reader's cell is the document's cell in the format `ext`.
std::string Mismatch(const std::string& ext, const DocCell& d, const ReadCell& c) {
  auto same = [&](double v) { return d.Number && *d.Number == v; };
  switch (c.Kind) {
    case '-':
      return d.Text.empty() ? "" : "nothing for \"" + d.Text + "\"";
    case 's':
      // The text, or the text its number shows in the field's format.
      if (c.Text == d.Text ||
          (d.Number && c.Text == ShownInFieldFormat(*d.Number, *d.Field) && !c.Text.empty()))
        return "";
      // The sqlite3 shell reads a statement line by line: a CR LF inside a
      // literal arrives as LF.
      if (ext == ".sql" && c.Text == Replaced(d.Text, "\r\n", "\n")) return "";
      // A database's, JSON's or Parquet's date column holds ISO dates.
      if (IsDatabaseLike(ext) && d.Number && IsDateField(*d.Field) &&
          (c.Text == IsoDate(*d.Number, false) || c.Text == IsoDate(*d.Number, true)))
        return "";
      // DuckDB's JSON reader takes a column of ISO texts for time stamps, and
      // they come back with their milliseconds.
      if (ext == ".jsonl" && c.Text == d.Text + ".000") return "";
      return "text \"" + c.Text + "\" for \"" + d.Text + "\"";
    case 'i':
      return c.Text == d.Text ? "" : "integer " + c.Text + " for \"" + d.Text + "\"";
    case 'n':
      if (ext == ".sql") {
        double v = 0;
        return TryStrToFloat(d.Text, v) && v == c.Number
                   ? ""
                   : "number " + std::to_string(c.Number) + " for \"" + d.Text + "\"";
      }
      if (!same(c.Number))
        return "number " + FloatToStrGeneral(c.Number) + " for \"" + d.Text + "\"";
      // A number cell shows the value's text: its own, or its field's format.
      if (d.Text != FloatToStrGeneral(*d.Number) &&
          d.Text != QvxDualNumberText(*d.Number, TqvFieldAttrType::qvFAT_TIMESTAMP) &&
          d.Text != ShownInFieldFormat(*d.Number, *d.Field))
        return "number for the text \"" + d.Text + "\"";
      return "";
    case 'd':
      if (!d.Number || std::fabs(*d.Number - c.Number) > 1e-8)
        return "date " + FloatToStrGeneral(c.Number) + " for \"" + d.Text + "\"";
      return "";
    case 'u':
      return same(c.Number) && c.Text == d.Text ? ""
                                                : "dual \"" + c.Text + "\" for \"" + d.Text + "\"";
    default:
      return std::string("a cell of kind ") + c.Kind;
  }
}

// Counts the cells the reader gives otherwise than the document holds them,
// reporting the first few.
std::size_t CountMismatches(const std::string& ext, const TDatArray& dd, const TypedTable& t,
                            const std::vector<std::vector<DocCell>>& cells) {
  std::size_t bad = 0;
  std::vector<std::string> names;
  for (const TQvdField* f : dd.FP()) names.push_back(f->FieldName);
  // A value and what the reader made of it are judged once.
  std::unordered_map<std::string, std::string> judged;
  // XML and JSON Lines name their columns only in their rows.
  if ((ext != ".xml" && ext != ".jsonl") || !cells.empty()) {
    EXPECT_EQ(t.Names, names);
  }
  EXPECT_EQ(t.Rows.size(), cells.size());
  for (std::size_t r = 0; r < cells.size() && r < t.Rows.size(); ++r) {
    EXPECT_EQ(t.Rows[r].size(), cells[r].size()) << "row " << r;
    for (std::size_t c = 0; c < cells[r].size() && c < t.Rows[r].size(); ++c) {
      const ReadCell& rc = t.Rows[r][c];
      const std::string key = std::to_string(c) + ' ' + std::to_string(cells[r][c].Id) + ' ' +
                              rc.Kind + std::to_string(std::bit_cast<std::uint64_t>(rc.Number)) +
                              ' ' + rc.Format + ' ' + rc.Text;
      auto it = judged.find(key);
      if (it == judged.end()) it = judged.emplace(key, Mismatch(ext, cells[r][c], rc)).first;
      const std::string& m = it->second;
      if (m.empty()) continue;
      if (++bad <= 5) ADD_FAILURE() << ext << " row " << r << ", " << names[c] << ": " << m;
    }
  }
  return bad;
}

const char* const kFormats[] = {".qvx", ".xlsx", ".xls",   ".sql",    ".xml",    ".txt",
                                ".csv", ".tsv",  ".jsonl", ".sqlite", ".parquet"};

// CSV, TSV and JSON Lines are read by DuckDB as well as by Python, when it
// is installed.
bool ReadByDuckDbToo(const std::string& ext) {
  return (ext == ".csv" || ext == ".tsv" || ext == ".jsonl") && !DuckDbModules().empty();
}

// The kinds the reader finds in one column, row by row.
std::string Kinds(const TypedTable& t, std::size_t col) {
  std::string k;
  for (const auto& r : t.Rows) k += col < r.size() ? r[col].Kind : '?';
  return k;
}

}  // namespace

TEST(TypedExport, CasesReadBackByIndependentReaders) {
  VYRO_REQUIRE_TYPED_READERS();
  LoadedDoc d(BuildTable(CaseColumns()), "cases.qvd");
  ASSERT_EQ(d.dd().RowCount(), 6);
  // Per format: the kinds of cells each column reads back as.
  const std::map<std::string, std::vector<std::string>> before{
      {".qvx",
       {"ununun", "ununun", "ususus", "nnnnnn", "uuuuuu", "nnnnnn", "nnnnnn", "sssss-", "iiiiii",
        "nnnnnn"}},
      {".xlsx",
       {"snsnsn", "nnnnnn", "ssssss", "dddddd", "dddddd", "dddddd", "dddddd", "sssss-", "nnnnnn",
        "nnnnnn"}},
      {".xls",
       {"snsnsn", "nnnnnn", "ssssss", "dddddd", "dddddd", "dddddd", "dddddd", "sssss-", "nnnnnn",
        "nnnnnn"}},
      {".sql",
       {"ssssss", "ssssss", "ssssss", "ssssss", "ssssss", "ssssss", "nnnnnn", "sssss-", "iiiiii",
        "nnnnnn"}},
      {".xml",
       {"ssssss", "ssssss", "ssssss", "ssssss", "ssssss", "ssssss", "ssssss", "sssss-", "ssssss",
        "ssssss"}},
      {".txt",
       {"ssssss", "ssssss", "ssssss", "ssssss", "ssssss", "ssssss", "ssssss", "sssss-", "ssssss",
        "ssssss"}},
  };
  // CSV and TSV hold texts; JSON, SQLite and Parquet type as SQL does.
  auto kinds = before;  // the formats above, and the new ones below
  for (const char* ext : {".csv", ".tsv"}) kinds[ext] = kinds.at(".txt");
  for (const char* ext : {".jsonl", ".sqlite", ".parquet"}) kinds[ext] = kinds.at(".sql");
  TempDir dir;
  for (const char* ext : kFormats) {
    SCOPED_TRACE(ext);
    if (std::string(ext) == ".parquet" && DuckDbModules().empty()) {
      std::cerr << "Parquet not read back: DuckDB's Node package is not installed\n";
      continue;
    }
    const auto out = dir / (std::string("cases") + ext);
    ASSERT_TRUE(d.doc.SaveToFile(out.string()));
    const TypedTable t = ReadTypedBack(out);
    ASSERT_EQ(t.Error, "");
    EXPECT_EQ(CountMismatches(ext, d.dd(), t, DocCells(d.dd())), 0u);
    const auto& want = kinds.at(ext);
    for (std::size_t c = 0; c < want.size(); ++c)
      EXPECT_EQ(Kinds(t, c), want[c]) << CaseColumns()[c].name;
    if (ReadByDuckDbToo(ext)) {
      SCOPED_TRACE("DuckDB");
      const TypedTable duck = ReadTypedBack(out, true);
      ASSERT_EQ(duck.Error, "");
      EXPECT_EQ(CountMismatches(ext, d.dd(), duck, DocCells(d.dd())), 0u);
    }
  }
  if (!DuckDbModules().empty()) {
    // DuckDB's JSON reader types the columns from their values: texts where a
    // text is among them, dates and time stamps from their ISO texts.
    EXPECT_EQ(ReadTypedBack(dir / "cases.jsonl", true).Types,
              (std::vector<std::string>{"VARCHAR", "VARCHAR", "VARCHAR", "DATE", "VARCHAR",
                                        "TIMESTAMP", "DOUBLE", "VARCHAR", "BIGINT", "DOUBLE"}));
  }

  // The types a reader is told.
  const TypedTable sql = ReadTypedBack(dir / "cases.sql");
  EXPECT_EQ(sql.Types, (std::vector<std::string>{"VARCHAR(3)", "VARCHAR(4)", "VARCHAR(18)", "DATE",
                                                 "VARCHAR(8)", "TIMESTAMP", "DOUBLE PRECISION",
                                                 "VARCHAR(12)", "INTEGER", "DOUBLE PRECISION"}));
  const TypedTable qvx = ReadTypedBack(dir / "cases.qvx");
  EXPECT_EQ(qvx.Types,
            (std::vector<std::string>{"QVX_QV_DUAL", "QVX_QV_DUAL", "QVX_QV_DUAL", "QVX_QV_DUAL",
                                      "QVX_QV_DUAL", "QVX_QV_DUAL", "QVX_IEEE_REAL", "QVX_TEXT",
                                      "QVX_SIGNED_INTEGER", "QVX_IEEE_REAL"}));
  // Dates carry their field's format to Qlik and their mask to the sheet.
  EXPECT_EQ(qvx.Rows[0][3].Format, "DATE");
  for (const char* ext : {".xlsx", ".xls"}) {
    SCOPED_TRACE(ext);
    const TypedTable wb = ReadTypedBack(dir / (std::string("cases") + ext));
    EXPECT_EQ(wb.Rows[0][3].Format, "yyyy-mm-dd");
    EXPECT_EQ(wb.Rows[0][5].Format, "yyyy-mm-dd hh:mm:ss");
    EXPECT_EQ(wb.Rows[0][6].Format, "[h]:mm:ss");
    EXPECT_EQ(wb.Rows[0][4].Format, "m/d/yyyy");
    // "1.50" is what 1.5 shows with two decimals.
    EXPECT_EQ(wb.Rows[0][1].Format, "0.00");
    EXPECT_EQ(wb.Rows[0][1].Number, 1.5);
    EXPECT_EQ(wb.Rows[1][1].Format, "0.00");
    EXPECT_EQ(wb.Rows[1][0].Format, "General");
  }
  // Names that are no XML names stand encoded in the file.
  const std::string xml = ReadFileBytes(dir / "cases.xml");
  EXPECT_NE(xml.find("<Exchange_x0020_Rate>1.25</Exchange_x0020_Rate>"), std::string::npos);
  EXPECT_NE(xml.find("<orders.id>1</orders.id>"), std::string::npos);
  EXPECT_NE(xml.find("<Note>line&#13;\nbreak</Note>"), std::string::npos);
  // A quote inside a text is doubled.
  EXPECT_NE(ReadFileBytes(dir / "cases.txt").find("\"say \"\"hi\"\"\""), std::string::npos);

  // CSV quotes only what needs it, with CR LF after each row, no BOM.
  const std::string csv = ReadFileBytes(dir / "cases.csv");
  EXPECT_EQ(csv.rfind("Code,Price,Big,Day,US Day,Stamp,Span,Note,orders.id,Exchange Rate\r\n"
                      "007,1.50,123456789012345678,",
                      0),
            0u);
  EXPECT_NE(csv.find(",\"say \"\"hi\"\"\","), std::string::npos);
  EXPECT_NE(csv.find(",\"line\r\nbreak\","), std::string::npos);
  EXPECT_NE(csv.find(",tab\there,"), std::string::npos);
  EXPECT_NE(ReadFileBytes(dir / "cases.tsv").find("\t\"tab\there\"\t"), std::string::npos);
  // JSON: NULL is null, integers their digits, dates ISO texts.
  const std::string jsonl = ReadFileBytes(dir / "cases.jsonl");
  EXPECT_EQ(jsonl.substr(0, jsonl.find('\n')),
            "{\"Code\":\"007\",\"Price\":\"1.50\",\"Big\":\"123456789012345678\","
            "\"Day\":\"2023-05-01\",\"US Day\":\"5/2/2023\",\"Stamp\":\"2023-05-01 "
            "03:00:00.000\",\"Span\":0.0625,\"Note\":\"say \\\"hi\\\"\",\"orders.id\":1,"
            "\"Exchange Rate\":1.25}");
  EXPECT_NE(jsonl.find("\"Note\":null"), std::string::npos);
  // The types the database and Parquet readers are told.
  EXPECT_EQ(ReadTypedBack(dir / "cases.sqlite").Types,
            (std::vector<std::string>{"TEXT", "TEXT", "TEXT", "DATE", "TEXT", "TIMESTAMP", "REAL",
                                      "TEXT", "INTEGER", "REAL"}));
  if (!DuckDbModules().empty()) {
    EXPECT_EQ(ReadTypedBack(dir / "cases.parquet").Types,
              (std::vector<std::string>{"VARCHAR", "VARCHAR", "VARCHAR", "DATE", "VARCHAR",
                                        "TIMESTAMP", "DOUBLE", "VARCHAR", "BIGINT", "DOUBLE"}));
  }
}

// What a server keeps of an SQL file once its block comments are gone:
// PostgreSQL nests them and skips a versioned one; MySQL runs the text of a
// "/*!NNNNN" comment. Quotes are stepped over; "" when a comment is left open.
std::string SqlAsServerReadsIt(const std::string& sql, bool mysql) {
  std::string out;
  for (std::size_t i = 0; i < sql.size();) {
    const char c = sql[i];
    if (c == '\'' || c == '"') {
      const std::size_t end = sql.find(c, i + 1);
      if (end == std::string::npos) return "";
      out.append(sql, i, end + 1 - i);
      i = end + 1;
    } else if (sql.compare(i, 3, "/*!") == 0 && mysql) {
      const std::size_t end = sql.find("*/", i);
      if (end == std::string::npos) return "";
      out.append(sql, i + 8, end - (i + 8));
      i = end + 2;
    } else if (sql.compare(i, 2, "/*") == 0) {
      int depth = 0;
      do {
        if (i + 1 >= sql.size()) return "";
        if (sql.compare(i, 2, "/*") == 0 && (depth == 0 || !mysql)) {
          ++depth;
          i += 2;
        } else if (sql.compare(i, 2, "*/") == 0) {
          --depth;
          i += 2;
        } else {
          ++i;
        }
      } while (depth > 0);
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

TEST(TypedExport, SqlLoadsInMySqlAsInTheOthers) {
  VYRO_REQUIRE_TYPED_READERS();
  // Time stamps (one named so that it cannot stand in a comment) and two
  // texts whose VARCHARs together pass MySQL's 65,535-byte row.
  const std::string wide(9000, 'w'), wider(9001, 'x');
  LoadedDoc d(BuildTable({
                  {"Stamp", "TIMESTAMP", "YYYY-MM-DD hh:mm:ss", 0, {SymDouble(20000.5)}, {0, 0}},
                  {"a*/b", "TIMESTAMP", "YYYY-MM-DD hh:mm:ss", 0, {SymDouble(80000.25)}, {0, 0}},
                  {"Wide", "UNKNOWN", "", 0, {SymText(wide)}, {0, 0}},
                  {"Wider", "UNKNOWN", "", 0, {SymText(wider)}, {0, 0}},
                  {"Path", "UNKNOWN", "", 0, {SymText("C:\\temp\\new")}, {0, -1}},
              }),
              "t.qvd");
  TempDir dir;
  const auto out = dir / "t.sql";
  ASSERT_TRUE(d.doc.SaveToFile(out.string()));
  const std::string sql = ReadFileBytes(out);
  // MySQL quotes names and keeps backslashes as the others do; its
  // TIMESTAMP (1970 to 2038) and TEXT (64 KiB) are widened for it alone.
  const std::string mode =
      " SET SESSION sql_mode=CONCAT_WS(',',NULLIF(@@sql_mode,''),"
      "'ANSI_QUOTES,NO_BACKSLASH_ESCAPES') ";
  const std::string alter =
      " ALTER TABLE \"Cases\" MODIFY \"Stamp\" DATETIME(3), MODIFY \"Wider\" LONGTEXT ";
  EXPECT_EQ(sql.rfind("/*!40101" + mode + "*/;\r\nCREATE TABLE \"Cases\" (", 0), 0u);
  EXPECT_NE(sql.find(");\r\n/*!50604" + alter + "*/;\r\nInsert into"), std::string::npos);
  const TypedTable t = ReadTypedBack(out);
  ASSERT_EQ(t.Error, "");
  EXPECT_EQ(t.Types, (std::vector<std::string>{"TIMESTAMP", "TIMESTAMP", "VARCHAR(9000)", "TEXT",
                                               "VARCHAR(11)"}));
  EXPECT_EQ(CountMismatches(".sql", d.dd(), t, DocCells(d.dd())), 0u);
  // Every comment closes where PostgreSQL (nesting) and MySQL end it; the
  // statements left are the same but for MySQL's own.
  const std::string pg = SqlAsServerReadsIt(sql, false), my = SqlAsServerReadsIt(sql, true);
  ASSERT_NE(pg, "");
  EXPECT_EQ(pg.rfind(";\r\nCREATE TABLE \"Cases\" (", 0), 0u);
  EXPECT_EQ(Replaced(Replaced(my, mode, ""), alter, ""), pg);
}

// ------------------------------------------------------------------ SQL servers

namespace {

// What a server must hold once a document's .sql file is loaded: its rows,
// and per column the sum, count, least and greatest of the numbers.
struct SqlExpectation {
  std::string Db, What;
  stdfs::path Sql;
  std::int64_t Rows = 0;
  struct Col {
    std::string Name;
    double Sum = 0, Magnitude = 0, Min = 0, Max = 0;
    std::int64_t Numbers = 0;
    bool Date = false;
  };
  std::vector<Col> Cols;
};

SqlExpectation ExpectFromDocument(const TDatArray& dd, std::string Db, std::string What,
                                  stdfs::path Sql) {
  SqlExpectation e{std::move(Db), std::move(What), std::move(Sql), dd.RowCount(), {}};
  const auto cells = DocCells(dd);
  for (std::size_t c = 0; c < dd.FP().size(); ++c) {
    SqlExpectation::Col col;
    col.Name = dd.FP()[c]->FieldName;
    col.Date = IsDateField(*dd.FP()[c]);
    for (const auto& row : cells) {
      if (!row[c].Number) continue;
      const double v = *row[c].Number;
      col.Min = col.Numbers ? std::min(col.Min, v) : v;
      col.Max = col.Numbers ? std::max(col.Max, v) : v;
      col.Sum += v;
      col.Magnitude += std::fabs(v);
      ++col.Numbers;
    }
    e.Cols.push_back(col);
  }
  return e;
}

std::string SqlQuoted(const std::string& Name) {
  std::string q = "\"";
  for (char c : Name) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

std::vector<std::string> SplitBars(const std::string& Line) {
  std::vector<std::string> out;
  std::size_t p = 0;
  for (;;) {
    const std::size_t bar = Line.find('|', p);
    out.push_back(Line.substr(p, bar == std::string::npos ? std::string::npos : bar - p));
    if (bar == std::string::npos) return out;
    p = bar + 1;
  }
}

// Loads the file into the server and compares what it holds with the
// document: the rows, and in every numeric column the sum and the count of
// numbers (so NULLs stay NULL), in every date column the first and last
// day. The differences, described.
std::vector<std::string> CheckLoaded(TSqlServer& Server, const SqlExpectation& E) {
  const std::string where = std::string(Server.Name()) + ", " + E.What + ": ";
  if (!Server.Create(E.Db)) return {where + "the database was not made"};
  const std::string load = Server.Load(E.Db, E.Sql);
  if (!load.empty()) return {where + "the file did not load: " + load.substr(0, 2000)};
  const auto tables = Server.Query(
      E.Db, "SELECT table_name FROM information_schema.tables WHERE table_schema = '" + E.Db + "'");
  if (tables.size() != 1) return {where + "tables: " + ::testing::PrintToString(tables)};
  const auto types =
      Server.Query(E.Db, "SELECT data_type FROM information_schema.columns WHERE table_schema = '" +
                             E.Db + "' ORDER BY ordinal_position");
  if (types.size() != E.Cols.size()) return {where + "columns: " + ::testing::PrintToString(types)};
  std::string sql = "SELECT count(*)";
  std::vector<std::pair<std::size_t, bool>> checked;  // column, and whether a date
  for (std::size_t c = 0; c < types.size(); ++c) {
    const std::string& t = types[c];
    const std::string n = SqlQuoted(E.Cols[c].Name);
    if (t == "integer" || t == "int" || t == "bigint" || t == "double precision" || t == "double") {
      checked.emplace_back(c, false);
      sql += ", sum(" + n + "), count(" + n + ")";
    } else if (t == "date") {
      checked.emplace_back(c, true);
      sql += ", min(" + n + "), max(" + n + ")";
    }
  }
  const auto got = Server.Query(E.Db, sql + " FROM " + SqlQuoted(tables[0]));
  if (got.size() != 1) return {where + "the query gave " + ::testing::PrintToString(got)};
  const auto v = SplitBars(got[0]);
  if (v.size() != 1 + 2 * checked.size()) return {where + "the query gave " + got[0]};
  std::vector<std::string> bad;
  if (v[0] != std::to_string(E.Rows))
    bad.push_back(where + v[0] + " rows for " + std::to_string(E.Rows));
  std::size_t k = 1;
  for (const auto& [c, date] : checked) {
    const SqlExpectation::Col& col = E.Cols[c];
    if (date) {
      const std::string lo = col.Numbers ? IsoDate(col.Min, false) : std::string(),
                        hi = col.Numbers ? IsoDate(col.Max, false) : std::string();
      if (v[k] != lo || v[k + 1] != hi)
        bad.push_back(where + col.Name + " runs from " + v[k] + " to " + v[k + 1] + " for " + lo +
                      " to " + hi);
    } else {
      const double sum = v[k].empty() ? 0 : std::strtod(v[k].c_str(), nullptr);
      // The server adds in an order of its own.
      if (std::fabs(sum - col.Sum) > 1e-9 * std::max(1.0, col.Magnitude))
        bad.push_back(where + col.Name + " sums to " + v[k] + " for " + FloatToStrGeneral(col.Sum));
      if (v[k + 1] != std::to_string(col.Numbers))
        bad.push_back(where + col.Name + " holds " + v[k + 1] + " numbers for " +
                      std::to_string(col.Numbers));
    }
    k += 2;
  }
  return bad;
}

struct ServerRun {
  std::string Skipped;  // why the server did not run
  std::vector<std::string> Failures;
};

template <class Server>
ServerRun LoadIntoServer(const std::vector<SqlExpectation>& Files) {
  ServerRun r;
  Server s;
  if (!s.Error().empty()) {
    r.Skipped = std::string(s.Name()) + ": " + s.Error();
    return r;
  }
  for (const SqlExpectation& e : Files)
    for (std::string& f : CheckLoaded(s, e)) r.Failures.push_back(std::move(f));
  // The cases' typed values as the server reads them: a text of digits, a
  // decimal's text, a text with spaces, a date, a time stamp's hour, a real,
  // a text with a line break and one with letters beyond ASCII, a NULL.
  const auto row = s.Query(
      "cases",
      "SELECT \"Code\", \"Price\", concat('[', \"Big\", ']'), \"Day\", \"US Day\", "
      "extract(hour FROM \"Stamp\"), \"Span\", char_length(\"Note\"), \"Exchange Rate\" FROM "
      "\"Cases\" WHERE \"orders.id\" IN (4, 5, 6) ORDER BY \"orders.id\"");
  const std::vector<std::string> want{"42|2.25|[ spaced ]|2023-05-01|5/2/2023|3|0.0625|11|0.1",
                                      "007|1.50|[123456789012345678]|2023-05-01|5/2/2023|3|0.0625|"
                                      "12|1.25",
                                      "42|2.25|[ spaced ]|2023-05-01|5/2/2023|3|0.0625||0.1"};
  if (row != want)
    r.Failures.push_back(std::string(s.Name()) + ", cases: " + ::testing::PrintToString(row));
  return r;
}

}  // namespace

// Our .sql files as PostgreSQL and MariaDB load them, each a private server
// of the test's own: the table of cases and every sample.
TEST(TypedExport, SqlLoadsIntoPostgreSqlAndMariaDb) {
  TempDir dir;
  LoadedDoc cases(BuildTable(CaseColumns()), "cases.qvd");
  ASSERT_TRUE(cases.doc.SaveToFile((dir / "cases.sql").string()));
  std::vector<SqlExpectation> files{
      ExpectFromDocument(cases.dd(), "cases", "the cases", dir / "cases.sql")};
  std::vector<stdfs::path> samples;
  for (const auto& p : SampleFiles("qvd", ".qvd"))
    if (p.filename().string().find("damaged") == std::string::npos) samples.push_back(p);
  for (const auto& p : SampleFiles("qvx", ".qvx")) samples.push_back(p);
  if (samples.empty()) std::cerr << "Only the cases are loaded: the sample folder is absent\n";
  for (std::size_t i = 0; i < samples.size(); ++i) {
    TQvDocument d;
    d.LoadData(samples[i].string());
    const auto sql = dir / ("s" + std::to_string(i) + ".sql");
    ASSERT_TRUE(d.SaveToFile(sql.string())) << samples[i];
    files.push_back(
        ExpectFromDocument(d.DD(), "s" + std::to_string(i), samples[i].filename().string(), sql));
  }
  // The two servers at once: each spends most of its time waiting on its
  // own start and on its client.
  auto pg = std::async(std::launch::async, [&] { return LoadIntoServer<TPostgres>(files); });
  auto my = std::async(std::launch::async, [&] { return LoadIntoServer<TMariaDb>(files); });
  std::vector<std::string> skipped;
  for (ServerRun r : {pg.get(), my.get()}) {
    if (!r.Skipped.empty()) skipped.push_back(r.Skipped);
    std::size_t shown = 0;
    for (const std::string& f : r.Failures)
      if (++shown <= 10) ADD_FAILURE() << f;
    EXPECT_EQ(r.Failures.size(), 0u);
  }
  if (skipped.size() == 2) GTEST_SKIP() << skipped[0] << "; " << skipped[1];
  for (const std::string& s : skipped) std::cerr << "Not loaded into " << s << "\n";
}

TEST(TypedExport, WorkbookNumbersKeepEveryBitOfTheDouble) {
  VYRO_REQUIRE_TYPED_READERS();
  // Doubles that need 17 significant digits, the extremes, and an integer
  // past 2^53.
  const double values[] = {0.1 + 0.2,
                           1e-300,
                           123456789.12345679,
                           9007199254740994.0,
                           4.9406564584124654e-324,
                           1.7976931348623157e308,
                           -1.0 / 3.0,
                           2.0 / 3.0 * 1e-5};
  std::vector<std::string> symbols;
  std::vector<int> rows;
  for (double v : values) {
    rows.push_back(static_cast<int>(symbols.size()));
    symbols.push_back(SymDouble(v));
  }
  LoadedDoc d(BuildTable({{"Exact", "REAL", "", 0, symbols, rows}}), "exact.qvd");
  TempDir dir;
  for (const char* ext : {".xlsx", ".xls"}) {
    SCOPED_TRACE(ext);
    const auto out = dir / (std::string("exact") + ext);
    ASSERT_TRUE(d.doc.SaveToFile(out.string()));
    const TypedTable t = ReadTypedBack(out);
    ASSERT_EQ(t.Error, "");
    ASSERT_EQ(t.Rows.size(), std::size(values));
    for (std::size_t r = 0; r < std::size(values); ++r) {
      EXPECT_EQ(t.Rows[r][0].Kind, 'n') << "row " << r;
      EXPECT_EQ(std::bit_cast<std::uint64_t>(t.Rows[r][0].Number),
                std::bit_cast<std::uint64_t>(values[r]))
          << "row " << r << ": " << t.Rows[r][0].Number;
    }
  }
}

// The ZIP64 form of a workbook, reached with a small table by lowering the
// size from which it is used: Python's zipfile checks every entry's CRC and
// sizes through the directory, each ZIP64 entry announces it in its local
// header as LibreOffice requires, and openpyxl reads the cells as from the
// plain workbook.
TEST(TypedExport, WorkbookInZip64FormReadsBack) {
  VYRO_REQUIRE_TYPED_READERS();
  LoadedDoc d(BuildTable(CaseColumns()), "cases.qvd");
  TempDir dir;
  const auto zipEntries = [&](const stdfs::path& f) {
    const auto py = dir / "zip.py", out = dir / "zip.txt";
    WriteFileBytes(py, R"PY(
import sys, zipfile, struct
def zip64(extra):
    k = 0
    while k + 4 <= len(extra):
        tag, n = struct.unpack_from('<HH', extra, k)
        if tag == 1: return True
        k += 4 + n
    return False
raw = open(sys.argv[1], 'rb').read()
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
for i in z.infolist():
    o = i.header_offset
    assert raw[o:o + 4] == b'PK\x03\x04'
    n, m = struct.unpack_from('<HH', raw, o + 26)
    local = zip64(raw[o + 30 + n:o + 30 + n + m])
    assert not zip64(i.extra) or local or i.file_size < 0xFFFFFFFF and i.compress_size < 0xFFFFFFFF and struct.unpack_from('<I', raw, o + 18)[0] != 0xFFFFFFFF, i.filename
    print(i.filename, 'zip64' if local else 'plain')
)PY");
    const std::string cmd = std::string(kSystemPython) + " \"" + py.string() + "\" \"" +
                            f.string() + "\" >\"" + out.string() + "\" 2>&1";
    const int rc = std::system(cmd.c_str());
    return (rc == 0 ? "" : "failed: ") + ReadFileBytes(out);
  };
  const auto plain = dir / "plain.xlsx";
  ASSERT_TRUE(d.doc.SaveToFile(plain.string()));
  const std::uint64_t plainSize = stdfs::file_size(plain);
  struct Case {
    const char* what;
    std::uint64_t from;
    bool sheetZip64, directoryZip64;
  } cases[] = {
      {"plain", 0xFFFFFFFFu, false, false},
      {"every entry and the directory", 1, true, true},
      // The sheet's bound, many times its bytes, passes the threshold; no offset
      // of a file this small reaches it.
      {"only the sheet", 2 * plainSize, true, false},
  };
  std::size_t rows = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetXlsxZip64From(c.from);
    const auto out = dir / "zip64.xlsx";
    const bool saved = d.doc.SaveToFile(out.string());
    SetXlsxZip64From(0xFFFFFFFFu);
    ASSERT_TRUE(saved);
    const std::string entries = zipEntries(out);
    EXPECT_EQ(entries.rfind("failed", 0), std::string::npos) << entries;
    EXPECT_NE(
        entries.find(std::string("xl/worksheets/sheet1.xml ") + (c.sheetZip64 ? "zip64" : "plain")),
        std::string::npos)
        << entries;
    EXPECT_EQ(ReadFileBytes(out).find(std::string("PK\x06\x06", 4)) != std::string::npos,
              c.directoryZip64);
    const TypedTable t = ReadTypedBack(out);
    ASSERT_EQ(t.Error, "");
    EXPECT_EQ(CountMismatches(".xlsx", d.dd(), t, DocCells(d.dd())), 0u);
    if (rows == 0) rows = t.Rows.size();
    EXPECT_EQ(t.Rows.size(), rows);
  }
}

TEST(TypedExport, QvxTripKeepsNumbersAndFormats) {
  LoadedDoc d(BuildTable(CaseColumns()), "cases.qvd");
  TempDir dir;
  const std::string qvx = (dir / "t.qvx").string(), qvd = (dir / "t.qvd").string();
  ASSERT_TRUE(d.doc.SaveToFile(qvx));
  // Our reader shows every cell as the source does.
  const ReadTable back = ReadQvxBack(qvx);
  EXPECT_TRUE(back.cells == AllTexts(d.dd()));
  TQvDocument viaQvx;
  viaQvx.LoadData(qvx);
  ASSERT_TRUE(viaQvx.SaveToFile(qvd));
  TQvDocument trip;
  trip.LoadData(qvd);
  EXPECT_TRUE(AllTexts(trip.DD()) == AllTexts(d.dd()));
  const auto before = DocCells(d.dd()), after = DocCells(trip.DD());
  for (std::size_t c = 0; c < d.dd().FP().size(); ++c) {
    SCOPED_TRACE(CaseColumns()[c].name);
    const TQvdField& f = *trip.DD().FP()[c];
    EXPECT_EQ(f.FType, d.field(static_cast<int>(c)).FType);
    EXPECT_EQ(f.Fmt, d.field(static_cast<int>(c)).Fmt);
    for (std::size_t r = 0; r < before.size(); ++r)
      EXPECT_EQ(after[r][c].Number, before[r][c].Number) << "row " << r;
  }
}

// One test per format: the samples in all six formats took close to the
// time limit of a single test under the sanitizers.
class EverySampleReadsBack : public ::testing::TestWithParam<const char*> {};

TEST_P(EverySampleReadsBack, WithNoCellDiffering) {
  VYRO_REQUIRE_TESTDATA();
  VYRO_REQUIRE_TYPED_READERS();
  const char* const ext = GetParam();
  if (std::string(ext) == ".parquet") VYRO_REQUIRE_DUCKDB();
  if (ReadByDuckDbToo(ext) && DuckDbModules().empty())
    std::cerr << ext << " read by Python alone: DuckDB's Node package is not installed\n";
  std::vector<stdfs::path> samples;
  for (const auto& p : SampleFiles("qvd", ".qvd"))
    if (p.filename().string().find("damaged") == std::string::npos) samples.push_back(p);
  for (const auto& p : SampleFiles("qvx", ".qvx")) samples.push_back(p);
  ASSERT_FALSE(samples.empty());
  std::size_t numbers = 0;
  for (const auto& s : samples) {
    SCOPED_TRACE(s.filename().string());
    TQvDocument d;
    d.LoadData(s.string());
    const auto cells = DocCells(d.DD());
    TempDir dir;
    const auto out = dir / (std::string("out") + ext);
    ASSERT_TRUE(d.SaveToFile(out.string()));
    const TypedTable t = ReadTypedBack(out);
    ASSERT_EQ(t.Error, "");
    EXPECT_EQ(CountMismatches(ext, d.DD(), t, cells), 0u);
    for (const auto& r : t.Rows)
      for (const ReadCell& c : r) numbers += c.Kind == 'n' || c.Kind == 'd' || c.Kind == 'i';
    if (ReadByDuckDbToo(ext)) {
      SCOPED_TRACE("DuckDB");
      const TypedTable duck = ReadTypedBack(out, true);
      ASSERT_EQ(duck.Error, "");
      EXPECT_EQ(CountMismatches(ext, d.DD(), duck, cells), 0u);
    }
  }
  // Text exports carry no types; every other format keeps some numbers.
  if (std::string(ext) != ".txt" && std::string(ext) != ".xml" && std::string(ext) != ".csv" &&
      std::string(ext) != ".tsv") {
    EXPECT_GT(numbers, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(TypedExport, EverySampleReadsBack, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                           return std::string(i.param + 1);
                         });

TEST(TypedExport, SheetSumEqualsTheQvdSum) {
  VYRO_REQUIRE_TESTDATA();
  VYRO_REQUIRE_TYPED_READERS();
  TQvDocument d;
  d.LoadData((TestDataDir() / "qvd" / "qvd4js_large_InternetSales.qvd").string());
  std::size_t col = 0;
  while (col < d.DD().FP().size() && d.DD().FP()[col]->FieldName != "SalesAmount") ++col;
  ASSERT_LT(col, d.DD().FP().size());
  double qvd = 0;
  for (const DocCell& c : [&] {
         std::vector<DocCell> v;
         for (auto& r : DocCells(d.DD())) v.push_back(r[col]);
         return v;
       }())
    qvd += c.Number.value_or(0);
  TempDir dir;
  for (const char* ext : {".xls", ".xlsx"}) {
    SCOPED_TRACE(ext);
    const auto out = dir / (std::string("s") + ext);
    ASSERT_TRUE(d.SaveToFile(out.string()));
    const TypedTable t = ReadTypedBack(out);
    double sheet = 0;
    for (const auto& r : t.Rows) {
      ASSERT_EQ(r[col].Kind, 'n');
      sheet += r[col].Number;
    }
    EXPECT_EQ(sheet, qvd);
  }
}

TEST(XmlNames, EncodedAndDecodedAgain) {
  const struct {
    const char* name;
    const char* encoded;
  } cases[] = {
      {"Exchange Rate", "Exchange_x0020_Rate"},
      {"orders.id", "orders.id"},
      {"1st", "_x0031_st"},
      {"a:b", "a_x003A_b"},
      {"Zo\u00EB", "Zo\u00EB"},
      {"_x0041_", "_x005F_x0041_"},
      {"a\tb", "a_x0009_b"},
      {"a\u00D7b", "a_x00D7_b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(XmlNameEncode(c.name), c.encoded);
    EXPECT_EQ(XmlEscapesDecode(c.encoded), c.name);
  }
  std::string text;
  AppendMarkupText(text, std::string("a\x01<b>\r\n_x0041_", 14), kXmlCellText);
  EXPECT_EQ(text, "a_x0001_&lt;b&gt;&#13;\n_x005F_x0041_");
  EXPECT_EQ(XmlEscapesDecode(XmlDecode(text)), std::string("a\x01<b>\r\n_x0041_", 14));
}

// ------------------------------------------------------------------ databases and Parquet

TEST(DataExport, ParquetRowGroupsAndStatisticsAsDuckDbReadsThem) {
  VYRO_REQUIRE_TYPED_READERS();
  VYRO_REQUIRE_DUCKDB();
  LoadedDoc d(BuildTable(CaseColumns()), "cases.qvd");
  TempDir dir;
  // Row groups of four rows: the second holds two, and its dictionaries
  // only the symbols its own rows use.
  d.doc.ParquetRowGroupRows = 4;
  for (const bool compress : {true, false}) {
    SCOPED_TRACE(compress ? "zstd" : "none");
    d.doc.CompressParquet = compress;
    const auto out = dir / (compress ? "z.parquet" : "n.parquet");
    ASSERT_TRUE(d.doc.SaveToFile(out.string()));
    const TypedTable t = ReadTypedBack(out);
    ASSERT_EQ(t.Error, "");
    EXPECT_EQ(CountMismatches(".parquet", d.dd(), t, DocCells(d.dd())), 0u);
    const std::string meta = DuckDbLines(
        "SELECT row_group_id, path_in_schema, row_group_num_rows, compression, stats_min_value, "
        "stats_max_value, stats_null_count FROM parquet_metadata('" +
        out.string() +
        "') WHERE path_in_schema IN ('Code', 'Day', 'Stamp', 'Note', 'orders.id', "
        "'Exchange Rate') ORDER BY row_group_id, column_id");
    const std::string c = compress ? "ZSTD" : "UNCOMPRESSED";
    EXPECT_EQ(meta,
              "0|Code|4|" + c + "|007|42|0\n" + "0|Day|4|" + c + "|2023-05-01|2023-05-01|0\n" +
                  "0|Stamp|4|" + c + "|2023-05-01 03:00:00|2023-05-01 03:00:00|0\n" + "0|Note|4|" +
                  c + "|<&>|tab\there|0\n" + "0|orders.id|4|" + c + "|1|4|0\n" +
                  "0|Exchange Rate|4|" + c + "|0.1|1.25|0\n" + "1|Code|2|" + c + "|007|42|0\n" +
                  "1|Day|2|" + c + "|2023-05-01|2023-05-01|0\n" + "1|Stamp|2|" + c +
                  "|2023-05-01 03:00:00|2023-05-01 03:00:00|0\n" + "1|Note|2|" + c +
                  "|Zo\u00EB \u00C5ngstr\u00F6m|Zo\u00EB \u00C5ngstr\u00F6m|1\n" +
                  "1|orders.id|2|" + c + "|5|6|0\n" + "1|Exchange Rate|2|" + c + "|0.1|1.25|0");
  }
}

TEST(DataExport, ParquetIndicesRunAndPackAcrossGroupBoundaries) {
  VYRO_REQUIRE_TYPED_READERS();
  VYRO_REQUIRE_DUCKDB();
  // Runs of equal symbols long and short, starting on and off a group of
  // eight, NULLs between them, and enough symbols for a wide index.
  std::vector<std::string> symbols;
  for (int i = 0; i < 300; ++i) symbols.push_back(SymText("s" + std::to_string(i)));
  std::vector<int> rows;
  for (int i = 0; i < 3; ++i) rows.push_back(i);
  for (int i = 0; i < 21; ++i) rows.push_back(7);
  for (int i = 0; i < 5; ++i) rows.push_back(-1);
  for (int i = 0; i < 700; ++i) rows.push_back((i * 37) % 300);
  for (int i = 0; i < 9; ++i) rows.push_back(299);
  rows.push_back(-1);
  LoadedDoc d(BuildTable({{"S", "UNKNOWN", "", 0, symbols, rows}}), "runs.qvd");
  TempDir dir;
  const auto out = dir / "runs.parquet";
  ASSERT_TRUE(d.doc.SaveToFile(out.string()));
  const TypedTable t = ReadTypedBack(out);
  ASSERT_EQ(t.Error, "");
  EXPECT_EQ(CountMismatches(".parquet", d.dd(), t, DocCells(d.dd())), 0u);
}

TEST(DataExport, SqliteAddsTheTableToADatabaseAndRefusesAClash) {
  VYRO_REQUIRE_TYPED_READERS();
  LoadedDoc d(BuildTable(CaseColumns()), "cases.qvd");
  TempDir dir;
  const auto db = dir / "all.db";
  ASSERT_EQ(std::system(("sqlite3 \"" + db.string() +
                         "\" \"CREATE TABLE other (x); INSERT INTO other VALUES (1)\"")
                            .c_str()),
            0);
  ASSERT_TRUE(d.doc.SaveToFile(db.string()));
  EXPECT_EQ(ReadTypedBack(db).Rows.size(), 6u);
  auto tables = [&] {
    const std::string list = (dir / "list.txt").string();
    std::system(("sqlite3 \"" + db.string() +
                 "\" \"SELECT group_concat(name) FROM sqlite_master\" >\"" + list + "\"")
                    .c_str());
    return ReadFileBytes(list);
  };
  EXPECT_EQ(tables(), "other,Cases\n");

  // The same table again: refused, the database as it was.
  const std::string before = ReadFileBytes(db);
  std::string error;
  try {
    d.doc.SaveToFile(db.string());
  } catch (const std::exception& e) {
    error = e.what();
  }
  EXPECT_EQ(error, "Cannot write " + db.string() +
                       ": the database already has a table named Cases; nothing was written");
  EXPECT_EQ(ReadFileBytes(db), before);

  // A file that is no database is replaced, as every save replaces its
  // target.
  const auto text = dir / "notes.sqlite";
  WriteFileBytes(text, "my notes\n");
  ASSERT_TRUE(d.doc.SaveToFile(text.string()));
  EXPECT_EQ(ReadTypedBack(text).Rows.size(), 6u);
}

// A table without fields: formats that cannot hold one refuse it with our
// own words and leave what the name held; JSON Lines keeps its rows.
TEST(DataExport, ATableWithoutFieldsIsRefusedWhereItHasNoForm) {
  LoadedDoc d(BuildQvd("Empty", {}, 0, {"", "", ""}), "empty.qvd");
  ASSERT_EQ(d.dd().FP().size(), 0u);
  ASSERT_EQ(d.dd().RowCount(), 3);
  const struct {
    const char* ext;
    const char* holder;  // nullptr: written
    const char* written;
  } cases[] = {
      {".sqlite", "a SQLite table", nullptr}, {".parquet", "a Parquet file", nullptr},
      {".csv", "a CSV row", nullptr},         {".tsv", "a TSV row", nullptr},
      {".sql", "an SQL table", nullptr},      {".jsonl", nullptr, "{}\n{}\n{}\n"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ext);
    const auto out = dir / (std::string("empty") + c.ext);
    WriteFileBytes(out, "what was there");
    std::string error;
    try {
      d.doc.SaveToFile(out.string());
    } catch (const std::exception& e) {
      error = e.what();
    }
    if (c.holder) {
      EXPECT_EQ(error, "Cannot write " + out.string() + ": the table has no fields, and " +
                           c.holder + " needs at least one; nothing was written");
      EXPECT_EQ(ReadFileBytes(out), "what was there");
    } else {
      EXPECT_EQ(error, "");
      EXPECT_EQ(ReadFileBytes(out), c.written);
    }
  }
  // Nothing is left beside the targets either.
  std::size_t files = 0;
  for (const auto& e : stdfs::directory_iterator(dir.path())) files += e.is_regular_file();
  EXPECT_EQ(files, std::size(cases));
}
