/*
 * Finds sample files, gives tests throwaway folders and runs the command-line program through the
 * shell. RunCli captures both output streams in fixed-name files under WorkDir and reads them back
 * with ReadFileBytes, so runs that overlap need separate folders.
 */
#include "TestSupport.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace vyro::test {

std::filesystem::path TestDataDir() { return std::filesystem::path(VYRO_TESTDATA_DIR); }

bool HaveTestData() { return std::filesystem::is_directory(TestDataDir()); }

std::vector<std::filesystem::path> SampleFiles(const std::string& sub, const std::string& ext) {
  std::vector<std::filesystem::path> out;
  const auto dir = TestDataDir() / sub;
  if (!std::filesystem::is_directory(dir)) return out;
  // Subfolders are not entered, and ext needs its leading dot (".txt", not "txt") to match
  // extension().
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.is_regular_file() && e.path().extension() == ext) out.push_back(e.path());
  // Directory iteration has no specified order; sorting keeps test order repeatable.
  std::sort(out.begin(), out.end());
  return out;
}

TempDir::TempDir() {
  std::random_device rd;
  for (;;) {
    path_ = std::filesystem::temp_directory_path() / ("vyro-test-" + std::to_string(rd()));
    // False means the name already exists, so another number is tried; other errors throw and end
    // the loop.
    if (std::filesystem::create_directory(path_)) break;
  }
}

TempDir::~TempDir() {
  // The error_code overload reports failure without throwing from the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string ReadFileBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFileBytes(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TCliRun RunCli(const std::filesystem::path& WorkDir, const std::string& Args) {
  const auto out = WorkDir / "stdout.txt", err = WorkDir / "stderr.txt";
  const std::string cmd = std::string("\"") + VYRO_CLI_PATH + "\" " + Args + " >\"" + out.string() +
                          "\" 2>\"" + err.string() + "\"";
  const int rc = std::system(cmd.c_str());
  // system() returns a wait status, not the exit code: on Linux, exit 3 arrives as 768.
  TCliRun r{WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, ReadFileBytes(out), ReadFileBytes(err)};
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return r;
}

}  // namespace vyro::test
