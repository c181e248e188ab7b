// vyro-cli header [--xml] FILE: the parsed table header of a QVD file.
#include <iostream>
#include <stdexcept>

#include "Command.h"
#include "FileSys.h"
#include "QVDLib.h"
#include "QvdCliText.h"
#include "QvxCommands.h"
#include "keltools.h"

namespace vyro::cli {
namespace {

// Reads a QVD's header and prints it either as XML or as "key: value" lines followed by a
// tab-separated table with one row per field. Run hands a QVX file to its own command, and
// otherwise gathers the whole listing in one string, with dates worded by DateText and texts
// escaped. The field values are read only for the XML form.
std::string DateText(double serial) {
  // A zero date counts as not set and leaves the value blank after its key.
  if (serial == 0) return {};
  TDateTimeParts p;
  // A serial that does not decode to a date is shown as a plain number rather than dropped.
  if (!DecodeDateTime(serial, p)) return FloatToStrGeneral(serial);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p.Year, p.Month, p.Day, p.Hour,
                p.Minute, p.Second);
  return buf;
}

int Run(const CommandArgs& args) {
  // Comes before the option loop, so the QVX command receives the arguments untouched.
  if (NamesQvxFile(args)) return QvxHeaderCommand(args);
  bool xml = false;
  std::string file;
  // --xml may stand before or after the file. Any other word is taken as the file, and a second
  // one throws.
  for (const auto& a : args) {
    if (a == "--xml")
      xml = true;
    else if (file.empty())
      file = a;
    else
      throw std::runtime_error("usage: vyro-cli header [--xml] FILE");
  }
  if (file.empty()) throw std::runtime_error("usage: vyro-cli header [--xml] FILE");
  vyro::cli::RequireTableFile(file, "header");

  TQvdFile q;
  q.SetFileName(file);
  q.ReadHeader();
  if (xml) {
    // The generator sizes fields from their dictionaries.
    q.ReadValues();
    std::cout << q.XmlHeader();
    return 0;
  }
  std::string out;
  // Only the value is escaped; the keys are fixed words.
  auto line = [&](const char* key, const std::string& value) {
    out += key;
    out += ": ";
    AppendEscaped(out, value);
    out += '\n';
  };
  line("TableName", q.TableName);
  line("QvBuildNo", std::to_string(q.QvBuildNo));
  line("CreatorDoc", q.CreatorDoc);
  line("CreateUtcTime", DateText(q.CreateUtcTime));
  line("SourceCreateUtcTime", DateText(q.SourceCreateUtcTime));
  line("SourceFileUtcTime", DateText(q.SourceFileUtcTime));
  line("SourceFileSize", std::to_string(q.SourceFileSize));
  line("StaleUtcTime", DateText(q.StaleUtcTime));
  line("Compression", q.Compression);
  line("NoOfRecords", std::to_string(q.NoOfRecords));
  line("RecordByteSize", std::to_string(q.RecordByteSize()));
  line("Offset", std::to_string(q.Offset));
  line("Length", std::to_string(q.DataLength));
  line("DataStart", std::to_string(q.DataStart()));
  line("NumberOfFields", std::to_string(q.NumberOfFields()));
  out +=
      "FieldName\tBitOffset\tBitWidth\tBias\tNoOfSymbols\tOffset\tLength\tType\tnDec\tUseThou\tFmt"
      "\tDec\tThou\tTags\tComment\n";
  // The values must keep the order of the heading above: the name, then fourteen more columns.
  for (const TQvdField& f : q.Fields) {
    AppendEscaped(out, f.FieldName);
    for (const std::string& v :
         {std::to_string(f.BitOffset), std::to_string(f.BitWidth), std::to_string(f.Bias),
          std::to_string(f.NoOfSymbols), std::to_string(f.Offset), std::to_string(f.FieldLength),
          f.FTypeName, std::to_string(f.nDec), std::to_string(f.UseThou), f.Fmt, f.Dec, f.Thou,
          f.Tags, f.Comment}) {
      // The tab goes before each value, so a row has no trailing tab and an empty value still
      // holds its column.
      out += '\t';
      AppendEscaped(out, v);
    }
    out += '\n';
  }
  // Written in one go at the end, so a header that fails to read leaves no partial listing.
  std::cout << out;
  return 0;
}

Registrar reg("header", "[--xml] FILE   table values and one line per field of a QVD or QVX file",
              &Run);

}  // namespace
}  // namespace vyro::cli
