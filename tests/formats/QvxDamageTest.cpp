// Damaged and hostile QVX files: every outcome is either a clean read or an
// EReader-class error, never a crash, a hang or a huge allocation (the
// sanitizer build would stop on any of these).
#include <gtest/gtest.h>

#include <random>

#include "QvxFixture.h"
#include "QvxLib.h"
#include "TestSupport.h"
#include "keltools.h"

using namespace vyro;
using namespace vyro::test;

namespace {

using Rows = std::vector<std::vector<std::string>>;

class QvxDamage : public ::testing::Test {
 protected:
  void SetUp() override { SetFormatSettings(EnglishFormatSettings(), 2024); }
  TempDir dir;
};

// Reads a whole file; true with its rows, or false when it raised EReader.
bool TryReadAll(const std::filesystem::path& p, Rows& rows, std::string& error) {
  try {
    rows = ReadAllRecords(p);
    return true;
  } catch (const EReader& e) {
    error = e.what();
    return false;
  }
}

TEST_F(QvxDamage, EveryGenuineSampleCutAtManyLengths) {
  VYRO_REQUIRE_TESTDATA();
  const auto files = SampleFiles("qvx", ".qvx");
  ASSERT_FALSE(files.empty());
  for (const auto& src : files) {
    SCOPED_TRACE(src.filename().string());
    const std::string bytes = ReadFileBytes(src);
    ASSERT_FALSE(ReadAllRecords(src).empty());
    const std::size_t headerEnd = bytes.find('\0');
    // Cuts inside the header all fail the same way, before any parse: a
    // stride through it and every length at its ends. Cuts inside the
    // records parse the whole header each time: every length of short
    // record parts; of long ones every length at both ends and about 150
    // cuts with an odd stride between, so that they fall at many offsets
    // of the records.
    std::vector<std::size_t> lengths;
    const std::size_t records = bytes.size() - headerEnd;
    const std::size_t stride = std::max<std::size_t>(1, records / 150) | 1;
    for (std::size_t len = 0; len < bytes.size(); ++len) {
      const bool take = len <= headerEnd
                            ? (len < 50 || len + 50 > headerEnd || len % 11 == 0)
                            : (records <= 1000 || len < headerEnd + 40 ||
                               len + 120 >= bytes.size() || (len - headerEnd) % stride == 0);
      if (take) lengths.push_back(len);
    }
    const auto cut = dir / "cut.qvx";
    WriteFileBytes(cut, bytes);
    std::size_t clean = 0;
    for (auto it = lengths.rbegin(); it != lengths.rend(); ++it) {
      const std::size_t len = *it;
      std::filesystem::resize_file(cut, len);
      Rows rows;
      std::string error;
      if (!TryReadAll(cut, rows, error)) {
        ASSERT_FALSE(error.empty());
        continue;
      }
      ++clean;
    }
    // Every sample ends with the end mark its separator bytes call for, so
    // a cut anywhere, between two records too, is reported.
    EXPECT_EQ(clean, 0u);
  }
}

TEST_F(QvxDamage, RandomlyCorruptedSamplesOnlyFailCleanly) {
  VYRO_REQUIRE_TESTDATA();
  std::mt19937 rng(20240531);
  for (const auto& src : SampleFiles("qvx", ".qvx")) {
    SCOPED_TRACE(src.filename().string());
    const std::string bytes = ReadFileBytes(src);
    const std::size_t headerEnd = bytes.find('\0');
    for (int round = 0; round < 40; ++round) {
      std::string damaged = bytes;
      const int hits = 1 + static_cast<int>(rng() % 4);
      for (int h = 0; h < hits; ++h) {
        // Half of the hits go to the records, where most values are.
        const std::size_t from = (h % 2) ? headerEnd : 0;
        const std::size_t at = from + rng() % (damaged.size() - from);
        damaged[at] = static_cast<char>(rng() % 256);
      }
      const auto p = dir / "bad.qvx";
      WriteFileBytes(p, damaged);
      Rows rows;
      std::string error;
      TryReadAll(p, rows, error);
    }
  }
}

TEST_F(QvxDamage, HostileHeaderValuesSizeNothing) {
  VYRO_REQUIRE_TESTDATA();
  const std::string bytes = ReadFileBytes(TestDataDir() / "qvx" / "nodeqvx_expressor_bcd.qvx");
  struct Edit {
    const char* what;
    std::string from, to;
  };
  const std::vector<Edit> edits = {
      {"huge BCD width", "<ByteWidth>18</ByteWidth>", "<ByteWidth>2147483647</ByteWidth>"},
      {"negative BCD width", "<ByteWidth>18</ByteWidth>", "<ByteWidth>-5</ByteWidth>"},
      {"count of 8 bytes", "<ByteWidth>4</ByteWidth>", "<ByteWidth>8</ByteWidth>"},
      {"huge scale", "<FixPointDecimals>4</FixPointDecimals>",
       "<FixPointDecimals>2147483647</FixPointDecimals>"},
      {"integer width out of range", "<ByteWidth>8</ByteWidth><FixPointDecimals>0",
       "<ByteWidth>65536</ByteWidth><FixPointDecimals>0"},
      {"no separators", "<UsesSeparatorByte>true", "<UsesSeparatorByte>false"},
      {"UTF-16 counted text", "<CodePage>65001</CodePage><ByteWidth>1</ByteWidth>",
       "<CodePage>1201</CodePage><ByteWidth>1</ByteWidth>"},
  };
  for (const auto& e : edits) {
    SCOPED_TRACE(e.what);
    std::string damaged = bytes;
    const std::size_t at = damaged.find(e.from);
    ASSERT_NE(at, std::string::npos);
    damaged.replace(at, e.from.size(), e.to);
    const auto p = dir / "hostile.qvx";
    WriteFileBytes(p, damaged);
    Rows rows;
    std::string error;
    TryReadAll(p, rows, error);
  }
}

TEST_F(QvxDamage, CountLargerThanTheRestOfTheFileIsAnErrorBeforeAnyAllocation) {
  const std::vector<QvxFieldSpec> fields = {{"t", "QVX_TEXT", "QVX_COUNTED", "QVX_NULL_NEVER", 8}};
  const auto p = dir / "count.qvx";
  WriteFileBytes(
      p, QvxFile(fields, Bytes({0x1E, 0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 'a', 0x1C})));
  Rows rows;
  std::string error;
  EXPECT_FALSE(TryReadAll(p, rows, error));
  EXPECT_EQ(error.rfind("Read error: " + p.string() + " has no more bytes at byte ", 0), 0u)
      << error;
}

}  // namespace

namespace {

// Reads until the end or the first error; the rows read before it are kept.
std::string ReadUntilError(const std::filesystem::path& p, Rows& rows) {
  TQVXFile qvx;
  qvx.FileName = p.string();
  qvx.ReadHeader();
  TTrValues data(qvx.Fields.size());
  try {
    while (qvx.ReadRecord(data)) {
      std::vector<std::string> row;
      for (std::size_t i = 0; i < qvx.Fields.size(); ++i) row.push_back(data[i].StrValue);
      rows.push_back(std::move(row));
    }
  } catch (const EReader& e) {
    return e.what();
  }
  return {};
}

}  // namespace

// A record must start with the separator and a dual value with a marker
// that exists; anything else is damage, named with the record and the byte.
TEST_F(QvxDamage, MisplacedSeparatorsAndUnknownDualMarkersAreDamage) {
  const std::vector<QvxFieldSpec> dual = {{"a", "QVX_QV_DUAL", "QVX_QV_SPECIAL"},
                                          {"b", "QVX_QV_DUAL", "QVX_QV_SPECIAL"}};
  const std::string good = "\x1E" + Bytes({4}) + "x" + Bytes({0}) + Bytes({2}) + Real8(1.5);
  const std::size_t data = QvxHeaderXml(dual).size() + 1;
  struct Case {
    const char* what;
    std::string records;
    std::size_t rowsBefore;
    std::string error;  // "" when the file reads whole
  };
  const std::size_t second = data + good.size();
  const std::vector<Case> cases = {
      {"sound", good + good + "\x1C", 2, ""},
      {"markers 0 and 6", good + "\x1E" + Bytes({0, 6}) + Real8(2) + "t" + Bytes({0}) + "\x1C", 2,
       ""},
      {"no separator", good + Bytes({4}) + "y" + Bytes({0, 0}) + "\x1C", 1,
       "Damaged QVX file: record 1 does not start with the record separator (byte " +
           std::to_string(second) + " holds 4)"},
      {"CR before the separator", good + "\r\x1E" + Bytes({0, 0}) + "\x1C", 1,
       "Damaged QVX file: record 1 does not start with the record separator (byte " +
           std::to_string(second) + " holds 13)"},
      {"marker 65", good + "\x1E" + Bytes({0}) + "A" + "bc" + Bytes({0}) + "\x1C", 1,
       "Damaged QVX file: record 1, field 'b': unknown dual marker 65 (byte " +
           std::to_string(second + 2) + ")"},
      {"marker 3", "\x1E" + Bytes({3, 0}) + "\x1C", 0,
       "Damaged QVX file: record 0, field 'a': unknown dual marker 3 (byte " +
           std::to_string(data + 1) + ")"},
  };
  const auto p = dir / "t.qvx";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(p, QvxFile(dual, c.records));
    Rows rows;
    EXPECT_EQ(ReadUntilError(p, rows), c.error);
    EXPECT_EQ(rows.size(), c.rowsBefore);
    if (!rows.empty()) {
      EXPECT_EQ(rows[0], (std::vector<std::string>{"x", "1.5"}));
    }
  }
}

// A genuine QlikView file whose line ends became CR LF in transit: its
// records no longer end where they are read to end, and it is refused at
// the first place that shows it instead of being read as other records.
TEST_F(QvxDamage, LineEndsConvertedToCrLfAreRefused) {
  VYRO_REQUIRE_TESTDATA();
  const auto src = TestDataDir() / "qvx" / "nodeqvx_qlikview_11_store.repaired.qvx";
  const std::string bytes = ReadFileBytes(src);
  const Rows whole = ReadAllRecords(src);
  ASSERT_EQ(whole.size(), 120u);
  std::string converted;
  for (const char c : bytes) {
    if (c == '\n') converted += '\r';
    converted += c;
  }
  ASSERT_NE(converted, bytes);
  const auto p = dir / "crlf.qvx";
  WriteFileBytes(p, converted);
  Rows rows;
  const std::string error = ReadUntilError(p, rows);
  EXPECT_EQ(error.rfind("Damaged QVX file: record ", 0), 0u) << error;
  EXPECT_NE(error.find("(byte "), std::string::npos) << error;
  // What was read before the damage is what the genuine file holds there.
  ASSERT_LT(rows.size(), whole.size());
  for (std::size_t r = 0; r < rows.size(); ++r) EXPECT_EQ(rows[r], whole[r]) << "record " << r;
  std::printf("CR LF sample: %zu records read, then: %s\n", rows.size(), error.c_str());
}
