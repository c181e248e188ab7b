// The QVD reader as `vyro-cli cat` drives it: header, record layout, symbol
// tables, then record after record; and the checker, whose verdict must be
// the readers' one: a file it passes reads to its last record.
#include <cstdint>
#include <exception>
#include <string>

#include "FuzzInput.h"
#include "QVDLib.h"
#include "QvdCheck.h"

namespace {

// A table of empty records may claim two thousand million of them; a few
// thousand show that reading them works.
constexpr std::int64_t kMaxRecords = 1 << 14;

bool Cat(const std::string& path) {
  try {
    vyro::TQvdFile q;
    q.SetFileName(path);
    q.ReadHeader();
    q.CheckRecordLayout();
    q.ReadValues();
    vyro::TTrValues data(static_cast<std::size_t>(q.NumberOfFields()));
    for (std::int64_t n = 0; n < kMaxRecords && q.CurrentRecordNo() < q.NoOfRecords; ++n)
      q.ReadRecord(data);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = vyro::fuzz::InputFile(data, size, ".qvd");
  const bool read = Cat(path);
  bool sound = false;
  try {
    sound = vyro::CheckQvdFile(path).empty();
  } catch (const std::exception&) {
  }
  // Two verdicts on one file would show a damaged file as good somewhere.
  if (sound && !read) __builtin_trap();
  return 0;
}
