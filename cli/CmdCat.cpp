// vyro-cli cat FILE [--from N] [--limit N] [--model [--partial]]: the records
// of a QVD or QVX file as tab-separated texts, one record per line. With
// --model the file is opened as a document and the texts are those its grid
// shows: the table model's cell texts, a number without a text of its own in
// its field's number format. Without --model the texts are the file's records'.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "Command.h"
#include "FileSys.h"
#include "QVDLib.h"
#include "QvDocument.h"
#include "QvdCliText.h"
#include "QvxCommands.h"
#include "keltools.h"

namespace vyro::cli {
namespace {

const char* kUsage =
    "usage: vyro-cli cat FILE [--from N] [--limit N] [--model [--partial]] [CSV options]";

std::int64_t Count(const std::string& option, const std::string& text) {
  std::int64_t v = 0;
  if (!TryStrToInt64(text, v) || v < 0)
    throw std::runtime_error(option + " needs a number of records, not '" + text + "'");
  return v;
}

// Output leaves in blocks of about this size.
constexpr std::size_t kOutBlock = std::size_t{1} << 20;

void Flush(std::string& out) {
  std::fwrite(out.data(), 1, out.size(), stdout);
  out.clear();
}

int RunModel(const std::string& file, std::int64_t from, std::int64_t limit, bool partial,
             const TCsvOptions& csv) {
  TQvDocument doc;
  doc.SetCsvOptions(csv);
  // Cell texts need no statistics: the passes are left to whoever waits for
  // them, which nothing here does.
  doc.SetExecutor([](std::function<void()>) {});
  doc.SetPartialLoad(partial);
  doc.SetFilename(file);
  doc.LoadData(file);
  const TDatArray& dd = doc.DD();
  std::string out;
  out.reserve(kOutBlock + (kOutBlock >> 2));
  for (std::size_t i = 0; i < dd.FP().size(); ++i) {
    if (i) out += '\t';
    AppendEscaped(out, dd.FP()[i]->FieldName);
  }
  out += '\n';
  const std::int64_t end = limit < dd.RowCount() - from ? from + limit : dd.RowCount();
  // The rows' symbols a block at a time; the texts of the rows a little
  // ahead are asked for while the ones before them go out.
  using TPrefetch = TDatArray::TPrefetch;
  const auto w = static_cast<std::int32_t>(dd.FP().size());
  // Only columns whose format shows numbers its own way need more than the
  // stored text.
  std::vector<bool> formatted(static_cast<std::size_t>(w));
  for (std::int32_t c = 0; c < w; ++c)
    formatted[static_cast<std::size_t>(c)] = doc.NumbersInFieldFormat() && dd.ColumnShowsNumbers(c);
  constexpr std::int64_t kRows = 1024, kAhead = 8;
  std::vector<std::uint32_t> ids;
  for (std::int64_t first = from; first < end; first += kRows) {
    const std::int64_t n = std::min(kRows, end - first);
    ids.resize(static_cast<std::size_t>(n * w));
    dd.GetRows(first, n, ids.data());
    for (std::int64_t k = 0; k < n; ++k) {
      const auto symbols = [&](std::int64_t row) {
        return &ids[static_cast<std::size_t>(row * w)];
      };
      for (std::int32_t c = 0; c < w; ++c) {
        if (k + 2 * kAhead < n) dd.PrefetchSymbol(c, symbols(k + 2 * kAhead)[c], TPrefetch::Slot);
        if (k + kAhead < n) dd.PrefetchSymbol(c, symbols(k + kAhead)[c], TPrefetch::Entry);
        if (k + kAhead / 2 < n) dd.PrefetchSymbol(c, symbols(k + kAhead / 2)[c], TPrefetch::Text);
      }
      const std::uint32_t* row = symbols(k);
      for (std::int32_t c = 0; c < w; ++c) {
        if (c) out += '\t';
        if (formatted[static_cast<std::size_t>(c)])
          AppendEscaped(out, doc.SymbolDisplayText(c, row[c]));
        else
          AppendEscaped(out, dd.SymbolText(c, row[c]));
      }
      out += '\n';
      if (out.size() >= kOutBlock) Flush(out);
    }
  }
  Flush(out);
  std::fflush(stdout);
  return 0;
}

int Run(const CommandArgs& given) {
  CommandArgs args = given;
  const TCsvOptions csv = TakeCsvOptions(args);
  // A document opens either format itself.
  const bool asDocument = std::find(args.begin(), args.end(), "--model") != args.end();
  if (!asDocument && NamesQvxFile(args)) return QvxCatCommand(args);
  std::string file;
  std::int64_t from = 0, limit = std::numeric_limits<std::int64_t>::max();
  bool model = false, partial = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--model") {
      model = true;
    } else if (a == "--partial") {
      partial = true;
    } else if (a == "--from" || a == "--limit") {
      if (i + 1 >= args.size()) throw std::runtime_error(kUsage);
      (a == "--from" ? from : limit) = Count(a, args[++i]);
    } else if (file.empty()) {
      file = a;
    } else {
      throw std::runtime_error(kUsage);
    }
  }
  if (file.empty()) throw std::runtime_error(kUsage);
  // Delimited text has no records of its own: it is always read as a document.
  if (RequireInputFile(file) == TTableFileKind::Csv) model = true;
  if (partial && !model) throw std::runtime_error("--partial needs --model");
  if (model) return RunModel(file, from, limit, partial, csv);

  TQvdFile q;
  q.SetFileName(file);
  q.ReadHeader();
  // The readers' verdict on the layout, also for a table of no records.
  q.CheckRecordLayout();
  q.ReadValues();

  std::string out;
  out.reserve(kOutBlock + (kOutBlock >> 2));
  for (std::int32_t i = 0; i < q.NumberOfFields(); ++i) {
    if (i) out += '\t';
    AppendEscaped(out, q.Fields[static_cast<std::size_t>(i)].FieldName);
  }
  out += '\n';

  TCArray skip;
  std::vector<std::string_view> data;
  try {
    while (q.CurrentRecordNo() < from && q.CurrentRecordNo() < q.NoOfRecords) q.ReadBuffer(skip);
    for (std::int64_t n = 0; n < limit && q.CurrentRecordNo() < q.NoOfRecords; ++n) {
      q.ReadRecordViews(data);
      for (std::size_t i = 0; i < data.size(); ++i) {
        if (i) out += '\t';
        AppendEscaped(out, data[i]);
      }
      out += '\n';
      if (out.size() >= kOutBlock) Flush(out);
    }
  } catch (...) {
    // The records read before a damaged one are shown; the error follows.
    Flush(out);
    std::fflush(stdout);
    throw;
  }
  Flush(out);
  std::fflush(stdout);
  return 0;
}

Registrar reg("cat",
              "FILE [--from N] [--limit N] [--model [--partial]] [CSV options]   the records of "
              "a QVD, QVX or CSV file, tab-separated "
              "(--model: the file opened as a document, as its grid shows it; a CSV file always "
              "is)",
              &Run);

}  // namespace
}  // namespace vyro::cli
