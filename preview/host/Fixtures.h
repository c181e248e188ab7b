// Small QVD and QVX files made for the preview tests: n records whose texts
// the test knows without a reader.
#pragma once

#include <string>
#include <vector>

namespace fixtures {

// Field names and the texts of record r (1-based) as the preview shows them.
std::vector<std::string> QvdFieldNames();
std::vector<std::string> QvdRecord(int r);
std::vector<std::string> QvxFieldNames();
std::vector<std::string> QvxRecord(int r);

// The whole file.
std::string MakeQvd(int records);
std::string MakeQvx(int records);
// Byte size of the QVD's header and symbol tables, where its records start.
std::size_t QvdRecordsStart(int records);
// A QVX of `complete` whole records followed by the first field only of the
// next one: reading that record fails.
std::string MakeBrokenQvx(int complete);

}  // namespace fixtures
