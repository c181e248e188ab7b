// vyro-cli demo: the bundled table is written by our own writer and reads
// back with its texts beyond ASCII, integers, money, dates and NULLs.
#include <gtest/gtest.h>

#include <cstdlib>

#include "QVDLib.h"
#include "TestSupport.h"
#include "keltools.h"

using namespace vyro;

namespace {

int Cli(const std::string& args) {
  const std::string cmd = std::string("\"") + VYRO_CLI_PATH + "\" " + args + " >/dev/null 2>&1";
  const int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

TEST(CliDemo, WritesATableThatReadsBack) {
  vyro::test::TempDir dir;
  const std::string out = (dir / "demo.qvd").string();
  ASSERT_EQ(Cli("demo \"" + out + "\""), 0);
  EXPECT_EQ(Cli("check \"" + out + "\""), 0);

  SetFormatSettings(EnglishFormatSettings(), 2024);
  TQvdFile q;
  q.SetFileName(out);
  q.ReadHeader();
  q.ReadValuesVYRO([](const std::string&, std::int32_t, std::int32_t) {});
  ASSERT_EQ(q.NumberOfFields(), 8);
  EXPECT_EQ(q.TableName, "Orders");
  EXPECT_EQ(q.NoOfRecords, 12);
  TTrValues v(8);
  std::vector<std::vector<std::string>> rows;
  for (std::int64_t r = 0; r < q.NoOfRecords; ++r) {
    q.ReadRecord(v);
    std::vector<std::string> row;
    for (const auto& c : v) row.push_back(c.StrValue);
    rows.push_back(row);
  }
  EXPECT_EQ(rows[0], (std::vector<std::string>{"10001", "Müller & Söhne GmbH", "München", "12",
                                               "1249.50", "2024-01-08", "2024-01-10", "Express"}));
  EXPECT_EQ(rows[4][1], "東京商事株式会社");
  EXPECT_EQ(rows[2][6], "");  // NULL shipping date
  EXPECT_EQ(q.Fields[6].Bias, -2);
  EXPECT_EQ(q.Fields[0].Bias, 0);
  // Integers, money and dates keep their kinds: integer, double with text.
  EXPECT_EQ(q.Fields[0].ValuesBuffer[0], 1);
  EXPECT_EQ(q.Fields[4].ValuesBuffer[0], 6);
  EXPECT_EQ(q.Fields[5].ValuesBuffer[0], 6);
  EXPECT_TRUE(q.Fields[5].IsDate);
}

}  // namespace
