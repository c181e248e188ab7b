/*
 * Runs the command-line program's cat command as a separate process and compares what it prints
 * with expected tables. Each test writes its own small QVD or QVX file, passes the quoted path to
 * Cli and checks the status and the captured text. Standard error goes into the same log, so error
 * messages are found there too.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "../formats/QvxFixture.h"
#include "DocTestSupport.h"

using namespace vyro::test;

namespace {

// Runs vyro-cli; returns its exit code and leaves its output in `out`.
int Cli(const std::string& args, std::string& out) {
  TempDir dir;
  const auto log = dir / "out.txt";
  const std::string cmd =
      std::string("\"") + VYRO_CLI_PATH + "\" " + args + " >\"" + log.string() + "\" 2>&1";
  // This is the raw status from system(), so callers compare it with zero only.
  const int rc = std::system(cmd.c_str());
  out = ReadFileBytes(log);
  return rc;
}

}  // namespace

TEST(CatModel, PrintsTheModelsTexts) {
  TempDir dir;
  const std::string path = (dir / "small.qvd").string();
  WriteFileBytes(path, SmallTable());
  std::string out;
  ASSERT_EQ(Cli("cat \"" + path + "\" --model", out), 0) << out;
  std::string want = "A\tN\tC\tE\tD\tO\n";
  for (const auto& row : SmallTableTexts()) {
    for (std::size_t c = 0; c < row.size(); ++c) want += (c ? "\t" : "") + row[c];
    want += "\n";
  }
  EXPECT_EQ(out, want);

  // Rows count from 0: --from 1 starts at the second row, and the header is still printed.
  ASSERT_EQ(Cli("cat \"" + path + "\" --model --from 1 --limit 2", out), 0) << out;
  EXPECT_EQ(out, "A\tN\tC\tE\tD\tO\ny\t10\tk\t\t1.5\tq\nz\t20\tk\t\t42x\t\n");

  const std::string big = (dir / "rows.qvd").string();
  WriteFileBytes(big, RowsTable(1200));
  // A partial load stops after 1000 of the 1200 rows, so only 998 and 999 remain.
  ASSERT_EQ(Cli("cat \"" + big + "\" --model --partial --from 998", out), 0) << out;
  EXPECT_EQ(out, "V\nv998\nv999\n");

  // A QVX file as a document: empty texts are NULL cells and print empty.
  const std::string qvx = (dir / "t.qvx").string();
  WriteFileBytes(qvx, QvxFile({{"K"}, {"V"}}, Bytes({0x1E, 1, 0}) + "a" + Bytes({3, 0}) + "b\tc" +
                                                  Bytes({0x1E, 0, 0, 1, 0}) + "d" + Bytes({0x1C})));
  ASSERT_EQ(Cli("cat \"" + qvx + "\" --model", out), 0) << out;
  // The tab inside a value is printed as \t and so cannot pass for a column break.
  EXPECT_EQ(out, "K\tV\na\tb\\tc\n\td\n");
}

TEST(CatModel, ReportsWhatFails) {
  TempDir dir;
  std::string out;
  EXPECT_NE(Cli("cat \"" + (dir / "none.qvd").string() + "\" --model", out), 0);
  EXPECT_NE(out.find("File not found"), std::string::npos) << out;
  const std::string path = (dir / "cut.qvd").string();
  std::string cut = RowsTable(50);
  cut.resize(cut.size() - 3);
  WriteFileBytes(path, cut);
  EXPECT_NE(Cli("cat \"" + path + "\" --model", out), 0);
  EXPECT_NE(out.find("beyond the end of the file"), std::string::npos) << out;
  // A partial load must also refuse the cut file.
  EXPECT_NE(Cli("cat \"" + path + "\" --partial", out), 0);
}
