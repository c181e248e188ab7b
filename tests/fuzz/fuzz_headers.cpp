// The header parsers on their own, without a file: the QVD table header and
// its record layout verdict, and the QVX table header.
#include <cstdint>
#include <exception>
#include <string>

#include "QVDLib.h"
#include "QvxLib.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    vyro::TQvdFile q;
    q.SetXmlHeader(text);
    (void)q.RecordLayoutProblems();
    for (std::int32_t i = 0; i < q.NumberOfFields(); ++i) (void)q.HeaderPosition(i, "BitWidth");
  } catch (const std::exception&) {
  }
  try {
    vyro::TQVXFile x;
    x.SetXmlHeader(text);
    (void)x.XmlHeader();
  } catch (const std::exception&) {
  }
  return 0;
}
