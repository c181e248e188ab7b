// The first records of a table as the thumbnail reads them: the same texts
// as the full readers give, from no more of the file than those records need.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include "FirstRecords.h"
#include "KelFileReader.h"
#include "QVDLib.h"
#include "QvdFixture.h"
#include "QvxFixture.h"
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
  // Serves as the reference for ReadFirstRecords, so it fills the same structure using only the
  // full readers. Values are fetched into one reused array, and `take` copies their texts out
  // before the next record overwrites them.
  TFirstRecords t;
  TTrValues values;
  auto take = [&](std::int64_t total) {
    std::vector<std::string>& row = t.Rows.emplace_back();
    for (const TTrValue& v : values) row.push_back(v.StrValue);
    t.RecordCount = total;
  };
  // The full readers are separate classes, so the kind has to be settled before either is opened.
  if (TableFileKindOf(path) == TTableFileKind::Qvx) {
    TQVXFile x;
    x.FileName = path;
    x.ReadHeader();
    t.TableName = x.TableName;
    for (const TQwField& f : x.Fields) t.FieldNames.push_back(f.FieldName);
    values.resize(x.Fields.size());
    // The QVX branch counts the records by reading to the end, even past `max`. A total above
    // `max` is reported as -1, unknown: with max 5, a file of 5 records gives 5 and a file of 6
    // gives -1. The -1 passed to `take` is only a placeholder that is overwritten after the loop.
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
  // For a QVD the count stands in the header, so it is known in full however few rows are taken,
  // even with `max` 0.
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
    // With 0 records the names and the count must still come out right, with no rows.
    for (std::int64_t max : {0, 5, 40}) {
      SCOPED_TRACE(file.filename().string() + ", " + std::to_string(max) + " records");
      TFirstRecords full;
      try {
        full = FullRead(file.string(), max);
      } catch (const EReader&) {
        // A sample that the full reader refuses must be refused here too, and not shown in part.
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
  // The fields share one byte: A takes bits 0 and 1, B takes bit 2. The third symbol is built from
  // a plain literal, so its terminating zero is not included and the text runs on to the end of
  // A's table.
  FixtureField a("A", 0, 2, 0, {SymText("a"), SymText("b"), std::string("\x04unterminated")});
  FixtureField b("B", 2, 1, 0, {test::SymInt(42)});
  std::vector<std::string> records;
  for (int sym : {0, 1, 0}) {
    // Starting from a zero byte leaves bit 2 clear, which is B's symbol 0, so only A has to be
    // written. The three records become the bytes 0, 1 and 0.
    std::string rec(1, '\0');
    test::PutBits(rec, 0, 2, static_cast<std::uint64_t>(sym));
    records.push_back(rec);
  }
  std::string bytes = BuildQvd("Tail", {a, b}, 1, records);
  // Only the number in the header changes; the file still holds three records. Callers use this to
  // make the claim and the content disagree.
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
  // Ten records are asked for and three exist, so the result is shorter and no error is raised.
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
  // 300000 symbols need 19 bits, as 18 bits reach only 262144, and 19 bits fit into the three-byte
  // records below.
  constexpr int kSymbols = 300000;
  std::vector<std::string> symbols;
  symbols.reserve(kSymbols);
  for (int j = 0; j < kSymbols; ++j) {
    // The remainder picks the layout: 0 a text, 1 an integer, 2 a number with a text, 3 a plain
    // double. The lengths differ from symbol to symbol.
    switch (j % 4) {
      case 0:
        // The run of x is 0 to 22 characters long, so the symbols do not fall into a regular
        // pattern of offsets.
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
  // The symbols are used out of order, so a reader that walks the table forwards must still put
  // each text into the right row. Together they cover all four layouts: 299999 and 262143 are
  // doubles, 150000 and 0 texts, 123457 an integer, 299998 and 262146 duals.
  for (int sym : {kSymbols - 1, kSymbols / 2, 0, 123457, kSymbols - 2, 262143, 262146}) {
    std::string rec(3, '\0');
    test::PutBits(rec, 0, 19, static_cast<std::uint64_t>(sym));
    records.push_back(rec);
  }
  test::TempDir dir;
  const auto path = (dir / "long.qvd").string();
  test::WriteFileBytes(path, BuildQvd("Long", {FixtureField("V", 0, 19, 0, symbols)}, 3, records));
  const TFirstRecords t = ReadFirstRecords(path, 10);
  // The full reader confirms every row; the fixed texts below keep the test from passing when both
  // readers are wrong in the same way.
  EXPECT_EQ(t.Rows, FullRead(path, 10).Rows);
  ASSERT_EQ(t.Rows.size(), 7u);
  EXPECT_EQ(t.Rows[2][0], "text 0");
  EXPECT_EQ(t.Rows[6][0], "dual 262146");
}

TEST(FirstRecords, DamagedFilesRaise) {
  test::TempDir dir;
  // Reports a failure when the text is not there, since an unchanged file would otherwise pass for
  // a damaged one.
  auto replaced = [](std::string s, const std::string& from, const std::string& to) {
    const auto at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
  };
  const std::string good = TableWithBrokenTail();
  std::string usesBrokenSymbol = good;
  // The records are the last bytes of the file, one byte each. The value 2 sets A's bits to the
  // broken symbol and leaves B at 0.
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
  // Each case overwrites the same file. The width 40 replaces B's 1, which cannot fit into a
  // record of one byte, and the replaced offset is the first one in the header.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = (dir / "bad.qvd").string();
    test::WriteFileBytes(path, c.bytes);
    EXPECT_THROW(ReadFirstRecords(path, 40), EReader);
  }
  EXPECT_THROW(ReadFirstRecords((dir / "missing.qvd").string(), 40), EReader);
  EXPECT_THROW(ReadFirstRecords(dir.path().string(), 40), EReader);
  // A FIFO without a writer would hold the reader forever.
  const auto fifo = (dir / "pipe.qvd").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_THROW(ReadFirstRecords(fifo, 40), EReader);
  // A device that never ends has no size to read up to, so it must be refused like the FIFO.
  EXPECT_THROW(ReadFirstRecords("/dev/zero", 40), EReader);
}

// A thumbnail keeps a few thousand bytes of any text: a longer cell, field
// name or table name is cut on a whole character, never held whole, and the
// values after it are still read right.
TEST(FirstRecords, LongTextsAreCutOnAWholeCharacter) {
  // The é takes bytes 4 and 5, so a limit of 5 falls into its middle and has to step back to 4.
  const std::string longText = "abcd\xC3\xA9" + std::string(100000, 'z');  // "abcdé" + ...
  const std::string name = "N\xC3\xA9\xC3\xA9xxxx";                        // "Néé" + ...
  std::vector<std::string> records;
  // Symbol 0 is the long text, 1 the short one and 2 a dual with the long text, which puts a cut
  // value both before and after a short one.
  for (int sym : {0, 1, 2}) {
    std::string rec(1, '\0');
    test::PutBits(rec, 0, 2, static_cast<std::uint64_t>(sym));
    records.push_back(rec);
  }
  const std::string qvd = BuildQvd(
      "T\xC3\xA9"
      "ble",
      {FixtureField(name, 0, 2, 0,
                    {SymText(longText), SymText("ok"), test::SymDualDouble(1.5, longText)})},
      1, records);
  // The three QVX fields store their texts in different ways: A ends at a zero byte, B follows a
  // four-byte count, and C is always 8 bytes. Cutting a value must still skip its full stored
  // length, or the next field would start in the wrong place.
  test::QvxFieldSpec a{name};
  a.extent = "QVX_ZERO_TERMINATED";
  test::QvxFieldSpec b{"B"};
  b.width = 4;
  test::QvxFieldSpec c{"C"};
  c.extent = "QVX_FIX";
  c.width = 8;
  // Writes the count with the lowest byte first, then the text. The long text has 100006 bytes, so
  // more than two count bytes are really used.
  auto counted = [](const std::string& t) {
    const auto n = static_cast<std::uint32_t>(t.size());
    return std::string{static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
                       static_cast<char>(n >> 24)} +
           t;
  };
  // With separators: 0x1E before each record, 0x1C at the end.
  const std::string qvx = test::QvxFile(
      {a, b, c}, "\x1E" + longText + std::string(1, '\0') + counted(longText) + "abcd\xC3\xA9xy" +
                     "\x1E" + "ok" + std::string(1, '\0') + counted("b") + "12345678" + "\x1C");
  test::TempDir dir;
  for (const auto& [file, bytes] :
       {std::pair<std::string, std::string>{"t.qvd", qvd}, {"t.qvx", qvx}}) {
    SCOPED_TRACE(file);
    const auto path = (dir / file).string();
    test::WriteFileBytes(path, bytes);
    // Read without a limit, to show that the cuts below come from the argument and not from the
    // file.
    const TFirstRecords whole = ReadFirstRecords(path, 10);
    // Limits count bytes, not characters. With 4, the name keeps "Né", 3 bytes, because the second
    // é would need a fifth; with 5 it fits exactly. With 6, the table name "Téble" is complete.
    const struct {
      std::size_t max;
      std::string cell, name, table;
    } cases[] = {
        {4, "abcd", "N\xC3\xA9",
         "T\xC3\xA9"
         "b"},  // the second é would cross the cut
        {5, "abcd", "N\xC3\xA9\xC3\xA9",
         "T\xC3\xA9"
         "bl"},  // so would the cell's é
        {6, "abcd\xC3\xA9",
         "N\xC3\xA9\xC3\xA9"
         "x",
         "T\xC3\xA9"
         "ble"},
        {4096, longText.substr(0, 4096), name,
         "T\xC3\xA9"
         "ble"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.max);
      const TFirstRecords t = ReadFirstRecords(path, 10, c.max);
      // The QVD has three records and the QVX two, since a dual value is tried only in the QVD.
      ASSERT_EQ(t.Rows.size(), file == "t.qvd" ? 3u : 2u);
      EXPECT_EQ(t.Rows[0][0], c.cell);
      EXPECT_EQ(t.Rows[1][0], "ok") << "what follows a cut value is read right";
      EXPECT_EQ(t.FieldNames[0], c.name);
      // The QVX table is just called T, one byte, so no limit here can cut it.
      EXPECT_EQ(t.TableName, file == "t.qvd" ? c.table : "T");
      if (file == "t.qvd") {
        EXPECT_EQ(t.Rows[2][0], c.cell) << "the text of a dual value";
      } else {
        EXPECT_EQ(t.Rows[0][1], c.cell);
        EXPECT_EQ(t.Rows[1][1], "b");
        // C follows the cut values in its record. With 4 it becomes "1234"; with a limit of 8 or
        // more substr returns the whole text.
        EXPECT_EQ(t.Rows[1][2], std::string("12345678").substr(0, c.max));
      }
    }
    EXPECT_EQ(whole.Rows[0][0], longText) << "without a limit nothing is cut";
  }
}

TEST(FirstRecords, AHeaderLongerThanTheLimitIsRefused) {
  test::TempDir dir;
  const auto path = (dir / "t.qvd").string();
  test::WriteFileBytes(path, TableWithBrokenTail());
  // The third argument limits the texts and the fourth the header. The same file reads with a
  // header limit of 100000 bytes, so the refusal below is due to the limit alone.
  EXPECT_EQ(ReadFirstRecords(path, 10, 100, 100000).TableName, "Tail");
  try {
    ReadFirstRecords(path, 10, 100, 100);
    ADD_FAILURE() << "a header of more than 100 bytes was read";
  } catch (const EReader& e) {
    // The message has to name the file and the limit, which tells this refusal apart from a
    // damaged header.
    EXPECT_EQ(std::string(e.what()),
              "The header of " + path + " is longer than 100 bytes; it is not shown");
  }
}

}  // namespace
}  // namespace vyro
