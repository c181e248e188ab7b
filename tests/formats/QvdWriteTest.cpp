// The QVD writer: symbol tables, header layout and bit-packed records, the
// conversions of texts into numbers and dates, and that a failed write never
// touches the file that was there.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>

#include "KelFileReader.h"
#include "QVDLib.h"
#include "QvdBits.h"
#include "TestSupport.h"
#include "keltools.h"

using namespace vyro;
using vyro::test::ReadFileBytes;
using vyro::test::TempDir;
using vyro::test::WriteFileBytes;

namespace {

struct HeaderAndData {
  std::string header;
  std::string data;  // everything after the 0x00 that ends the header
};

HeaderAndData Split(const std::filesystem::path& p) {
  const std::string all = ReadFileBytes(p);
  const std::size_t z = all.find('\0');
  EXPECT_NE(z, std::string::npos) << "no header terminator in " << p;
  if (z == std::string::npos) return {all, {}};
  return {all.substr(0, z), all.substr(z + 1)};
}

std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s.push_back(static_cast<char>(v));
  return s;
}

std::string Dbl(double d) {
  const auto v = std::bit_cast<std::uint64_t>(d);
  std::string s(1, '\x02');
  for (int k = 0; k < 8; ++k) s.push_back(static_cast<char>(v >> (8 * k)));
  return s;
}

// Names of the files left in a folder.
std::vector<std::string> Listing(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

void Describe(TQvdFile& w, const std::filesystem::path& path, std::vector<std::string> names,
              TKelFieldType type = TKelFieldType::kftString) {
  w.SetFileName(path.string());
  w.TableName = "T";
  w.SetNumberOfFields(static_cast<std::int32_t>(names.size()));
  for (std::size_t i = 0; i < names.size(); ++i) {
    w.Fields[i].FieldName = names[i];
    w.Fields[i].ValFieldType = type;
  }
}

// A field per column, named F0, F1, ...: entries "0" .. "symbols-1", and a
// bias of -2 where the column has NULLs.
struct Col {
  int symbols;
  bool nulls;
};
void DescribeColumns(TQvdFile& w, const std::filesystem::path& path, const std::vector<Col>& cols) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < cols.size(); ++i) names.push_back("F" + std::to_string(i));
  Describe(w, path, names);
  for (std::size_t i = 0; i < cols.size(); ++i) {
    for (int j = 0; j < cols[i].symbols; ++j)
      w.Fields[i].Values.AddStringToArray(std::to_string(j));
    if (cols[i].nulls) w.Fields[i].Bias = -2;
  }
}

// A random index of the column's entries, NULL now and then where it has
// NULLs; the first row takes the top entry, so that every width is used.
std::uint32_t PickIndex(const Col& c, int row, std::mt19937& rng) {
  std::uint32_t v = kQvdNull;
  if (c.symbols > 0 && !(c.nulls && rng() % 5 == 0)) v = rng() % c.symbols;
  if (row == 0 && c.symbols > 0) v = static_cast<std::uint32_t>(c.symbols - 1);
  return v;
}

class QvdWrite : public ::testing::Test {
 protected:
  void SetUp() override { SetFormatSettings(EnglishFormatSettings(), 2024); }
  void TearDown() override { SetFormatSettings(EnglishFormatSettings(), 2024); }
  TempDir dir;
};

TEST_F(QvdWrite, EmptyTextIsNullAndSwitchesTheFieldToBiasMinusTwo) {
  TQvdFile w;
  std::vector<std::string> log;
  w.SetWriteToLog([&](const TLogMessage& m) { log.push_back(m.Status + ": " + m.MessageText); });
  Describe(w, dir / "t.qvd", {"F"});
  w.StartWriting();
  for (const char* v : {"a", "", "a"}) {
    w.AssignFieldValueString(0, v);
    w.WriteRecord();
  }
  w.NoOfRecords = 3;
  w.FinishWriting();

  EXPECT_EQ(w.Fields[0].Values.Count(), 1);
  EXPECT_EQ(w.Fields[0].Bias, -2);
  EXPECT_EQ(w.Fields[0].BitWidth, 8);  // 2 bits, widened to the byte boundary
  EXPECT_EQ(w.RecordByteSize(), 1);
  const HeaderAndData p = Split(dir / "t.qvd");
  EXPECT_EQ(p.data, Bytes({4, 'a', 0, 2, 0, 2}));
  EXPECT_EQ(GetXmlTagValue(p.header, "NoOfSymbols"), "1");
  EXPECT_EQ(GetXmlTagValue(p.header, "Bias"), "-2");
  EXPECT_EQ(GetXmlTagValue(p.header, "BitWidth"), "8");
  EXPECT_EQ(log, (std::vector<std::string>{
                     "Information: Writing list of values", "Information: Generating headers",
                     "Information: Writing data", "Information: Done writing data"}));
  // Nothing but the target is left behind.
  EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"t.qvd"});
}

TEST_F(QvdWrite, PacksFieldsLeastSignificantBitFirstAndWritesUnusedEntries) {
  // A: 6 symbols (3 bits), B: 3 symbols with NULLs (2 + 2 bits), C: 200
  // symbols (8 bits, widened to 9 as the last field): two bytes per record.
  TQvdFile w;
  Describe(w, dir / "t.qvd", {"A", "B", "C"});
  for (int j = 0; j < 6; ++j) w.Fields[0].Values.AddStringToTree("a" + std::to_string(j));
  for (int j = 0; j < 3; ++j) w.Fields[1].Values.AddStringToTree("b" + std::to_string(j));
  for (int j = 0; j < 200; ++j) w.Fields[2].Values.AddStringToTree("c" + std::to_string(j));
  w.Fields[1].Bias = -2;
  w.StartWriting();
  const std::uint32_t rows[2][3] = {{4, kQvdNull, 130}, {5, 2, 199}};
  for (const auto& r : rows) {
    for (int i = 0; i < 3; ++i) w.AssignFieldValueIndex(i, r[i]);
    w.WriteRecord();
  }
  w.NoOfRecords = 2;
  w.FinishWriting();

  EXPECT_EQ(w.RecordByteSize(), 2);
  EXPECT_EQ(w.Fields[0].BitOffset, 0);
  EXPECT_EQ(w.Fields[0].BitWidth, 3);
  EXPECT_EQ(w.Fields[1].BitOffset, 3);
  EXPECT_EQ(w.Fields[1].BitWidth, 4);
  EXPECT_EQ(w.Fields[2].BitOffset, 7);
  EXPECT_EQ(w.Fields[2].BitWidth, 9);
  const HeaderAndData p = Split(dir / "t.qvd");
  ASSERT_EQ(static_cast<std::int64_t>(p.data.size()), w.Offset + 4);
  // 4 + 0 * 2^3 + 130 * 2^7 = 0x4104; 5 + 4 * 2^3 + 199 * 2^7 = 0x63A5
  EXPECT_EQ(p.data.substr(static_cast<std::size_t>(w.Offset)), Bytes({0x04, 0x41, 0xA5, 0x63}));
  // Every entry is written, used or not, and the field offsets chain up.
  EXPECT_EQ(w.Fields[0].NoOfSymbols, 6);
  EXPECT_EQ(w.Fields[0].Offset, 0);
  EXPECT_EQ(w.Fields[1].Offset, w.Fields[0].FieldLength);
  EXPECT_EQ(p.data.substr(0, 4), Bytes({4, 'a', '0', 0}));
  EXPECT_EQ(GetXmlTagValue(p.header, "RecordByteSize"), "2");
  EXPECT_EQ(GetXmlTagValue(p.header, "NoOfRecords"), "2");
}

// Many fields of assorted cardinalities, NULLs and unused entries: every
// index read back through the shared extraction routine is the one written.
TEST_F(QvdWrite, EveryIndexReadsBackAcrossByteBoundaries) {
  const std::vector<Col> cols = {{1, false},    {300, true},  {1, true},   {2, false},
                                 {0, true},     {255, false}, {256, true}, {257, false},
                                 {70000, true}, {3, false}};
  TQvdFile w;
  DescribeColumns(w, dir / "t.qvd", cols);
  std::mt19937 rng(7);
  const int rows = 2000;
  std::vector<std::vector<std::uint32_t>> want(rows, std::vector<std::uint32_t>(cols.size()));
  w.StartWriting();
  for (int r = 0; r < rows; ++r) {
    for (std::size_t i = 0; i < cols.size(); ++i) {
      const std::uint32_t v = PickIndex(cols[i], r, rng);
      want[r][i] = v;
      w.AssignFieldValueIndex(static_cast<std::int32_t>(i), v);
    }
    w.WriteRecord();
  }
  w.NoOfRecords = rows;
  w.FinishWriting();

  const HeaderAndData p = Split(dir / "t.qvd");
  const auto rec = static_cast<std::size_t>(w.RecordByteSize());
  ASSERT_EQ(p.data.size(), static_cast<std::size_t>(w.Offset) + rows * rec);
  const auto* base = reinterpret_cast<const std::uint8_t*>(p.data.data()) + w.Offset;
  std::int32_t end = 0;
  for (const TQvdField& f : w.Fields) {
    EXPECT_EQ(f.BitOffset, end) << f.FieldName;  // no gaps, field order
    end = f.BitOffset + f.BitWidth;
  }
  EXPECT_EQ(static_cast<std::size_t>(end), rec * 8);  // the last field reaches the record end
  for (int r = 0; r < rows; ++r)
    for (std::size_t i = 0; i < cols.size(); ++i) {
      const TQvdField& f = w.Fields[i];
      const std::int64_t got = QvdSymbolIndex(
          QvdExtractBits(base + r * rec, rec, f.BitOffset, f.BitWidth), f.Bias, f.Values.Count());
      ASSERT_EQ(got, want[r][i] == kQvdNull ? -1 : static_cast<std::int64_t>(want[r][i]))
          << "row " << r << " field " << i;
    }
}

// Records handed over by a source that gives them again make the file the
// values map makes of them: records wider and narrower than eight bytes,
// fields with and without NULLs, of no bits and ending in the record's last
// byte.
TEST_F(QvdWrite, RecordsFromASourceMakeTheFileTheValuesMapMakes) {
  const std::vector<std::vector<Col>> tables = {
      {{1, false},
       {300, true},
       {1, true},
       {2, false},
       {0, true},
       {255, false},
       {256, true},
       {257, false},
       {70000, true},
       {3, false}},
      {{5, false}, {40000, true}, {0, true}},
      {{2, true}, {1, false}, {9, false}},
  };
  for (std::size_t t = 0; t < tables.size(); ++t) {
    const std::vector<Col>& cols = tables[t];
    std::mt19937 rng(11);
    const int rows = 3000;  // more than one block of the packer for the wide table
    std::vector<std::vector<std::uint32_t>> want(rows, std::vector<std::uint32_t>(cols.size()));
    for (int r = 0; r < rows; ++r)
      for (std::size_t i = 0; i < cols.size(); ++i) want[r][i] = PickIndex(cols[i], r, rng);
    std::string files[2];
    for (const bool fromSource : {false, true}) {
      SCOPED_TRACE("table " + std::to_string(t) +
                   (fromSource ? ", from a source" : ", values map"));
      TQvdFile w;
      DescribeColumns(w, dir / "t.qvd", cols);
      w.NoOfRecords = rows;
      if (fromSource) {
        w.FinishWritingFrom([&](std::int64_t first, std::size_t count, std::uint32_t* out) {
          ASSERT_LE(static_cast<std::size_t>(first) + count, want.size());
          for (std::size_t k = 0; k < count; ++k)
            for (std::uint32_t v : want[static_cast<std::size_t>(first) + k]) *out++ = v;
        });
      } else {
        w.StartWriting();
        for (int r = 0; r < rows; ++r) {
          for (std::size_t i = 0; i < cols.size(); ++i)
            w.AssignFieldValueIndex(static_cast<std::int32_t>(i), want[r][i]);
          w.WriteRecord();
        }
        w.FinishWriting();
      }
      const HeaderAndData p = Split(dir / "t.qvd");
      const auto rec = static_cast<std::size_t>(w.RecordByteSize());
      ASSERT_EQ(p.data.size(), static_cast<std::size_t>(w.Offset) + rows * rec);
      const auto* base = reinterpret_cast<const std::uint8_t*>(p.data.data()) + w.Offset;
      for (int r = 0; r < rows; ++r)
        for (std::size_t i = 0; i < cols.size(); ++i) {
          const TQvdField& f = w.Fields[i];
          const std::int64_t got =
              QvdSymbolIndex(QvdExtractBits(base + r * rec, rec, f.BitOffset, f.BitWidth), f.Bias,
                             f.Values.Count());
          ASSERT_EQ(got, want[r][i] == kQvdNull ? -1 : static_cast<std::int64_t>(want[r][i]))
              << "row " << r << " field " << i;
        }
      // Everything but the time of writing.
      const std::size_t stamp = p.header.find("<CreateUtcTime>");
      ASSERT_NE(stamp, std::string::npos);
      files[fromSource ? 1 : 0] =
          p.header.substr(0, stamp) + p.header.substr(p.header.find('\n', stamp)) + p.data;
    }
    EXPECT_EQ(files[0], files[1]) << "table " << t;
    EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"t.qvd"}) << "work files left";
  }
}

// Records of no bytes in a table with records are refused by other readers:
// a record whose fields each hold one value (or none) still takes a byte,
// and the file reads back row by row.
TEST_F(QvdWrite, OneValuePerFieldStillTakesAByteARecord) {
  struct Case {
    const char* name;
    std::vector<const char*> values;  // the one value of each field; "" is NULL
  };
  const Case cases[] = {{"constants", {"a", "b", "c"}}, {"constant and all NULL", {"x", ""}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TQvdFile w;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < c.values.size(); ++i) names.push_back("F" + std::to_string(i));
    Describe(w, dir / "t.qvd", names);
    w.StartWriting();
    for (int r = 0; r < 5; ++r) {
      for (std::size_t i = 0; i < c.values.size(); ++i)
        w.AssignFieldValueString(static_cast<std::int32_t>(i), c.values[i]);
      w.WriteRecord();
    }
    w.NoOfRecords = 5;
    w.FinishWriting();
    const HeaderAndData p = Split(dir / "t.qvd");
    const std::string table = p.header.substr(p.header.find("</Fields>"));
    EXPECT_EQ(GetXmlTagValue(table, "RecordByteSize"), "1");
    EXPECT_EQ(GetXmlTagValue(table, "Length"), "5");
    EXPECT_EQ(p.data.size(), static_cast<std::size_t>(w.Offset) + 5);

    TQvdFile r;
    r.SetFileName((dir / "t.qvd").string());
    r.ReadHeader();
    r.ReadValuesVYRO(nullptr);
    TTrValues row(c.values.size());
    for (int k = 0; k < 5; ++k) {
      EXPECT_EQ(r.ReadRecord(row), k < 4);
      for (std::size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(row[i].StrValue, c.values[i]);
    }
  }
}

TEST_F(QvdWrite, AllNullFieldHasNoBitsUnlessItIsLast) {
  for (bool last : {false, true}) {
    SCOPED_TRACE(last ? "last" : "first");
    TQvdFile w;
    Describe(w, dir / "t.qvd", {"X", "Y"});
    const int nul = last ? 1 : 0;
    const int val = 1 - nul;
    w.StartWriting();
    for (const char* v : {"p", "q"}) {
      w.AssignFieldValueString(nul, "");
      w.AssignFieldValueString(val, v);
      w.WriteRecord();
    }
    w.NoOfRecords = 2;
    w.FinishWriting();
    const TQvdField& f = w.Fields[static_cast<std::size_t>(nul)];
    EXPECT_EQ(f.Bias, -2);
    EXPECT_EQ(f.NoOfSymbols, 0);
    EXPECT_EQ(f.FieldLength, 0);
    EXPECT_EQ(w.RecordByteSize(), 1);
    EXPECT_EQ(f.BitWidth, last ? 7 : 0);  // the other field takes 1 bit
    const HeaderAndData p = Split(dir / "t.qvd");
    EXPECT_EQ(p.data, Bytes({4, 'p', 0, 4, 'q', 0, 0, 1}));
  }
}

// A last field of 26 bits at bit 7 would be widened to 33 bits, which no
// reader decodes; it keeps 32 and the last padding bit belongs to no field.
TEST_F(QvdWrite, WideningOfTheLastFieldStopsAt32Bits) {
  TQvdFile w;
  Describe(w, dir / "t.qvd", {"A", "B"});
  for (int j = 0; j < 100; ++j) w.Fields[0].Values.AddStringToArray(std::to_string(j));
  w.Fields[1].Values.FCount = 9000000;  // only the count sizes the layout
  w.Fields[1].Bias = -2;
  w.XmlHeader();
  EXPECT_EQ(w.Fields[1].BitOffset, 7);
  EXPECT_EQ(w.Fields[1].BitWidth, 32);
  EXPECT_EQ(w.RecordByteSize(), 5);
  w.Fields[1].Values.FCount = 0;
}

TEST_F(QvdWrite, TableWithoutRecordsHoldsHeaderAndSymbolTablesOnly) {
  TQvdFile w;
  std::vector<std::string> log;
  w.SetWriteToLog([&](const TLogMessage& m) { log.push_back(m.MessageText); });
  Describe(w, dir / "t.qvd", {"A", "B"});
  w.Fields[0].Values.AddStringToTree("x");
  w.Fields[1].Values.AddStringToTree("yy");
  w.StartWriting();
  w.NoOfRecords = 0;
  w.FinishWriting();
  const HeaderAndData p = Split(dir / "t.qvd");
  EXPECT_EQ(p.data, Bytes({4, 'x', 0, 4, 'y', 'y', 0}));
  EXPECT_EQ(w.Offset, 7);
  EXPECT_EQ(GetXmlTagValue(p.header, "NoOfRecords"), "0");
  EXPECT_EQ(GetXmlTagValue(p.header.substr(p.header.find("</Fields>")), "Length"), "0");
  EXPECT_EQ(log, (std::vector<std::string>{"Writing list of values", "Generating headers"}));
  EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"t.qvd"});
}

// Entries that came from a file are copied byte for byte, whatever their
// kind and wherever they sit in ValuesBuffer; entries without stored bytes
// are encoded from their text.
TEST_F(QvdWrite, StoredSymbolsAreCopiedInIndexOrder) {
  const std::vector<std::string> syms = {
      Bytes({1, 0x2A, 0, 0, 0}),
      Dbl(1.5),
      Bytes({4, 0xC3, 0xA9, 't', 0xC3, 0xA9, 0}),
      Bytes({5, 7, 0, 0, 0, '0', '0', '7', 0}),
      Dbl(2.25).replace(0, 1, "\x06") + Bytes({'2', ',', '2', '5', 0}),
      Bytes({9, 1, 2, 3, 4, 5, 6, 7, 8}),  // unknown kind: eight bytes like a double
  };
  TQvdFile w;
  Describe(w, dir / "t.qvd", {"F"});
  TQvdField& f = w.Fields[0];
  std::vector<std::int32_t> pos;
  for (auto it = syms.rbegin(); it != syms.rend(); ++it) {  // stored back to front
    pos.insert(pos.begin(), static_cast<std::int32_t>(f.ValuesBuffer.size()));
    f.ValuesBuffer.insert(f.ValuesBuffer.end(), it->begin(), it->end());
  }
  for (std::size_t j = 0; j < syms.size(); ++j) {
    const std::int32_t id = f.Values.AddStringToArray("s" + std::to_string(j));
    f.Values.data[static_cast<std::size_t>(id)]->RecordId = pos[j];
  }
  f.Values.AddStringToArray("new");
  w.StartWriting();
  w.AssignFieldValueIndex(0, 6);
  w.WriteRecord();
  w.NoOfRecords = 1;
  w.FinishWriting();
  std::string want;
  for (const auto& s : syms) want += s;
  want += Bytes({4, 'n', 'e', 'w', 0});
  const HeaderAndData p = Split(dir / "t.qvd");
  EXPECT_EQ(p.data.substr(0, static_cast<std::size_t>(w.Offset)), want);
  EXPECT_EQ(w.Fields[0].NoOfSymbols, 7);
}

struct ConvCase {
  TKelFieldType type;
  const char* text;
  char decimal;
  std::string symbol;
  const char* logged;  // "" when the conversion succeeds
};

TEST_F(QvdWrite, TextsAreConvertedByTheFieldsValueType) {
  const ConvCase cases[] = {
      {TKelFieldType::kftFloat, "12.5", '.', Dbl(12.5), ""},
      {TKelFieldType::kftFloat, "12,5", ',', Dbl(12.5), ""},
      {TKelFieldType::kftFloat, "abc", '.', Dbl(0),
       "Failed to convert value: abc to number for field: F"},
      {TKelFieldType::kftDate, "2020-01-31", '.', Dbl(43861), ""},
      {TKelFieldType::kftDate, "2020-01-31 12:00:00.000", '.', Dbl(43861.5), ""},
      {TKelFieldType::kftDate, "43861.5", '.', Dbl(43861.5), ""},
      {TKelFieldType::kftDate, "43861,5", ',', Dbl(43861.5), ""},
      {TKelFieldType::kftDate, "soon", '.', Dbl(0),
       "Failed to convert value: soon to date for field: F"},
      {TKelFieldType::kftInteger, "12", '.', Bytes({4, '1', '2', 0}), ""},
      {TKelFieldType::kftString, "Zürich", '.', "\x04Z\xC3\xBCrich" + std::string(1, '\0'), ""},
  };
  for (const ConvCase& c : cases) {
    SCOPED_TRACE(c.text);
    TFormatSettings fs = EnglishFormatSettings();
    fs.DecimalSeparator = c.decimal;
    fs.ThousandSeparator = c.decimal == ',' ? '.' : ',';
    SetFormatSettings(fs, 2024);
    TQvdFile w;
    std::vector<TLogMessage> log;
    w.SetWriteToLog([&](const TLogMessage& m) {
      if (m.Status != "Information") log.push_back(m);
    });
    Describe(w, dir / "t.qvd", {"F"}, c.type);
    w.StartWriting();
    w.AssignFieldValueString(0, c.text);
    w.WriteRecord();
    w.NoOfRecords = 1;
    w.FinishWriting();
    const HeaderAndData p = Split(dir / "t.qvd");
    EXPECT_EQ(p.data.substr(0, static_cast<std::size_t>(w.Offset)), c.symbol);
    if (*c.logged) {
      ASSERT_EQ(log.size(), 1u);
      EXPECT_EQ(log[0].Status, "E");
      EXPECT_EQ(log[0].MessageText, c.logged);
    } else {
      EXPECT_TRUE(log.empty());
    }
  }
}

// The lineage names the target by its full path, however it was given.
// The entry a writer appends names the file the values came from, by its
// full path however it was given; never the file written, nor INLINE. A
// writer with no such file appends none.
TEST_F(QvdWrite, LineageNamesTheSourceByItsFullPath) {
  const std::filesystem::path full = dir / "t.qvd";
  const std::filesystem::path source = dir / "source.qvx";
  const std::string given =
      (std::filesystem::relative(dir.path(), std::filesystem::current_path()) / "." / "source.qvx")
          .string();
  for (const bool named : {true, false}) {
    SCOPED_TRACE(named);
    TQvdFile w;
    Describe(w, full.string(), {"F"});
    if (named) w.LineageSource = given;
    w.StartWriting();
    w.NoOfRecords = 0;
    w.FinishWriting();
    const HeaderAndData p = Split(full);
    EXPECT_EQ(GetXmlTagValue(p.header, "Discriminator"),
              named ? std::filesystem::absolute(source).lexically_normal().string() : "");
    EXPECT_EQ(p.header.find("INLINE"), std::string::npos);
    EXPECT_EQ(p.header.find(full.filename().string()), std::string::npos);
  }
}

TEST_F(QvdWrite, HeaderTextsAreEscaped) {
  TQvdFile w;
  Describe(w, dir / "t.qvd", {"Sales & <Returns>"});
  w.TableName = "A&B";
  w.StartWriting();
  w.AssignFieldValueString(0, "x");
  w.WriteRecord();
  w.NoOfRecords = 1;
  w.FinishWriting();
  const HeaderAndData p = Split(dir / "t.qvd");
  EXPECT_EQ(GetXmlTagValue(p.header, "FieldName"), "Sales &amp; &lt;Returns&gt;");
  EXPECT_EQ(GetXmlTagValue(p.header, "TableName"), "A&amp;B");
}

TEST_F(QvdWrite, WritingOverAFileReplacesIt) {
  WriteFileBytes(dir / "t.qvd", "OLD");
  TQvdFile w;
  Describe(w, dir / "t.qvd", {"F"});
  w.StartWriting();
  w.AssignFieldValueString(0, "v");
  w.WriteRecord();
  w.NoOfRecords = 1;
  w.FinishWriting();
  EXPECT_EQ(Split(dir / "t.qvd").data, Bytes({4, 'v', 0, 0}));  // one record of one byte
  EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"t.qvd"});
}

// A write that fails half way leaves the old file exactly as it was and no
// work file behind.
TEST_F(QvdWrite, FailedWriteKeepsTheOldFile) {
  struct Case {
    const char* name;
    std::function<void(TQvdFile&)> fill;  // after StartWriting
    const char* message;
  };
  const Case cases[] = {
      {"fewer records than announced",
       [](TQvdFile& w) {
         for (int r = 0; r < 2; ++r) {
           w.AssignFieldValueString(0, "v");
           w.WriteRecord();
         }
         w.NoOfRecords = 5;
       },
       "Read error"},
      {"records announced but none written", [](TQvdFile& w) { w.NoOfRecords = 3; }, "Read error"},
      {"NULL in a field without a NULL form",
       [](TQvdFile& w) {
         w.Fields[0].Values.AddStringToTree("v");
         w.AssignFieldValueIndex(0, kQvdNull);
         w.WriteRecord();
         w.NoOfRecords = 1;
       },
       "Record 1 has a NULL in field F, whose bias has no NULL form"},
      {"index outside the dictionary",
       [](TQvdFile& w) {
         w.Fields[0].Values.AddStringToTree("v");
         w.AssignFieldValueIndex(0, 1);
         w.WriteRecord();
         w.NoOfRecords = 1;
       },
       "Record 1 refers to value 1 of field F, which has 1 values"},
      {"stored bytes cut short",
       [](TQvdFile& w) {
         TQvdField& f = w.Fields[0];
         f.ValuesBuffer = {4, 'a', 'b'};
         f.Values.AddStringToArray("ab");
         f.Values.data[0]->RecordId = 0;
         w.NoOfRecords = 0;
       },
       "The stored bytes of value \"ab\" of field F are incomplete"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(dir / "t.qvd", "OLD CONTENT");
    TQvdFile w;
    Describe(w, dir / "t.qvd", {"F"});
    w.StartWriting();
    c.fill(w);
    try {
      w.FinishWriting();
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_EQ(ReadFileBytes(dir / "t.qvd"), "OLD CONTENT");
    EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"t.qvd"});
  }
}

TEST_F(QvdWrite, AbandonedWriteLeavesNoWorkFile) {
  {
    TQvdFile w;
    Describe(w, dir / "t.qvd", {"F"});
    w.StartWriting();
    w.AssignFieldValueString(0, "v");
    w.WriteRecord();
  }
  EXPECT_TRUE(Listing(dir.path()).empty());
  TQvdFile w;
  Describe(w, dir / "t.qvd", {"F"});
  EXPECT_THROW(w.WriteRecord(), std::runtime_error);
}

TEST_F(QvdWrite, TargetNamedLikeAWorkFileIsNotOverwrittenByIt) {
  for (const char* name : {"t.qvdv", "t.qvdvm"}) {
    SCOPED_TRACE(name);
    TQvdFile w;
    Describe(w, dir / name, {"F"});
    w.StartWriting();
    w.AssignFieldValueString(0, "v");
    w.WriteRecord();
    w.NoOfRecords = 1;
    w.FinishWriting();
    EXPECT_EQ(Split(dir / name).data, Bytes({4, 'v', 0, 0}));
    std::filesystem::remove(dir / name);
    EXPECT_TRUE(Listing(dir.path()).empty());
  }
}

}  // namespace
