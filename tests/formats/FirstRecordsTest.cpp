// The first records of a table as the thumbnail reads them: the same texts
// as the full readers give, from no more of the file than those records need.
#include <gtest/gtest.h>

#include <algorithm>

#include "FirstRecords.h"
#include "KelFileReader.h"
#include "QVDLib.h"
#include "QvdFixture.h"
#include "QvxLib.h"
#include "TestSupport.h"
#include "keltools.h"

namespace vyro {
namespace {

using test::BuildQvd;
using test::FixtureField;
using test::SymText;

// What the whole-file readers give for the first `max` records.
TFirstRecords FullRead(const std::string& path, std::int64_t max) {
  TFirstRecords t;
  TTrValues values;
  auto take = [&](std::int64_t total) {
    std::vector<std::string>& row = t.Rows.emplace_back();
    for (const TTrValue& v : values) row.push_back(v.StrValue);
    t.RecordCount = total;
  };
  if (TableFileKindOf(path) == TTableFileKind::Qvx) {
    TQVXFile x;
    x.FileName = path;
    x.ReadHeader();
    t.TableName = x.TableName;
    for (const TQwField& f : x.Fields) t.FieldNames.push_back(f.FieldName);
    values.resize(x.Fields.size());
    std::int64_t total = 0;
    while (x.ReadRecord(values))
      if (++total <= max) take(-1);
    t.RecordCount = total <= max ? total : -1;
    return t;
  }
  TQvdFile q;
  q.SetFileName(path);
  q.ReadHeader();
  q.ReadValues();
  t.TableName = q.TableName;
  t.RecordCount = q.NoOfRecords;
  for (const TQvdField& f : q.Fields) t.FieldNames.push_back(f.FieldName);
  values.resize(q.Fields.size());
  for (std::int64_t r = 0; r < std::min(q.NoOfRecords, max); ++r) {
    q.ReadRecord(values);
    take(q.NoOfRecords);
  }
  return t;
}

TEST(FirstRecords, SamplesGiveTheFullReadersTexts) {
  VYRO_REQUIRE_TESTDATA();
  std::vector<std::filesystem::path> files = test::SampleFiles("qvd", ".qvd");
  for (const auto& f : test::SampleFiles("qvx", ".qvx")) files.push_back(f);
  ASSERT_FALSE(files.empty());
  for (const auto& file : files) {
    for (std::int64_t max : {0, 5, 40}) {
      SCOPED_TRACE(file.filename().string() + ", " + std::to_string(max) + " records");
      TFirstRecords full;
      try {
        full = FullRead(file.string(), max);
      } catch (const EReader&) {
        EXPECT_THROW(ReadFirstRecords(file.string(), max), EReader);
        continue;
      }
      const TFirstRecords first = ReadFirstRecords(file.string(), max);
      EXPECT_EQ(first.TableName, full.TableName);
      EXPECT_EQ(first.FieldNames, full.FieldNames);
      EXPECT_EQ(first.RecordCount, full.RecordCount);
      EXPECT_EQ(first.Rows, full.Rows);
    }
  }
}

// Field A: texts "a", "b", then a third symbol whose text never ends. Field
// B: a number. Three records use A's symbols 0, 1, 0 and B's only one.
std::string TableWithBrokenTail(int recordsClaimed = 3) {
  FixtureField a("A", 0, 2, 0, {SymText("a"), SymText("b"), std::string("\x04unterminated")});
  FixtureField b("B", 2, 1, 0, {test::SymInt(42)});
  std::vector<std::string> records;
  for (int sym : {0, 1, 0}) {
    std::string rec(1, '\0');
    test::PutBits(rec, 0, 2, static_cast<std::uint64_t>(sym));
    records.push_back(rec);
  }
  std::string bytes = BuildQvd("Tail", {a, b}, 1, records);
  if (recordsClaimed != 3) {
    const std::string from = "<NoOfRecords>3</NoOfRecords>";
    bytes.replace(bytes.find(from), from.size(),
                  "<NoOfRecords>" + std::to_string(recordsClaimed) + "</NoOfRecords>");
  }
  return bytes;
}

TEST(FirstRecords, ReadsSymbolTablesOnlyAsFarAsTheRecordsNeed) {
  test::TempDir dir;
  const auto path = (dir / "tail.qvd").string();
  test::WriteFileBytes(path, TableWithBrokenTail());
  // The whole-file reader meets the broken third symbol; the first records
  // never use it, so reading them never goes there.
  EXPECT_THROW(FullRead(path, 3), EReader);
  const TFirstRecords t = ReadFirstRecords(path, 10);
  EXPECT_EQ(t.TableName, "Tail");
  EXPECT_EQ(t.RecordCount, 3);
  const std::vector<std::vector<std::string>> rows{{"a", "42"}, {"b", "42"}, {"a", "42"}};
  EXPECT_EQ(t.Rows, rows);
  EXPECT_EQ(ReadFirstRecords(path, 2).Rows.size(), 2u);
}

// A table of several MiB is walked a window at a time; symbols of every
// layout lie across the windows' edges somewhere, and one wrong step would
// show another symbol's text.
TEST(FirstRecords, WalksTablesLongerThanTheReadWindow) {
  constexpr int kSymbols = 300000;
  std::vector<std::string> symbols;
  symbols.reserve(kSymbols);
  for (int j = 0; j < kSymbols; ++j) {
    switch (j % 4) {
      case 0:
        symbols.push_back(SymText("text " + std::string(static_cast<std::size_t>(j % 23), 'x') +
                                  std::to_string(j)));
        break;
      case 1:
        symbols.push_back(test::SymInt(j));
        break;
      case 2:
        symbols.push_back(test::SymDualDouble(j + 0.5, "dual " + std::to_string(j)));
        break;
      default:
        symbols.push_back(test::SymDouble(j * 0.25));
    }
  }
  std::vector<std::string> records;
  for (int sym : {kSymbols - 1, kSymbols / 2, 0, 123457, kSymbols - 2, 262143, 262146}) {
    std::string rec(3, '\0');
    test::PutBits(rec, 0, 19, static_cast<std::uint64_t>(sym));
    records.push_back(rec);
  }
  test::TempDir dir;
  const auto path = (dir / "long.qvd").string();
  test::WriteFileBytes(path, BuildQvd("Long", {FixtureField("V", 0, 19, 0, symbols)}, 3, records));
  const TFirstRecords t = ReadFirstRecords(path, 10);
  EXPECT_EQ(t.Rows, FullRead(path, 10).Rows);
  ASSERT_EQ(t.Rows.size(), 7u);
  EXPECT_EQ(t.Rows[2][0], "text 0");
  EXPECT_EQ(t.Rows[6][0], "dual 262146");
}

TEST(FirstRecords, DamagedFilesRaise) {
  test::TempDir dir;
  auto replaced = [](std::string s, const std::string& from, const std::string& to) {
    const auto at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
  };
  const std::string good = TableWithBrokenTail();
  std::string usesBrokenSymbol = good;
  usesBrokenSymbol[usesBrokenSymbol.size() - 1] = '\x02';  // the last record takes symbol 2
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"a record uses a symbol that runs past its table", usesBrokenSymbol},
      {"a symbol table lies beyond the end of the file",
       replaced(good, "<Offset>0</Offset>", "<Offset>999999</Offset>")},
      {"more records claimed than the file holds", TableWithBrokenTail(1000000)},
      {"a negative record count", TableWithBrokenTail(-5)},
      {"an impossible bit width",
       replaced(good, "<BitWidth>1</BitWidth>", "<BitWidth>40</BitWidth>")},
      {"a header cut short", good.substr(0, 200)},
      {"no table at all", "hello"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = (dir / "bad.qvd").string();
    test::WriteFileBytes(path, c.bytes);
    EXPECT_THROW(ReadFirstRecords(path, 40), EReader);
  }
  EXPECT_THROW(ReadFirstRecords((dir / "missing.qvd").string(), 40), EReader);
  EXPECT_THROW(ReadFirstRecords(dir.path().string(), 40), EReader);
}

}  // namespace
}  // namespace vyro
