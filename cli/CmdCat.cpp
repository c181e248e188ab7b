// vyro-cli cat FILE [--from N] [--limit N]: the records of a QVD file as
// tab-separated texts, one record per line.
#include <cstdio>
#include <limits>
#include <stdexcept>

#include "Command.h"
#include "FileSys.h"
#include "QVDLib.h"
#include "QvdCliText.h"
#include "QvxCommands.h"
#include "keltools.h"

namespace vyro::cli {
namespace {

const char* kUsage = "usage: vyro-cli cat FILE [--from N] [--limit N]";

std::int64_t Count(const std::string& option, const std::string& text) {
  std::int64_t v = 0;
  if (!TryStrToInt64(text, v) || v < 0)
    throw std::runtime_error(option + " needs a number of records, not '" + text + "'");
  return v;
}

void Flush(std::string& out) {
  std::fwrite(out.data(), 1, out.size(), stdout);
  out.clear();
}

int Run(const CommandArgs& args) {
  if (NamesQvxFile(args)) return QvxCatCommand(args);
  std::string file;
  std::int64_t from = 0, limit = std::numeric_limits<std::int64_t>::max();
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--from" || a == "--limit") {
      if (i + 1 >= args.size()) throw std::runtime_error(kUsage);
      (a == "--from" ? from : limit) = Count(a, args[++i]);
    } else if (file.empty()) {
      file = a;
    } else {
      throw std::runtime_error(kUsage);
    }
  }
  if (file.empty()) throw std::runtime_error(kUsage);
  if (!fs::Exists(file) || fs::IsDirectory(file)) throw std::runtime_error("File not found: " + file);

  TQvdFile q;
  q.SetFileName(file);
  q.ReadHeader();
  q.ReadValues();

  std::string out;
  for (std::int32_t i = 0; i < q.NumberOfFields(); ++i) {
    if (i) out += '\t';
    AppendEscaped(out, q.Fields[static_cast<std::size_t>(i)].FieldName);
  }
  out += '\n';

  TCArray skip;
  while (q.CurrentRecordNo() < from && q.CurrentRecordNo() < q.NoOfRecords) q.ReadBuffer(skip);
  TTrValues data(static_cast<std::size_t>(q.NumberOfFields()));
  for (std::int64_t n = 0; n < limit && q.CurrentRecordNo() < q.NoOfRecords; ++n) {
    q.ReadRecord(data);
    for (std::size_t i = 0; i < data.size(); ++i) {
      if (i) out += '\t';
      AppendEscaped(out, data[i].StrValue);
    }
    out += '\n';
    if (out.size() >= (1u << 16)) Flush(out);
  }
  Flush(out);
  std::fflush(stdout);
  return 0;
}

Registrar reg("cat", "FILE [--from N] [--limit N]   the records of a QVD or QVX file, tab-separated", &Run);

}  // namespace
}  // namespace vyro::cli
