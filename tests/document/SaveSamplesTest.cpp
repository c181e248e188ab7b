// vyro-cli convert and info on the genuine samples: every sample to every
// format, QVD -> QVX -> QVD keeping every cell text, a damaged file refused
// without output, and the backup switch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "SaveTestSupport.h"
#include "TypedReadBack.h"

using namespace vyro;
using namespace vyro::test;
namespace stdfs = std::filesystem;

namespace {

// Runs the vyro-cli binary as a child process and checks what it writes against what TQvDocument
// loads from the same sample inside the test. Cli hands back the exit code, so 0 means success,
// and -1 stands for a child that did not exit normally. Both output streams go to the log, which
// each call overwrites, so a failed assertion has to print it before the next command runs. Each
// test skips or stops first through the test data macro and works in its own TempDir.
int Cli(const std::string& args, const stdfs::path& log) {
  // The arguments go to the shell as they are, so callers quote paths with Q. 2>&1 has to follow
  // the redirection to the log, or the error text would miss the file.
  const std::string cmd =
      std::string("\"") + VYRO_CLI_PATH + "\" " + args + " >\"" + log.string() + "\" 2>&1";
  const int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::string Q(const stdfs::path& p) { return "\"" + p.string() + "\""; }

// Gives the same shape as ReadQvdBack and ReadQvxBack, names in field order and cells as texts, so
// the results compare with ==.
ReadTable LoadAsDocument(const stdfs::path& p) {
  TQvDocument d;
  d.LoadData(p.string());
  ReadTable t;
  for (const TQvdField* f : d.DD().FP()) t.names.push_back(f->FieldName);
  t.cells = AllTexts(d.DD());
  return t;
}

std::vector<stdfs::path> GoodSamples() {
  std::vector<stdfs::path> all;
  // Only the file name tells a broken QVD sample from a good one: a new one without "damaged" in
  // its name would be expected to convert.
  for (const auto& p : SampleFiles("qvd", ".qvd"))
    if (p.filename().string().find("damaged") == std::string::npos) all.push_back(p);
  for (const auto& p : SampleFiles("qvx", ".qvx")) all.push_back(p);
  return all;
}

}  // namespace

TEST(SaveSamples, EverySampleToEveryFormat) {
  VYRO_REQUIRE_TESTDATA();
  const auto samples = GoodSamples();
  // With no samples the loop below would pass without checking anything.
  ASSERT_FALSE(samples.empty());
  for (const auto& s : samples) {
    SCOPED_TRACE(s.filename().string());
    const ReadTable source = LoadAsDocument(s);
    TempDir dir;
    for (const char* ext : {".qvd", ".qvx", ".txt", ".xml", ".sql", ".xlsx", ".xls"}) {
      SCOPED_TRACE(ext);
      const auto out = dir / (std::string("out") + ext);
      ASSERT_EQ(Cli("convert " + Q(s) + " " + Q(out), dir / "log"), 0)
          << ReadFileBytes(dir / "log");
      ASSERT_TRUE(stdfs::exists(out));
      const std::string text = ReadFileBytes(out);
      // QVD and QVX are compared cell by cell and text by its line count; the other formats need
      // only exit with 0 and leave a file.
      if (std::string(ext) == ".qvd" || std::string(ext) == ".qvx") {
        const ReadTable back =
            std::string(ext) == ".qvd" ? ReadQvdBack(out.string()) : ReadQvxBack(out.string());
        EXPECT_EQ(back.names, source.names);
        // Compared inside EXPECT_TRUE, so a mismatch does not print two whole tables.
        EXPECT_TRUE(back.cells == source.cells);
      } else if (std::string(ext) == ".txt") {
        // One line per row, one for the header, plus the breaks inside cells: 5 rows with 2 inner
        // breaks give 5 + 1 + 2 = 8.
        EXPECT_EQ(
            static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')),
            source.cells.size() + 1 + [&] {
              std::size_t inner = 0;  // line breaks inside cells are written as they are
              for (const auto& r : source.cells)
                for (const auto& c : r)
                  inner += static_cast<std::size_t>(std::count(c.begin(), c.end(), '\n'));
              return inner;
            }());
      }
    }
    EXPECT_EQ(stdfs::directory_iterator(dir.path())->path().filename().string().find(".vyrotmp"),
              std::string::npos);
  }
}

TEST(SaveSamples, QvdThroughQvxKeepsEveryCellText) {
  VYRO_REQUIRE_TESTDATA();
  for (const auto& s : SampleFiles("qvd", ".qvd")) {
    if (s.filename().string().find("damaged") != std::string::npos) continue;
    SCOPED_TRACE(s.filename().string());
    TempDir dir;
    ASSERT_EQ(Cli("convert " + Q(s) + " " + Q(dir / "a.qvx"), dir / "log"), 0)
        << ReadFileBytes(dir / "log");
    ASSERT_EQ(Cli("convert " + Q(dir / "a.qvx") + " " + Q(dir / "b.qvd"), dir / "log"), 0)
        << ReadFileBytes(dir / "log");
    // Both ends go through the same loader, so a difference comes from the two conversions.
    const ReadTable source = LoadAsDocument(s);
    const ReadTable back = LoadAsDocument(dir / "b.qvd");
    EXPECT_EQ(back.names, source.names);
    EXPECT_TRUE(back.cells == source.cells);
  }
}

TEST(SaveSamples, WorkbooksOfASampleWithNullsAndAccents) {
  VYRO_REQUIRE_TESTDATA();
  VYRO_REQUIRE_WORKBOOK_READERS();
  const auto s = TestDataDir() / "qvd" / "qvd4js_medium_Customers.qvd";
  const ReadTable source = LoadAsDocument(s);
  TempDir dir;
  for (const char* name : {"c.xlsx", "c.xls"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(Cli("convert " + Q(s) + " " + Q(dir / name), dir / "log"), 0)
        << ReadFileBytes(dir / "log");
    // Texts, accents and NULLs come back as they are; numbers and dates as
    // such (their values are checked where every sample is read back typed).
    const TypedTable back = ReadTypedBack(dir / name);
    ASSERT_EQ(back.Error, "");
    EXPECT_EQ(back.Names, source.names);
    ASSERT_EQ(back.Rows.size(), source.cells.size());
    std::size_t texts = 0, numbers = 0, nulls = 0;
    for (std::size_t r = 0; r < back.Rows.size(); ++r)
      for (std::size_t c = 0; c < source.names.size(); ++c) {
        // A row read back may be shorter than the field list; a default cell stands in for what is
        // absent.
        const ReadCell& cell = c < back.Rows[r].size() ? back.Rows[r][c] : ReadCell();
        if (cell.Kind == 's') {
          EXPECT_EQ(cell.Text, source.cells[r][c]);
          ++texts;
        } else if (cell.Kind == '-') {
          // The source text is "" here, which does not tell a NULL from an empty string.
          EXPECT_EQ(source.cells[r][c], "");
          ++nulls;
        } else {
          EXPECT_TRUE(cell.Kind == 'n' || cell.Kind == 'd') << cell.Kind;
          ++numbers;
        }
      }
    // Each kind has to occur at least once, or its branch above would have proved nothing.
    EXPECT_GT(texts, 0u);
    EXPECT_GT(numbers, 0u);
    EXPECT_GT(nulls, 0u);
  }
}

TEST(SaveSamples, DamagedFileIsRefusedWithoutOutput) {
  VYRO_REQUIRE_TESTDATA();
  TempDir dir;
  const auto s = TestDataDir() / "qvd" / "qvd4js_damaged.qvd";
  EXPECT_NE(Cli("convert " + Q(s) + " " + Q(dir / "d.txt"), dir / "log"), 0);
  // A crash also gives a nonzero result, so the command's own message is needed to show that it
  // refused the file.
  EXPECT_NE(ReadFileBytes(dir / "log").find("vyro-cli convert: "), std::string::npos);
  EXPECT_FALSE(stdfs::exists(dir / "d.txt"));
}

TEST(SaveSamples, ConvertBackupAndInfo) {
  VYRO_REQUIRE_TESTDATA();
  TempDir dir;
  const auto s = TestDataDir() / "qvd" / "qvdfile_tab1_qv7314.qvd";
  // The first run creates t.qvd, giving the second run an old file to back up.
  ASSERT_EQ(Cli("convert " + Q(s) + " " + Q(dir / "t.qvd"), dir / "log"), 0);
  ASSERT_EQ(Cli("convert --backup " + Q(s) + " " + Q(dir / "t.qvd"), dir / "log"), 0);
  std::vector<std::string> names;
  for (const auto& e : stdfs::directory_iterator(dir.path()))
    names.push_back(e.path().filename().string());
  // Directory order is unspecified. Once sorted, "t.qvd" comes before the backup, whose name it
  // begins.
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], "log");
  EXPECT_EQ(names[1], "t.qvd");
  // The time stamp comes from the real clock, so only the length is compared: 6 for "t.qvd.", 14
  // digits and 4 for ".bak" make 24. The date in the literal has no meaning.
  EXPECT_EQ(names[2].size(), std::string("t.qvd.20240131235958.bak").size()) << names[2];
  EXPECT_EQ(names[2].substr(0, 6), "t.qvd.");

  // Runs after the folder was listed, since its output file would be a fourth name there.
  ASSERT_EQ(Cli("info " + Q(s), dir / "info"), 0) << ReadFileBytes(dir / "info");
  const std::string info = ReadFileBytes(dir / "info");
  // The last fragment holds the sample's path exactly as it was passed on the command line.
  for (const std::string& want :
       {std::string("Total rows:  5\n\nFile\nQvBuildNo: 7314\n"),
        std::string("\nFields\nNo\tField\tUnique Values\t"),
        std::string("\nLOAD Statement\n[tab1]:\nLOAD \n"), "From \n[" + s.string() + "]\n(QVD);\n"})
    EXPECT_NE(info.find(want), std::string::npos) << want << "\n---\n" << info;
}
