// vyro-cli header, cat and check on .qvd files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "../formats/QvdFixture.h"
#include "QVDLib.h"
#include "TestSupport.h"

namespace vyro {
namespace {

using test::BuildQvd;
using test::SymText;

using Output = test::TCliRun;

// Runs vyro-cli on QVD files and checks the exit code, the standard output and the error text. A
// test names a sample from the test data directory or writes its own small file into dir, then
// passes one argument string to Cli, which hands it to RunCli with that directory. GoogleTest
// builds a new fixture for each test, so files written by one test are not seen by another.
class QvdCli : public ::testing::Test {
 protected:
  Output Cli(const std::string& args) { return test::RunCli(dir.path(), args); }
  static std::string Sample(const std::string& name) {
    return "\"" + (test::TestDataDir() / "qvd" / name).string() + "\"";
  }
  test::TempDir dir;
};

TEST_F(QvdCli, HeaderPrintsTableValuesAndOneLinePerField) {
  VYRO_REQUIRE_TESTDATA();
  const auto r = Cli("header " + Sample("qvd4js_medium_Customers.qvd"));
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_NE(r.out.find("TableName: Customers\n"), std::string::npos);
  EXPECT_NE(r.out.find("NoOfRecords: 18484\n"), std::string::npos);
  EXPECT_NE(r.out.find("RecordByteSize: 12\n"), std::string::npos);
  EXPECT_NE(r.out.find("NumberOfFields: 13\n"), std::string::npos);
  // The leading newline ties the match to the start of a field's row. Fourteen bits are the least
  // that can number 8252 symbols, since 13 give only 8192.
  EXPECT_NE(r.out.find("\nBirthDate\t18\t14\t0\t8252\t102434\t41260\tDATE\t"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\nTitle\t15\t3\t-2\t5\t"), std::string::npos);
}

TEST_F(QvdCli, HeaderXmlIsOurGeneratedHeader) {
  VYRO_REQUIRE_TESTDATA();
  const auto r = Cli("header --xml " + Sample("qvdfile_tab1_qv7314.qvd"));
  ASSERT_EQ(r.rc, 0) << r.err;
  TQvdFile q;
  q.SetXmlHeader(r.out);
  ASSERT_EQ(q.NumberOfFields(), 3);
  EXPECT_EQ(q.Fields[1].FieldName, "NAME");
  EXPECT_EQ(q.NoOfRecords, 5);
  EXPECT_EQ(q.QvBuildNo, 11271);
  EXPECT_NE(r.out.find("<CreateUtcTime>2019-07-05 07:13:07</CreateUtcTime>\r\n"),
            std::string::npos);
}

TEST_F(QvdCli, CatPrintsNamesThenRecords) {
  VYRO_REQUIRE_TESTDATA();
  const std::string all =
      "ID\tNAME\tONEVAL\n123.12\tPete\t0\n124\t12/31/"
      "2018\t0\n-2\tVaysa\t0\n1\tJohn\t0\n\tNone\t0\n";
  // --from counts records from zero, so 1 skips only the 123.12 row. A start past the last record
  // is no error: the names are printed alone, as with a limit of 0.
  struct Case {
    const char* options;
    const char* expected;
  } cases[] = {
      {"", all.c_str()},
      {" --from 1 --limit 2", "ID\tNAME\tONEVAL\n124\t12/31/2018\t0\n-2\tVaysa\t0\n"},
      {" --limit 0", "ID\tNAME\tONEVAL\n"},
      {" --from 4", "ID\tNAME\tONEVAL\n\tNone\t0\n"},
      {" --from 99", "ID\tNAME\tONEVAL\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    const auto r = Cli("cat " + Sample("qvdfile_tab1_qv7314.qvd") + c.options);
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, c.expected);
  }
  // 18483 is the last of 18484 records, so exactly one row must follow the names line that substr
  // drops.
  const auto big = Cli("cat " + Sample("qvd4js_medium_Customers.qvd") + " --from 18483");
  ASSERT_EQ(big.rc, 0) << big.err;
  EXPECT_EQ(big.out.substr(big.out.find('\n') + 1),
            "29483\t217\t\tJ\xC3\xA9sus\tNavarro\t1959-12-08 "
            "00:00:00.000\tM\t\tM\tj\xC3\xA9sus9@adventure-works.com\t"
            "30000\t0\tClerical\n");
}

TEST_F(QvdCli, CatKeepsEveryRecordOnOneLine) {
  // One index byte per record holds both columns, the first in the low four bits and the second in
  // the high four. 0x00 picks symbol 0 of each; 0x11 picks symbol 1 of each, the two-line text and
  // the empty one.
  const std::string file = BuildQvd("T",
                                    {{"a\tb", 0, 4, 0, {SymText("x\\y"), SymText("l1\nl2")}},
                                     {"c", 4, 4, 0, {SymText("c\rd"), SymText("")}}},
                                    1, {std::string(1, '\x00'), std::string(1, '\x11')});
  test::WriteFileBytes(dir / "e.qvd", file);
  const auto r = Cli("cat \"" + (dir / "e.qvd").string() + "\"");
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.out, "a\\tb\tc\nx\\\\y\tc\\rd\nl1\\nl2\t\n");
}

TEST_F(QvdCli, CheckSaysOkForGenuineFilesAndListsProblemsOtherwise) {
  VYRO_REQUIRE_TESTDATA();
  for (const auto& p : test::SampleFiles("qvd", ".qvd")) {
    SCOPED_TRACE(p.filename().string());
    const auto r = Cli("check \"" + p.string() + "\"");
    if (p.filename() == "qvd4js_damaged.qvd") {
      EXPECT_EQ(r.rc, 1);
      EXPECT_EQ(r.out.rfind("byte ", 0), 0u) << r.out;
    } else {
      EXPECT_EQ(r.rc, 0) << r.out << r.err;
      EXPECT_EQ(r.out, "OK\n");
    }
  }
  // Cut inside the index table.
  const std::string bytes =
      test::ReadFileBytes(test::TestDataDir() / "qvd" / "qvdfile_tab2_qv7314.qvd");
  // The header still declares the full table, so with two bytes less at the end its length reaches
  // beyond the file.
  test::WriteFileBytes(dir / "cut.qvd", bytes.substr(0, bytes.size() - 2));
  const auto r = Cli("check \"" + (dir / "cut.qvd").string() + "\"");
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.out.find("runs past the end of the file"), std::string::npos) << r.out;
}

TEST_F(QvdCli, ErrorsGiveAMessageAndNonZeroExit) {
  const std::string missing = "\"" + (dir / "missing.qvd").string() + "\"";
  // std::string is spelled out for the plain literals because a braced list in a range-for needs
  // elements of one type.
  for (const std::string& cmd :
       {"header " + missing, "cat " + missing, "check " + missing, std::string("cat"),
        "cat " + missing + " --from x", std::string("check a b")}) {
    SCOPED_TRACE(cmd);
    const auto r = Cli(cmd);
    EXPECT_NE(r.rc, 0);
    EXPECT_FALSE(r.err.empty());
  }
  // The length 18 counts the tag's 16 characters and CR LF. The zero byte is added separately and
  // follows a header that never closes its tag.
  test::WriteFileBytes(dir / "bad.qvd",
                       std::string("<QvdTableHeader>\r\n", 18) + std::string(1, '\0'));
  const auto r = Cli("cat \"" + (dir / "bad.qvd").string() + "\"");
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find("header is incomplete"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace vyro
