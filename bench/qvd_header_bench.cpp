// QVD header benchmark: parses and generates headers of growing size (more
// fields, a longer lineage) and prints the time per header and per MB, which
// stays flat when parsing is linear in the header's size.
//
//   qvd_header_bench [--fields N] [--lineage-mb M]   (one measure)
//   qvd_header_bench                                  (a series)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "QVDLib.h"

using namespace vyro;

namespace {

// Builds the header text in memory. lineageMb is the least size of the whole header, not of the
// lineage alone: with 0 the statement stays empty.
std::string Header(int fields, int lineageMb) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<QvdTableHeader>\r\n"
      "<QvBuildNo>50504</QvBuildNo>\r\n<CreatorDoc></CreatorDoc>\r\n<CreateUtcTime>2020-01-02 "
      "03:04:05</CreateUtcTime>\r\n"
      "<TableName>Bench</TableName>\r\n<Fields>\r\n";
  // Fields are packed without gaps: 7 bits each in the record and 1000 bytes each in the symbol
  // area, so field 3 starts at bit 21 and at byte 3000. The &amp; gives the parser an entity to
  // decode in every name.
  for (int i = 0; i < fields; ++i) {
    const std::string n = std::to_string(i);
    xml += "<QvdFieldHeader>\r\n<FieldName>Field &amp; " + n + "</FieldName>\r\n<BitOffset>" +
           std::to_string(i * 7) +
           "</BitOffset>\r\n<BitWidth>7</BitWidth>\r\n<Bias>0</"
           "Bias>\r\n<NumberFormat>\r\n<Type>UNKNOWN</Type>\r\n"
           "<nDec>0</nDec>\r\n<UseThou>0</UseThou>\r\n<Fmt></Fmt>\r\n<Dec></Dec>\r\n<Thou></"
           "Thou>\r\n</NumberFormat>\r\n"
           "<NoOfSymbols>100</NoOfSymbols>\r\n<Offset>" +
           std::to_string(i * 1000) +
           "</Offset>\r\n<Length>1000</Length>\r\n<Comment></"
           "Comment>\r\n<Tags>\r\n<String>$numeric</String>\r\n"
           "<String>$integer</String>\r\n</Tags>\r\n</QvdFieldHeader>\r\n";
  }
  // The record size is rounded up to whole bytes: 100 fields take 700 bits, hence 88 bytes. The
  // index table's offset lies right behind the last symbol table.
  xml += "</Fields>\r\n<Compression></Compression>\r\n<RecordByteSize>" +
         std::to_string((fields * 7 + 7) / 8) +
         "</RecordByteSize>\r\n<NoOfRecords>1000</NoOfRecords>\r\n<Offset>" +
         std::to_string(fields * 1000) +
         "</Offset>\r\n<Length>0</Length>\r\n<Lineage>\r\n<LineageInfo>\r\n<Discriminator>x</"
         "Discriminator>\r\n<Statement>";
  const std::string line = "LOAD * FROM [lib://data/source.qvd] (qvd) WHERE Amount > 0;\r\n";
  while (xml.size() < static_cast<std::size_t>(lineageMb) * 1048576) xml += line;
  xml +=
      "</Statement>\r\n</LineageInfo>\r\n</Lineage>\r\n<Comment></Comment>\r\n</"
      "QvdTableHeader>\r\n";
  return xml;
}

// Times parsing and generating on the same object, so the generated header describes the fields
// just parsed.
void Measure(int fields, int lineageMb) {
  const std::string xml = Header(fields, lineageMb);
  using Clock = std::chrono::steady_clock;
  TQvdFile q;
  const auto t0 = Clock::now();
  q.SetXmlHeader(xml);
  const auto t1 = Clock::now();
  // The header declares 100 symbols per field but holds none of them. They are filled in here,
  // between t1 and t2, so that this work counts in neither time.
  for (auto& f : q.Fields)
    for (int k = 0; k < 100; ++k) f.Values.AddStringToArray(std::to_string(k));
  const auto t2 = Clock::now();
  const std::string out = q.XmlHeader();
  const auto t3 = Clock::now();
  const double parse = std::chrono::duration<double>(t1 - t0).count();
  const double gen = std::chrono::duration<double>(t3 - t2).count();
  const double mb = static_cast<double>(xml.size()) / 1048576.0;
  // The rate refers to the parsed text; the bytes at the end are the size of the generated one. A
  // parse time of zero is replaced by a nanosecond to keep the division finite.
  std::printf("fields=%d header=%.1fMB parse=%.4fs (%.1f MB/s) generate=%.4fs (%zu bytes)\n",
              fields, mb, parse, mb / (parse > 0 ? parse : 1e-9), gen, out.size());
}

}  // namespace

int main(int argc, char** argv) {
  // -1 means that --fields was not given, so --fields 0 still asks for a single measure.
  int fields = -1, lineage = 0;
  // Options are read in pairs; a last option without its value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--fields")
      fields = std::atoi(argv[i + 1]);
    else if (a == "--lineage-mb")
      lineage = std::atoi(argv[i + 1]);
  }
  if (fields >= 0) {
    Measure(fields, lineage);
    return 0;
  }
  // The first series grows the number of fields without lineage, the second keeps 100 fields and
  // grows the statement. A falling MB/s thus shows which of the two costs more than linear time.
  for (const int n : {100, 1000, 10000, 50000}) Measure(n, 0);
  for (const int mb : {1, 8, 32}) Measure(100, mb);
  return 0;
}
