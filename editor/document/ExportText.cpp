// Tab-delimited text, XML and SQL insert statements, all through the
// buffered text writer in UTF-8 without a byte-order mark, CR LF line ends.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "ExportSink.h"
#include "ExportValues.h"
#include "KelFileWriter.h"
#include "QvxLib.h"

namespace vyro {

namespace {

// One leading "[" and one trailing "]" go; nothing else changes.
std::string Unbracket(std::string Name) {
  if (!Name.empty() && Name.front() == '[') Name.erase(0, 1);
  if (!Name.empty() && Name.back() == ']') Name.pop_back();
  return Name;
}

// Appends t with every Quote in it doubled, copying the runs between them
// in one piece each.
void AppendDoubling(std::string& out, std::string_view t, char Quote) {
  for (std::size_t at = t.find(Quote); at != std::string_view::npos; at = t.find(Quote)) {
    out.append(t.data(), at + 1);
    out += Quote;
    t.remove_prefix(at + 1);
  }
  out.append(t);
}

// Every value is a quoted literal whatever it holds, so no cell text can end
// the statement early.
void AppendSqlLiteral(std::string& out, std::string_view t) {
  out += '\'';
  AppendDoubling(out, t, '\'');
  out += '\'';
}

// A quote inside a quoted text is doubled, so that CSV readers take the
// text as one value. The row is made whole and written once.
void AppendQuoted(std::string& Line, std::string_view t, bool Last) {
  Line += '"';
  AppendDoubling(Line, t, '"');
  Line += '"';
  if (!Last) Line += '\t';
}

// A column's SQL type is its value kind (ExportValues.h).
using TSqlKind = TValueKind;
using TSqlColumn = TValueColumn;

std::string SqlTypeName(const TSqlColumn& c) {
  switch (c.Kind) {
    case TSqlKind::Integer:
      return "INTEGER";
    case TSqlKind::BigInt:
      return "BIGINT";
    case TSqlKind::Double:
      return "DOUBLE PRECISION";
    case TSqlKind::Date:
      return "DATE";
    case TSqlKind::Timestamp:
      return "TIMESTAMP";
    case TSqlKind::Text:
      break;
  }
  if (c.Long) return "TEXT";
  return "VARCHAR(" + std::to_string(c.Width) + ")";
}

// MySQL refuses a table whose row could exceed 65,535 bytes, counting a
// VARCHAR at four bytes a character (utf8mb4) and a TEXT at a few: the
// widest text columns become TEXT until the row fits.
void FitMySqlRow(std::vector<TSqlColumn>& Columns) {
  auto bytes = [](const TSqlColumn& c) -> std::size_t {
    switch (c.Kind) {
      case TSqlKind::Integer:
        return 4;
      case TSqlKind::Date:
        return 3;
      case TSqlKind::Text:
        return c.Long ? 12 : 4 * c.Width + 2;
      default:
        return 8;
    }
  };
  const std::size_t limit = 65535 - (Columns.size() + 7) / 8 - 64;
  std::size_t row = 0;
  for (const TSqlColumn& c : Columns) row += bytes(c);
  while (row > limit) {
    TSqlColumn* widest = nullptr;
    for (TSqlColumn& c : Columns)
      if (c.Kind == TSqlKind::Text && !c.Long && (!widest || c.Width > widest->Width)) widest = &c;
    if (!widest) break;
    row -= bytes(*widest);
    widest->Long = true;
    row += bytes(*widest);
  }
}

// PostgreSQL nests block comments and SQLite ends one at the first "*/":
// a name holding either cannot stand inside the comment MySQL reads.
bool FitsInComment(std::string_view Name) {
  return Name.find("/*") == std::string_view::npos && Name.find("*/") == std::string_view::npos;
}

void AppendSqlDate(std::string& out, double Serial, bool WithTime) {
  out += '\'';
  out += IsoDateText(Serial, WithTime);
  out += '\'';
}

// A number's text with the point SQL reads, whatever the locale's separator.
void AppendSqlNumber(std::string& out, std::string_view t) {
  const std::size_t from = out.size();
  out.append(t);
  const char sep = FormatSettings().DecimalSeparator;
  if (sep != '.')
    std::replace(out.begin() + static_cast<std::ptrdiff_t>(from), out.end(), sep, '.');
}

// A column's values as the grid shows them, each dictionary entry formatted
// once however many rows hold it.
class TShownTexts {
 public:
  std::string_view Text(const TDatArray& DD, std::int32_t Col, std::uint32_t Id) {
    if (Id == kQvdNull || Id >= FDone.size()) return DD.SymbolText(Col, Id);
    if (!FDone[Id]) {
      FTexts[Id] = DD.FormattedSymbolText(Col, Id);
      FDone[Id] = 1;
    }
    return FTexts[Id];
  }
  explicit TShownTexts(std::size_t Entries) : FDone(Entries, 0), FTexts(Entries) {}

 private:
  std::vector<std::uint8_t> FDone;
  std::vector<std::string> FTexts;
};

// A date column's SQL literals, each dictionary entry's made once.
class TSqlDates {
 public:
  const std::string& Text(double Serial, std::uint32_t Id, bool WithTime) {
    if (Id >= FTexts.size()) FTexts.resize(Id + 1);
    std::string& t = FTexts[Id];
    if (t.empty()) AppendSqlDate(t, Serial, WithTime);
    return t;
  }

 private:
  std::vector<std::string> FTexts;
};

class TTextSink final : public TExportSink {
 public:
  TTextSink(const TExportSource& S, TSaveFormat Format)
      : FS(S), FFormat(Format), FFile(S.FileName) {
    FFile.KeepBackup(S.BackupStamp);
    FW = std::make_unique<TKelFileWriter>(FFile.TempName(), false, TKelFileEncoding::ftUTF8);
    FW->SetQuote("\"");
    FW->SetDelimiter("\t");
    FW->SetNewLine("\r\n");
    const std::size_t n = S.Names.size();
    // The text exports show numbers as the grid does; SQL writes typed
    // literals instead. Only columns whose format shows numbers its own way
    // need the cache.
    if (FFormat != TSaveFormat::Sql && S.NumbersInFieldFormat && S.DD) {
      for (std::size_t i = 0; i < n; ++i) {
        const auto col = static_cast<std::int32_t>(i);
        if (!S.DD->ColumnShowsNumbers(col)) continue;
        FShown.resize(n, TShownTexts(0));
        FShown[i] = TShownTexts(static_cast<std::size_t>(S.DD->FP()[i]->Values.Count()));
      }
    }
    if (FFormat == TSaveFormat::Text) {
      FLine.clear();
      for (std::size_t i = 0; i < n; ++i) AppendQuoted(FLine, S.Names[i], i + 1 == n);
      FW->WriteLine(FLine);
    } else if (FFormat == TSaveFormat::Xml) {
      // Any field name is an element name once encoded.
      for (const std::string& name : S.Names) FElements.push_back(XmlNameEncode(Unbracket(name)));
      FW->WriteLine("<TableTag>");
    } else {
      WriteCreateTable();
    }
  }

  void WriteRow(const TDataRecord& D) override {
    const auto n = static_cast<std::int32_t>(FS.Names.size());
    switch (FFormat) {
      case TSaveFormat::Text:
        FLine.clear();
        for (std::int32_t i = 0; i < n; ++i) {
          const auto col = static_cast<std::size_t>(i);
          const std::uint32_t id = col < D.size() ? D[col] : kQvdNull;
          AppendQuoted(FLine, CellText(i, id), i + 1 == n);
        }
        FW->WriteLine(FLine);
        break;
      case TSaveFormat::Xml: {
        FLine.assign("<Row>");
        for (std::int32_t i = 0; i < n; ++i) {
          const auto col = static_cast<std::size_t>(i);
          const std::string_view t = CellText(i, col < D.size() ? D[col] : kQvdNull);
          const std::string& name = FElements[col];
          FLine += '<';
          FLine += name;
          if (t.empty()) {
            FLine += "/>";
            continue;
          }
          FLine += '>';
          AppendMarkupText(FLine, t, kXmlCellText);
          FLine += "</";
          FLine += name;
          FLine += '>';
        }
        FLine += "</Row>";
        FW->WriteLine(FLine);
        break;
      }
      default: {
        if (FInsertString.empty()) {
          FInsertString = "Insert into " + SqlName(SqlTableName()) + "\r\n (";
          for (std::int32_t i = 0; i < n; ++i) {
            if (i > 0) FInsertString += ',';
            FInsertString += SqlName(Unbracket(FS.Names[static_cast<std::size_t>(i)]));
          }
          FInsertString += ")\r\n Values \r\n (";
        }
        FLine = FInsertString;
        for (std::int32_t i = 0; i < n; ++i) {
          if (i > 0) FLine += ',';
          const auto col = static_cast<std::size_t>(i);
          const std::uint32_t id = col < D.size() ? D[col] : kQvdNull;
          const TSqlKind kind = FSqlColumns[col].Kind;
          const std::string_view t = FS.DD->SymbolText(i, id);
          // A numeric column holds a number for every value it has (see
          // ChooseValueColumn): only the null needs telling apart, without a
          // second look-up per row in the column's number arrays.
          const bool valued = id < FColumns[col].Used.size();
          if (valued &&
              (kind == TSqlKind::Integer || kind == TSqlKind::BigInt || kind == TSqlKind::Double)) {
            AppendSqlNumber(FLine, t);
            continue;
          }
          if (valued && (kind == TSqlKind::Date || kind == TSqlKind::Timestamp)) {
            if (const auto number = FColumns[col].NumberOf(id)) {
              FLine += FSqlDates[col].Text(*number, id, kind == TSqlKind::Timestamp);
              continue;
            }
          }
          if (t.empty())
            FLine += "Null";
          else
            AppendSqlLiteral(FLine, t);
        }
        FLine += ");";
        FW->WriteLine(FLine);
        break;
      }
    }
  }

  void Close() override {
    if (FFormat == TSaveFormat::Xml) FW->WriteLine("</TableTag>");
    FW->Close();
    FW.reset();
    FFile.Commit();
  }

 private:
  // A cell as a text export writes it: in its field's format where the
  // grid shows it so.
  std::string_view CellText(std::int32_t Col, std::uint32_t Id) {
    const auto c = static_cast<std::size_t>(Col);
    return c < FShown.size() ? FShown[c].Text(*FS.DD, Col, Id) : FS.DD->SymbolText(Col, Id);
  }

  std::string SqlTableName() const { return TableNameOf(FS); }

  // The statement that makes the table, its column types chosen from the
  // values, so that the inserts load as they are.
  void WriteCreateTable() {
    const std::size_t n = FS.Names.size();
    if (n == 0) return;
    FColumns = ScanColumns(*FS.DD, FS.RowCount);
    const TFP& fp = FS.DD->FP();
    for (std::size_t i = 0; i < n; ++i)
      FSqlColumns.push_back(ChooseValueColumn(*fp[i], FColumns[i]));
    FSqlDates.resize(n);
    FitMySqlRow(FSqlColumns);
    // MySQL reads "name" as a string unless ANSI_QUOTES is on, and a
    // backslash in a literal as an escape unless NO_BACKSLASH_ESCAPES is:
    // a versioned comment, which MySQL runs and the others skip, turns both
    // on for the session that loads the file.
    FW->WriteLine(
        "/*!40101 SET SESSION sql_mode=CONCAT_WS(',',NULLIF(@@sql_mode,''),"
        "'ANSI_QUOTES,NO_BACKSLASH_ESCAPES') */;");
    const std::string table = SqlName(SqlTableName());
    std::string head = "CREATE TABLE " + table + " (";
    // MySQL's TIMESTAMP holds only 1970 to 2038 in the session's time zone
    // and its TEXT 64 KiB: in MySQL alone such columns become DATETIME(3)
    // and LONGTEXT, right after the table is made.
    std::string mysql;
    for (std::size_t i = 0; i < n; ++i) {
      const TSqlColumn& c = FSqlColumns[i];
      const std::string name = SqlName(Unbracket(FS.Names[i]));
      head += i ? ",\r\n " : "\r\n ";
      head += name + " " + SqlTypeName(c);
      const bool stamp = c.Kind == TSqlKind::Timestamp,
                 longText = c.Kind == TSqlKind::Text && c.Long;
      if ((stamp || longText) && FitsInComment(name)) {
        mysql += mysql.empty() ? " MODIFY " : ", MODIFY ";
        mysql += name + (stamp ? " DATETIME(3)" : " LONGTEXT");
      }
    }
    head += "\r\n);";
    FW->WriteLine(head);
    if (!mysql.empty() && FitsInComment(table))
      FW->WriteLine("/*!50604 ALTER TABLE " + table + mysql + " */;");
  }

  const TExportSource& FS;
  TSaveFormat FFormat;
  TReplacementFile FFile;
  std::unique_ptr<TKelFileWriter> FW;
  std::vector<std::string> FElements;
  std::string FInsertString;
  std::vector<TColumnValues> FColumns;  // SQL: the values of each column
  std::vector<TSqlColumn> FSqlColumns;
  std::vector<TSqlDates> FSqlDates;  // SQL: per column
  std::vector<TShownTexts> FShown;   // text and XML: per column, where formatted
  std::string FLine;
};

}  // namespace

std::unique_ptr<TExportSink> OpenTextExport(const TExportSource& S, TSaveFormat Format) {
  // SQLite and MySQL refuse a CREATE TABLE without columns.
  if (Format == TSaveFormat::Sql) RefuseTableWithoutFields(S, "an SQL table");
  return std::make_unique<TTextSink>(S, Format);
}

}  // namespace vyro
