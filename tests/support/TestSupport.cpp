#include "TestSupport.h"

#include <algorithm>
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
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.is_regular_file() && e.path().extension() == ext) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

TempDir::TempDir() {
  std::random_device rd;
  for (;;) {
    path_ = std::filesystem::temp_directory_path() / ("vyro-test-" + std::to_string(rd()));
    if (std::filesystem::create_directory(path_)) break;
  }
}

TempDir::~TempDir() {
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

}  // namespace vyro::test
