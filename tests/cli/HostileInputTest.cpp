// vyro-cli against hostile input and hostile folders: files that a writer's
// work files must never take the place of, names a header cannot hold,
// QVD layouts no record can be read with, and QVX files cut at a record
// boundary. Every command that reads a file gives the same verdict.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>

#include <sys/stat.h>

#include "../formats/QvdFixture.h"
#include "../formats/QvxFixture.h"
#include "QvxLib.h"
#include "TestSupport.h"
#include "keltools.h"

using namespace vyro;
using namespace vyro::test;
namespace stdfs = std::filesystem;

namespace {

using Output = TCliRun;

class HostileCli : public ::testing::Test {
 protected:
  Output Cli(const std::string& args) { return RunCli(dir.path(), args); }
  static std::string Q(const stdfs::path& p) { return "\"" + p.string() + "\""; }

  TempDir dir;
};

std::vector<std::string> Listing(const stdfs::path& d) {
  std::vector<std::string> names;
  for (const auto& e : stdfs::directory_iterator(d)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Three text symbols x y z; one byte per record.
std::string ThreeSymbolTable(int bias, int bitOffset, int bitWidth, std::vector<int> stored) {
  std::vector<std::string> recs;
  for (int v : stored) recs.push_back(std::string(1, static_cast<char>(v)));
  return BuildQvd(
      "T", {{"a", bitOffset, bitWidth, bias, {SymText("x"), SymText("y"), SymText("z")}}}, 1, recs);
}

// Position of the value of the first <Element> in the file.
std::int64_t ValueAt(const std::string& bytes, const std::string& element) {
  const std::size_t at = bytes.find("<" + element + ">");
  EXPECT_NE(at, std::string::npos) << element;
  return static_cast<std::int64_t>(at + element.size() + 2);
}

// ---------------------------------------------------------------- work files

// A save never takes the name of a file that is there: the user's files
// named like work files keep their content, and only the target changes.
TEST_F(HostileCli, ConvertKeepsTheUsersFilesNamedLikeWorkFiles) {
  const auto in = dir / "in.qvd";
  WriteFileBytes(in, ThreeSymbolTable(0, 0, 8, {0, 1, 2, 1}));
  const auto folder = dir / "out";
  stdfs::create_directory(folder);
  const std::vector<std::pair<std::string, std::string>> mine = {
      {"X.qvdv", "the user's own X.qvdv"},
      {"X.qvdvm", "the user's own X.qvdvm"},
      {"X.qvdv1", "another of the user's files"},
      {"X.qvd.vyrotmp", "a file named like a temporary file"},
      {"X.qvx.vyrotmp", "a file named like a temporary file"},
      {"X.xls.vyrotmp", "a file named like a temporary file"},
      {"X.xls.vyrotmp.cells", "a file named like a cell store"},
      {"X.xlsx.vyrotmp", "a file named like a temporary file"},
      {"X.txt.vyrotmp", "a file named like a temporary file"},
  };
  for (const auto& [name, text] : mine) WriteFileBytes(folder / name, text);
  std::vector<std::string> expected;
  for (const auto& f : mine) expected.push_back(f.first);

  for (const char* target : {"X.qvd", "X.qvx", "X.txt", "X.xls", "X.xlsx"}) {
    SCOPED_TRACE(target);
    const Output r = Cli("convert " + Q(in) + " " + Q(folder / target));
    ASSERT_EQ(r.rc, 0) << r.err;
    for (const auto& [name, text] : mine) EXPECT_EQ(ReadFileBytes(folder / name), text) << name;
    expected.push_back(target);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Listing(folder), expected) << "no work file is left behind";
  }
  // What was written is the table.
  const Output back = Cli("cat " + Q(folder / "X.qvd"));
  EXPECT_EQ(back.out, "a\nx\ny\nz\ny\n") << back.err;
  const Output qvx = Cli("cat " + Q(folder / "X.qvx"));
  EXPECT_EQ(qvx.out, "a\nx\ny\nz\ny\n") << qvx.err;
}

// ---------------------------------------------------------------- names

// A name with a character XML cannot hold reads as it is, but is never
// written into a header: the writers refuse it and write nothing.
TEST_F(HostileCli, NamesWithControlCharactersAreReadButNeverWritten) {
  const std::vector<QvxFieldSpec> fields = {{"A&#1;B"}};
  const auto in = dir / "in.qvx";
  WriteFileBytes(in, QvxFile(fields, Bytes({0x1E, 0x01, 0x00, 'v', 0x1C})));
  const Output cat = Cli("cat " + Q(in));
  EXPECT_EQ(cat.rc, 0) << cat.err;
  EXPECT_EQ(cat.out,
            "A\x01"
            "B\nv\n");

  const Output copy = Cli("copy " + Q(in) + " " + Q(dir / "out.qvx"));
  EXPECT_EQ(copy.rc, 1);
  EXPECT_EQ(copy.err,
            "vyro-cli copy: Field A[U+0001]B contains the control character U+0001, which a QVX "
            "header cannot hold\n");
  for (const char* target : {"out.qvd", "out.qvx", "out.txt"}) {
    SCOPED_TRACE(target);
    const Output conv = Cli("convert " + Q(in) + " " + Q(dir / target));
    EXPECT_EQ(conv.rc, 1);
    EXPECT_EQ(conv.err,
              "vyro-cli convert: Field: A[U+0001]B contains the control character U+0001, which "
              "QVD and QVX file headers cannot hold. Please correct it first!\n");
  }
  EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"in.qvx"}) << "nothing was written";

  // A table name: refused where it is written, a QVD or QVX header.
  std::string header = QvxFile({{"A"}}, Bytes({0x1E, 0x01, 0x00, 'v', 0x1C}));
  header.replace(header.find("<TableName>T<"), 13, "<TableName>T&#2;<");
  WriteFileBytes(in, header);
  for (const char* target : {"t.qvd", "t.qvx"}) {
    SCOPED_TRACE(target);
    const Output conv = Cli("convert " + Q(in) + " " + Q(dir / target));
    EXPECT_EQ(conv.rc, 1);
    const std::string format = stdfs::path(target).extension() == ".qvd" ? "QVD" : "QVX";
    EXPECT_EQ(conv.err, "vyro-cli convert: Cannot write " + (dir / target).string() +
                            ": Table name T[U+0002] contains the control character U+0002, which "
                            "a " +
                            format + " header cannot hold\n");
    EXPECT_FALSE(stdfs::exists(dir / target));
  }
  const Output txt = Cli("convert " + Q(in) + " " + Q(dir / "t.txt"));
  EXPECT_EQ(txt.rc, 0) << txt.err;
  EXPECT_EQ(ReadFileBytes(dir / "t.txt"), "\"A\"\r\n\"v\"\r\n");
}

// Texts other than names that a header holds (number formats, the file
// name in the lineage) lose such characters instead: whatever a file held,
// the header written is one an XML parser accepts.
TEST_F(HostileCli, EveryHeaderWrittenParsesAsXml) {
  if (std::system("/usr/bin/python3 -c 'import xml.dom.minidom' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "/usr/bin/python3 is needed to parse the headers";
  std::string bytes = ThreeSymbolTable(0, 0, 8, {0, 1, 2});
  bytes.replace(bytes.find("<Fmt></Fmt>"), 11, "<Fmt>##&#1;0&#x1F;</Fmt>");
  bytes.replace(bytes.find("<Dec></Dec>"), 11, "<Dec>&#xFFFF;</Dec>");
  const auto in = dir / "in.qvd";
  WriteFileBytes(in, bytes);
  const auto out = dir / "o\x01ut.qvd";
  const Output conv = Cli("convert " + Q(in) + " " + Q(out));
  ASSERT_EQ(conv.rc, 0) << conv.err;
  const Output xml = Cli("header --xml " + Q(in));
  ASSERT_EQ(xml.rc, 0) << xml.err;
  WriteFileBytes(dir / "generated.xml", xml.out);
  const std::string written = ReadFileBytes(out);
  WriteFileBytes(dir / "written.xml", written.substr(0, written.find('\0')));
  for (const char* name : {"generated.xml", "written.xml"}) {
    SCOPED_TRACE(name);
    const std::string cmd =
        "/usr/bin/python3 -c 'import sys, xml.dom.minidom; "
        "xml.dom.minidom.parse(sys.argv[1])' " +
        Q(dir / name) + " 2>" + Q(dir / "parse.txt");
    EXPECT_EQ(std::system(cmd.c_str()), 0) << ReadFileBytes(dir / "parse.txt");
  }
  EXPECT_EQ(Cli("cat " + Q(out)).out, "a\nx\ny\nz\n");
}

// ---------------------------------------------------------------- QVD layouts

// check names what no record can be read with, at its byte; cat, info and
// convert (a document load) refuse the same files with the same text.
TEST_F(HostileCli, CheckCatInfoAndLoadAgreeOnImpossibleLayouts) {
  struct Case {
    const char* what;
    std::string bytes;
    std::int64_t at;
    std::string problem;
    std::string damaged;  // "header" or "file"
    std::string catOut;   // what cat prints before the error
  };
  std::vector<Case> cases;
  for (int bias : {-1, -3, 1, std::numeric_limits<std::int32_t>::min()}) {
    const std::string b = ThreeSymbolTable(bias, 0, 8, {1, 2, 0});
    cases.push_back(
        {"bias", b, ValueAt(b, "Bias"),
         "field \"a\" has a Bias of " + std::to_string(bias) + "; only 0 and -2 are known",
         "header", ""});
  }
  {
    const std::string b = ThreeSymbolTable(0, 4, 8, {1, 2, 0});
    cases.push_back({"bits outside", b, ValueAt(b, "BitWidth"),
                     "field \"a\": bits 4 to 11 lie outside the record of 1 bytes", "header", ""});
  }
  {
    const std::string b = ThreeSymbolTable(0, 0, 8, {1, 5, 0});
    cases.push_back({"stored value outside", b, static_cast<std::int64_t>(b.size()) - 2,
                     "record 1, field \"a\": stored value 5 names symbol 5 of only 3", "file",
                     "a\ny\n"});
  }
  {
    // NULL stands below index 0; with Bias -2 index 3 is stored as 5.
    const std::string b = ThreeSymbolTable(-2, 0, 8, {0, 1, 4, 5});
    cases.push_back({"stored value outside, bias -2", b, static_cast<std::int64_t>(b.size()) - 1,
                     "record 3, field \"a\": stored value 5 names symbol 3 of only 3", "file",
                     "a\n\n\nz\n"});
  }
  const auto file = dir / "bad.qvd";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what + (" " + c.problem));
    WriteFileBytes(file, c.bytes);
    const Output check = Cli("check " + Q(file));
    EXPECT_EQ(check.rc, 1) << check.err;
    EXPECT_EQ(check.out, "byte " + std::to_string(c.at) + ": " + c.problem + "\n");
    const std::string error =
        "Damaged QVD " + c.damaged + ": " + c.problem + " (byte " + std::to_string(c.at) + ")\n";
    const Output cat = Cli("cat " + Q(file));
    EXPECT_EQ(cat.rc, 1);
    EXPECT_EQ(cat.out, c.catOut);
    EXPECT_EQ(cat.err, "vyro-cli cat: " + error);
    const Output info = Cli("info " + Q(file));
    EXPECT_EQ(info.rc, 1);
    EXPECT_EQ(info.err, "vyro-cli info: " + error);
    const Output conv = Cli("convert " + Q(file) + " " + Q(dir / "out.qvx"));
    EXPECT_EQ(conv.rc, 1);
    EXPECT_EQ(conv.err, "vyro-cli convert: " + error);
    EXPECT_FALSE(stdfs::exists(dir / "out.qvx"));
  }
  // The same table with a sound layout passes everywhere.
  WriteFileBytes(file, ThreeSymbolTable(-2, 0, 8, {0, 1, 4, 2}));
  EXPECT_EQ(Cli("check " + Q(file)).out, "OK\n");
  EXPECT_EQ(Cli("cat " + Q(file)).out, "a\n\n\nz\nx\n");
  EXPECT_EQ(Cli("info " + Q(file)).rc, 0);
}

// ---------------------------------------------------------------- QVX end mark

// Every genuine sample ends with its end mark; without its last byte it is
// refused by every command, cat after printing the records it read.
TEST_F(HostileCli, GenuineQvxWithoutItsLastByteIsRefusedEverywhere) {
  VYRO_REQUIRE_TESTDATA();
  const auto files = SampleFiles("qvx", ".qvx");
  ASSERT_FALSE(files.empty());
  for (const auto& src : files) {
    SCOPED_TRACE(src.filename().string());
    const std::string bytes = ReadFileBytes(src);
    ASSERT_EQ(bytes.back(), '\x1C') << "the sample ends with its end mark";
    const Output whole = Cli("cat " + Q(src));
    ASSERT_EQ(whole.rc, 0) << whole.err;
    const auto records = std::count(whole.out.begin(), whole.out.end(), '\n') - 1;

    const auto cut = dir / "cut.qvx";
    WriteFileBytes(cut, bytes.substr(0, bytes.size() - 1));
    const std::string error = "Damaged QVX file: it ends without its end mark after record " +
                              std::to_string(records) + "\n";
    const Output cat = Cli("cat " + Q(cut));
    EXPECT_EQ(cat.rc, 1);
    EXPECT_EQ(cat.out, whole.out) << "the records read are printed first";
    EXPECT_EQ(cat.err, "vyro-cli cat: " + error);
    const Output info = Cli("info " + Q(cut));
    EXPECT_EQ(info.rc, 1);
    EXPECT_EQ(info.err, "vyro-cli info: " + error);
    for (const char* target : {"out.qvd", "out.qvx"}) {
      const Output conv = Cli("convert " + Q(cut) + " " + Q(dir / target));
      EXPECT_EQ(conv.rc, 1);
      EXPECT_EQ(conv.err, "vyro-cli convert: " + error);
      EXPECT_FALSE(stdfs::exists(dir / target));
    }
    const Output copy = Cli("copy " + Q(cut) + " " + Q(dir / "out.qvx"));
    EXPECT_EQ(copy.rc, 1);
    EXPECT_EQ(copy.err, "vyro-cli copy: " + error);
    EXPECT_FALSE(stdfs::exists(dir / "out.qvx"));
  }
}

}  // namespace

namespace {

// Damage inside the records of a QVX file: cat prints the records read
// before it, so that they can be rescued, then fails with the error; info
// and convert (a document load) refuse the file and write nothing.
TEST_F(HostileCli, DamagedQvxRecordsAreRefusedAfterTheRecordsBeforeThem) {
  const std::vector<QvxFieldSpec> dual = {{"a", "QVX_QV_DUAL", "QVX_QV_SPECIAL"}};
  const std::string rec = "\x1E" + Bytes({4}) + "x" + Bytes({0});
  const std::size_t data = QvxHeaderXml(dual).size() + 1;
  struct Case {
    const char* what;
    std::string bytes;
    std::string catOut;
    std::string error;  // the whole error, or its start
  };
  std::vector<Case> cases = {
      {"no separator", QvxFile(dual, rec + rec + "\r" + rec + "\x1C"), "a\nx\nx\n",
       "Damaged QVX file: record 2 does not start with the record separator (byte " +
           std::to_string(data + 2 * rec.size()) + " holds 13)\n"},
      {"unknown marker", QvxFile(dual, rec + "\x1E" + Bytes({65}) + "y" + Bytes({0, 0x1C})),
       "a\nx\n",
       "Damaged QVX file: record 1, field 'a': unknown dual marker 65 (byte " +
           std::to_string(data + rec.size() + 1) + ")\n"},
  };
  if (std::filesystem::exists(TestDataDir() / "qvx")) {
    // A genuine file whose line ends became CR LF in transit.
    std::string crlf;
    for (const char c :
         ReadFileBytes(TestDataDir() / "qvx" / "nodeqvx_qlikview_11_store.repaired.qvx")) {
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    Output whole =
        Cli("cat " + Q(TestDataDir() / "qvx" / "nodeqvx_qlikview_11_store.repaired.qvx"));
    // Its first record's texts end one byte early, at a CR that was a LF:
    // what follows is read as a dual marker.
    cases.push_back(
        {"CR LF", crlf, whole.out.substr(0, whole.out.find('\n') + 1),
         "Damaged QVX file: record 0, field 'ItemDesc': unknown dual marker 65 (byte "});
  }
  const auto file = dir / "bad.qvx";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(file, c.bytes);
    const Output cat = Cli("cat " + Q(file));
    EXPECT_EQ(cat.rc, 1);
    EXPECT_EQ(cat.out, c.catOut);
    EXPECT_EQ(cat.err.rfind("vyro-cli cat: " + c.error, 0), 0u) << cat.err;
    const std::string error = cat.err.substr(std::strlen("vyro-cli cat: "));
    const Output info = Cli("info " + Q(file));
    EXPECT_EQ(info.rc, 1);
    EXPECT_EQ(info.err, "vyro-cli info: " + error);
    const Output conv = Cli("convert " + Q(file) + " " + Q(dir / "out.qvd"));
    EXPECT_EQ(conv.rc, 1);
    EXPECT_EQ(conv.err, "vyro-cli convert: " + error);
    EXPECT_FALSE(stdfs::exists(dir / "out.qvd"));
  }
}

}  // namespace

namespace {

// A save killed before it finished leaves its work files and journal; check
// of the folder names each of them and nothing else.
TEST_F(HostileCli, CheckOfAFolderNamesTheWorkFilesOfUnfinishedSaves) {
  EXPECT_EQ(Cli("check " + Q(dir.path())).out, "OK\n");
  for (const char* name : {"T.qvd", "T.qvdvm", "T.qvdv3", "T.xlsx.vyrotmp", "T.xls.vyrotmp.cells",
                           "T.txt.vyrotmp12", "notes.vyrotmp.txt", "T.qvdx"})
    WriteFileBytes(dir / name, "x");
  // The journal of a save on another machine, which no save here removes.
  WriteFileBytes(dir / "T.qvd.vyrosave",
                 "vyro-save-journal pid=7 start= boot= host=elsewhere.example\nwork T.qvdv3\n");
  const Output check = Cli("check " + Q(dir.path()));
  EXPECT_EQ(check.rc, 1);
  const std::string tail =
      ": work file of a save that did not finish; remove it when no save runs\n";
  EXPECT_EQ(check.out,
            "T.qvd.vyrosave: journal of a save on elsewhere.example (process 7); remove "
            "it and the files it names once that save has ended\n"
            "T.qvdv3" +
                tail + "T.qvdvm" + tail + "T.txt.vyrotmp12" + tail + "T.xls.vyrotmp.cells" + tail +
                "T.xlsx.vyrotmp" + tail);
}

// A save of an earlier version moved its target to the dated backup before
// writing; one killed in between left the file only in the backup. check
// names such a target, with the newest of its backups, as a finding.
TEST_F(HostileCli, CheckOfAFolderNamesAFileLeftOnlyInItsBackup) {
  for (const char* name :
       {"Gone.qvd.20240101000000.bak", "Gone.qvd.20240102000000.bak",
        "Gone.qvd.20240102000000.1.bak", "Gone.qvd.20231231235959.7.bak", "Here.txt",
        "Here.txt.20240101000000.bak", "a b.xlsx.20240101000000.2.bak", "odd.bak", "x.2024.bak",
        "y.20240101000000bak", "z.20240101000000.x.bak"})
    WriteFileBytes(dir / name, "x");
  const Output check = Cli("check " + Q(dir.path()));
  EXPECT_EQ(check.rc, 1);
  const std::string lost = ": missing; a save that did not finish left its content only in ";
  EXPECT_EQ(check.out, "Gone.qvd" + lost + "Gone.qvd.20240102000000.1.bak\n" + "a b.xlsx" + lost +
                           "a b.xlsx.20240101000000.2.bak\n");
  // A link under the target's name is the target, even when it leads nowhere.
  stdfs::create_symlink("elsewhere", dir / "Gone.qvd");
  stdfs::remove(dir / "a b.xlsx.20240101000000.2.bak");
  EXPECT_EQ(Cli("check " + Q(dir.path())).out, "OK\n");
}

}  // namespace

namespace {

// An unset variable in a script gives an empty argument: no command may
// take it for "no file" and go on, least of all write a blank table.
TEST_F(HostileCli, AnEmptyArgumentIsRefusedByEveryCommand) {
  const stdfs::path out = dir.path() / "out.qvd";
  ASSERT_EQ(Cli("demo " + Q(out)).rc, 0);
  const std::string before = ReadFileBytes(out);
  const std::string sample = Q(out);
  const struct {
    std::string args;
    int emptyAt;
  } cases[] = {
      {"convert \"\" " + Q(out), 1},
      {"convert " + sample + " \"\"", 2},
      {"copy \"\" " + Q(out), 1},
      {"cat \"\" " + Q(out), 1},
      {"check \"\"", 1},
      {"header \"\"", 1},
      {"info \"\"", 1},
      {"demo \"\"", 1},
      {"cat " + sample + " --limit \"\"", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Output r = Cli(c.args);
    EXPECT_EQ(r.rc, 2);
    EXPECT_EQ(r.out, "");
    const std::string command = c.args.substr(0, c.args.find(' '));
    EXPECT_EQ(r.err, "vyro-cli " + command + ": argument " + std::to_string(c.emptyAt) +
                         " is empty; a file name or value is needed\n");
    EXPECT_EQ(ReadFileBytes(out), before) << "nothing is written";
  }
}

}  // namespace

namespace {

// A FIFO without a writer held every command forever, /dev/zero read as an
// empty table and a folder was "File not found". Each is refused at once by
// what it is, as input and as target, and stays what it was.
TEST_F(HostileCli, OnlyFilesAreReadOrReplaced) {
  const stdfs::path sample = dir.path() / "in.qvd";
  ASSERT_EQ(Cli("demo " + Q(sample)).rc, 0);
  const stdfs::path fifo = dir.path() / "pipe.qvd";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const stdfs::path folder = dir.path() / "folder.qvd";
  stdfs::create_directory(folder);
  const struct {
    stdfs::path path;
    const char* kind;
  } things[] = {{fifo, "a FIFO"}, {"/dev/zero", "a device"}, {folder, "a folder"}};
  for (const auto& t : things) {
    const std::string refused = t.path.string() + " is " + t.kind + ", not a file";
    for (const std::string& args : {"cat " + Q(t.path), "header " + Q(t.path), "info " + Q(t.path),
                                    "copy " + Q(t.path) + " " + Q(dir.path() / "out.qvd"),
                                    "convert " + Q(t.path) + " " + Q(dir.path() / "out.qvd"),
                                    "copy " + Q(sample) + " " + Q(t.path),
                                    "convert " + Q(sample) + " " + Q(t.path) + " --to qvd"}) {
      SCOPED_TRACE(args);
      const Output r = Cli(args);
      EXPECT_EQ(r.rc, 1);
      EXPECT_EQ(r.err, "vyro-cli " + args.substr(0, args.find(' ')) + ": " + refused + "\n");
      EXPECT_FALSE(stdfs::exists(dir.path() / "out.qvd"));
    }
  }
  const Output check = Cli("check " + Q(fifo));
  EXPECT_EQ(check.err, "vyro-cli check: " + fifo.string() + " is a FIFO, not a file\n");
  EXPECT_TRUE(stdfs::is_fifo(fifo)) << "the FIFO is still a FIFO";
  EXPECT_TRUE(stdfs::is_directory(folder));
}

}  // namespace
