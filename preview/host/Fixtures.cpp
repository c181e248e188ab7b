/*
 * Builds small QVD and QVX files in memory, along with the field names and record texts to expect
 * from them. NameOf serves both the file bytes and the expected texts, whereas StampOf repeats as
 * text what BuildQvd stores as day serials, so those two must change together. Records are
 * numbered from 1. A QVD is an XML header, the symbol tables and bit-packed records that index
 * them, while a QVX is an XML header followed by the values themselves.
 */
#include "Fixtures.h"

#include <cstdint>
#include <cstring>

namespace fixtures {

namespace {
// Writes the lowest byte first: 43831 (0xAB37) in 4 bytes becomes 37 AB 00 00.
void PutLE(std::string& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Appends one element line; built piece by piece because mingw-w64's g++ 12
// reports a bogus -Wrestrict overlap for `"literal" + std::string&&` at -O3.
void Element(std::string& h, const char* indent, const char* tag, const std::string& value) {
  h += indent;
  h += '<';
  h += tag;
  h += '>';
  h += value;
  h += "</";
  h += tag;
  h += ">\r\n";
}

// The ü takes two bytes in UTF-8, so the byte length differs from the number of characters.
std::string NameOf(int r) {
  std::string s = "Zeile ";
  s += std::to_string(r);
  s += " \xC3\xBC";  // ü
  return s;
}

// The date field holds the day serials 43831 (2020-01-01) and 1000000, whose
// year (4637) lies beyond 3000: the preview shows both as dates.
const char* StampOf(int r) { return r % 2 ? "4637-11-26 00:00:00.000" : "2020-01-01 00:00:00.000"; }

// bitOffset and bitWidth locate the field's symbol index within a record. offset and length are in
// bytes and count from the start of the symbol area, not of the file.
std::string QvdFieldHeader(const std::string& name, int bitOffset, int bitWidth, int symbols,
                           std::size_t offset, std::size_t length, bool date) {
  std::string h;
  h += "    <QvdFieldHeader>\r\n";
  Element(h, "      ", "FieldName", name);
  Element(h, "      ", "BitOffset", std::to_string(bitOffset));
  Element(h, "      ", "BitWidth", std::to_string(bitWidth));
  h += "      <Bias>0</Bias>\r\n";
  h += "      <NumberFormat>\r\n";
  h += "        <Type>";
  h += date ? "TIMESTAMP" : "UNKNOWN";
  h += "</Type>\r\n";
  h += "        <nDec>0</nDec>\r\n        <UseThou>0</UseThou>\r\n";
  h += "        <Fmt>";
  h += date ? "YYYY-MM-DD hh:mm:ss" : "";
  h += "</Fmt>\r\n";
  h += "        <Dec>.</Dec>\r\n        <Thou>,</Thou>\r\n";
  h += "      </NumberFormat>\r\n";
  Element(h, "      ", "NoOfSymbols", std::to_string(symbols));
  Element(h, "      ", "Offset", std::to_string(offset));
  Element(h, "      ", "Length", std::to_string(length));
  h += "      <Comment></Comment>\r\n";
  h += "      <Tags>";
  h += date ? "<String>$numeric</String><String>$timestamp</String>" : "";
  h += "</Tags>\r\n";
  h += "    </QvdFieldHeader>\r\n";
  return h;
}

struct QvdParts {
  std::string header, symbols, records;
};

// The header states sizes and offsets, so symbols and records are built before it. The indexes of
// N and Name are 16 bits wide, which limits n to 65536.
QvdParts BuildQvd(int n) {
  QvdParts p;
  std::string numbers, names, stamps;
  for (int r = 1; r <= n; ++r) {
    numbers.push_back('\x01');
    PutLE(numbers, static_cast<std::uint32_t>(r), 4);
    names.push_back('\x04');
    names += NameOf(r);
    names.push_back('\0');
  }
  // The order matters: the first serial is symbol 0, used by even records, and the second is
  // symbol 1, used by odd ones, just as StampOf chooses its text.
  for (std::uint32_t serial : {43831u, 1000000u}) {
    stamps.push_back('\x01');
    PutLE(stamps, serial, 4);
  }
  p.symbols = numbers + names + stamps;
  // Record r: N symbol r-1 (bits 0-15), Name symbol r-1 (16-31), Stamp symbol r%2 (32-39).
  for (int r = 1; r <= n; ++r) {
    // Record 3 has the indexes 2, 2 and 1 and is stored as the bytes 02 00 02 00 01.
    std::uint64_t v = static_cast<std::uint64_t>(r - 1) |
                      (static_cast<std::uint64_t>(r - 1) << 16) |
                      (static_cast<std::uint64_t>(r % 2) << 32);
    PutLE(p.records, v, 5);
  }
  std::string& h = p.header;
  h += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
  h += "<QvdTableHeader>\r\n  <QvBuildNo>50504</QvBuildNo>\r\n  <CreatorDoc></CreatorDoc>\r\n";
  h += "  <CreateUtcTime>2020-01-01 00:00:00</CreateUtcTime>\r\n";
  h += "  <SourceCreateUtcTime></SourceCreateUtcTime>\r\n  "
       "<SourceFileUtcTime></SourceFileUtcTime>\r\n";
  h += "  <SourceFileSize>-1</SourceFileSize>\r\n  <StaleUtcTime></StaleUtcTime>\r\n";
  h += "  <TableName>Fixture</TableName>\r\n  <Fields>\r\n";
  // The three symbol tables follow one another without gaps. For n = 2, N takes bytes 0 to 9, Name
  // 10 to 33 and Stamp 34 to 43.
  h += QvdFieldHeader("N", 0, 16, n, 0, numbers.size(), false);
  h += QvdFieldHeader("Name", 16, 16, n, numbers.size(), names.size(), false);
  h += QvdFieldHeader("Stamp", 32, 8, 2, numbers.size() + names.size(), stamps.size(), true);
  h += "  </Fields>\r\n  <Compression></Compression>\r\n";
  h += "  <RecordByteSize>5</RecordByteSize>\r\n";
  Element(h, "  ", "NoOfRecords", std::to_string(n));
  // The records' offset also counts from the end of the header, so it equals the size of the
  // symbol area, 44 for n = 2.
  Element(h, "  ", "Offset", std::to_string(p.symbols.size()));
  Element(h, "  ", "Length", std::to_string(p.records.size()));
  h += "  <Comment></Comment>\r\n</QvdTableHeader>\r\n";
  // The null ends the XML text and is part of the header's size, on which QvdRecordsStart relies.
  h.push_back('\0');
  return p;
}

std::string QvxFieldHeader(const std::string& name) {
  return "<QvxFieldHeader><FieldName>" + name +
         "</FieldName><Type>QVX_QV_DUAL</Type><Extent>QVX_QV_SPECIAL</Extent>"
         "<NullRepresentation>QVX_NULL_NEVER</NullRepresentation><LittleEndian>true</LittleEndian>"
         "<CodePage>65001</CodePage><ByteWidth>0</ByteWidth><FixPointDecimals>0</FixPointDecimals>"
         "<FieldFormat><Type>UNKNOWN</Type><nDec>0</nDec><UseThou>0</UseThou><Fmt></Fmt><Dec></Dec>"
         "<Thou></Thou></FieldFormat><BigEndian>false</BigEndian></QvxFieldHeader>\r\n";
}

std::string QvxHeader() {
  std::string h =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<QvxTableHeader>\r\n";
  h += "<MajorVersion>1</MajorVersion>\r\n<MinorVersion>0</MinorVersion>\r\n";
  h += "<CreateUtcTime>2020-01-01 00:00:00</CreateUtcTime>\r\n<TableName>Fixture</TableName>\r\n";
  h += "<UsesSeparatorByte>false</UsesSeparatorByte>\r\n<BlockSize>0</BlockSize>\r\n<Fields>\r\n";
  h += QvxFieldHeader("N") + QvxFieldHeader("Name");
  h += "</Fields>\r\n</QvxTableHeader>\r\n";
  h.push_back('\0');
  return h;
}

// The number is stored as a double. memcpy takes its bit pattern without a conversion, so 1
// becomes six zero bytes, then F0 3F.
void PutQvxNumber(std::string& out, int r) {
  out.push_back('\x02');
  double d = r;
  std::uint64_t bits;
  std::memcpy(&bits, &d, 8);
  PutLE(out, bits, 8);
}

// The values must come in the order of the fields in QvxHeader. No separator or record length is
// written, so a reader finds the next record only by reading both values.
void PutQvxRecord(std::string& out, int r) {
  PutQvxNumber(out, r);
  out.push_back('\x04');
  out += NameOf(r);
  out.push_back('\0');
}
}  // namespace

std::vector<std::string> QvdFieldNames() { return {"N", "Name", "Stamp"}; }
std::vector<std::string> QvdRecord(int r) { return {std::to_string(r), NameOf(r), StampOf(r)}; }
std::vector<std::string> QvxFieldNames() { return {"N", "Name"}; }
std::vector<std::string> QvxRecord(int r) { return {std::to_string(r), NameOf(r)}; }

std::string MakeQvd(int records) {
  QvdParts p = BuildQvd(records);
  return p.header + p.symbols + p.records;
}

// Builds the whole file again, because the header's size varies with the number of digits in its
// counts and offsets.
std::size_t QvdRecordsStart(int records) {
  QvdParts p = BuildQvd(records);
  return p.header.size() + p.symbols.size();
}

std::string MakeQvx(int records) {
  std::string out = QvxHeader();
  for (int r = 1; r <= records; ++r) PutQvxRecord(out, r);
  return out;
}

// After the complete records comes one that stops behind its number: for complete = 2, the third
// record has 9 bytes and no name.
std::string MakeBrokenQvx(int complete) {
  std::string out = MakeQvx(complete);
  PutQvxNumber(out, complete + 1);
  return out;
}

}  // namespace fixtures
