// Small hand-built QVX files for the QVX tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "QvxLib.h"
#include "TestSupport.h"

namespace vyro::test {

// One field as QvxHeaderXml writes it. The values go into the header unchecked, so a test can
// describe layouts that disagree with its record bytes. For QVX_COUNTED, width is the size of the
// length count in front of the text, not of the text itself.
struct QvxFieldSpec {
  std::string name;
  std::string type = "QVX_TEXT";
  std::string extent = "QVX_COUNTED";
  std::string nulls = "QVX_NULL_NEVER";
  int width = 2;
  bool bigEndian = false;
  int codePage = 65001;
  int fixDec = 0;
  std::string format = "UNKNOWN";
};

// Names and types go in as given, without escaping, so they must not hold markup characters. The
// closing zero byte is not included: the first record byte of a file lies at the size of this text
// plus one.
inline std::string QvxHeaderXml(const std::vector<QvxFieldSpec>& fields, bool separators = true) {
  std::string h =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><QvxTableHeader><MajorVersion>1</MajorVersion>"
      "<MinorVersion>0</MinorVersion><CreateUtcTime>2019-03-07 10:20:30</CreateUtcTime>"
      "<TableName>T</TableName><UsesSeparatorByte>";
  h += separators ? "true" : "false";
  h += "</UsesSeparatorByte><BlockSize>0</BlockSize><Fields>";
  for (const auto& f : fields) {
    h += "<QvxFieldHeader><FieldName>" + f.name + "</FieldName><Type>" + f.type +
         "</Type><Extent>" + f.extent + "</Extent><NullRepresentation>" + f.nulls +
         "</NullRepresentation><BigEndian>" + (f.bigEndian ? "true" : "false") +
         "</BigEndian><CodePage>" + std::to_string(f.codePage) + "</CodePage><ByteWidth>" +
         std::to_string(f.width) + "</ByteWidth><FixPointDecimals>" + std::to_string(f.fixDec) +
         "</FixPointDecimals><FieldFormat><Type>" + f.format +
         "</Type></FieldFormat></QvxFieldHeader>";
  }
  h += "</Fields></QvxTableHeader>";
  return h;
}

// Takes ints so that values such as 0xFF can be listed without a narrowing error, and keeps zero
// bytes, at which a plain literal would end.
inline std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += static_cast<char>(c);
  return s;
}

// The eight bytes of a real, little-endian (or big-endian).
inline std::string Real8(double v, bool bigEndian = false) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, 8);
  std::string s(8, '\0');
  // The shift takes bytes by value, lowest first, so the host's own byte order plays no part. 1.5
  // is 0x3FF8000000000000 and gives six zero bytes, then F8 and 3F.
  for (int i = 0; i < 8; ++i) s[bigEndian ? 7 - i : i] = static_cast<char>(bits >> (8 * i));
  return s;
}

// A whole file: header, its zero byte, then `records` as given.
inline std::string QvxFile(const std::vector<QvxFieldSpec>& fields, const std::string& records,
                           bool separators = true) {
  return QvxHeaderXml(fields, separators) + std::string(1, '\0') + records;
}

// Every record of a file, as the texts ReadRecord gives.
inline std::vector<std::vector<std::string>> ReadAllRecords(TQVXFile& qvx) {
  std::vector<std::vector<std::string>> rows;
  // Needs ReadHeader to have run, since Fields sizes the values. They are reused for each record,
  // so the texts are copied into a row before the next read.
  TTrValues data(qvx.Fields.size());
  while (qvx.ReadRecord(data)) {
    std::vector<std::string> row;
    for (std::size_t i = 0; i < qvx.Fields.size(); ++i) row.push_back(data[i].StrValue);
    rows.push_back(std::move(row));
  }
  return rows;
}

inline std::vector<std::vector<std::string>> ReadAllRecords(const std::filesystem::path& p) {
  TQVXFile qvx;
  qvx.FileName = p.string();
  qvx.ReadHeader();
  return ReadAllRecords(qvx);
}

}  // namespace vyro::test
