// vyro-cli with delimited text as its input: every sample written as CSV
// reads back as the same cells, a CSV converted to QVD has numeric fields,
// the options that override the guess, and the commands that read table
// files themselves refusing CSV by name.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"

using namespace vyro::test;

namespace {

class CsvCli : public ::testing::Test {
 protected:
  TCliRun Cli(const std::string& args) { return RunCli(dir.path(), args); }
  static std::string Q(const std::filesystem::path& p) { return "\"" + p.string() + "\""; }
  TempDir dir;
};

// The CSV writer writes each cell's text; the CSV input must read every one
// of them back as it was, texts that look like numbers or dates included
// (the field's type may change, its texts may not).
TEST_F(CsvCli, EverySampleWrittenAsCsvReadsBackAsTheSameCells) {
  VYRO_REQUIRE_TESTDATA();
  std::vector<std::filesystem::path> samples = SampleFiles("qvd", ".qvd");
  for (const auto& p : SampleFiles("qvx", ".qvx")) samples.push_back(p);
  ASSERT_FALSE(samples.empty());
  int compared = 0;
  for (const auto& sample : samples) {
    SCOPED_TRACE(sample.filename().string());
    const TCliRun original = Cli("cat " + Q(sample));
    if (original.rc != 0) continue;  // the damaged sample
    const auto csv = dir / (sample.filename().string() + ".csv");
    ASSERT_EQ(Cli("convert " + Q(sample) + " " + Q(csv)).rc, 0);
    const TCliRun back = Cli("cat " + Q(csv));
    ASSERT_EQ(back.rc, 0) << back.err;
    EXPECT_EQ(back.out, original.out);
    ++compared;
  }
  EXPECT_GE(compared, 10);
}

TEST_F(CsvCli, CsvToQvdGivesNumericFieldsAndTheSameCellsBack) {
  const auto csv = dir / "in.csv";
  WriteFileBytes(csv,
                 "id;amount;day;code\r\n1;1,5;2024-01-15;007\r\n2;-2,25;2024-02-29;008\r\n"
                 "3;;;\r\n");
  const auto qvd = dir / "out.qvd";
  const TCliRun conv = Cli("convert " + Q(csv) + " " + Q(qvd));
  ASSERT_EQ(conv.rc, 0) << conv.err;
  EXPECT_EQ(conv.out, "Converted 3 records of 4 fields to " + qvd.string() + "\n");
  const TCliRun info = Cli("info " + Q(qvd));
  ASSERT_EQ(info.rc, 0) << info.err;
  // Field lines: No, Field, ..., Xml Type, Comments, Tags.
  for (const std::string line : {"\tid\t", "\tamount\t", "\tday\t", "\tcode\t"}) {
    const std::size_t at = info.out.find(line);
    ASSERT_NE(at, std::string::npos) << line;
    const std::string row = info.out.substr(at, info.out.find('\n', at) - at);
    const bool numeric = row.find("$numeric") != std::string::npos;
    EXPECT_EQ(numeric, line != std::string("\tcode\t")) << row;
  }
  EXPECT_NE(info.out.find("\tDATE\t"), std::string::npos) << info.out;
  const TCliRun a = Cli("cat " + Q(csv));
  const TCliRun b = Cli("cat " + Q(qvd));
  EXPECT_EQ(a.out,
            "id\tamount\tday\tcode\n1\t1,5\t2024-01-15\t007\n2\t-2,25\t2024-02-29\t008\n3\t\t\t\n");
  EXPECT_EQ(b.out, a.out);
  const auto back = dir / "back.csv";
  ASSERT_EQ(Cli("convert " + Q(qvd) + " " + Q(back)).rc, 0);
  EXPECT_EQ(Cli("cat " + Q(back)).out, a.out);
}

TEST_F(CsvCli, OptionsOverrideTheGuess) {
  const auto csv = dir / "o.txt";
  // Windows-1252 bytes that also read as (other) UTF-8 would not be told
  // apart; here the guess says Windows-1252 and --encoding says UTF-8.
  WriteFileBytes(csv, "a|b;c\n1|2;3\n\xC3\xA9|x\n");
  struct TCase {
    std::string options;
    std::string out;
  };
  const std::vector<TCase> cases{
      {"", "a\tb;c\n1\t2;3\n\xC3\xA9\tx\n"},
      {"--delimiter ';'", "a|b\tc\n1|2\t3\n\xC3\xA9|x\t\n"},
      {"--no-header", "@1\t@2\na\tb;c\n1\t2;3\n\xC3\xA9\tx\n"},
      {"--encoding windows-1252", "a\tb;c\n1\t2;3\n\xC3\x83\xC2\xA9\tx\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.options);
    const TCliRun r = Cli("cat " + Q(csv) + " " + c.options);
    if (c.options == "--delimiter ';'") {
      // Two fields in the header, one in the last line.
      EXPECT_EQ(r.rc, 1);
      EXPECT_NE(r.err.find("line 3 has 1 field, not 2"), std::string::npos) << r.err;
      continue;
    }
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
  const TCliRun bad = Cli("cat " + Q(csv) + " --encoding ebcdic");
  EXPECT_EQ(bad.rc, 1);
  EXPECT_NE(bad.err.find("--encoding ebcdic"), std::string::npos) << bad.err;
}

TEST_F(CsvCli, CommandsOfTheTableFilesThemselvesRefuseCsvByName) {
  const auto csv = dir / "t.csv";
  WriteFileBytes(csv, "a,b\n1,2\n");
  for (const std::string cmd : {"header", "check", "copy"}) {
    SCOPED_TRACE(cmd);
    const std::string target = cmd == "copy" ? " " + Q(dir / "out.qvd") : "";
    const TCliRun r = Cli(cmd + " " + Q(csv) + target);
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find(csv.string() + " is delimited text, not a QVD or QVX file"),
              std::string::npos)
        << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "out.qvd"));
  // A bad row stops the conversion before anything is written.
  const auto bad = dir / "bad.csv";
  WriteFileBytes(bad, "a,b\n1,2\n3\n");
  const TCliRun r = Cli("convert " + Q(bad) + " " + Q(dir / "bad.qvd"));
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find(bad.string() + ": line 3 has 1 field, not 2"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "bad.qvd"));
}

}  // namespace
