/*
 * Checks QVD reading at each level, from pulling bit fields out of a record to whole files, both
 * built in memory and taken from samples. A reader is used in a fixed order: file name, header,
 * then the symbol tables, and only then records, each of which holds indexes into those tables.
 * Expected cells come from hand-checked rows, from a slow reference or from a second reader run
 * over the same file. The later tests alter, cut or overfill files and expect an EReader that says
 * where the trouble lies, with CheckQvdFile reporting problems on the same bytes as a list.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <random>

#include "QVDLib.h"
#include "QvdBits.h"
#include "QvdCheck.h"
#include "QvdFixture.h"
#include "TestSupport.h"
#include "keltools.h"

namespace vyro {
namespace {

using test::BuildQvd;
using test::FixtureField;
using test::PutBits;
using test::SymDouble;
using test::SymDualDouble;
using test::SymDualInt;
using test::SymInt;
using test::SymText;

// GoogleTest builds a new fixture object for each test, so every test starts with its own dir_ and
// may reuse the same file names as the others.
class QvdRead : public ::testing::Test {
 protected:
  // The tests compare formatted numbers and dates as text, so the format settings are fixed before
  // each test rather than taken from the machine.
  void SetUp() override { SetFormatSettings(EnglishFormatSettings(), 2024); }

  // Writes `bytes` to a file and opens it with its header read.
  std::unique_ptr<TQvdFile> Open(const std::string& bytes, const std::string& name = "t.qvd") {
    // A test that keeps one reader alive while opening another file passes a second name, as with
    // "u.qvd" and "b.qvd"; the default name would write over the file the first reader still uses.
    const auto path = dir_ / name;
    test::WriteFileBytes(path, bytes);
    auto q = std::make_unique<TQvdFile>();
    q->SetFileName(path.string());
    q->ReadHeader();
    return q;
  }

  test::TempDir dir_;
};

std::string Sample(const std::string& name) {
  return (test::TestDataDir() / "qvd" / name).string();
}

// A NULL cell and an empty text both come out as "", so rows compared through this helper cannot
// tell the two apart.
std::vector<std::string> Texts(const TTrValues& v) {
  std::vector<std::string> out;
  for (const auto& x : v) out.push_back(x.StrValue);
  return out;
}

// Every row of the file through ReadRecord.
std::vector<std::vector<std::string>> AllRows(TQvdFile& q) {
  // Reads from the reader's current record to the end, relying on ReadRecord to move
  // CurrentRecordNo on. The symbol tables must be loaded first, and an EReader thrown midway
  // passes through, so the caller gets no partial rows.
  std::vector<std::vector<std::string>> rows;
  TTrValues data(static_cast<std::size_t>(q.NumberOfFields()));
  while (q.CurrentRecordNo() < q.NoOfRecords) {
    q.ReadRecord(data);
    rows.push_back(Texts(data));
  }
  return rows;
}

// ---------------------------------------------------------------- bit extraction

std::uint32_t ReferenceBits(const std::vector<std::uint8_t>& rec, int offset, int width) {
  // Bit k of the result is bit offset + k of the record, counted from the lowest bit of byte 0,
  // and bits past the record count as 0. For 0x04 0x41, offset 7 and width 9, the record is 0x4104
  // as a little-endian number, and shifted right by 7 it gives 130.
  std::uint64_t v = 0;
  for (int k = 0; k < width; ++k) {
    const int bit = offset + k;
    if (static_cast<std::size_t>(bit / 8) < rec.size() && ((rec[bit / 8] >> (bit % 8)) & 1))
      v |= std::uint64_t{1} << k;
  }
  return static_cast<std::uint32_t>(v);
}

TEST(QvdBits, EveryWidthAtEveryOffsetMatchesBitByBitReading) {
  // The fixed seed gives the same records on every run, so a failing size, offset and width can be
  // reproduced.
  std::mt19937 rng(7);
  for (std::size_t size = 1; size <= 10; ++size) {
    // Exactly sized, so that the sanitizer sees any read past the record.
    std::vector<std::uint8_t> rec(size);
    for (int round = 0; round < 4; ++round) {
      for (auto& b : rec) b = static_cast<std::uint8_t>(rng());
      // The first round uses all ones, where a bit that gets lost always shows as a 0; random
      // bytes could hide it behind a bit that was 0 anyway.
      if (round == 0) std::fill(rec.begin(), rec.end(), 0xFF);
      for (int offset = 0; offset < static_cast<int>(size) * 8; ++offset)
        for (int width = 0; width <= 32; ++width)
          ASSERT_EQ(QvdExtractBits(rec.data(), rec.size(), offset, width),
                    ReferenceBits(rec, offset, width))
              << "size " << size << " offset " << offset << " width " << width;
    }
  }
  // Arguments outside the record give 0 instead of a read: a negative offset, a width above 32, an
  // offset just past the only byte, and an empty record with a null pointer.
  const std::uint8_t one = 0xFF;
  EXPECT_EQ(QvdExtractBits(&one, 1, -1, 4), 0u);
  EXPECT_EQ(QvdExtractBits(&one, 1, 0, 33), 0u);
  EXPECT_EQ(QvdExtractBits(&one, 1, 8, 8), 0u);
  EXPECT_EQ(QvdExtractBits(nullptr, 0, 0, 8), 0u);
  // The index is the stored value plus the bias, and -1 stands for no symbol. Stored 1 with bias
  // -2 falls below zero, stored 2 gives symbol 0, and 5 is one past the last of five symbols. The
  // result alone does not say whether a value was NULL or too large.
  EXPECT_EQ(QvdSymbolIndex(1, -2, 5), -1);
  EXPECT_EQ(QvdSymbolIndex(2, -2, 5), 0);
  EXPECT_EQ(QvdSymbolIndex(5, 0, 5), -1);
}

// The three-field example: A = symbol 4, B = NULL, C = symbol 130 in 0x04 0x41.
TEST_F(QvdRead, WorkedExampleRecord) {
  // As a little-endian number the record is 0x4104. Bits 0 to 2 give 4 and so "a4"; bits 3 to 6
  // give 0, which bias -2 turns into NULL; bits 7 to 15 give 130, and symbol 130 is the integer
  // 1300.
  std::vector<std::string> a, b, c;
  for (int i = 0; i < 6; ++i) a.push_back(SymText("a" + std::to_string(i)));
  for (int i = 0; i < 3; ++i) b.push_back(SymText("b" + std::to_string(i)));
  for (int i = 0; i < 200; ++i) c.push_back(SymInt(i * 10));
  const std::string file = BuildQvd("T", {{"A", 0, 3, 0, a}, {"B", 3, 4, -2, b}, {"C", 7, 9, 0, c}},
                                    2, {std::string("\x04\x41", 2)});
  auto q = Open(file);
  q->ReadValuesVYRO(nullptr);
  TTrValues data(3);
  // ReadRecord returns whether more records follow, so reading the only record gives false
  // although the read succeeded.
  EXPECT_FALSE(q->ReadRecord(data));
  EXPECT_EQ(Texts(data), (std::vector<std::string>{"a4", "", "1300"}));
}

// A field of 30 bits from bit 5 reaches the record's fifth byte.
TEST_F(QvdRead, ThirtyBitFieldAtBitFiveDecodes) {
  // The wide field covers bits 5 to 34, so its top three bits lie in the fifth byte. A reader that
  // loads just four bytes and shifts would lose them without any error.
  std::vector<std::string> small{SymText("s0"), SymText("s1"), SymText("s2"), SymText("s3")};
  std::vector<std::string> wide{SymText("w0"), SymText("w1"), SymText("w2")};
  std::vector<std::string> tail{SymText("t0"), SymText("t1"), SymText("t2"), SymText("t3"),
                                SymText("t4")};
  // Packs four 40-bit records with no spare bits: small in bits 0 to 4, wide in 5 to 34, tail in
  // 35 to 39. Small counts up from 0 while tail counts down from 4, so bits leaking from one
  // neighbour into the other change a text.
  auto recordsOf = [](const std::uint32_t(&storedWide)[4]) {
    std::vector<std::string> records;
    for (int r = 0; r < 4; ++r) {
      std::string rec(5, '\0');
      PutBits(rec, 0, 5, static_cast<std::uint64_t>(r));
      PutBits(rec, 5, 30, storedWide[r]);
      PutBits(rec, 35, 5, static_cast<std::uint64_t>(4 - r));
      records.push_back(rec);
    }
    return records;
  };
  const std::vector<FixtureField> fields{
      {"small", 0, 5, 0, small}, {"wide", 5, 30, -2, wide}, {"tail", 35, 5, 0, tail}};

  // All 30 bits come out of the fifth byte too.
  const std::uint32_t highBits[] = {2, 0x2ABCDEF1u, 0x3FFFFFFFu, 3};
  // The values include one with all 30 bits set and one with a mixed pattern, so both a missing
  // high bit and a wrongly placed one show up.
  const std::vector<std::string> high = recordsOf(highBits);
  for (int r = 0; r < 4; ++r)
    EXPECT_EQ(QvdExtractBits(reinterpret_cast<const std::uint8_t*>(high[r].data()), 5, 5, 30),
              highBits[r])
        << r;
  // Such values name no symbol of the field: the file is refused, not read
  // with NULLs in their place.
  {
    auto q = Open(BuildQvd("T", fields, 5, high));
    q->ReadValuesVYRO(nullptr);
    // ReadRecords fills a buffer the caller has sized, so the byte count for the four records is
    // asked from the reader first.
    TCArray buf(static_cast<std::size_t>(q->IndexTableBytes(4)));
    try {
      q->ReadRecords(buf, 4, nullptr);
      ADD_FAILURE() << "no error";
    } catch (const EReader& e) {
      // 717020913 is 0x2ABCDEF1, the value of the second record. The message counts records from
      // zero, so that is record 1; record 0 holds 2, which bias -2 makes symbol 0 and which
      // passes.
      EXPECT_NE(std::string(e.what()).find("record 1, field \"wide\": stored value 717020913"),
                std::string::npos)
          << e.what();
    }
  }

  // With bias -2 these become symbols 0, NULL, 2 and 1, the order of the wide texts expected
  // below. Stored 0 and 1 both lie below the first symbol and mean NULL, not damage.
  const std::uint32_t storedWide[] = {2, 0, 4, 3};
  const std::string file = BuildQvd("T", fields, 5, recordsOf(storedWide));
  auto q = Open(file);
  q->ReadValuesVYRO(nullptr);
  TCArray buf(static_cast<std::size_t>(q->IndexTableBytes(4)));
  q->ReadRecords(buf, 4, nullptr);
  // The buffer holds the records as packed in the file, 5 bytes each, so record r starts at r * 5
  // and its bits can be extracted in place.
  for (int r = 0; r < 4; ++r)
    EXPECT_EQ(QvdExtractBits(buf.data() + r * 5, 5, 5, 30), storedWide[r]) << r;

  auto p = Open(file, "u.qvd");
  p->ReadValues();
  EXPECT_EQ(AllRows(*p),
            (std::vector<std::vector<std::string>>{
                {"s0", "w0", "t4"}, {"s1", "", "t3"}, {"s2", "w2", "t2"}, {"s3", "w1", "t1"}}));
}

// ---------------------------------------------------------------- genuine samples

struct RowCase {
  const char* file;
  // Counted from zero, so 605 is the last row of the 606-row products sample. Several samples are
  // checked at both their first and last row.
  std::int64_t row;
  std::vector<std::string> texts;
};

// Checked by hand against the bytes of each file.
const RowCase kRows[] = {
    {"qvdfile_tab1_qv7314.qvd", 0, {"123.12", "Pete", "0"}},
    {"qvdfile_tab1_qv7314.qvd", 1, {"124", "12/31/2018", "0"}},
    {"qvdfile_tab1_qv7314.qvd", 4, {"", "None", "0"}},
    {"qvdfile_tab2_qv7314.qvd", 9, {"10", "1000000", "Pete10", "02345678910", "single value"}},
    {"qvdfile_tab2_qv7314.qvd", 17, {"-18", "", "Pete17", "", "single value"}},
    {"qvdfile_tab2_qv7314.qvd", 18, {"19", "7000019", "-12", "-13.4", "single value"}},
    {"qvd4js_small_Products.qvd",
     0,
     {"1", "NULL", "Adjustable Race", "NA", "NULL", "NULL", "NULL", "0"}},
    {"qvd4js_small_Products.qvd",
     605,
     {"606", "2", "Road-750 Black, 52", "Black", "539.99", "52", "20.42", "4"}},
    {"qvd4js_medium_Customers.qvd",
     0,
     {"11000", "26", "", "Jon", "Yang", "1966-04-08 00:00:00.000", "M", "", "M",
      "jon24@adventure-works.com", "90000", "2", "Professional"}},
    {"qvd4js_medium_Customers.qvd",
     1,
     {"11001", "37", "", "Eugene", "Huang", "1965-05-14 00:00:00.000", "S", "", "M",
      "eugene10@adventure-works.com", "60000", "3", "Professional"}},
    {"qvd4js_medium_Customers.qvd",
     18483,
     {"29483", "217", "", "J\xC3\xA9sus", "Navarro", "1959-12-08 00:00:00.000", "M", "", "M",
      "j\xC3\xA9sus9@adventure-works.com", "30000", "0", "Clerical"}},
    {"qvd4js_large_InternetSales.qvd",
     0,
     {"310", "21768", "SO43697", "1", "1", "0", "3578.27", "286.2616", "89.4568",
      "2014-05-05 00:00:00.000", "2014-05-12 00:00:00.000"}},
    {"qvd4js_large_InternetSales.qvd",
     60397,
     {"225", "18759", "SO75123", "3", "1", "0", "8.99", "0.7192", "0.2248",
      "2017-06-04 00:00:00.000", "2017-06-11 00:00:00.000"}},
    {"qvdutils_AAPL.qvd",
     0,
     {"2010-01-04", "6.522157623622897", "6.55485543686017", "6.490070999717296",
      "6.539881706237793", "493729600", "0.0", "0.0"}},
    {"qvdutils_AAPL.qvd",
     2745,
     {"2020-11-27", "116.56999969482422", "117.48999786376953", "116.22000122070312",
      "116.58999633789062", "46691300", "0.0", "0.0"}},
};

TEST_F(QvdRead, SampleCellsMatchTheBytes) {
  VYRO_REQUIRE_TESTDATA();
  for (const auto& c : kRows) {
    SCOPED_TRACE(std::string(c.file) + " row " + std::to_string(c.row));
    TQvdFile q;
    q.SetFileName(Sample(c.file));
    q.ReadHeader();
    q.ReadValues();
    TTrValues data(static_cast<std::size_t>(q.NumberOfFields()));
    // ReadBuffer moves the record counter on without handing out texts. The loop therefore stops
    // with row c.row as the next one, and for row 0 it skips nothing.
    TCArray skip;
    while (q.CurrentRecordNo() < c.row) q.ReadBuffer(skip);
    q.ReadRecord(data);
    EXPECT_EQ(Texts(data), c.texts);
  }
}

// The bulk reader, the record reader and the disk-backed reader agree on
// every cell, and every file reads its full row count.
TEST_F(QvdRead, AllReadersAgreeOnEverySample) {
  VYRO_REQUIRE_TESTDATA();
  const std::pair<const char*, std::int64_t> files[] = {{"qvdfile_tab1_qv7314.qvd", 5},
                                                        {"qvdfile_tab2_qv7314.qvd", 19},
                                                        {"qvd4js_small_Products.qvd", 606},
                                                        {"qvd4js_medium_Customers.qvd", 18484},
                                                        {"qvd4js_large_InternetSales.qvd", 60398},
                                                        {"qvd4js_empty_0rows.qvd", 0},
                                                        {"qvdutils_AAPL.qvd", 2746}};
  for (const auto& [file, rows] : files) {
    SCOPED_TRACE(file);
    TQvdFile bulk;
    bulk.SetFileName(Sample(file));
    bulk.ReadHeader();
    int progress = 0;
    // The callback runs once per field, after which the counter must equal the number of fields.
    // Its last argument is the highest field index, not the count, so a file with three fields
    // reports 0, 1 and 2 with 2 as the end.
    bulk.ReadValuesVYRO([&](const std::string& name, std::int32_t i, std::int32_t n) {
      EXPECT_EQ(name, "Reading: " + bulk.Fields[static_cast<std::size_t>(i)].FieldName);
      EXPECT_EQ(n, bulk.NumberOfFields() - 1);
      ++progress;
    });
    EXPECT_EQ(progress, bulk.NumberOfFields());
    TCArray buf(static_cast<std::size_t>(bulk.IndexTableBytes(bulk.NoOfRecords)));
    bool chunkCalls = false;
    // ReadRecords takes a progress callback too, but must not call it for tables of these sizes,
    // the largest of which has 60398 rows.
    bulk.ReadRecords(buf, bulk.NoOfRecords,
                     [&](const std::string&, std::int32_t, std::int32_t) { chunkCalls = true; });
    EXPECT_FALSE(chunkCalls);
    EXPECT_EQ(bulk.CurrentRecordNo(), rows);

    TQvdFile one;
    one.SetFileName(Sample(file));
    one.ReadHeader();
    one.ReadValues();
    const auto viaRecord = AllRows(one);
    ASSERT_EQ(static_cast<std::int64_t>(viaRecord.size()), rows);

    // This reader loads its fields with ReadPointers in place of ReadValues, and must then be read
    // with ReadRecordLess.
    TQvdFile less;
    less.SetFileName(Sample(file));
    less.ReadHeader();
    less.ReadPointers();
    TTrValues data(static_cast<std::size_t>(less.NumberOfFields()));
    const std::size_t rbs = static_cast<std::size_t>(bulk.RecordByteSize());
    for (std::int64_t r = 0; r < rows; ++r) {
      std::vector<std::string> fromBuffer;
      for (const auto& f : bulk.Fields) {
        // Repeats by hand what the record reader does: extract the stored value, add the bias,
        // look up the symbol. A negative index becomes an empty text to match how ReadRecord shows
        // NULL.
        const std::int64_t idx =
            QvdSymbolIndex(QvdExtractBits(buf.data() + r * rbs, rbs, f.BitOffset, f.BitWidth),
                           f.Bias, f.Values.Count());
        fromBuffer.emplace_back(idx < 0 ? ""
                                        : f.Values.data[static_cast<std::size_t>(idx)]->StrValue);
      }
      ASSERT_EQ(fromBuffer, viaRecord[static_cast<std::size_t>(r)]) << "row " << r;
      // Only the first 1500 rows also go through ReadRecordLess; the comparison of the bulk and
      // record readers above covers all rows.
      if (r < 1500) {
        less.ReadRecordLess(data);
        ASSERT_EQ(Texts(data), viaRecord[static_cast<std::size_t>(r)]) << "row " << r;
      }
    }
    EXPECT_TRUE(CheckQvdFile(Sample(file)).empty());
  }
}

TEST_F(QvdRead, SampleSymbolKindsAndRawBytes) {
  VYRO_REQUIRE_TESTDATA();
  TQvdFile q;
  q.SetFileName(Sample("qvd4js_large_InternetSales.qvd"));
  q.ReadHeader();
  q.ReadValuesVYRO(nullptr);
  const TQvdField& sales = q.Fields[6];  // integers and doubles mixed
  // A field mixing symbol types is marked as not stable. Integers beside doubles still make it a
  // float field, since a float can show both.
  EXPECT_FALSE(sales.FFieldTypeStable);
  EXPECT_TRUE(sales.HasDouble);
  EXPECT_TRUE(sales.Has32bitInteger);
  EXPECT_EQ(sales.ValFieldType, TKelFieldType::kftFloat);
  const TQvdField& order = q.Fields[9];
  EXPECT_TRUE(order.Has32BitIntegerPlusDate);
  EXPECT_EQ(order.ValFieldType, TKelFieldType::kftDate);
  EXPECT_TRUE(q.Fields[0].Has32BitIntegerPlusString);
  EXPECT_TRUE(q.Fields[2].HasUTF8String);
  EXPECT_EQ(q.Fields[2].ValFieldType, TKelFieldType::kftString);
  // Entries point at their symbols' type bytes.
  for (const auto& f : q.Fields) {
    ASSERT_EQ(static_cast<std::int32_t>(f.ValuesBuffer.size()), f.FieldLength);
    ASSERT_EQ(f.Values.Count(), f.NoOfSymbols);
    // While the lookup tree still needs rebuilding, IndexOf must not find even the first entry.
    // When the tree is current, the second half is not evaluated.
    EXPECT_FALSE(f.Values.TreeNeedsRebilding() &&
                 f.Values.IndexOf(f.Values.data[0]->StrValue) >= 0);
    for (std::int32_t j = 0; j < f.Values.Count(); ++j) {
      // RecordId holds the offset of the entry's symbol within ValuesBuffer, so the byte found
      // there must be one of the type bytes that start a symbol.
      const std::int32_t at = f.Values.data[static_cast<std::size_t>(j)]->RecordId;
      ASSERT_GE(at, 0);
      ASSERT_LT(at, f.FieldLength);
      const std::uint8_t t = f.ValuesBuffer[static_cast<std::size_t>(at)];
      EXPECT_TRUE(t == 1 || t == 2 || t == 4 || t == 5 || t == 6) << int(t);
    }
  }
  EXPECT_EQ(q.Fields[0].Values.data[1]->RecordId, 1 + 4 + 4);  // after "\x05" int32 "310\0"
}

// ---------------------------------------------------------------- symbol texts

TEST_F(QvdRead, SymbolTextsFlagsAndValueTypes) {
  // The literal is split because a hex escape takes in every hex digit that follows: with "e"
  // directly after \x9F the compiler would read one longer escape instead of a byte and a letter.
  const std::string utf8 =
      "Gr\xC3\xBC\xC3\x9F"
      "e \xE6\x97\xA5";
  // 43831 is the day number of 2020-01-01 and the half in 43831.5 is noon. The two large values
  // lie beyond any date the reader forms, so they keep their plain number text although the field
  // is a date field.
  FixtureField dateInts{
      "d", 0, 0, 0, {SymInt(43831), SymInt(5000000), SymDouble(43831.5), SymDouble(1e12)}, "DATE"};
  FixtureField duals{
      "x", 0, 0, 0, {SymDualDouble(1.5, "1,5"), SymDualInt(7, utf8), SymText(""), SymDouble(0.1)}};
  FixtureField mixed{"m", 0, 0, 0, {SymInt(5), SymText("abc")}};
  // The symbol starts with type byte 9, which no other symbol here uses, followed by the eight
  // bytes of a double. The reader is expected to take it as a double and still find the next
  // symbol after it, giving "2.5" and "-3".
  std::string odd(1, '\x09');
  const double v = 2.5;
  odd.append(reinterpret_cast<const char*>(&v), 8);
  FixtureField unknown{"u", 0, 0, 0, {odd, SymInt(-3)}};
  // The number type says nothing here, so the $timestamp tag alone has to make ReadRecord show the
  // integer 12 as a date.
  FixtureField stamp{"s", 0, 0, 0, {SymInt(12)}, "UNKNOWN", "<String>$timestamp</String>"};
  // All five fields have width 0, so they take no bits from the one-byte record, and each cell is
  // symbol 0 of its field.
  auto q = Open(BuildQvd("T", {dateInts, duals, mixed, unknown, stamp}, 1, {std::string(1, '\0')}));
  q->ReadValuesVYRO(nullptr);

  auto texts = [&](int i) {
    std::vector<std::string> out;
    const auto& t = q->Fields[static_cast<std::size_t>(i)].Values;
    for (int j = 0; j < t.Count(); ++j)
      out.emplace_back(t.data[static_cast<std::size_t>(j)]->StrValue);
    return out;
  };
  EXPECT_EQ(texts(0), (std::vector<std::string>{"2020-01-01 00:00:00.000", "5000000",
                                                "2020-01-01 12:00:00.000", "1000000000000"}));
  EXPECT_TRUE(q->Fields[0].Has32BitIntegerPlusDate);
  EXPECT_TRUE(q->Fields[0].HasDoublePlusDate);
  // In a date field the integers set the flag for integers with a date instead of the plain
  // integer flag; the two are not set together here.
  EXPECT_FALSE(q->Fields[0].Has32bitInteger);
  EXPECT_EQ(q->Fields[0].ValFieldType, TKelFieldType::kftDate);

  EXPECT_EQ(texts(1), (std::vector<std::string>{"1,5", utf8, "", "0.1"}));
  EXPECT_TRUE(q->Fields[1].HasDoublePlusString);
  EXPECT_TRUE(q->Fields[1].Has32BitIntegerPlusString);
  EXPECT_TRUE(q->Fields[1].HasUTF8String);
  EXPECT_TRUE(q->Fields[1].HasDouble);
  // One symbol with a text of its own is enough to make the whole field a string field, whatever
  // numbers stand beside it.
  EXPECT_EQ(q->Fields[1].ValFieldType, TKelFieldType::kftString);

  EXPECT_EQ(texts(2), (std::vector<std::string>{"5", "abc"}));
  EXPECT_FALSE(q->Fields[2].FFieldTypeStable);
  EXPECT_EQ(q->Fields[2].FFieldType, 1);
  EXPECT_EQ(q->Fields[2].ValFieldType, TKelFieldType::kftString);

  EXPECT_EQ(texts(3), (std::vector<std::string>{"2.5", "-3"}));
  EXPECT_TRUE(q->Fields[3].HasDouble);
  EXPECT_EQ(q->Fields[3].ValFieldType, TKelFieldType::kftFloat);

  // A date field's number-like entry text is shown as a date by ReadRecord.
  TTrValues data(5);
  q->ReadRecord(data);
  EXPECT_EQ(data[0].StrValue, "2020-01-01 00:00:00.000");
  // Day numbers count from 1899-12-30, so day 2 is 1900-01-01 and day 12 is 1900-01-11.
  EXPECT_EQ(data[4].StrValue, "1900-01-11 00:00:00.000");
}

// The record readers take the index table from the file a block at a time.
// A table of several blocks must read as one, through either reader, and a
// table cut short inside a later block must hand out every whole record
// before the cut and then fail.
TEST_F(QvdRead, RecordsReadInBlocksAreTheFilesRecords) {
  const int kRecords = 600000;  // 1.2 MB of 2-byte records
  std::vector<std::string> names;
  for (int k = 0; k < 1000; ++k) names.push_back(SymText("t" + std::to_string(k)));
  const std::vector<FixtureField> fields{
      {"a", 0, 14, 0, names},
      {"d", 14, 2, 0, {SymInt(43831), SymInt(43832), SymInt(5000000)}, "DATE"}};
  const char* const dates[] = {"2020-01-01 00:00:00.000", "2020-01-02 00:00:00.000", "5000000"};
  std::vector<std::string> records;
  // The first field repeats every 1000 records and the second every 3. A block of 1 << 20 bytes
  // holds 524288 records, and 524288 % 1000 is 288, so a block served twice or skipped would put
  // wrong texts in the rows after it.
  for (int r = 0; r < kRecords; ++r) {
    std::string rec(2, '\0');
    PutBits(rec, 0, 14, static_cast<std::uint64_t>(r % 1000));
    PutBits(rec, 14, 2, static_cast<std::uint64_t>(r % 3));
    records.push_back(rec);
  }
  const std::string file = BuildQvd("T", fields, 2, records);
  // Takes views so that both readers can share it, and reports a failure only on a mismatch, which
  // keeps the 600000 rows of each pass cheap to check.
  auto expectRow = [&](std::int64_t r, std::string_view a, std::string_view d) {
    if (a != "t" + std::to_string(r % 1000) || d != dates[r % 3])
      ADD_FAILURE() << "record " << r << ": " << a << " | " << d;
  };
  struct Case {
    const char* what;
    std::size_t cut;     // bytes taken off the end of the file
    std::int64_t whole;  // records read before the error; kRecords: no error
  };
  // The cut removes an odd number of bytes: 200001 is 100000 records of two bytes plus one byte of
  // the record before them. That leaves 499999 whole records and one half record that must not be
  // handed out.
  for (const Case c : {Case{"whole", 0, kRecords}, Case{"cut", 200001, kRecords - 100001}}) {
    for (const bool views : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (views ? " views" : " texts"));
      auto q = Open(file.substr(0, file.size() - c.cut), std::string(c.what) + ".qvd");
      q->ReadValues();
      TTrValues data(2);
      std::vector<std::string_view> cells;
      std::int64_t read = 0;
      std::string error;
      try {
        while (q->CurrentRecordNo() < q->NoOfRecords) {
          if (views) {
            q->ReadRecordViews(cells);
            ASSERT_EQ(cells.size(), 2u);
            expectRow(read, cells[0], cells[1]);
          } else {
            q->ReadRecord(data);
            expectRow(read, data[0].StrValue, data[1].StrValue);
          }
          ++read;
        }
      } catch (const EReader& e) {
        error = e.what();
      }
      EXPECT_EQ(read, c.whole);
      // An uncut table must end without an error. For the cut one, only the message up to the
      // comma after the byte position is compared.
      if (c.whole == kRecords) {
        EXPECT_EQ(error, "");
      } else {
        // Where the file ends, in the reader's own words.
        const std::string want = "Read error: " + q->FileName() + " has no more bytes at byte " +
                                 std::to_string(file.size() - c.cut) + ",";
        EXPECT_EQ(error.substr(0, want.size()), want);
      }
      // The failed read must not move the counter, so it still equals the number of records handed
      // out.
      EXPECT_EQ(q->CurrentRecordNo(), c.whole);
    }
  }
}

// A file another program cuts while it is being read: the records read
// before are handed out, then the error names the file and the byte where
// its data stopped, not only "Read error".
TEST_F(QvdRead, AFileCutWhileBeingReadNamesItselfAndTheByte) {
  const int kRecords = 600000;  // more than one block of records
  std::vector<std::string> records(kRecords, std::string(2, '\0'));
  // Only the lowest bit is set, in every second record, so the records alternate between symbol 0,
  // "even", and symbol 1, "odd".
  for (int r = 0; r < kRecords; ++r) PutBits(records[static_cast<std::size_t>(r)], 0, 1, r % 2);
  const std::string file =
      BuildQvd("T", {{"a", 0, 16, 0, {SymText("even"), SymText("odd")}}}, 2, records);
  auto q = Open(file);
  q->ReadValues();
  std::vector<std::string_view> cells;
  q->ReadRecordViews(cells);
  ASSERT_EQ(cells[0], "even");
  // The first block is in memory; the second is cut 500 records in.
  const std::int64_t indexStart = static_cast<std::int64_t>(file.size()) - 2 * kRecords;
  // The index table is the last part of the file, so its start is the file size less the 1200000
  // bytes of records. The cut keeps the first block of 1 << 20 bytes plus 1001 more, which is 500
  // records and one byte.
  const std::int64_t cutAt = indexStart + (1 << 20) + 1001;
  std::filesystem::resize_file(q->FileName(), static_cast<std::uintmax_t>(cutAt));
  // Starts at 1 because one record was read before the cut to bring the first block into memory.
  std::int64_t read = 1;
  std::string error;
  try {
    while (q->CurrentRecordNo() < q->NoOfRecords) {
      q->ReadRecordViews(cells);
      ++read;
    }
  } catch (const EReader& e) {
    error = e.what();
  }
  // 524288 records of the first block plus 500 whole ones of the second make 524788.
  EXPECT_EQ(read, (1 << 19) + 500);
  // This message counts records from one, so the half record after 524788 whole ones is number
  // 524789. The messages about damaged values count from zero instead.
  EXPECT_EQ(error, "Read error: " + q->FileName() + " has no more bytes at byte " +
                       std::to_string(cutAt) + ", within record " + std::to_string(read + 1) +
                       " (the file is shorter than its header says, or was cut while being read)");
}

// The views of a record are the texts ReadRecord gives, in every sample.
TEST_F(QvdRead, RecordViewsAreTheRecordTexts) {
  VYRO_REQUIRE_TESTDATA();
  for (const auto& path : test::SampleFiles("qvd", ".qvd")) {
    SCOPED_TRACE(path.string());
    auto open = [&](TQvdFile& q) {
      q.SetFileName(path.string());
      q.ReadHeader();
      q.ReadValues();
    };
    // Each reader has its own error text, because some samples may not open at all; such a sample
    // passes when both ways of reading fail with the same message.
    TQvdFile a, b;
    std::vector<std::vector<std::string>> texts, viewed;
    std::string errorA, errorB;
    try {
      open(a);
      texts = AllRows(a);
    } catch (const EReader& e) {
      errorA = e.what();
    }
    try {
      open(b);
      std::vector<std::string_view> cells;
      while (b.CurrentRecordNo() < b.NoOfRecords) {
        b.ReadRecordViews(cells);
        // The views are copied into strings at once, since the next call fills the same vector
        // again.
        viewed.emplace_back(cells.begin(), cells.end());
      }
    } catch (const EReader& e) {
      errorB = e.what();
    }
    EXPECT_EQ(errorA, errorB);
    EXPECT_EQ(texts, viewed);
  }
}

TEST_F(QvdRead, RecordReaderEdgeCases) {
  // f0: Bias -2, stored 0/1 are NULL; f1: plain symbols; f2: BitWidth 0.
  auto recordsOf = [](const int(&f1)[3]) {
    std::vector<std::string> records;
    // With bias -2 these become 0, -1 and -2: the first record shows "x" and the other two are
    // NULL. Both NULL values are kept here so that neither is taken for damage.
    const int f0[] = {2, 1, 0};
    for (int r = 0; r < 3; ++r) {
      std::string rec(1, '\0');
      PutBits(rec, 0, 3, static_cast<std::uint64_t>(f0[r]));
      PutBits(rec, 3, 5, static_cast<std::uint64_t>(f1[r]));
      records.push_back(rec);
    }
    return records;
  };
  const std::vector<FixtureField> fields{{"a", 0, 3, -2, {SymText("x")}},
                                         {"b", 3, 5, 0, {SymText("p"), SymText("q")}},
                                         {"c", 0, 0, 0, {SymInt(9)}}};
  const int f1[] = {1, 0, 0};
  // The bytes after the index table must not be read as records; the count in the header decides
  // where the table ends.
  const std::string file = BuildQvd("T", fields, 1, recordsOf(f1)) + "trailing bytes";
  auto q = Open(file);
  q->ReadValues();
  TTrValues data(3);
  // True means another record follows, so of the three reads the last returns false although it
  // fills its row like the others.
  EXPECT_TRUE(q->ReadRecord(data));
  EXPECT_EQ(Texts(data), (std::vector<std::string>{"x", "q", "9"}));
  EXPECT_TRUE(q->ReadRecord(data));
  EXPECT_EQ(Texts(data), (std::vector<std::string>{"", "p", "9"}));
  EXPECT_FALSE(q->ReadRecord(data));
  EXPECT_EQ(Texts(data), (std::vector<std::string>{"", "p", "9"}));
  EXPECT_EQ(q->CurrentRecordNo(), 3);
  // Reading on past the end is refused, not served from beyond the table.
  EXPECT_THROW(q->ReadRecord(data), EReader);
  // A refused read leaves the counter at the end, while CloseStreams puts it back to 0.
  EXPECT_EQ(q->CurrentRecordNo(), 3);
  q->CloseStreams();
  EXPECT_EQ(q->CurrentRecordNo(), 0);

  // A stored value beyond the dictionary is damage, reported with the
  // record's position; the records before it read as they are.
  const int beyond[] = {1, 3, 0};
  const std::string bad = BuildQvd("T", fields, 1, recordsOf(beyond));
  auto b = Open(bad, "b.qvd");
  b->ReadValues();
  EXPECT_TRUE(b->ReadRecord(data));
  try {
    b->ReadRecord(data);
    ADD_FAILURE() << "no error";
  } catch (const EReader& e) {
    // Each record is one byte and the three records end the file, so record 1 lies two bytes
    // before the end. The field has symbols 0 and 1 only, and with bias 0 the stored 3 names
    // symbol 3.
    EXPECT_EQ(std::string(e.what()),
              "Damaged QVD file: record 1, field \"b\": stored value 3 names symbol 3 of only 2 "
              "(byte " +
                  std::to_string(bad.size() - 2) + ")");
  }
  // The counter stays on the damaged record, since only the one before it was handed out.
  EXPECT_EQ(b->CurrentRecordNo(), 1);
}

TEST_F(QvdRead, ZeroRecordsLeavesDictionariesEmpty) {
  const std::string file =
      BuildQvd("T", {{"a", 0, 8, 0, {SymText("x")}}, {"b", 0, 0, 0, {SymText("y")}}}, 1, {});
  auto q = Open(file);
  std::vector<std::string> calls;
  q->ReadValuesVYRO([&](const std::string& n, std::int32_t i, std::int32_t c) {
    calls.push_back(n + " " + std::to_string(i) + "/" + std::to_string(c));
  });
  // The callback still runs for both fields although no symbols are loaded. The number after the
  // slash is the last field index, 1, not the count of 2.
  EXPECT_EQ(calls, (std::vector<std::string>{"Reading: a 0/1", "Reading: b 1/1"}));
  EXPECT_EQ(q->Fields[0].Values.Count(), 0);
  EXPECT_TRUE(q->Fields[0].ValuesBuffer.empty());
  TCArray buf;
  // Asking for zero records from an empty table succeeds with an empty buffer and does not raise
  // an error.
  EXPECT_TRUE(q->ReadRecords(buf, 0, nullptr));
}

TEST_F(QvdRead, LargePlainFieldsFormTheirStoredBytesFromTheirTexts) {
  const test::LargeFieldsFixture t = test::LargeFields();
  auto q = Open(t.bytes);
  q->ReadValuesVYRO(nullptr);
  // One flag per field of the fixture. The first two are expected to drop their stored bytes and
  // rebuild them on demand, which is why SymbolsFormed and an empty ValuesBuffer must go together;
  // the other three keep the bytes.
  const bool formed[] = {true, true, false, false, false};
  for (std::size_t i = 0; i < t.fields.size(); ++i) {
    TQvdField& f = q->Fields[i];
    const std::vector<std::string>& symbols = t.fields[i].symbols;
    SCOPED_TRACE(f.FieldName);
    EXPECT_EQ(f.SymbolsFormed, formed[i]);
    EXPECT_EQ(f.ValuesBuffer.empty(), formed[i]);
    ASSERT_EQ(f.Values.Count(), static_cast<std::int32_t>(symbols.size()));
    // Every entry has the bytes and the place it has in the file.
    std::string table;
    // Mismatches are counted instead of asserted one by one, so a broken field gives one failure
    // and not one for each of its many entries.
    std::size_t wrong = 0;
    TCArray scratch;
    for (std::size_t j = 0; j < symbols.size(); ++j) {
      const std::uint8_t* p = nullptr;
      // Works for both kinds of field, so the loop need not know whether the bytes were kept or
      // formed. The growing table gives the expected place too: RecordId must equal the total
      // length of the symbols before it.
      const std::size_t n = f.StoredSymbol(j, p, scratch);
      if (std::string(reinterpret_cast<const char*>(p), n) != symbols[j] ||
          f.Values.data[j]->RecordId != static_cast<std::int32_t>(table.size()))
        ++wrong;
      table += symbols[j];
    }
    EXPECT_EQ(wrong, 0u);
    // An edit needs the bytes themselves: they are the file's table.
    f.KeepStoredBytes();
    // This must hold for all the fields: those that were formed now have their bytes again, and
    // those that kept them are left as they were.
    EXPECT_FALSE(f.SymbolsFormed);
    EXPECT_EQ(std::string(f.ValuesBuffer.begin(), f.ValuesBuffer.end()), table);
  }
  EXPECT_EQ(q->Fields[1].Values.data[1]->StrValue, "4");
  EXPECT_EQ(q->Fields[2].Values.data[0]->StrValue, "2000-01-01 00:00:00.000");
  EXPECT_EQ(q->Fields[3].Values.data[89999]->StrValue, "seven");
}

// ---------------------------------------------------------------- damaged files

TEST_F(QvdRead, HostileHeaderValuesGiveReaderErrors) {
  const std::vector<std::string> records{std::string(1, '\x01'), std::string(1, '\x00')};
  // Each symbol takes three bytes, a type byte, one letter and a zero, so the symbol table has
  // length 6 and the index table starts at offset 6. The replacements below look for exactly these
  // values.
  const std::string good =
      BuildQvd("T", {{"a", 0, 8, 0, {SymText("x"), SymText("y")}}}, 1, records);
  // Each case changes one header value and leaves the data alone. For example, a length of 5 cuts
  // the closing zero off the second symbol, while a length of 2000000000 points past the end of
  // the file.
  struct Case {
    const char* from;
    const char* to;
    const char* message;
  } cases[] = {
      {"<Length>6</Length>", "<Length>5</Length>", "runs past the table's length"},
      {"<NoOfSymbols>2</NoOfSymbols>", "<NoOfSymbols>2000000000</NoOfSymbols>",
       "runs past the table's length"},
      {"<NoOfSymbols>2</NoOfSymbols>", "<NoOfSymbols>-4</NoOfSymbols>",
       "negative number of symbols"},
      {"<Length>6</Length>", "<Length>2000000000</Length>", "lies beyond the end of the file"},
      {"<Length>6</Length>", "<Length>-1</Length>", "lies beyond the end of the file"},
      {"      <Offset>0</Offset>", "      <Offset>9000000000000</Offset>",
       "lies beyond the end of the file"},
      {"<NoOfRecords>2</NoOfRecords>", "<NoOfRecords>2000000000</NoOfRecords>", "index table"},
      {"<RecordByteSize>1</RecordByteSize>", "<RecordByteSize>2000000000</RecordByteSize>",
       "index table"},
      {"<RecordByteSize>1</RecordByteSize>", "<RecordByteSize>-1</RecordByteSize>", "record size"},
      {"<BitWidth>8</BitWidth>", "<BitWidth>40</BitWidth>", "bit width of 40"},
      {"<BitOffset>0</BitOffset>", "<BitOffset>-3</BitOffset>", "negative bit offset"},
      {"  <Offset>6</Offset>", "  <Offset>-100</Offset>", "index table"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    std::string bytes = good;
    // Only the first match is replaced. The two Offset tags are told apart by their values, 0 for
    // the field and 6 for the index table, and the leading spaces are part of the match.
    const auto at = bytes.find(c.from);
    // Without this check a change in how the fixture writes its header would leave the bytes as
    // they were, and the case would no longer test its value.
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, std::strlen(c.from), c.to);
    try {
      // Opening stands inside the try as well, because a bad value may be refused at any step from
      // the header to the records. IndexTableBytes comes before the allocation, so it too can
      // refuse a size.
      auto q = Open(bytes);
      q->ReadValuesVYRO(nullptr);
      TCArray buf(static_cast<std::size_t>(q->IndexTableBytes(q->NoOfRecords)));
      q->ReadRecords(buf, q->NoOfRecords, nullptr);
      // FAIL returns from the test, so the cases after the first one that reads without an error
      // are not run.
      FAIL() << "no error";
    } catch (const EReader& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    // CheckQvdFile works from a file name and returns its findings as a list, so for a bad header
    // value it must return at least one entry rather than throw.
    test::WriteFileBytes(dir_ / "t.qvd", bytes);
    EXPECT_FALSE(CheckQvdFile((dir_ / "t.qvd").string()).empty());
  }
}

// Every genuine sample cut at many lengths: a clear reader error or a whole
// read, never a crash, a hang or a huge allocation; check finds every cut.
TEST_F(QvdRead, TruncatedSamplesFailCleanly) {
  VYRO_REQUIRE_TESTDATA();
  for (const auto& path : test::SampleFiles("qvd", ".qvd")) {
    const std::string bytes = test::ReadFileBytes(path);
    const std::size_t n = bytes.size();
    // The header is text closed by a zero byte, so the first zero in the file marks where the data
    // begins.
    const std::size_t headerEnd = bytes.find('\0');
    std::vector<std::size_t> cuts;
    // A small file is cut at every length from 0 to n - 1. The full length is left out, so each
    // case really lacks something.
    if (n <= 8192) {
      for (std::size_t k = 0; k < n; ++k) cuts.push_back(k);
    } else {
      // Larger files get about 25 cuts spread evenly: for 100000 bytes the stride is 4001 and the
      // last such cut is at 96024. The cuts added below cover the last 16 lengths and those around
      // the end of the header, where the way of failing changes.
      const std::size_t stride = n / 25 + 1;
      for (std::size_t k = 0; k < n; k += stride) cuts.push_back(k);
      for (std::size_t k = n - 16; k < n; ++k) cuts.push_back(k);
      if (headerEnd != std::string::npos) {
        for (std::size_t k = headerEnd - 16; k < std::min(n, headerEnd + 16); ++k)
          cuts.push_back(k);
      }
    }
    const auto file = dir_ / "cut.qvd";
    for (const std::size_t k : cuts) {
      SCOPED_TRACE(path.filename().string() + " cut at " + std::to_string(k));
      test::WriteFileBytes(file, bytes.substr(0, k));
      // Cutting at k keeps the bytes before k, so k must be greater than headerEnd for the closing
      // zero to be kept.
      const bool inData = headerEnd != std::string::npos && k > headerEnd;
      try {
        TQvdFile q;
        q.SetFileName(file.string());
        q.ReadHeader();
        q.ReadValuesVYRO(nullptr);
        // The buffer size comes from the header of a cut file. If it were not checked against the
        // file, the allocation could throw a standard exception, which the second handler reports
        // as a failure.
        TCArray buf(static_cast<std::size_t>(q.IndexTableBytes(q.NoOfRecords)));
        q.ReadRecords(buf, q.NoOfRecords, nullptr);
      } catch (const EReader&) {
      } catch (const std::exception& e) {
        // An EReader is an accepted outcome and its handler, which has to come first, is empty.
        // Anything else that gets here is a failure.
        ADD_FAILURE() << "not a reader error: " << e.what();
      }
      // The record reader's path differs only once the header is whole; over
      // a whole big file it adds time, not cases.
      if (inData && n <= 8192) {
        try {
          TQvdFile r;
          r.SetFileName(file.string());
          r.ReadHeader();
          r.ReadValues();
          TTrValues data(static_cast<std::size_t>(r.NumberOfFields()));
          while (r.CurrentRecordNo() < r.NoOfRecords) r.ReadRecord(data);
        } catch (const EReader&) {
        } catch (const std::exception& e) {
          ADD_FAILURE() << "not a reader error: " << e.what();
        }
      }
      // The damaged sample is left out. For small files every cut in the data is checked but only
      // each fifth cut in the header, which keeps the number of checks down; for large files all
      // cuts are checked.
      if (path.filename() != "qvd4js_damaged.qvd" && (inData || n > 8192 || k % 5 == 0)) {
        EXPECT_FALSE(CheckQvdFile(file.string()).empty());
      }
    }
  }
}

TEST_F(QvdRead, CheckReportsPositionsOfProblems) {
  VYRO_REQUIRE_TESTDATA();
  const auto damaged = CheckQvdFile(Sample("qvd4js_damaged.qvd"));
  ASSERT_FALSE(damaged.empty());
  EXPECT_NE(damaged[0].Message.find("header"), std::string::npos);

  // A stored value beyond the symbols is found with its record's position.
  std::string rec(1, '\0');
  // Stored 5 is out of range for a field with two symbols. The record before it stores 1, which is
  // valid, so exactly one problem is expected.
  PutBits(rec, 0, 8, 5);
  const std::string bytes = BuildQvd("T", {{"a", 0, 8, 0, {SymText("x"), SymText("y")}}}, 1,
                                     {std::string(1, '\x01'), rec});
  test::WriteFileBytes(dir_ / "v.qvd", bytes);
  const auto problems = CheckQvdFile((dir_ / "v.qvd").string());
  ASSERT_EQ(problems.size(), 1u);
  // The bad record is the last byte of the file, so its position is the file size less one.
  EXPECT_EQ(problems[0].Position, static_cast<std::int64_t>(bytes.size()) - 1);
  EXPECT_NE(problems[0].Message.find("record 1"), std::string::npos) << problems[0].Message;

  // Bytes left over after the last symbol.
  std::string extra =
      BuildQvd("T", {{"a", 0, 8, 0, {SymText("x"), SymText("y")}}}, 1, {std::string(1, '\x01')});
  // The search text is 14 characters long and the replacement has the same length, so nothing
  // after it moves and the offsets in the header stay right.
  extra.replace(extra.find("<NoOfSymbols>2"), 14, "<NoOfSymbols>1");
  test::WriteFileBytes(dir_ / "w.qvd", extra);
  const auto left = CheckQvdFile((dir_ / "w.qvd").string());
  ASSERT_FALSE(left.empty());
  // The data begins one byte after the header's zero, and the one symbol still counted takes three
  // bytes, so the leftover starts at the fourth. The record's stored 1 now names no symbol either,
  // so only the first finding is compared.
  EXPECT_EQ(left[0].Position, static_cast<std::int64_t>(extra.find('\0')) + 1 + 3);
}

}  // namespace
}  // namespace vyro
