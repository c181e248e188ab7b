// The header parsers on their own, without a file: the check of the
// element structure (its fault always at a byte of the header), the QVD
// table header and its record layout verdict, and the QVX table header.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "HeaderStructure.h"
#include "QVDLib.h"
#include "QvxLib.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const vyro::THeaderGrammar* g : {&vyro::QvdHeaderGrammar(), &vyro::QvxHeaderGrammar()}) {
    try {
      vyro::CheckHeaderStructure(text, *g);
    } catch (const vyro::EHeaderFault& e) {
      if (e.Position < 0 || e.Position > static_cast<std::int64_t>(size)) std::abort();
    }
  }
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
