// The QVX reader: header, then records until the end mark or an error.
#include <cstdint>
#include <exception>

#include "FirstRecords.h"
#include "FuzzInput.h"
#include "QvxLib.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = vyro::fuzz::InputFile(data, size, ".qvx");
  try {
    vyro::TQVXFile q;
    q.FileName = path;
    q.ReadHeader();
    vyro::TTrValues values(q.Fields.size());
    // Every record takes at least one byte, so the file bounds the loop.
    while (q.ReadRecord(values)) {
    }
  } catch (const std::exception&) {
  }
  // The thumbnailer's reader of the first records.
  try {
    vyro::ReadFirstRecords(path, 20);
  } catch (const std::exception&) {
  }
  return 0;
}
