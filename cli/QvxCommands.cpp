#include "QvxCommands.h"

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>

#include "FileSys.h"
#include "QvxLib.h"
#include "keltools.h"

namespace vyro::cli {

namespace {

// One record per line: the characters that would break a line or a column
// are written as escapes.
std::string Escaped(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

std::int64_t CountArg(const std::string& option, const std::string& value) {
  std::int64_t n = 0;
  if (!TryStrToInt64(value, n) || n < 0)
    throw std::runtime_error(option + " needs a count of 0 or more, not '" + value + "'");
  return n;
}

// Opens a file for reading; ReadHeader does nothing for a missing file.
void Open(TQVXFile& qvx, const std::string& path) {
  if (!fs::Exists(path)) throw std::runtime_error("File not found: " + path);
  qvx.FileName = path;
  qvx.ReadHeader();
}

std::string TimeText(double serial) {
  TDateTimeParts p;
  if (!DecodeDateTime(serial, p)) return FloatToStrGeneral(serial);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p.Year, p.Month, p.Day, p.Hour, p.Minute,
                p.Second);
  return buf;
}

}  // namespace

bool IsQvxFileName(const std::string& path) {
  return path.size() >= 4 && UpperAscii(path.substr(path.size() - 4)) == ".QVX";
}

int QvxHeaderCommand(const CommandArgs& args) {
  bool xml = false;
  std::string path;
  for (const auto& a : args) {
    if (a == "--xml")
      xml = true;
    else if (path.empty())
      path = a;
    else
      throw std::runtime_error("unexpected argument '" + a + "'");
  }
  if (path.empty()) throw std::runtime_error("missing FILE");
  TQVXFile qvx;
  Open(qvx, path);
  if (xml) {
    std::cout << qvx.XmlHeader();
    return 0;
  }
  std::cout << "Format: QVX\n"
            << "TableName: " << Escaped(qvx.TableName) << "\n"
            << "MajorVersion: " << Escaped(qvx.MajorVersion) << "\n"
            << "MinorVersion: " << Escaped(qvx.MinorVersion) << "\n"
            << "CreateUtcTime: " << TimeText(qvx.CreateUtcTime) << "\n"
            << "UsesSeparatorByte: " << (qvx.UsesSeparatorByte ? "true" : "false") << "\n"
            << "BlockSize: " << qvx.BlockSize << "\n"
            << "NumberOfFields: " << qvx.NumberOfFields() << "\n";
  for (std::size_t i = 0; i < qvx.Fields.size(); ++i) {
    const TQwField& f = qvx.Fields[i];
    std::cout << "Field " << i << ": " << Escaped(f.FieldName) << "\tType=" << QvxFieldTypeName(f.FieldType)
              << " Extent=" << QvxFieldExtentName(f.Extent)
              << " NullRepresentation=" << QvxNullRepresentationName(f.NullRepresentation)
              << " ByteWidth=" << f.ByteWidth << " FixPointDecimals=" << f.FixPointDecimals
              << " CodePage=" << f.CodePage << " BigEndian=" << (f.BigEndian ? "true" : "false")
              << " Format=" << QvxFieldAttrTypeName(f.FType) << " Fmt=" << Escaped(f.Fmt) << "\n";
  }
  return 0;
}

int QvxCatCommand(const CommandArgs& args) {
  std::string path;
  std::int64_t from = 0, limit = -1;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if ((a == "--from" || a == "--limit") && i + 1 < args.size())
      (a == "--from" ? from : limit) = CountArg(a, args[++i]);
    else if (path.empty())
      path = a;
    else
      throw std::runtime_error("unexpected argument '" + a + "'");
  }
  if (path.empty()) throw std::runtime_error("missing FILE");
  TQVXFile qvx;
  Open(qvx, path);
  std::string line;
  for (std::size_t i = 0; i < qvx.Fields.size(); ++i) {
    if (i) line += '\t';
    line += Escaped(qvx.Fields[i].FieldName);
  }
  std::cout << line << '\n';
  TTrValues data(qvx.Fields.size());
  for (std::int64_t n = 0; limit < 0 || n < from + limit; ++n) {
    if (!qvx.ReadRecord(data)) break;
    if (n < from) continue;
    line.clear();
    for (std::size_t i = 0; i < data.size(); ++i) {
      if (i) line += '\t';
      line += Escaped(data[i].StrValue);
    }
    std::cout << line << '\n';
  }
  std::cout.flush();
  return 0;
}

int QvxCopyCommand(const CommandArgs& args) {
  if (args.size() != 2) throw std::runtime_error("usage: copy IN.qvx OUT.qvx");
  TQVXFile in;
  Open(in, args[0]);
  TQVXFile out;
  out.FileName = args[1];
  out.TableName = in.TableName;
  out.SetNumberOfFields(in.NumberOfFields());
  for (std::size_t i = 0; i < in.Fields.size(); ++i) out.Fields[i].FieldName = in.Fields[i].FieldName;
  out.SetDualType(true);
  out.WriteHeader();
  TTrValues data(in.Fields.size());
  std::int64_t records = 0;
  while (in.ReadRecord(data)) {
    for (std::size_t i = 0; i < data.size(); ++i) out.AssignFieldValue2(static_cast<std::int32_t>(i), data[i].StrValue);
    out.WriteRecord();
    ++records;
  }
  in.CloseStreams();
  out.FinishWriting();
  std::cerr << records << " records written to " << args[1] << "\n";
  return 0;
}

}  // namespace vyro::cli
