// The element structure of a QVD or QVX table header. The readers take each
// value from the first occurrence of its tag, which is lenient enough to read
// what Qlik's own writers leave out, but would read a header whose structure
// is broken as a different table: a field header without its end merged into
// the next, a second value of a tag ignored. Such a header is refused before
// its values are taken.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "KelFileReader.h"

namespace vyro {

// A table header whose structure is broken; Position is the byte of the file
// at which the fault was seen (the header starts at byte 0).
class EHeaderFault : public EReader {
 public:
  EHeaderFault(std::string_view Format, std::int64_t Position, std::string Reason);
  std::int64_t Position;
  std::string Reason;
};

struct THeaderGrammar {
  std::string_view Format;  // "QVD" or "QVX", for the message
  std::string_view Root;    // the table header element
  // Elements that hold elements; every other element holds text up to its
  // first closing tag, as the readers take it.
  std::vector<std::string_view> Containers;
  // Containers whose children are single values: none may occur twice.
  std::vector<std::string_view> SingleValued;
};

const THeaderGrammar& QvdHeaderGrammar();
const THeaderGrammar& QvxHeaderGrammar();

// Throws EHeaderFault for an element not closed (or closed by another's end
// tag), a closing tag with nothing open, a second child of one name in a
// single-valued element, or a second table header. Missing elements are no
// fault here: the readers decide which they need.
void CheckHeaderStructure(std::string_view Header, const THeaderGrammar& Grammar);

}  // namespace vyro
