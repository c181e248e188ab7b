// Small hand-built QVD files for the QVD tests: symbols, packed records and a
// header in the layout Qlik writes.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vyro::test {

inline std::string SymInt(std::int32_t v) {
  std::string s(1, '\x01');
  s.append(reinterpret_cast<const char*>(&v), 4);
  return s;
}
inline std::string SymDouble(double v) {
  std::string s(1, '\x02');
  s.append(reinterpret_cast<const char*>(&v), 8);
  return s;
}
inline std::string SymText(const std::string& t) {
  return std::string(1, '\x04') + t + std::string(1, '\0');
}
inline std::string SymDualInt(std::int32_t v, const std::string& t) {
  std::string s(1, '\x05');
  s.append(reinterpret_cast<const char*>(&v), 4);
  return s + t + std::string(1, '\0');
}
inline std::string SymDualDouble(double v, const std::string& t) {
  std::string s(1, '\x06');
  s.append(reinterpret_cast<const char*>(&v), 8);
  return s + t + std::string(1, '\0');
}

struct FixtureField {
  FixtureField(std::string n, int bo, int bw, int b, std::vector<std::string> s,
               std::string t = "UNKNOWN", std::string tg = "")
      : name(std::move(n)),
        bitOffset(bo),
        bitWidth(bw),
        bias(b),
        symbols(std::move(s)),
        type(std::move(t)),
        tags(std::move(tg)) {}
  std::string name;
  int bitOffset = 0;
  int bitWidth = 0;
  int bias = 0;
  std::vector<std::string> symbols;  // encoded symbols
  std::string type = "UNKNOWN";
  std::string tags;      // inner XML of <Tags>
  int noOfSymbols = -1;  // -1: symbols.size()
  std::string fmt;       // <Fmt> of the number format
  int nDec = 0;
};

// Sets `width` bits of `rec` at `offset` to `value`, least significant bit first.
inline void PutBits(std::string& rec, int offset, int width, std::uint64_t value) {
  for (int k = 0; k < width; ++k) {
    const int bit = offset + k;
    auto& byte = reinterpret_cast<unsigned char&>(rec[static_cast<std::size_t>(bit / 8)]);
    if ((value >> k) & 1)
      byte = static_cast<unsigned char>(byte | (1u << (bit % 8)));
    else
      byte = static_cast<unsigned char>(byte & ~(1u << (bit % 8)));
  }
}

// A whole file: header, zero byte, symbol tables, records.
inline std::string BuildQvd(const std::string& tableName, const std::vector<FixtureField>& fields,
                            int recordByteSize, const std::vector<std::string>& records) {
  std::string symbols, fieldXml;
  for (const auto& f : fields) {
    std::string table;
    for (const auto& s : f.symbols) table += s;
    const int n = f.noOfSymbols >= 0 ? f.noOfSymbols : static_cast<int>(f.symbols.size());
    fieldXml +=
        "    <QvdFieldHeader>\r\n      <FieldName>" + f.name + "</FieldName>\r\n      <BitOffset>" +
        std::to_string(f.bitOffset) + "</BitOffset>\r\n      <BitWidth>" +
        std::to_string(f.bitWidth) + "</BitWidth>\r\n      <Bias>" + std::to_string(f.bias) +
        "</Bias>\r\n      <NumberFormat>\r\n        <Type>" + f.type + "</Type>\r\n        <nDec>" +
        std::to_string(f.nDec) + "</nDec>\r\n        <UseThou>0</UseThou>\r\n        <Fmt>" +
        f.fmt +
        "</Fmt>\r\n"
        "        <Dec></Dec>\r\n        <Thou></Thou>\r\n      </NumberFormat>\r\n      "
        "<NoOfSymbols>" +
        std::to_string(n) + "</NoOfSymbols>\r\n      <Offset>" + std::to_string(symbols.size()) +
        "</Offset>\r\n      <Length>" + std::to_string(table.size()) +
        "</Length>\r\n      <Comment></Comment>\r\n      <Tags>" + f.tags +
        "</Tags>\r\n    </QvdFieldHeader>\r\n";
    symbols += table;
  }
  std::string body;
  for (const auto& r : records) body += r;
  std::string header =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<QvdTableHeader>\r\n"
      "  <QvBuildNo>50504</QvBuildNo>\r\n  <CreatorDoc></CreatorDoc>\r\n"
      "  <CreateUtcTime>2020-01-02 03:04:05</CreateUtcTime>\r\n"
      "  <SourceCreateUtcTime></SourceCreateUtcTime>\r\n  "
      "<SourceFileUtcTime></SourceFileUtcTime>\r\n"
      "  <SourceFileSize>-1</SourceFileSize>\r\n  <StaleUtcTime></StaleUtcTime>\r\n  <TableName>" +
      tableName + "</TableName>\r\n  <Fields>\r\n" + fieldXml +
      "  </Fields>\r\n  <Compression></Compression>\r\n  <RecordByteSize>" +
      std::to_string(recordByteSize) + "</RecordByteSize>\r\n  <NoOfRecords>" +
      std::to_string(records.size()) + "</NoOfRecords>\r\n  <Offset>" +
      std::to_string(symbols.size()) + "</Offset>\r\n  <Length>" + std::to_string(body.size()) +
      "</Length>\r\n  <Comment></Comment>\r\n</QvdTableHeader>\r\n";
  return header + std::string(1, '\0') + symbols + body;
}

// A table whose fields are large enough to be held as formed from their
// texts, beside ones that are not: "Name" (plain texts) and "Id" (plain
// integers) are; "Day" (integers shown as dates), "Code" (texts, the last
// one a dual) and "Small" (texts under the size) keep their bytes. Row r
// uses symbol r % n of each field.
struct LargeFieldsFixture {
  std::vector<FixtureField> fields;
  std::string bytes;
  int rows = 220000;
};

inline LargeFieldsFixture LargeFields() {
  LargeFieldsFixture t;
  std::vector<std::string> name, id, day, code, small;
  for (int j = 0; j < 100000; ++j) name.push_back(SymText("name " + std::to_string(j)));
  for (int j = 0; j < t.rows; ++j) id.push_back(SymInt(j * 7 - 3));
  for (int j = 0; j < t.rows; ++j) day.push_back(SymInt(36526 + j / 100));
  for (int j = 0; j < 90000; ++j) code.push_back(SymText("code-" + std::to_string(j)));
  code.back() = SymDualInt(7, "seven");
  for (int j = 0; j < 300; ++j) small.push_back(SymText("s" + std::to_string(j)));
  t.fields = {{"Name", 0, 18, 0, name},
              {"Id", 18, 18, 0, id},
              {"Day", 36, 18, 0, day, "DATE"},
              {"Code", 54, 18, 0, code},
              {"Small", 72, 9, 0, small}};
  std::vector<std::string> records;
  records.reserve(static_cast<std::size_t>(t.rows));
  for (int r = 0; r < t.rows; ++r) {
    std::string rec(11, '\0');
    for (const FixtureField& f : t.fields)
      PutBits(rec, f.bitOffset, f.bitWidth, static_cast<std::uint64_t>(r) % f.symbols.size());
    records.push_back(std::move(rec));
  }
  t.bytes = BuildQvd("Large", t.fields, 11, records);
  return t;
}

}  // namespace vyro::test
