// The first records of a QVD or QVX file as cell texts, read with as little
// of the file as they need: a thumbnail of a 2 GB file must not wait for its
// symbol tables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vyro {

struct TFirstRecords {
  std::string TableName;
  std::vector<std::string> FieldNames;
  // One text per field, as the editor's grid shows it (a null is "").
  std::vector<std::vector<std::string>> Rows;
  // The table's records: a QVD header says; a QVX stream tells only when it
  // ended within the records read, otherwise -1.
  std::int64_t RecordCount = -1;
};

// Reads the header and at most MaxRecords records of FileName, QVD or QVX by
// the same rule as the editor (TableFileKindOf). Of a QVD file only the
// header, those records and each symbol table up to the highest symbol they
// use are read, and only the symbols they use are decoded. Every text (cell,
// field name, table name) keeps at most MaxTextBytes bytes, cut on a whole
// character; the rest of a longer one is stepped over, never held. Raises
// EReader with the user's text for a file that is missing, damaged or not a
// table, and for a header longer than MaxHeaderBytes (the header parser
// holds a few copies of it).
inline constexpr std::int64_t kFirstRecordsMaxHeader = std::int64_t{16} << 20;
TFirstRecords ReadFirstRecords(const std::string& FileName, std::int64_t MaxRecords,
                               std::size_t MaxTextBytes = static_cast<std::size_t>(-1),
                               std::int64_t MaxHeaderBytes = kFirstRecordsMaxHeader);

}  // namespace vyro
