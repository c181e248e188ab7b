// vyro-cli convert chooses the format by OUT's extension or by --to, and
// refuses a name that names no format instead of writing a QVD under it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "TestSupport.h"

using namespace vyro::test;
namespace stdfs = std::filesystem;

namespace {

// Compared word for word inside the error messages below, so a format added, dropped or moved in
// the program's list must change here too.
const char kFormats[] =
    "(.qvd .qvx .txt .xml .sql .xls .xlsx .csv .tsv .jsonl .sqlite .db .parquet)";

// What a file is, by its first bytes, whatever its name says.
std::string KindOf(const std::string& bytes) {
  // The signature of an OLE compound file. rfind with position 0 tests only the start of the
  // string.
  if (bytes.rfind("\xD0\xCF\x11\xE0", 0) == 0) return "xls";
  // Any ZIP archive starts this way; telling it from the other formats here is enough.
  if (bytes.rfind("PK", 0) == 0) return "xlsx";
  // Searched for anywhere, as the tag need not be the first thing in the file.
  if (bytes.find("<QvdTableHeader>") != std::string::npos) return "qvd";
  if (bytes.find("<QvxTableHeader>") != std::string::npos) return "qvx";
  if (bytes.rfind("<TableTag>", 0) == 0) return "xml";
  if (bytes.rfind("/*!40101 SET SESSION sql_mode=", 0) == 0 &&
      bytes.find("\r\nCREATE TABLE ") != std::string::npos)
    return "sql";
  // The weakest sign, a leading quote, comes last. Quoted CSV would match as well, so the tests
  // that call KindOf leave csv out of their lists.
  if (bytes.rfind("\"", 0) == 0) return "txt";
  // Equals no format name, so the comparison in the test fails.
  return "unknown";
}

// GoogleTest builds a new fixture for each test, so every test starts with its own folder holding
// a fresh in.qvd.
class ConvertTarget : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running without its input.
  void SetUp() override { ASSERT_EQ(Cli("demo " + Q(in)).rc, 0); }
  TCliRun Cli(const std::string& args) { return RunCli(dir.path(), args); }
  static std::string Q(const stdfs::path& p) { return "\"" + p.string() + "\""; }
  std::vector<std::string> Listing() {
    std::vector<std::string> names;
    for (const auto& e : stdfs::directory_iterator(dir.path()))
      names.push_back(e.path().filename().string());
    // A directory iterator gives no fixed order; sorting makes two listings comparable.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Must stay ahead of in, whose initializer uses it: members are initialized in the order they
  // are declared.
  TempDir dir;
  stdfs::path in = dir.path() / "in.qvd";
};

TEST_F(ConvertTarget, TheExtensionChoosesTheFormatInAnyCase) {
  for (std::string kind : {"qvd", "qvx", "txt", "xml", "sql", "xls", "xlsx"}) {
    for (const bool upper : {false, true}) {
      // A copy, so that kind stays in lower case for the comparison: out.QVD must still hold
      // "qvd".
      std::string ext = kind;
      if (upper) std::transform(ext.begin(), ext.end(), ext.begin(), ::toupper);
      const stdfs::path out = dir.path() / ("out." + ext);
      SCOPED_TRACE(out.filename().string());
      const TCliRun r = Cli("convert " + Q(in) + " " + Q(out));
      ASSERT_EQ(r.rc, 0) << r.err;
      EXPECT_EQ(KindOf(ReadFileBytes(out)), kind);
      // Where file names ignore case, out.qvd and out.QVD are one file; without this the second
      // round could find the first one's output.
      stdfs::remove(out);
    }
  }
}

TEST_F(ConvertTarget, ANameThatNamesNoFormatIsRefusedAndNothingIsWritten) {
  // Comparing whole listings also catches a stray file under another name, not just OUT itself.
  const std::vector<std::string> before = Listing();
  // An unsupported extension close to jsonl, one close to xlsx, an unrelated one, none at all, and
  // a known one that is not last.
  for (const char* name : {"out.json", "out.xlsb", "out.dat", "out", "out.qvd.bak"}) {
    SCOPED_TRACE(name);
    const stdfs::path out = dir.path() / name;
    const TCliRun r = Cli("convert " + Q(in) + " " + Q(out));
    EXPECT_EQ(r.rc, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "vyro-cli convert: " + out.string() +
                         ": the extension names no format Vyro writes " + kFormats +
                         "; --to FORMAT chooses one\n");
    EXPECT_EQ(Listing(), before);
  }
}

TEST_F(ConvertTarget, ToChoosesTheFormatWhateverTheName) {
  for (std::string kind : {"qvd", "qvx", "txt", "xml", "sql", "xls", "xlsx"}) {
    // The format is accepted with and without its leading dot.
    for (const std::string& to : {kind, "." + kind}) {
      SCOPED_TRACE(to);
      // The last name has a valid extension of its own, which --to must override: out.qvd with
      // --to xls has to hold an xls file.
      for (const char* name : {"out.dat", "out", "out.qvd"}) {
        const stdfs::path out = dir.path() / name;
        const TCliRun r = Cli("convert " + Q(in) + " " + Q(out) + " --to " + to);
        ASSERT_EQ(r.rc, 0) << r.err;
        // The counts are those of the table that the demo command writes in SetUp.
        EXPECT_EQ(r.out, "Converted 12 records of 8 fields to " + out.string() + "\n");
        EXPECT_EQ(KindOf(ReadFileBytes(out)), kind) << name;
        stdfs::remove(out);
      }
    }
  }
  // Close to jsonl, yet it must be refused rather than matched by its beginning.
  const TCliRun r = Cli("convert " + Q(in) + " " + Q(dir.path() / "x") + " --to json");
  EXPECT_EQ(r.rc, 2);
  EXPECT_EQ(r.err, std::string("vyro-cli convert: --to json: names no format Vyro writes ") +
                       kFormats + "\n");
  EXPECT_FALSE(stdfs::exists(dir.path() / "x"));
}

TEST_F(ConvertTarget, StandardOutputTakesTheTextFormatsOnly) {
  for (const char* to : {"txt", "xml", "sql", "csv", "tsv", "jsonl"}) {
    SCOPED_TRACE(to);
    // The reference copy: the same format written to a file chosen by extension, later compared
    // byte for byte with standard output.
    const stdfs::path file = dir.path() / (std::string("file.") + to);
    ASSERT_EQ(Cli("convert " + Q(in) + " " + Q(file)).rc, 0);
    // Taken after the reference file is written, so only the second conversion could change it.
    const std::vector<std::string> before = Listing();
    const TCliRun r = Cli("convert " + Q(in) + " - --to " + to);
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, ReadFileBytes(file)) << "standard output gets the same file";
    // The summary moves to standard error here, since standard output carries the data.
    EXPECT_EQ(r.err, "Converted 12 records of 8 fields to standard output\n");
    EXPECT_EQ(Listing(), before);
  }
  // Formats that can be written to a file but are refused for standard output, with nothing sent
  // there.
  for (const char* to : {"qvd", "qvx", "xls", "xlsx", "sqlite", "parquet"}) {
    SCOPED_TRACE(to);
    const TCliRun r = Cli("convert " + Q(in) + " - --to " + to);
    EXPECT_EQ(r.rc, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("vyro-cli convert: -: standard output takes a text format "
                                 "(.txt .xml .sql .csv .tsv .jsonl), not .") +
                         to + "\n");
  }
  // A lone dash has no extension to go by, so leaving out --to is an error with its own message.
  const TCliRun r = Cli("convert " + Q(in) + " -");
  EXPECT_EQ(r.rc, 2);
  EXPECT_EQ(r.err,
            "vyro-cli convert: -: standard output needs --to with a text format (.txt .xml .sql "
            ".csv .tsv .jsonl)\n");
}

}  // namespace
