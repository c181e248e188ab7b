// Helpers shared by the test programs.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vyro::test {

// Folder of the genuine sample files (../shared/testdata beside the checkout).
std::filesystem::path TestDataDir();
bool HaveTestData();

// Every file with the given extension below TestDataDir()/sub, sorted.
std::vector<std::filesystem::path> SampleFiles(const std::string& sub, const std::string& ext);

// A fresh empty folder for one test, removed when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

std::string ReadFileBytes(const std::filesystem::path& p);
void WriteFileBytes(const std::filesystem::path& p, const std::string& bytes);

// One run of vyro-cli: its exit code (-1 when it did not exit normally) and
// what it wrote to stdout and stderr. Args go through the shell as written;
// the two outputs pass through files in WorkDir, removed afterwards.
struct TCliRun {
  int rc = -1;
  std::string out, err;
};
TCliRun RunCli(const std::filesystem::path& WorkDir, const std::string& Args);

}  // namespace vyro::test

// Skips the current test when the shared sample folder is absent, so that a
// clone without it still passes.
#define VYRO_REQUIRE_TESTDATA()                                                        \
  do {                                                                                 \
    if (!::vyro::test::HaveTestData())                                                 \
      GTEST_SKIP() << "sample folder " << ::vyro::test::TestDataDir() << " is absent"; \
  } while (0)
