// vyro-cli check on QVX files, and how every command names a file that is
// neither a QVD nor a QVX file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "QvxLib.h"
#include "TestSupport.h"

using namespace vyro;
using namespace vyro::test;

namespace {

class TableCheck : public ::testing::Test {
 protected:
  TCliRun Cli(const std::string& args) { return RunCli(dir.path(), args); }
  static std::string Q(const std::filesystem::path& p) { return "\"" + p.string() + "\""; }

  // Three records of two text fields, with the record and end separators.
  std::string SmallQvx() {
    const auto p = dir / "small.qvx";
    TQVXFile w;
    w.FileName = p.string();
    w.SetNumberOfFields(2);
    w.Fields[0].FieldName = "name";
    w.Fields[1].FieldName = "n";
    w.SetDualType(true);
    w.WriteHeader();
    for (const auto& [name, n] : {std::pair{"a", "1"}, {"bb", "2"}, {"ccc", "3"}}) {
      w.AssignFieldValue2(0, name);
      w.AssignFieldValue2(1, n);
      w.WriteRecord();
    }
    w.FinishWriting();
    return ReadFileBytes(p);
  }

  TempDir dir;
};

TEST_F(TableCheck, QvxRecordsAndEndMarkAreVerifiedWithTheFirstFaultsByte) {
  const std::string good = SmallQvx();
  const std::size_t body = good.find('\0') + 1;
  ASSERT_EQ(good[body], '\x1E');
  ASSERT_EQ(good.back(), '\x1C');
  // Where each record starts (the values hold no separator bytes).
  std::vector<std::size_t> starts;
  for (std::size_t i = body; i + 1 < good.size(); ++i)
    if (good[i] == '\x1E') starts.push_back(i);
  ASSERT_EQ(starts.size(), 3u);
  const std::size_t end = good.size() - 1;

  struct Case {
    const char* name;
    std::string bytes;
    std::size_t byte;     // of the first fault
    const char* message;  // part of it
  };
  std::string badSeparator = good;
  badSeparator[starts[1]] = 'x';
  const std::vector<Case> cases{
      {"no end mark", good.substr(0, end), end, "ends without its end mark"},
      {"cut inside the last record", good.substr(0, end - 1), starts[2], "has no more bytes"},
      {"a record without its separator", badSeparator, starts[1],
       "does not start with the record separator"},
      {"bytes after the end mark", good + "tail", good.size(), "4 bytes follow the end mark"},
      {"a header without its end", good.substr(0, body - 1), 0, "the header has no end"},
  };
  const auto file = dir / "t.qvx";
  WriteFileBytes(file, good);
  TCliRun r = Cli("check " + Q(file));
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.out, "OK\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(file, c.bytes);
    r = Cli("check " + Q(file));
    EXPECT_EQ(r.rc, 1) << r.err;
    EXPECT_EQ(r.out.rfind("byte " + std::to_string(c.byte) + ": ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
  }
}

TEST_F(TableCheck, QvxSamplesPassAndTheCrLfDamagedOneIsRefused) {
  VYRO_REQUIRE_TESTDATA();
  for (const auto& p : SampleFiles("qvx", ".qvx")) {
    SCOPED_TRACE(p.filename().string());
    const TCliRun r = Cli("check " + Q(p));
    EXPECT_EQ(r.rc, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "OK\n");
  }
  // The file as it was found: every LF of its body stored as CR LF. The
  // repaired copy is that file with the body's CR LF turned back.
  const std::string repaired =
      ReadFileBytes(TestDataDir() / "qvx" / "nodeqvx_qlikview_11_store.repaired.qvx");
  const std::size_t body = repaired.find('\0') + 1;
  std::string damaged = repaired.substr(0, body);
  for (std::size_t i = body; i < repaired.size(); ++i) {
    if (repaired[i] == '\n') damaged += '\r';
    damaged += repaired[i];
  }
  ASSERT_GT(damaged.size(), repaired.size());
  const std::size_t firstCr = repaired.find('\n', body);
  const auto file = dir / "crlf.qvx";
  WriteFileBytes(file, damaged);
  const TCliRun r = Cli("check " + Q(file));
  EXPECT_EQ(r.rc, 1);
  ASSERT_EQ(r.out.rfind("byte ", 0), 0u) << r.out;
  // Reported at the start of the record the CR went into, or a later one.
  const std::size_t byte = std::stoul(r.out.substr(5));
  EXPECT_GE(byte, repaired.rfind('\x1E', firstCr)) << r.out;
  EXPECT_NE(Cli("cat " + Q(file)).rc, 0);
}

TEST_F(TableCheck, AFileOfNeitherKindIsNamedSoByEveryCommand) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const std::vector<Case> cases{
      {"notes.qvd", "just some words\n"},
      {"data.qvx", "id,name\n1,Ann\n"},
      {"other.xml", "<?xml version=\"1.0\"?>\n<Workbook><Row/></Workbook>"},
      {"table.dat", std::string("\x00\x01\x02\x03", 4)},
      {"late.qvd", std::string(70 * 1024, ' ') + "<QvdTableHeader>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = dir / c.name;
    WriteFileBytes(file, c.bytes);
    for (const std::string cmd : {"cat", "cat --model", "header", "check", "info", "copy"}) {
      SCOPED_TRACE(cmd);
      const std::string target =
          cmd == "copy" ? " " + Q(dir / ("out" + file.extension().string())) : "";
      const TCliRun r = Cli(cmd + " " + Q(file) + target);
      EXPECT_EQ(r.rc, 1);
      EXPECT_NE(r.err.find(file.string() + " is not a QVD or QVX file"), std::string::npos)
          << r.err;
    }
    const TCliRun conv = Cli("convert " + Q(file) + " " + Q(dir / "out.qvx"));
    EXPECT_NE(conv.err.find(" is not a QVD or QVX file"), std::string::npos) << conv.err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "out.qvd"));
  EXPECT_FALSE(std::filesystem::exists(dir / "out.qvx"));
}

TEST_F(TableCheck, ADamagedHeaderIsStillCalledDamaged) {
  // A tag of the table header is there, so the file is a QVD whose header
  // was cut, at its end or at its start.
  for (const std::string head :
       {"<QvdTableHeader>\r\n  <TableName>t",
        "<?xml version=\"1.0\"?>\r\n  <Thou></Thou>\r\n</QvdTableHeader>"}) {
    SCOPED_TRACE(head);
    const auto file = dir / "cut.dat";
    WriteFileBytes(file, head + std::string(1, '\0'));
    const TCliRun r = Cli("cat " + Q(file));
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("header is incomplete"), std::string::npos) << r.err;
  }
}

}  // namespace
