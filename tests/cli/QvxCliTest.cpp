// vyro-cli header, cat and copy on QVX files, and how every command tells the
// two formats apart.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "QvxLib.h"
#include "TestSupport.h"
#include "keltools.h"

using namespace vyro;
using namespace vyro::test;

namespace {

using Output = TCliRun;

// Runs vyro-cli on QVX files and compares what it prints with what TQVXFile reads from or writes
// to the same files. ExpectedCat rebuilds the cat output through the library, so the samples need
// no stored text, while tests that write their own small files compare with literals. Those
// writers keep one order: field count, names and dual type, then WriteHeader, then values and
// WriteRecord for each record, and FinishWriting last. Further tests cover files whose name does
// not tell the format, and commands that must fail.
class QvxCli : public ::testing::Test {
 protected:
  Output Cli(const std::string& args) { return RunCli(dir.path(), args); }
  static std::string Q(const std::filesystem::path& p) { return "\"" + p.string() + "\""; }

  TempDir dir;
};

// What cat must print, built from the library's reading.
std::string ExpectedCat(const std::filesystem::path& p) {
  // One pass over the characters, so a backslash added here is not escaped again. Afterwards a raw
  // tab can only separate cells and a raw newline can only end a row.
  auto esc = [](const std::string& s) {
    std::string o;
    for (char c : s) {
      if (c == '\\')
        o += "\\\\";
      else if (c == '\t')
        o += "\\t";
      else if (c == '\n')
        o += "\\n";
      else if (c == '\r')
        o += "\\r";
      else
        o += c;
    }
    return o;
  };
  TQVXFile q;
  q.FileName = p.string();
  q.ReadHeader();
  std::string s;
  for (std::size_t i = 0; i < q.Fields.size(); ++i)
    s += (i ? "\t" : "") + esc(q.Fields[i].FieldName);
  s += "\n";
  // The row buffer is sized from Fields, so ReadHeader has to come first.
  TTrValues d(q.Fields.size());
  while (q.ReadRecord(d)) {
    for (std::size_t i = 0; i < d.size(); ++i) s += (i ? "\t" : "") + esc(d[i].StrValue);
    s += "\n";
  }
  return s;
}

TEST_F(QvxCli, CatPrintsEveryRecordAndCopyWritesTheSameCells) {
  VYRO_REQUIRE_TESTDATA();
  for (const auto& p : SampleFiles("qvx", ".qvx")) {
    SCOPED_TRACE(p.filename().string());
    const Output cat = Cli("cat " + Q(p));
    ASSERT_EQ(cat.rc, 0) << cat.err;
    EXPECT_EQ(cat.out, ExpectedCat(p));

    // Every sample is copied to this one name, so from the second on copy has to replace an
    // existing file.
    const auto copy = dir / "copy.qvx";
    const Output c = Cli("copy " + Q(p) + " " + Q(copy));
    ASSERT_EQ(c.rc, 0) << c.err;
    const Output again = Cli("cat " + Q(copy));
    ASSERT_EQ(again.rc, 0) << again.err;
    EXPECT_EQ(again.out, cat.out);

    // Equal cat output would not show a number turned into text, so both files are also read side
    // by side through the library.
    TQVXFile in, out;
    in.FileName = p.string();
    in.ReadHeader();
    out.FileName = copy.string();
    out.ReadHeader();
    EXPECT_EQ(out.TableName, in.TableName);
    ASSERT_EQ(out.Fields.size(), in.Fields.size());
    // Numbers stay numbers, in their fields' formats.
    TTrValues a(in.Fields.size()), b(in.Fields.size());
    std::size_t numbers = 0;
    while (in.ReadRecord(a)) {
      // Both files advance together: this stops at a copy with too few records, and the read after
      // the loop catches one with too many.
      ASSERT_TRUE(out.ReadRecord(b));
      for (std::size_t i = 0; i < in.Fields.size(); ++i) {
        // The number is taken from the field after each read, not from the row buffer. A cell
        // without a number is an empty optional, and two of those compare equal.
        EXPECT_EQ(out.Fields[i].ValueNumber, in.Fields[i].ValueNumber) << in.Fields[i].FieldName;
        numbers += in.Fields[i].ValueNumber.has_value();
      }
    }
    EXPECT_FALSE(out.ReadRecord(b));
    for (std::size_t i = 0; i < in.Fields.size(); ++i) {
      EXPECT_EQ(out.Fields[i].FType, in.Fields[i].FType);
      EXPECT_EQ(out.Fields[i].Fmt, in.Fields[i].Fmt);
    }
    // Every one of these files holds numbers.
    EXPECT_GT(numbers, 0u);
  }
}

TEST_F(QvxCli, EscapesNullsAndRecordRanges) {
  const auto p = dir / "t.QVX";
  {
    TQVXFile w;
    w.FileName = p.string();
    w.SetNumberOfFields(2);
    w.Fields[0].FieldName = "a\tb";
    w.Fields[1].FieldName = "c\\d";
    w.SetDualType(true);
    w.WriteHeader();
    // The second row has an empty first cell, so its output line begins with the tab. Its other
    // cell is one UTF-8 character of two bytes, which must pass unescaped.
    for (const auto& [x, y] : std::vector<std::pair<std::string, std::string>>{
             {"line\nbreak", "cr\r"}, {"", "\xC3\xA9"}, {"3", "three"}}) {
      w.AssignFieldValue2(0, x);
      w.AssignFieldValue2(1, y);
      w.WriteRecord();
    }
    w.FinishWriting();
  }
  const Output all = Cli("cat " + Q(p));
  ASSERT_EQ(all.rc, 0) << all.err;
  EXPECT_EQ(all.out, "a\\tb\tc\\\\d\nline\\nbreak\tcr\\r\n\t\xC3\xA9\n3\tthree\n");
  // Records count from zero, so this picks the second one, and the names line is still printed.
  const Output some = Cli("cat " + Q(p) + " --from 1 --limit 1");
  ASSERT_EQ(some.rc, 0) << some.err;
  EXPECT_EQ(some.out, "a\\tb\tc\\\\d\n\t\xC3\xA9\n");
  EXPECT_EQ(Cli("cat --limit 0 " + Q(p)).out, "a\\tb\tc\\\\d\n");
  EXPECT_NE(Cli("cat " + Q(p) + " --from x").rc, 0);
}

// A name that says neither format: each command reads the file by its
// header, as the editor does, and copy writes only what reads back the same.
TEST_F(QvxCli, EveryCommandTellsTheFormatsApartByOneRule) {
  const auto qvx = dir / "table.dat";
  {
    TQVXFile w;
    w.FileName = qvx.string();
    w.SetNumberOfFields(1);
    w.Fields[0].FieldName = "name";
    w.SetDualType(true);
    w.WriteHeader();
    w.AssignFieldValue2(0, "only");
    w.WriteRecord();
    w.FinishWriting();
  }
  const auto qvd = dir / "demo.dat";
  ASSERT_EQ(Cli("demo " + Q(dir / "demo.qvd")).rc, 0);
  std::filesystem::copy_file(dir / "demo.qvd", qvd);

  struct Case {
    std::filesystem::path file;
    const char* headerLine;  // one only the right reader prints
    const char* loadFormat;  // how the LOAD statement reads the file back
    // Copy targets: the extension of the first agrees with the content of file, that of the second
    // does not.
    std::filesystem::path sameFormat, otherFormat;
  } cases[] = {
      {qvx, "MajorVersion: ", "(QVX);", dir / "from-qvx.qvx", dir / "from-qvx.qvd"},
      {qvd, "QvBuildNo: ", "(QVD);", dir / "from-qvd.qvd", dir / "from-qvd.qvx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.filename().string());
    const Output h = Cli("header " + Q(c.file));
    ASSERT_EQ(h.rc, 0) << h.err;
    EXPECT_NE(h.out.find(c.headerLine), std::string::npos) << h.out;
    const Output cat = Cli("cat " + Q(c.file));
    ASSERT_EQ(cat.rc, 0) << cat.err;
    const Output model = Cli("cat --model " + Q(c.file));
    ASSERT_EQ(model.rc, 0) << model.err;
    EXPECT_EQ(model.out, cat.out) << "the document reads it by the same rule";
    const Output info = Cli("info " + Q(c.file));
    ASSERT_EQ(info.rc, 0) << info.err;
    EXPECT_NE(info.out.find(c.loadFormat), std::string::npos) << info.out;
    const Output copied = Cli("copy " + Q(c.file) + " " + Q(c.sameFormat));
    ASSERT_EQ(copied.rc, 0) << copied.err;
    EXPECT_EQ(Cli("cat " + Q(c.sameFormat)).out, cat.out);
    // A non-zero exit is not enough here: the refused copy must not leave a target file behind
    // either.
    EXPECT_NE(Cli("copy " + Q(c.file) + " " + Q(c.otherFormat)).rc, 0);
    EXPECT_FALSE(std::filesystem::exists(c.otherFormat));
  }
  EXPECT_EQ(Cli("cat " + Q(qvx)).out, "name\nonly\n");
  EXPECT_EQ(Cli("check " + Q(qvd)).rc, 0);
  const Output check = Cli("check " + Q(qvx));
  EXPECT_EQ(check.rc, 0) << check.err;
  EXPECT_EQ(check.out, "OK\n");
}

TEST_F(QvxCli, HeaderShowsTheParsedValuesAndGeneratedText) {
  VYRO_REQUIRE_TESTDATA();
  const auto p = TestDataDir() / "qvx" / "nodeqvx_expressor_bcd.qvx";
  const Output h = Cli("header " + Q(p));
  ASSERT_EQ(h.rc, 0) << h.err;
  EXPECT_NE(h.out.find("TableName: test\n"), std::string::npos);
  EXPECT_NE(h.out.find("NumberOfFields: 19\n"), std::string::npos);
  // The 18 in this row is the byte width, which the parsed XML below must give again as ByteWidth.
  EXPECT_NE(
      h.out.find(
          "\nCost\tQVX_PACKED_BCD\tQVX_FIX\tQVX_NULL_FLAG_SUPPRESS_DATA\tfalse\t65001\t18\t4\t"),
      std::string::npos);

  const Output x = Cli("header --xml " + Q(p));
  ASSERT_EQ(x.rc, 0) << x.err;
  TQVXFile parsed;
  parsed.SetXmlHeader(x.out);
  ASSERT_EQ(parsed.Fields.size(), 19u);
  EXPECT_EQ(parsed.Fields[14].FieldName, "Cost");
  EXPECT_EQ(parsed.Fields[14].ByteWidth, 18);
}

TEST_F(QvxCli, DamagedOrMissingFilesFailWithAMessage) {
  VYRO_REQUIRE_TESTDATA();
  const std::string bytes = ReadFileBytes(TestDataDir() / "qvx" / "knime_Students_Qlik.qvx");
  const auto cut = dir / "cut.qvx";
  // The header is still whole, so the failure comes only while records are read.
  WriteFileBytes(cut, bytes.substr(0, bytes.size() - 7));
  const Output c = Cli("cat " + Q(cut));
  EXPECT_NE(c.rc, 0);
  EXPECT_NE(c.err.find("Read error"), std::string::npos) << c.err;

  // These 100 bytes end inside the header, so the command fails before any record.
  WriteFileBytes(cut, bytes.substr(0, 100));
  const Output h = Cli("header " + Q(cut));
  EXPECT_NE(h.rc, 0);
  EXPECT_NE(h.err.find("Damaged QVX file"), std::string::npos) << h.err;

  const Output m = Cli("cat " + Q(dir / "missing.qvx"));
  EXPECT_NE(m.rc, 0);
  EXPECT_NE(m.err.find("File not found"), std::string::npos) << m.err;

  // A failed copy leaves the target as it was.
  const auto target = dir / "target.qvx";
  WriteFileBytes(target, "keep");
  // The file held the 100-byte piece since the header check, so the longer piece is written again.
  // With it copy gets through the header and fails later, among the records, and the target must
  // still hold its four bytes.
  WriteFileBytes(cut, bytes.substr(0, bytes.size() - 7));
  EXPECT_NE(Cli("copy " + Q(cut) + " " + Q(target)).rc, 0);
  EXPECT_EQ(ReadFileBytes(target), "keep");
}

}  // namespace
