// Writes that fail part-way (a full disk; here a file size limit, which any
// user can set) are told in terms of the target the user named: never the
// name of a work file, never the words of the library that writes workbooks.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "TestSupport.h"

using namespace vyro::test;
namespace stdfs = std::filesystem;

namespace {

// vyro-cli with files limited to `blocks` of 512 bytes; the signal such a
// write raises is ignored, so the write fails with EFBIG as on a full disk.
TCliRun LimitedCli(const stdfs::path& dir, int blocks, const std::string& args) {
  const auto out = dir / "stdout.txt", err = dir / "stderr.txt";
  const std::string cmd = "trap '' XFSZ; ulimit -f " + std::to_string(blocks) + "; \"" +
                          VYRO_CLI_PATH + "\" " + args + " >\"" + out.string() + "\" 2>\"" +
                          err.string() + "\"";
  const int rc = std::system(cmd.c_str());
  TCliRun r{WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, ReadFileBytes(out), ReadFileBytes(err)};
  stdfs::remove(out);
  stdfs::remove(err);
  return r;
}

TEST(WriteFailure, TheTargetIsNamedWithTheSystemsReason) {
  VYRO_REQUIRE_TESTDATA();
  TempDir dir;
  const std::string source = (TestDataDir() / "qvd" / "qvd4js_large_InternetSales.qvd").string();
  const struct {
    const char* command;
    const char* target;
  } cases[] = {
      {"copy", "copied.qvd"},
      {"convert", "table.xlsx"},
      {"convert", "table.qvd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " to " + c.target);
    const stdfs::path target = dir / c.target;
    const TCliRun run = LimitedCli(
        dir.path(), 64, std::string(c.command) + " \"" + source + "\" \"" + target.string() + "\"");
    EXPECT_NE(run.rc, 0);
    EXPECT_NE(run.err.find(target.string()), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("File too large"), std::string::npos) << run.err;
    for (const char* internal : {".qvdvm", ".vyrotmp", "[ERROR]", "ZIP", "Zip"})
      EXPECT_EQ(run.err.find(internal), std::string::npos) << internal << " in " << run.err;
    // One line: the library's own lines are not shown.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_FALSE(stdfs::exists(target));
  }
}

}  // namespace
