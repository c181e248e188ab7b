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
  EXPECT_EQ(error, "Read error");
}

}  // namespace
