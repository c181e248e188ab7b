// vyro-cli info FILE: what the metadata dialog shows of a file - the row
// total, the header's key/value list, one statistics line per field - and
// the LOAD statement that reads the file back.
#include <iostream>
#include <limits>
#include <stdexcept>

#include "Command.h"
#include "LoadStatement.h"
#include "Metadata.h"
#include "QvDocument.h"
#include "QvdCliText.h"

namespace {

int Run(const vyro::cli::CommandArgs& given) {
  using namespace vyro;
  vyro::cli::CommandArgs args = given;
  const TCsvOptions csv = vyro::cli::TakeCsvOptions(args);
  if (args.size() != 1) throw std::runtime_error("usage: vyro-cli info FILE");
  const std::string& file = args[0];
  vyro::cli::RequireInputFile(file);
  TQvDocument doc;
  doc.SetCsvOptions(csv);
  doc.SetFilename(file);
  doc.LoadData(file);
  // The field statistics below read the counts the load's passes write.
  doc.WaitForStatistics();
  const TFP& fp = doc.DD().FP();
  const auto records = static_cast<std::int32_t>(
      std::min<std::int64_t>(doc.DD().RowCount(), std::numeric_limits<std::int32_t>::max()));

  std::string out = TotalRowsText(records) + "\n\nFile\n";
  // The file as read, never edited here: its header is always listed.
  for (const TMetadataEntry& e : MetadataHeaderList(doc.XML())) {
    out += e.Key + ": ";
    cli::AppendEscaped(out, e.Value);
    out += '\n';
  }
  out +=
      "\nFields\nNo\tField\tUnique Values\tUniqueness\tNull Count\tDensity\tBit Width\tSize, "
      "bytes\tXml Type\tComments\tTags\n";
  for (const TFieldStatistics& r : FieldStatistics(fp, records)) {
    out += std::to_string(r.No);
    for (const std::string& v :
         {r.Field, FormatGroupedOrBlank(r.NumberOfValues), r.Uniqueness,
          FormatGroupedOrBlank(r.NumberOfNulls), r.Density, FormatGroupedOrBlank(r.BitWidth),
          FormatGroupedOrBlank(r.SizeBytes), r.XmlType, r.Comments, r.Tags}) {
      out += '\t';
      cli::AppendEscaped(out, v);
    }
    out += '\n';
  }
  out += "\nLOAD Statement\n";
  for (char c : MakeLoadStatement(doc.TableName(), fp, file))
    if (c != '\r') out += c;
  std::cout << out;
  return 0;
}

const vyro::cli::Registrar reg("info",
                               "FILE   (row total, header list, field statistics, LOAD statement)",
                               &Run);

}  // namespace
