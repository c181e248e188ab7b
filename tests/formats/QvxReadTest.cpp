/*
 * Checks how TQVXFile reads QVX files, from the header through the records to the end of the data.
 * Genuine sample files are compared with known counts and cells, while small files built by
 * QvxFile from field specs and raw record bytes pin down value layouts, null handling, record
 * framing and error messages. ReadHeader has to run before ReadRecord, because it fills Fields,
 * which says how the record bytes are to be cut up. Cells are compared as texts, and number and
 * date texts depend on the shared format settings, so the fixture sets these around each test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "QvxFixture.h"
#include "QvxLib.h"
#include "TestSupport.h"
#include "keltools.h"

using namespace vyro;
using namespace vyro::test;

namespace {

// GoogleTest builds a new fixture object for each test, so dir and n are not carried over from one
// test to the next.
class QvxRead : public ::testing::Test {
 protected:
  // LocaleSeparatorsInNumbersAndDates changes these settings. Setting them here keeps the expected
  // texts, such as "2.5" with a point, independent of the order in which tests run.
  void SetUp() override { SetFormatSettings(EnglishFormatSettings(), 2024); }
  // Restored afterwards as well, for tests outside this fixture that run later in the same
  // process.
  void TearDown() override { SetFormatSettings(EnglishFormatSettings(), 2024); }

  // The counter names the files t1.qvx, t2.qvx and so on, so a test that loops over many cases
  // gets a separate file for each and does not overwrite an earlier one.
  std::filesystem::path Write(const std::string& bytes) {
    const auto p = dir / ("t" + std::to_string(++n) + ".qvx");
    WriteFileBytes(p, bytes);
    return p;
  }
  // The texts of the only record of a one-record file.
  std::vector<std::string> OneRecord(const std::vector<QvxFieldSpec>& fields,
                                     const std::string& record) {
    // The record separator 0x1E goes in front and the file separator 0x1C behind, so callers pass
    // the value bytes alone.
    const auto rows = ReadAllRecords(Write(QvxFile(fields, "\x1e" + record + "\x1c")));
    // EXPECT and not ASSERT, because a failing ASSERT returns without a value, which does not
    // compile in a function that returns one. The test for an empty list below then keeps rows[0]
    // from being read when nothing came back.
    EXPECT_EQ(rows.size(), 1u);
    return rows.empty() ? std::vector<std::string>{} : rows[0];
  }

  TempDir dir;
  int n = 0;
};

// The path of a sample by its bare file name. The file has to exist there, so the tests that call
// this run VYRO_REQUIRE_TESTDATA first.
std::filesystem::path Sample(const std::string& name) { return TestDataDir() / "qvx" / name; }

// ------------------------------------------------------------ genuine files

TEST_F(QvxRead, EveryGenuineFileReadsToItsEndWithTheRightRecordCount) {
  VYRO_REQUIRE_TESTDATA();
  // Each pair is the record count followed by the field count: {5, 6} means 5 records of 6 fields.
  // Swapping them would compare records with fields below.
  const std::map<std::string, std::pair<std::size_t, std::size_t>> expected = {
      {"nodeqvx_qlikview_11_store.repaired.qvx", {120, 19}},
      {"nodeqvx_expressor_bcd.qvx", {120, 19}},
      {"knime_ManyDataTypes_Qlik.qvx", {5, 6}},
      {"knime_DateTimeQlik.qvx", {9, 5}},
      {"knime_Interval_Qlik.qvx", {3, 3}},
      {"knime_Students_Qlik.qvx", {5, 6}},
      {"knime_BasicOrders_BigEndian_writer.qvx", {4, 5}},
  };
  const auto files = SampleFiles("qvx", ".qvx");
  // Equal sizes together with the lookup in the loop tie the folder to the table: a sample added
  // without an entry here fails, and so does one that has gone missing.
  ASSERT_EQ(files.size(), expected.size());
  for (const auto& p : files) {
    SCOPED_TRACE(p.filename().string());
    const auto it = expected.find(p.filename().string());
    ASSERT_NE(it, expected.end());
    TQVXFile qvx;
    qvx.FileName = p.string();
    qvx.ReadHeader();
    EXPECT_EQ(qvx.Fields.size(), it->second.second);
    // Reads on with the same object, so that the offset and record number checked below are those
    // left behind by the read that found the end.
    EXPECT_EQ(ReadAllRecords(qvx).size(), it->second.first);
    // Stopped at the file separator, which is the last byte.
    EXPECT_EQ(qvx.SourceFileOffset(), static_cast<std::int64_t>(std::filesystem::file_size(p)) - 1);
    // The record number is one past the count, because the call that finds the end moves it on
    // too: 120 records leave it at 121.
    EXPECT_EQ(qvx.CurrentRecordNo(), static_cast<std::int64_t>(it->second.first) + 1);
  }
}

TEST_F(QvxRead, QlikView11StoreAndExpressorFilesHoldTheSameCells) {
  VYRO_REQUIRE_TESTDATA();
  const auto qv = ReadAllRecords(Sample("nodeqvx_qlikview_11_store.repaired.qvx"));
  // The same table in two storage forms, so equal texts show that the formatting does not depend
  // on how a value was stored.
  const auto ex = ReadAllRecords(Sample("nodeqvx_expressor_bcd.qvx"));
  ASSERT_EQ(qv.size(), 120u);
  ASSERT_EQ(ex.size(), 120u);
  // The ASSERTs on the row counts above keep ex[r] within range here.
  for (std::size_t r = 0; r < qv.size(); ++r) {
    ASSERT_EQ(qv[r].size(), 19u);
    for (std::size_t c = 0; c < 19; ++c)
      EXPECT_EQ(qv[r][c], ex[r][c]) << "row " << r << " field " << c;
  }
  // Checked against the bytes: flag-2 reals, flag-4 texts, flag-0 nulls in
  // the one; 8-byte reals and integers, counted texts, null flags in the other.
  const std::vector<std::string> row0 = {"10022755",
                                         "10821",
                                         "",
                                         "2010-11-20 00:00:00",
                                         "2010-11-20 00:00:00",
                                         "",
                                         "214657",
                                         "Ebony Lemons",
                                         "",
                                         "",
                                         "",
                                         "",
                                         "",
                                         "100",
                                         "",
                                         "",
                                         "11/01/2010_10022755_118",
                                         "",
                                         ""};
  EXPECT_EQ(qv[0], row0);
  EXPECT_EQ(ex[0][7], "Ebony Lemons");
  EXPECT_EQ(ex[1][7], "Best Choice Dried Apricots");
}

TEST_F(QvxRead, QlikStoreDualsWithDateFormatsAndNulls) {
  VYRO_REQUIRE_TESTDATA();
  // Serial days count from 1899-12-30, and the fraction is the time of day: 38747 is 2006-01-30
  // and 0.0625 of a day is 1.5 hours, hence 01:30. An INTERVAL gets no calendar form and stays the
  // plain number 0.0625.
  const auto dt = ReadAllRecords(Sample("knime_DateTimeQlik.qvx"));
  ASSERT_EQ(dt.size(), 9u);
  // idNum 1.0, "Andy", TIMESTAMP 38747.0625, INTERVAL 0.0625, DATE 36535.
  EXPECT_EQ(dt[0], (std::vector<std::string>{"1", "Andy", "2006-01-30 01:30:00.000", "0.0625",
                                             "2000-01-10 00:00:00.000"}));
  EXPECT_EQ(dt[8][1], "Irene");

  const auto many = ReadAllRecords(Sample("knime_ManyDataTypes_Qlik.qvx"));
  ASSERT_EQ(many.size(), 5u);
  // DATE 367.0; the DATE-formatted orderTimeStamp holds a flag-0 null.
  EXPECT_EQ(many[0][0], "1");
  EXPECT_EQ(many[0][1], "Alan Apple");
  // Day 367 is 1901-01-01, as day 2 is 1900-01-01 and 1900 had 365 days.
  EXPECT_EQ(many[0][2], "1901-01-01 00:00:00.000");
  // In these rows a null shows as an empty text, so it cannot be told apart from a text of length
  // zero.
  EXPECT_EQ(many[0][4], "");
  EXPECT_EQ(many[0][5], "1");
  EXPECT_EQ(many[1][0], "");
  EXPECT_EQ(many[1][1], "Ben Burns");
  EXPECT_EQ(many[4][1], "Eric Erickson");
}

TEST_F(QvxRead, KnimeWriterBigEndianNumbersAndZeroTerminatedTexts) {
  VYRO_REQUIRE_TESTDATA();
  // The numbers in this file are stored high byte first. Read in the wrong order, the uint32 10
  // would come out as 167772160, so the first row checks the byte order as well as the layout.
  const auto rows = ReadAllRecords(Sample("knime_BasicOrders_BigEndian_writer.qvx"));
  ASSERT_EQ(rows.size(), 4u);
  // "Printers", BE real 220, BE uint32 10, BE real 4.345456, "AAA".
  EXPECT_EQ(rows[0], (std::vector<std::string>{"Printers", "220", "10", "4.345456", "AAA"}));
  EXPECT_EQ(rows[3][0], "Pens");
  EXPECT_EQ(rows[3][4], "DDD");
}

// ------------------------------------------------------------ value layouts

struct LayoutCase {
  // Passed to SCOPED_TRACE, so a failure inside the shared loop names its case.
  const char* what;
  // Describes the one field of the file that is built for this case.
  QvxFieldSpec field;
  // The stored value alone, with any count, marker or terminator that belongs to it. OneRecord
  // adds the separators.
  std::string bytes;
  std::string text;
};

TEST_F(QvxRead, ValueLayouts) {
  // A dual needs no width: its first byte is a marker that says what follows. Bit 1 stands for a
  // 4-byte integer, bit 2 for an 8-byte real and bit 4 for a zero-terminated text, so 6 is a real
  // and then a text, and 0 is a null.
  const QvxFieldSpec dual{"d", "QVX_QV_DUAL", "QVX_QV_SPECIAL", "QVX_NULL_NEVER", 0};
  // The DATE format changes how a real is shown, not how it is stored: 43531.0 becomes 2019-03-07,
  // while 1e20 is beyond the calendar and falls back to the number "1E20".
  QvxFieldSpec dualDate = dual;
  dualDate.format = "DATE";
  // The declared null flag must not cost a byte here. The case using this spec begins directly
  // with marker 4, and a reader that took it for a flag would lose its place.
  QvxFieldSpec dualFlagged = dual;
  dualFlagged.nulls = "QVX_NULL_FLAG_SUPPRESS_DATA";
  // The 65001 is the UTF-8 code page. It merely fills its place in the spec so that the number of
  // decimals can follow it.
  auto num = [](const char* type, int width, bool be = false, int fixDec = 0) {
    return QvxFieldSpec{"n", type, "QVX_FIX", "QVX_NULL_NEVER", width, be, 65001, fixDec};
  };
  // The meaning of width depends on the extent: the size of the count for QVX_COUNTED, the size of
  // the whole value for QVX_FIX, and 0 where a terminator ends the text.
  auto text = [](const char* extent, int width, int codePage = 65001, bool be = false,
                 const char* nulls = "QVX_NULL_NEVER") {
    return QvxFieldSpec{"t", "QVX_TEXT", extent, nulls, width, be, codePage};
  };
  // Fix point: D2 04 is 0x04D2 = 1234, and two decimals make it 12.34; B0 04 is 1200, shown as 12
  // without trailing zeros. Packed decimal: 01 23 4C holds the digits 01234 and the sign C, giving
  // 12.34 with two decimals, while in 12 34 the last half byte is a digit too, giving 123.4 with
  // one. Counts are in bytes, not characters, so the UTF-16 text "hé" has the count 4. Where a
  // dual holds both a number and a text, the text wins.
  const std::vector<LayoutCase> cases = {
      {"signed 1 byte 0xFF", num("QVX_SIGNED_INTEGER", 1), Bytes({0xFF}), "-1"},
      {"signed 2 bytes LE", num("QVX_SIGNED_INTEGER", 2), Bytes({0x00, 0x80}), "-32768"},
      {"signed 2 bytes BE", num("QVX_SIGNED_INTEGER", 2, true), Bytes({0x01, 0x02}), "258"},
      {"signed 4 bytes", num("QVX_SIGNED_INTEGER", 4), Bytes({0xFE, 0xFF, 0xFF, 0xFF}), "-2"},
      {"signed 8 bytes min", num("QVX_SIGNED_INTEGER", 8), Bytes({0, 0, 0, 0, 0, 0, 0, 0x80}),
       "-9223372036854775808"},
      {"unsigned 8 bytes max", num("QVX_UNSIGNED_INTEGER", 8), std::string(8, '\xFF'),
       "18446744073709551615"},
      {"unsigned 4 bytes BE", num("QVX_UNSIGNED_INTEGER", 4, true), Bytes({0, 0, 1, 0}), "256"},
      {"integer with FixPointDecimals", num("QVX_SIGNED_INTEGER", 2, false, 2), Bytes({0xD2, 0x04}),
       "12.34"},
      {"small negative fix point", num("QVX_SIGNED_INTEGER", 1, false, 2), Bytes({0xFB}), "-0.05"},
      {"fix point trailing zeros", num("QVX_UNSIGNED_INTEGER", 2, false, 2), Bytes({0xB0, 0x04}),
       "12"},
      {"real 4 bytes widened", num("QVX_IEEE_REAL", 4), Bytes({0xCD, 0xCC, 0xCC, 0x3D}),
       "0.100000001490116"},
      {"real 8 bytes BE", num("QVX_IEEE_REAL", 8, true), Bytes({0x40, 0x04, 0, 0, 0, 0, 0, 0}),
       "2.5"},
      {"real 8 bytes small", num("QVX_IEEE_REAL", 8), Real8(0.0000015), "1.5E-6"},
      {"real 8 bytes large", num("QVX_IEEE_REAL", 8), Real8(-1.5e300), "-1.5E300"},
      {"BCD positive, sign C", num("QVX_PACKED_BCD", 3, false, 2), Bytes({0x01, 0x23, 0x4C}),
       "12.34"},
      {"BCD negative, sign D", num("QVX_PACKED_BCD", 3, false, 2), Bytes({0x01, 0x23, 0x4D}),
       "-12.34"},
      {"BCD negative, sign B, no scale", num("QVX_PACKED_BCD", 2), Bytes({0x00, 0x5B}), "-5"},
      {"BCD unsigned, all digits", num("QVX_PACKED_BCD", 2, false, 1), Bytes({0x12, 0x34}),
       "123.4"},
      {"BCD small fraction", num("QVX_PACKED_BCD", 2, false, 4), Bytes({0x00, 0x5F}), "0.0005"},
      {"BCD zero negative", num("QVX_PACKED_BCD", 2, false, 4), Bytes({0x00, 0x0D}), "0"},
      {"counted text, 2-byte prefix 0", text("QVX_COUNTED", 2), Bytes({0, 0}), ""},
      {"counted text, 1-byte prefix", text("QVX_COUNTED", 1), Bytes({3}) + "abc", "abc"},
      {"counted text, 4-byte BE prefix", text("QVX_COUNTED", 4, 65001, true),
       Bytes({0, 0, 0, 2}) + "\xC3\xA9", "\xC3\xA9"},
      {"fixed text, zero padded", text("QVX_FIX", 5), std::string("ab\0\0\0", 5), "ab"},
      {"zero-terminated text", text("QVX_ZERO_TERMINATED", 0), std::string("hey\0", 4), "hey"},
      {"UTF-16LE counted", text("QVX_COUNTED", 1, 1200), Bytes({4, 'h', 0, 0xE9, 0}), "h\xC3\xA9"},
      {"UTF-16BE zero-terminated", text("QVX_ZERO_TERMINATED", 0, 1201),
       Bytes({0, 'o', 0, 'k', 0, 0}), "ok"},
      {"UTF-16LE fixed, padded", text("QVX_FIX", 6, 1200), Bytes({'a', 0, 0, 0, 0, 0}), "a"},
      {"Windows-1252 text", text("QVX_COUNTED", 1, 1252), Bytes({1, 0xE9}), "\xC3\xA9"},
      {"malformed UTF-8 replaced", text("QVX_COUNTED", 1), Bytes({1, 0xFF}), "\xEF\xBF\xBD"},
      {"zero-length null", text("QVX_COUNTED", 1, 65001, false, "QVX_NULL_ZERO_LENGTH"), Bytes({0}),
       ""},
      {"blob as hexadecimal", QvxFieldSpec{"b", "QVX_BLOB", "QVX_FIX", "QVX_NULL_NEVER", 3},
       Bytes({0, 0xFF, 0x10}), "00FF10"},
      {"counted blob", QvxFieldSpec{"b", "QVX_BLOB", "QVX_COUNTED", "QVX_NULL_NEVER", 1},
       Bytes({2, 0xAB, 0x01}), "AB01"},
      {"dual null", dual, Bytes({0}), ""},
      {"dual real", dual, Bytes({2, 0, 0, 0, 0, 0, 0, 0x04, 0x40}), "2.5"},
      {"dual real in a DATE field", dualDate, "\x02" + Real8(43531.0), "2019-03-07 00:00:00.000"},
      {"dual real out of the calendar in a DATE field", dualDate, "\x02" + Real8(1e20), "1E20"},
      {"dual text", dual,
       std::string("\x04"
                   "abc\0",
                   5),
       "abc"},
      // Texts are taken whole where they are plain ASCII; beyond that they
      // are checked, and kept when valid, on either side of an 8-byte step.
      {"dual text in UTF-8 past eight bytes", dual,
       std::string("\x04"
                   "abcdefghi\xC3\xA9\0",
                   13),
       "abcdefghi\xC3\xA9"},
      {"dual text with malformed UTF-8 replaced", dual, Bytes({4, 'a', 0xFF, 'b', 0}),
       "a\xEF\xBF\xBD"
       "b"},
      {"dual real and text that disagree", dual,
       std::string("\x06\0\0\0\0\0\0\x04\x40"
                   "seven\0",
                   15),
       "seven"},
      {"dual integer", dual, Bytes({1, 0x2A, 0, 0, 0}), "42"},
      {"dual negative integer", dual, Bytes({1, 0xFF, 0xFF, 0xFF, 0xFF}), "-1"},
      {"dual integer and text", dual,
       std::string("\x05\x2A\0\0\0"
                   "forty-two\0",
                   15),
       "forty-two"},
      {"dual ignores a declared null flag", dualFlagged,
       std::string("\x04"
                   "x\0",
                   3),
       "x"},
  };
  // Each case is a file of its own, so a value that leaves bytes over or takes too many shows up
  // there and cannot shift the next case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto row = OneRecord({c.field}, c.bytes);
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row[0], c.text);
  }
}

TEST_F(QvxRead, NullFlagComesFirstAndSuppressesOrSkipsTheData) {
  // The five fields cover both flag modes. With SUPPRESS_DATA nothing follows a set flag, while
  // with UNDEFINED_DATA the value's bytes are still there and must be skipped.
  const std::vector<QvxFieldSpec> fields = {
      {"t", "QVX_TEXT", "QVX_COUNTED", "QVX_NULL_FLAG_SUPPRESS_DATA", 2},
      {"i", "QVX_SIGNED_INTEGER", "QVX_FIX", "QVX_NULL_FLAG_WITH_UNDEFINED_DATA", 4},
      {"r", "QVX_IEEE_REAL", "QVX_FIX", "QVX_NULL_FLAG_SUPPRESS_DATA", 8},
      {"z", "QVX_TEXT", "QVX_ZERO_TERMINATED", "QVX_NULL_FLAG_SUPPRESS_DATA", 0},
      {"b", "QVX_PACKED_BCD", "QVX_FIX", "QVX_NULL_FLAG_SUPPRESS_DATA", 2},
  };
  // One flag for t, then the flag of i with its four meaningless bytes 9, then the flags of r, z
  // and b. If the 9s were not skipped, the next of them would be taken for the flag of r.
  const std::string nulls = Bytes({1, 1, 9, 9, 9, 9, 1, 1, 1});
  // Each value has a flag 0 in front. For t, the flag comes before the two-byte count 2, so the
  // bytes are 0, then 2 0, then "hi". The last value, 01 2C, is the digits 012 with a plus sign.
  const std::string values = Bytes({0, 2, 0}) + "hi" + Bytes({0, 7, 0, 0, 0}) + Bytes({0}) +
                             Real8(1.5) + std::string("\0zt\0", 4) + Bytes({0, 0x01, 0x2C});
  const auto rows =
      ReadAllRecords(Write(QvxFile(fields, "\x1e" + nulls + "\x1e" + values + "\x1c")));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"", "", "", "", ""}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"hi", "7", "1.5", "zt", "12"}));
}

TEST_F(QvxRead, LocaleSeparatorsInNumbersAndDates) {
  TFormatSettings fs = EnglishFormatSettings();
  // The comma is expected in reals and packed decimals. In a timestamp the dashes and the point
  // before the milliseconds stay as they are, and TimeSeparator replaces just the colons.
  fs.DecimalSeparator = ',';
  fs.TimeSeparator = '.';
  SetFormatSettings(fs, 2024);
  QvxFieldSpec date{"d", "QVX_QV_DUAL", "QVX_QV_SPECIAL", "QVX_NULL_NEVER", 0};
  date.format = "TIMESTAMP";
  const std::vector<QvxFieldSpec> fields = {
      {"r", "QVX_IEEE_REAL", "QVX_FIX", "QVX_NULL_NEVER", 8},
      {"b", "QVX_PACKED_BCD", "QVX_FIX", "QVX_NULL_NEVER", 2, false, 65001, 1},
      date,
  };
  // 2.5; BCD 12.3; 43531.5 = 2019-03-07 12:00.
  const auto row = OneRecord(fields, Real8(2.5) + Bytes({0x12, 0x3C, 2}) + Real8(43531.5));
  EXPECT_EQ(row, (std::vector<std::string>{"2,5", "12,3", "2019-03-07 12.00.00.000"}));
}

// ------------------------------------------------------------ record framing

TEST_F(QvxRead, RecordsWithSeparatorsEndAtTheFileSeparator) {
  const std::vector<QvxFieldSpec> fields = {{"a", "QVX_TEXT", "QVX_COUNTED", "QVX_NULL_NEVER", 1}};
  // Each record is the separator 0x1E, the count 1 and one letter; the 0x1C closes the file.
  const std::string file = QvxFile(fields, Bytes({0x1E, 1, 'x', 0x1E, 1, 'y', 0x1E, 1, 'z', 0x1C}));
  TQVXFile qvx;
  qvx.FileName = Write(file).string();
  qvx.ReadHeader();
  TTrValues data(1);
  // Reads record by record into the same data object, so each call has to replace the value the
  // one before it left.
  for (const char* expected : {"x", "y", "z"}) {
    ASSERT_TRUE(qvx.ReadRecord(data));
    EXPECT_EQ(data[0].StrValue, expected);
  }
  // The file separator ends the reading without being consumed, so the offset stays on the last
  // byte.
  EXPECT_FALSE(qvx.ReadRecord(data));
  EXPECT_EQ(qvx.SourceFileOffset(), static_cast<std::int64_t>(file.size()) - 1);
  // Asking again after the end is allowed and gives the same answer, but still moves the record
  // number on: three records and two calls at the end make 5.
  EXPECT_FALSE(qvx.ReadRecord(data));
  EXPECT_EQ(qvx.CurrentRecordNo(), 5);
  // The position is the offset as a share of the file size in ten-thousandths, rounded, so it
  // stays just below 10000 here because the last byte is not consumed.
  EXPECT_EQ(qvx.SourceFilePosition(), std::lround(10000.0 * static_cast<double>(file.size() - 1) /
                                                  static_cast<double>(file.size())));
}

TEST_F(QvxRead, RecordsWithoutSeparatorsRunToTheEndOfTheFile) {
  const std::vector<QvxFieldSpec> fields = {
      {"a", "QVX_SIGNED_INTEGER", "QVX_FIX", "QVX_NULL_NEVER", 2},
      {"b", "QVX_TEXT", "QVX_ZERO_TERMINATED", "QVX_NULL_NEVER", 0}};
  // Seven bytes make two records: 01 00 'a' 00 and 02 00 00, the second with an empty text.
  // Without separators, running out of bytes exactly between two records is the normal end and no
  // error. The length is given because the literal contains zero bytes.
  const auto rows =
      ReadAllRecords(Write(QvxFile(fields, std::string("\x01\0a\0\x02\0\0", 7), false)));
  EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{{"1", "a"}, {"2", ""}}));
}

TEST_F(QvxRead, HeaderOnlyFileHasNoRecords) {
  const std::vector<QvxFieldSpec> fields = {{"a"}};
  // With separators the end shows as 0x1C where a record would start; without them the file simply
  // stops after the header.
  EXPECT_TRUE(ReadAllRecords(Write(QvxFile(fields, "\x1c"))).empty());
  EXPECT_TRUE(ReadAllRecords(Write(QvxFile(fields, "", false))).empty());
}

// ------------------------------------------------------------ what cannot be read

TEST_F(QvxRead, UnreadableLayoutsAndDamagedRecordsGiveClearErrors) {
  struct Bad {
    // Names the case in the trace output.
    const char* what;
    std::vector<QvxFieldSpec> fields;
    std::string records;
    // False builds a file without record separators, which the case with a record of no bytes
    // needs.
    bool separators;
    std::string message;  // empty: only the class is checked
  };
  // Several literals are split after "\x1e" because a hexadecimal escape takes in as many
  // hexadecimal digits as follow, and the "abc" after it would count as such. The huge counts and
  // widths must fail as a read error rather than lead to a large allocation: FF FF FF 7F is
  // 2147483647, and the 8-byte count is 2 to the power 63, which is negative as a signed number. A
  // record of no bytes is an error because reading it would never move forward.
  const std::vector<Bad> cases = {
      {"real of width 3",
       {{"r", "QVX_IEEE_REAL", "QVX_FIX", "QVX_NULL_NEVER", 3}},
       "\x1e"
       "abc\x1c",
       true,
       "Field 'r': a real of ByteWidth 3 cannot be read"},
      {"count of width 0",
       {{"t", "QVX_TEXT", "QVX_COUNTED", "QVX_NULL_NEVER", 0}},
       "\x1e"
       "abc\x1c",
       true,
       "Field 't': a length count of ByteWidth 0 cannot be read"},
      {"count beyond the file",
       {{"t", "QVX_TEXT", "QVX_COUNTED", "QVX_NULL_NEVER", 4}},
       Bytes({0x1E, 0xFF, 0xFF, 0xFF, 0x7F, 'a', 0x1C}),
       true,
       "Read error"},
      {"8-byte count beyond the file",
       {{"t", "QVX_BLOB", "QVX_COUNTED", "QVX_NULL_NEVER", 8}},
       Bytes({0x1E, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x1C}),
       true,
       "Read error"},
      {"huge fixed width",
       {{"b", "QVX_PACKED_BCD", "QVX_FIX", "QVX_NULL_NEVER", 2000000000}},
       "\x1e\x1c",
       true,
       "Read error"},
      {"bad BCD digit",
       {{"b", "QVX_PACKED_BCD", "QVX_FIX", "QVX_NULL_NEVER", 2}},
       Bytes({0x1E, 0xA1, 0x2C, 0x1C}),
       true,
       "Field 'b': invalid packed decimal digit"},
      {"huge FixPointDecimals",
       {{"i", "QVX_SIGNED_INTEGER", "QVX_FIX", "QVX_NULL_NEVER", 1, false, 65001, 1000000000}},
       Bytes({0x1E, 1, 0x1C}),
       true,
       "Field 'i': FixPointDecimals 1000000000 is out of range"},
      {"short integer",
       {{"i", "QVX_SIGNED_INTEGER", "QVX_FIX", "QVX_NULL_NEVER", 4}},
       Bytes({0x1E, 1, 2}),
       true,
       "Read error"},
      {"unterminated text",
       {{"z", "QVX_TEXT", "QVX_ZERO_TERMINATED", "QVX_NULL_NEVER", 0}},
       "\x1e"
       "abc",
       true,
       "Read error"},
      {"unterminated dual text",
       {{"d", "QVX_QV_DUAL", "QVX_QV_SPECIAL", "QVX_NULL_NEVER", 0}},
       "\x1e\x04"
       "abc",
       true,
       "Read error"},
      {"missing dual marker",
       {{"d", "QVX_QV_DUAL", "QVX_QV_SPECIAL", "QVX_NULL_NEVER", 0},
        {"e", "QVX_QV_DUAL", "QVX_QV_SPECIAL", "QVX_NULL_NEVER", 0}},
       Bytes({0x1E, 0}),
       true,
       "Read error"},
      {"record of no bytes",
       {{"t", "QVX_TEXT", "QVX_FIX", "QVX_NULL_NEVER", 0}},
       "abc",
       false,
       "Damaged QVX file: the record at byte"},
      {"text with a special extent",
       {{"t", "QVX_TEXT", "QVX_QV_SPECIAL", "QVX_NULL_NEVER", 0}},
       "\x1e"
       "a\x1c",
       true,
       "Field 't': QVX_TEXT with extent QVX_QV_SPECIAL cannot be read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TQVXFile qvx;
    qvx.FileName = Write(QvxFile(c.fields, c.records, c.separators)).string();
    // Outside the try block, as the header of each case is well formed and the error has to come
    // from reading the records.
    qvx.ReadHeader();
    try {
      ReadAllRecords(qvx);
      ADD_FAILURE() << "no error";
    } catch (const EReader& e) {
      // Compares the beginning alone, since some messages go on with details such as the path or
      // the byte, which vary.
      EXPECT_EQ(std::string(e.what()).substr(0, c.message.size()), c.message);
    }
  }
}

// A file cut while it is read (a copy still arriving, a share dropped) names
// itself and the byte where its bytes ran out, not only "Read error".
TEST_F(QvxRead, AFileCutWhileBeingReadNamesItselfAndTheByte) {
  const int kRecords = 400000;  // far more than the reader buffers at once
  std::string records;
  // Each record has 5 bytes: the separator and a 4-byte integer, low byte first, with values from
  // 0 to 99.
  for (int i = 0; i < kRecords; ++i)
    records += "\x1e" + std::string(1, char(i % 100)) + std::string(3, '\0');
  const std::string file =
      QvxFile({{"i", "QVX_SIGNED_INTEGER", "QVX_FIX", "QVX_NULL_NEVER", 4}}, records + "\x1c");
  const auto path = Write(file);
  TQVXFile qvx;
  qvx.FileName = path.string();
  qvx.ReadHeader();
  TTrValues data;
  // Reading one record first means the file is open, and read from, before it is cut.
  ASSERT_TRUE(qvx.ReadRecord(data));
  // Record 300000 (counted from 0) loses its last two bytes.
  const std::int64_t recordsStart = static_cast<std::int64_t>(file.size() - records.size() - 1);
  // Five bytes for each of the 300000 records before it, plus one for the record's own separator,
  // lead to the first byte of its value.
  const std::int64_t valueAt = recordsStart + 5 * 300000 + 1;
  // Keeps two of the value's four bytes, so the data stops inside a value and not between two
  // records.
  std::filesystem::resize_file(path, static_cast<std::uintmax_t>(valueAt + 2));
  // Starts at 1 for the record read before the cut. Records 0 to 299999 are complete, which makes
  // 300000 in total.
  std::int64_t read = 1;
  std::string error;
  try {
    while (qvx.ReadRecord(data)) ++read;
  } catch (const EReader& e) {
    error = e.what();
  }
  EXPECT_EQ(read, 300000);
  // The byte named is where the value starts, not where the file now ends two bytes later.
  EXPECT_EQ(error, "Read error: " + path.string() + " has no more bytes at byte " +
                       std::to_string(valueAt) +
                       ", within record 300000 (the file ends inside a value, or was cut while "
                       "being read)");
}

TEST_F(QvxRead, ReadRecordWithoutAnOpenFileRaises) {
  TQVXFile qvx;
  qvx.FileName = (dir / "missing.qvx").string();
  // A missing file does not raise here: the header read leaves Fields empty, and the error comes
  // with the first ReadRecord.
  qvx.ReadHeader();
  EXPECT_TRUE(qvx.Fields.empty());
  TTrValues data;
  EXPECT_THROW(qvx.ReadRecord(data), EFileReader);
}

}  // namespace
