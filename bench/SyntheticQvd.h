// Synthetic QVD tables written through our own writer: a chosen number of
// rows and fields, distinct values and share of NULLs per field, and the
// value kinds a real file holds. Symbols are stored as raw bytes the way the
// reader keeps them, so the writer copies them as it does for a document.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "QVDLib.h"
#include "keltools.h"

namespace vyro::bench {

enum class Kind { Text, Integer, Double, Dual, Date };

// Matches the lower-case names exactly. An unknown kind throws, so a mistyped column stops the run
// and does not fall back to text.
inline Kind KindFromName(const std::string& s) {
  if (s == "text") return Kind::Text;
  if (s == "integer") return Kind::Integer;
  if (s == "double") return Kind::Double;
  if (s == "dual") return Kind::Dual;
  if (s == "date") return Kind::Date;
  throw std::invalid_argument("unknown value kind '" + s + "' (text, integer, double, dual, date)");
}

struct Column {
  Kind kind = Kind::Text;
  std::int64_t distinct = 1;  // entries in the dictionary (0: the field is all NULL)
  double nulls = 0;           // share of NULL cells, 0..1
};

struct Table {
  std::int64_t rows = 0;
  std::vector<Column> columns;
  std::uint64_t seed = 1;
};

// "kind:distinct[:nulls]", e.g. "text:100000:0.05".
inline Column ParseColumn(const std::string& s) {
  Column c;
  const auto a = s.find(':');
  if (a == std::string::npos)
    throw std::invalid_argument("column '" + s + "': want kind:distinct[:nulls]");
  // The second colon is optional; without it the count runs to the end of the string and nulls
  // keeps its default of 0. In "text:100000:0.05" a is 4 and b is 11, so the count is the 11 - 4 -
  // 1 = 6 characters from position 5.
  const auto b = s.find(':', a + 1);
  c.kind = KindFromName(s.substr(0, a));
  c.distinct = std::stoll(s.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1));
  if (b != std::string::npos) c.nulls = std::stod(s.substr(b + 1));
  if (c.distinct < 0 || c.distinct > 0x3FFFFFFF || c.nulls < 0 || c.nulls > 1)
    throw std::invalid_argument("column '" + s + "': distinct 0..2^30-1, nulls 0..1");
  return c;
}

// A stateless mixer: the same input gives the same output on each run. StreamRows and the row
// comparison benchmark rely on this to produce equal cells for equal rows without storing them.
inline std::uint64_t SplitMix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

namespace detail {

// Low byte first whatever the machine's own order: 0x01020304 is stored as 04 03 02 01.
inline void PutU32(TCArray& b, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) b.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}
inline void PutF64(TCArray& b, double d) {
  const auto v = std::bit_cast<std::uint64_t>(d);
  for (int k = 0; k < 8; ++k) b.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}
// The zero byte ends the symbol, so the text itself must not contain one.
inline void PutStr(TCArray& b, const std::string& s) {
  b.insert(b.end(), s.begin(), s.end());
  b.push_back(0);
}

// FillField takes its index modulo 14, the length of this list; change both together. The
// non-ASCII words put multi-byte UTF-8 into the symbols.
const char* const kWords[] = {"Ålesund", "Nord",  "Müller", "Café",   "Straße", "Łódź",  "東京",
                              "Sales",   "Order", "Alpha",  "Zürich", "Örebro", "Ñandú", "Delta"};

// Fills field f's dictionary and stored symbols with `n` distinct values.
inline void FillField(TQvdField& f, const Column& c, std::size_t col) {
  f.Values.Reserve(static_cast<std::size_t>(c.distinct));
  TCArray& b = f.ValuesBuffer;
  std::string text;
  for (std::int64_t j = 0; j < c.distinct; ++j) {
    // Taken before the type byte is appended, so the offset points at the start of the symbol.
    const auto pos = static_cast<std::int32_t>(b.size());
    switch (c.kind) {
      case Kind::Text:
        // The number makes each text distinct while the words repeat every 14 entries. The column
        // shifts the start, so column 1 begins with "Nord 0" and its entry 13 is "Ålesund 13".
        text = std::string(kWords[(j + static_cast<std::int64_t>(col)) % 14]) + " " +
               std::to_string(j);
        b.push_back(QvdSymbolByte(TQvdSymbolType::Text));
        PutStr(b, text);
        break;
      case Kind::Integer: {
        // Entry 0 is -1000 and entry 143 is 1, so both signs occur. For large j the cast wraps
        // modulo 2^32, but the values stay distinct because 7 is odd.
        const auto v = static_cast<std::int32_t>(j * 7 - 1000);
        b.push_back(QvdSymbolByte(TQvdSymbolType::Int));
        PutU32(b, static_cast<std::uint32_t>(v));
        text = std::to_string(v);
        break;
      }
      case Kind::Double: {
        // Steps of a quarter from 0.125 (0.125, 0.375, 0.625, ...) are exact in binary.
        const double v = static_cast<double>(j) * 0.25 + 0.125;
        b.push_back(QvdSymbolByte(TQvdSymbolType::Double));
        PutF64(b, v);
        text = FloatToStrGeneral(v);
        break;
      }
      case Kind::Dual: {
        // Hundredths, mostly inexact in binary: entry 150 is 1.5. The symbol carries the number
        // and, after it, the same text that goes into the dictionary.
        const double v = static_cast<double>(j) / 100.0;
        text = FloatToStrGeneral(v);
        b.push_back(QvdSymbolByte(TQvdSymbolType::DualDouble));
        PutF64(b, v);
        PutStr(b, text);
        break;
      }
      case Kind::Date: {
        // One distinct value per minute from 2000-01-01 on.
        const double v = 36526.0 + static_cast<double>(j) / 1440.0;
        b.push_back(QvdSymbolByte(TQvdSymbolType::Double));
        PutF64(b, v);
        TDateTimeParts p;
        DecodeDateTime(v, p);
        char buf[40];
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.Year, p.Month, p.Day,
                      p.Hour, p.Minute, p.Second, p.MilliSecond);
        text = buf;
        break;
      }
    }
    // The entry is found by the returned id, and RecordId ties its text to the raw symbol in
    // ValuesBuffer. StreamRows draws indexes below c.distinct, so it counts on this loop having
    // made that many entries.
    const std::int32_t id = f.Values.AddStringToArray(text);
    f.Values.data[static_cast<std::size_t>(id)]->RecordId = pos;
  }
  // Set from the kind and not from the values, so a field with an empty dictionary is typed too.
  switch (c.kind) {
    case Kind::Text:
      f.ValFieldType = TKelFieldType::kftString;
      f.FTypeName = "ASCII";
      break;
    case Kind::Integer:
      f.ValFieldType = TKelFieldType::kftFloat;
      f.FTypeName = "INTEGER";
      break;
    case Kind::Double:
      f.ValFieldType = TKelFieldType::kftFloat;
      f.FTypeName = "REAL";
      break;
    case Kind::Dual:
      f.ValFieldType = TKelFieldType::kftFloat;
      f.FTypeName = "MONEY";
      break;
    case Kind::Date:
      // Date symbols are plain doubles like those of Kind::Double; the field's type and flag are
      // what tell them apart.
      f.ValFieldType = TKelFieldType::kftDate;
      f.FTypeName = "TIMESTAMP";
      f.IsDate = true;
      break;
  }
}

}  // namespace detail

// The writer for `t` with its dictionaries filled: only these are held in
// memory while the rows stream through StreamRows.
inline std::unique_ptr<TQvdFile> PrepareTable(const Table& t, const std::string& path) {
  auto w = std::make_unique<TQvdFile>();
  w->SetFileName(path);
  w->TableName = "Synthetic";
  const std::size_t nf = t.columns.size();
  // Must come before the loop, which indexes Fields.
  w->SetNumberOfFields(static_cast<std::int32_t>(nf));
  for (std::size_t i = 0; i < nf; ++i) {
    TQvdField& f = w->Fields[i];
    const Column& c = t.columns[i];
    char name[64];
    // The position counts from 1 and keeps names unique when two columns have the same size: the
    // second column of mixed6 is F2_250000.
    std::snprintf(name, sizeof name, "F%zu_%lld", i + 1, static_cast<long long>(c.distinct));
    f.FieldName.assign(name, std::strlen(name));
    detail::FillField(f, c, i);
    // -2 is the QVD bias for a field with NULLs. The condition covers the same two cases in which
    // StreamRows can assign kQvdNull, so keep the two in step.
    if (c.distinct == 0 || c.nulls > 0) f.Bias = -2;
  }
  return w;
}

// Streams the rows through StartWriting / WriteRecord / FinishWriting.
inline void StreamRows(TQvdFile& w, const Table& t) {
  const std::size_t nf = t.columns.size();
  std::vector<std::uint64_t> nullBelow(nf);
  for (std::size_t i = 0; i < nf; ++i) {
    const Column& c = t.columns[i];
    const double share = c.distinct == 0 ? 1.0 : c.nulls;
    // The share becomes a threshold on a 64-bit hash: 0.25 gives 2^62. A share of 1 would give
    // 2^64, which does not fit, so it takes the largest value instead; smaller shares are capped
    // at 0.999999 to keep the conversion in range.
    nullBelow[i] = share >= 1.0
                       ? ~0ull
                       : static_cast<std::uint64_t>(std::ldexp(std::min(share, 0.999999), 64));
  }
  w.StartWriting();
  for (std::int64_t r = 0; r < t.rows; ++r) {
    for (std::size_t i = 0; i < nf; ++i) {
      // Each cell depends only on seed, row and column, so a table can be written again
      // identically. The comparison benchmark repeats this formula for its copy; changing it here
      // alone would make the two generators differ.
      const std::uint64_t h =
          SplitMix(t.seed ^ (static_cast<std::uint64_t>(r) * 0x100000001B3ull + i));
      const Column& c = t.columns[i];
      std::uint32_t v = kQvdNull;
      // The NULL test hashes h once more, so that it does not use the same number that picks the
      // value. Testing distinct first avoids a modulo by zero, and a zero threshold saves the
      // second hash. With few rows, some dictionary entries may never be drawn.
      if (c.distinct > 0 && (nullBelow[i] == 0 || SplitMix(h) >= nullBelow[i]))
        v = static_cast<std::uint32_t>(h % static_cast<std::uint64_t>(c.distinct));
      w.AssignFieldValueIndex(static_cast<std::int32_t>(i), v);
    }
    w.WriteRecord();
  }
  // Set before FinishWriting, once the rows have been written.
  w.NoOfRecords = t.rows;
  w.FinishWriting();
}

// The tables the benchmarks share, by name.
inline std::vector<Column> Preset(const std::string& name) {
  if (name == "mixed6")
    return {{Kind::Integer, 1000000, 0}, {Kind::Text, 250000, 0.02}, {Kind::Date, 50000, 0},
            {Kind::Dual, 10000, 0.1},    {Kind::Double, 500, 0},     {Kind::Text, 12, 0.3}};
  // Column order matters here: the other benchmarks address these fields by position, such as the
  // 365 integers at index 6 and the fifty texts at index 7, and the comparison takes its default
  // key from the first three. The last column holds one value in each row.
  if (name == "mixed10")
    return {{Kind::Integer, 5000000, 0}, {Kind::Text, 2000000, 0.01}, {Kind::Date, 400000, 0},
            {Kind::Dual, 100000, 0.05},  {Kind::Double, 20000, 0},    {Kind::Text, 5000, 0.2},
            {Kind::Integer, 365, 0},     {Kind::Text, 50, 0},         {Kind::Dual, 2, 0.5},
            {Kind::Text, 1, 0}};
  throw std::invalid_argument("unknown preset '" + name + "' (mixed6, mixed10)");
}

// The temporary writer lives until the end of the full expression, so it outlasts the StreamRows
// call that uses it.
inline void WriteTable(const Table& t, const std::string& path) {
  StreamRows(*PrepareTable(t, path), t);
}

}  // namespace vyro::bench
