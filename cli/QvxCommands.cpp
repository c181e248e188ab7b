/*
 * Prints a QVX file's header as a listing, prints its records as tab-separated text, and copies
 * one QVX file into another. Each command sorts out its own arguments and then goes through Open,
 * so the input is checked and its header read before fields or records are used. Bad arguments are
 * thrown as exceptions for the dispatcher to print. Copying reads the input twice, because each
 * field's storage has to be settled before the output header is written.
 */
#include "QvxCommands.h"

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>

#include "Command.h"
#include "FileSys.h"
#include "QvdCliText.h"
#include "QvxLib.h"
#include "keltools.h"

namespace vyro::cli {

namespace {

// Negative counts are refused, which leaves -1 free in QvxCatCommand to mean that no limit was
// given.
std::int64_t CountArg(const std::string& option, const std::string& value) {
  std::int64_t n = 0;
  if (!TryStrToInt64(value, n) || n < 0)
    throw std::runtime_error(option + " needs a count of 0 or more, not '" + value + "'");
  return n;
}

// Opens a file for reading; ReadHeader does nothing for a missing file.
void Open(TQVXFile& qvx, const std::string& path) {
  // This has to come before ReadHeader, which would pass over a missing file without an error.
  vyro::cli::RequireInputFile(path);
  qvx.FileName = path;
  qvx.ReadHeader();
}

// A serial of 0 gives an empty text. One that DecodeDateTime rejects is shown as the plain number,
// so the value still appears in the listing.
std::string TimeText(double serial) {
  if (serial == 0) return {};
  TDateTimeParts p;
  if (!DecodeDateTime(serial, p)) return FloatToStrGeneral(serial);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p.Year, p.Month, p.Day, p.Hour,
                p.Minute, p.Second);
  return buf;
}

}  // namespace

// The first argument that is neither an option nor an option's value decides; with no such
// argument the answer is false. For "--from 5 a.qvx" the 5 is stepped over and a.qvx is tested.
bool NamesQvxFile(const CommandArgs& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--from" || args[i] == "--limit")
      ++i;
    else if (args[i].rfind("--", 0) != 0)
      return TableFileKindOf(args[i]) == TTableFileKind::Qvx;
  }
  return false;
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
    // The XML goes out unescaped and without an added line end, unlike the listing below.
    std::cout << qvx.XmlHeader();
    return 0;
  }
  std::string out;
  auto line = [&](const char* key, const std::string& value) {
    out += key;
    out += ": ";
    AppendEscaped(out, value);
    out += '\n';
  };
  auto flag = [](bool b) { return std::string(b ? "true" : "false"); };
  line("TableName", qvx.TableName);
  line("MajorVersion", qvx.MajorVersion);
  line("MinorVersion", qvx.MinorVersion);
  line("CreateUtcTime", TimeText(qvx.CreateUtcTime));
  line("UsesSeparatorByte", flag(qvx.UsesSeparatorByte));
  line("BlockSize", std::to_string(qvx.BlockSize));
  line("NumberOfFields", std::to_string(qvx.NumberOfFields()));
  // These 15 column names must stay in step with the values below: the field name first, then the
  // 14 entries of the list.
  out +=
      "FieldName\tType\tExtent\tNullRepresentation\tLittleEndian\tCodePage\tByteWidth\tFixPointDeci"
      "mals"
      "\tFormatType\tnDec\tUseThou\tFmt\tDec\tThou\tBigEndian\n";
  for (const TQwField& f : qvx.Fields) {
    AppendEscaped(out, f.FieldName);
    for (const std::string& v :
         {f.FTypeName, std::string(QvxFieldExtentName(f.Extent)),
          std::string(QvxNullRepresentationName(f.NullRepresentation)), flag(f.LittleEndian),
          std::to_string(f.CodePage), std::to_string(f.ByteWidth),
          std::to_string(f.FixPointDecimals), std::string(QvxFieldAttrTypeName(f.FType)),
          std::to_string(f.nDec), std::to_string(f.UseThou), f.Fmt, f.Dec, f.Thou,
          flag(f.BigEndian)}) {
      out += '\t';
      AppendEscaped(out, v);
    }
    out += '\n';
  }
  std::cout << out;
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
  std::string out;
  for (std::size_t i = 0; i < qvx.Fields.size(); ++i) {
    if (i) out += '\t';
    AppendEscaped(out, qvx.Fields[i].FieldName);
  }
  out += '\n';
  TTrValues data(qvx.Fields.size());
  try {
    // Records before `from` are read and dropped. With from 2 and limit 3, records 0 and 1 are
    // skipped, 2 to 4 are printed, and the loop ends at n = 5 because 5 - 2 is not below 3.
    // Subtracting cannot overflow here, as neither number is negative; from + limit could.
    for (std::int64_t n = 0; limit < 0 || n - from < limit; ++n) {
      if (!qvx.ReadRecord(data)) break;
      if (n < from) continue;
      for (std::size_t i = 0; i < data.size(); ++i) {
        if (i) out += '\t';
        AppendEscaped(out, data[i].StrValue);
      }
      out += '\n';
      // Output is handed on in pieces of about 64 KiB, so a large file is never held in memory as
      // one text.
      if (out.size() >= (1u << 16)) {
        std::cout << out;
        out.clear();
      }
    }
  } catch (...) {
    // The records read before a damaged part are shown; the error follows.
    std::cout << out;
    std::cout.flush();
    throw;
  }
  std::cout << out;
  std::cout.flush();
  return 0;
}

int QvxCopyCommand(const CommandArgs& args) {
  // What is under OUT first: a device or FIFO has no kind of table file.
  if (args.size() == 2) vyro::cli::RequireTargetFile(args[1]);
  // OUT must read back as what is written into it.
  if (args.size() != 2 || TableFileKindOf(args[1]) != TTableFileKind::Qvx)
    throw std::runtime_error("usage: vyro-cli copy IN.qvx OUT.qvx");
  // The first reading chooses each field's storage from its values, the
  // second writes them: numbers stay numbers, and every text reads back.
  TQVXFile in;
  Open(in, args[0]);
  const std::size_t n = in.Fields.size();
  // One chooser per field, in field order; each sees every value of its field before Apply is
  // called.
  std::vector<TQvxStorageChooser> choosers(n);
  TTrValues data(n);
  // An empty value without a number reads as NULL, as the editor loads it.
  auto formOf = [](const TQwField& f, const std::string& Text) {
    // Both conditions count: an empty text that carries a number is not NULL and goes on to
    // QvxValueFormOf.
    if (Text.empty() && !f.ValueNumber) return TQvxValueForm::Null;
    return QvxValueFormOf(f.FType, Text, f.ValueNumber);
  };
  // The text of a value is in data, its number in the field itself, so both are taken before the
  // next ReadRecord. A value without a number passes 0.
  while (in.ReadRecord(data))
    for (std::size_t i = 0; i < n; ++i)
      choosers[i].Add(formOf(in.Fields[i], data[i].StrValue), data[i].StrValue,
                      in.Fields[i].ValueNumber.value_or(0));
  in.CloseStreams();

  // A fresh object starts again at the first record.
  TQVXFile again;
  Open(again, args[0]);
  TQVXFile out;
  out.FileName = args[1];
  out.TableName = again.TableName;
  // The fields of the output must exist before the loop below fills them by index.
  out.SetNumberOfFields(again.NumberOfFields());
  for (std::size_t i = 0; i < n; ++i) {
    const TQwField& s = again.Fields[i];
    TQwField& d = out.Fields[i];
    d.FieldName = s.FieldName;
    d.FType = s.FType;
    d.nDec = s.nDec;
    d.UseThou = s.UseThou;
    d.Fmt = s.Fmt;
    d.Dec = s.Dec;
    d.Thou = s.Thou;
    // The storage comes from the values seen, not from the source field, and must be set before
    // WriteHeader.
    choosers[i].Apply(d);
  }
  out.WriteHeader();
  std::int64_t records = 0;
  while (again.ReadRecord(data)) {
    for (std::size_t i = 0; i < n; ++i) {
      const TQwField& f = again.Fields[i];
      // The form is worked out by the same rule as in the first reading, so the writer gets the
      // forms the choosers were given.
      out.AssignFieldTyped(static_cast<std::int32_t>(i), formOf(f, data[i].StrValue),
                           data[i].StrValue, f.ValueNumber.value_or(0));
    }
    out.WriteRecord();
    ++records;
  }
  again.CloseStreams();
  // Called once the last record is written; the success line is printed only if this returns
  // without throwing.
  out.FinishWriting();
  std::cout << "Copied " << records << " records of " << n << " fields to " << args[1] << "\n";
  return 0;
}

}  // namespace vyro::cli
