// vyro-cli diff A B [--key F[,F...]] [--fields F,...] [--summary] [--limit N]:
// what changed from table A to table B, one difference a line, so that the
// report reads well and greps well:
//   field only in A: Region
//   changed row 5, Price: "10" -> "12"
//   changed key ID="17", Qty: "1" (number) -> "1" (text)
//   added row 11: ID="42", Name="Bob"
//   removed key ID="9": Name=NULL
// Exit status as diff(1): 0 equal, 1 different, 2 trouble.
#include <cstdio>
#include <functional>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "Command.h"
#include "QvDocument.h"
#include "QvdCliText.h"
#include "TableCompare.h"
#include "keltools.h"

namespace vyro::cli {
namespace {

// Command-line words become a TCompareOptions, both tables are loaded as documents, and a
// TTableCompare over them feeds its differences to a TReport, which words them and buffers them
// for standard output. Fields found in only one table are reported before any row and count
// against the same line limit. The report asks the comparison for names and cell texts while rows
// arrive, so the documents must outlive the comparison, and the comparison the report. The exit
// status comes from the comparison's counts, never from what was printed.
const char* kUsage =
    "usage: vyro-cli diff A B [--key FIELD[,FIELD...]] [--fields FIELD,...] [--summary] "
    "[--limit N]";

// Splits at commas without trimming: "ID,Qty" gives ID and Qty. An empty list, a doubled comma or
// a trailing one leaves an empty part and throws, and a field whose name holds a comma cannot be
// given.
std::vector<std::string> Names(const std::string& option, const std::string& list) {
  std::vector<std::string> out;
  std::size_t from = 0;
  while (true) {
    const std::size_t comma = list.find(',', from);
    // Without a further comma, npos itself is the count, so substr takes the rest of the list.
    out.push_back(list.substr(from, comma == std::string::npos ? comma : comma - from));
    if (out.back().empty()) throw std::runtime_error(option + " has an empty field name");
    if (comma == std::string::npos) return out;
    from = comma + 1;
  }
}

void Load(TQvDocument& doc, const std::string& file) {
  RequireInputFile(file);
  // Nothing here reads the statistics.
  doc.SetExecutor([](std::function<void()>) {});
  doc.SetFilename(file);
  doc.LoadData(file);
}

// Writes the report, at most Limit lines of rows; counts the ones left out.
class TReport : public TCompareSink {
 public:
  TReport(const TTableCompare& c, std::int64_t limit) : FC(c), FLimit(limit) {
    FOut.reserve(kBlock + 4096);
  }
  // Also runs when the comparison throws, so the lines gathered so far still reach the output.
  ~TReport() override { Flush(); }

  // A line past the limit is only counted, so a limit of 0 lists nothing yet still yields the full
  // total.
  void Line(const std::string& s) {
    if (FLines >= FLimit) {
      ++FLeftOut;
      return;
    }
    ++FLines;
    FOut += s;
    FOut += '\n';
    // Written out in blocks of about 1 MiB; the 4096 spare bytes reserved let a usual line overrun
    // the block without a reallocation.
    if (FOut.size() >= kBlock) Flush();
  }
  // Past the limit too: the closing lines.
  void Always(const std::string& s) {
    FOut += s;
    FOut += '\n';
  }
  void Flush() {
    std::fwrite(FOut.data(), 1, FOut.size(), stdout);
    FOut.clear();
  }
  std::int64_t LeftOut() const { return FLeftOut; }

  // Gives one line per changed cell, not per row: a row with three changed cells uses three lines
  // of the limit.
  void Changed(std::int64_t RowA, std::int64_t RowB,
               const std::vector<TCellChange>& Cells) override {
    for (const TCellChange& c : Cells) {
      // Checked here as well as in Line, so that cells past the limit cost no text building.
      if (FLines >= FLimit) {
        ++FLeftOut;
        continue;
      }
      const TTableCompare::TPair& p = FC.Pairs()[static_cast<std::size_t>(c.Pair)];
      std::string s = "changed " + Where(0, RowA) + ", ";
      AppendEscaped(s, p.Name);
      s += ": ";
      // Only a difference of kind adds "(number)" or "(text)", since the two texts may then look
      // the same.
      AppendValue(s, 0, RowA, p, c.What == TCellDifference::Kind);
      s += " -> ";
      AppendValue(s, 1, RowB, p, c.What == TCellDifference::Kind);
      Line(s);
    }
  }
  void Added(std::int64_t RowB) override { RowLine("added ", 1, RowB); }
  void Removed(std::int64_t RowA) override { RowLine("removed ", 0, RowA); }

 private:
  static constexpr std::size_t kBlock = std::size_t{1} << 20;

  bool IsKey(const TTableCompare::TPair& p) const {
    for (const auto& k : FC.KeyPairs())
      if (k.Name == p.Name) return true;
    return false;
  }
  // "row N" (counted from 1), or with a key "key F="v" ...".
  std::string Where(int side, std::int64_t row) const {
    // Rows are 0-based inside the comparison: index 4 prints as "row 5".
    if (FC.KeyPairs().empty()) return "row " + std::to_string(row + 1);
    std::string s = "key";
    for (const auto& k : FC.KeyPairs()) {
      s += ' ';
      AppendEscaped(s, k.Name);
      s += '=';
      AppendValue(s, side, row, k, false);
    }
    return s;
  }
  void AppendValue(std::string& s, int side, std::int64_t row, const TTableCompare::TPair& p,
                   bool kind) const {
    // NULL stands without quotes, which keeps it apart from a cell holding the text "NULL".
    if (FC.IsNull(side, row, p)) {
      s += "NULL";
      return;
    }
    s += '"';
    const std::string_view t = FC.Text(side, row, p);
    std::size_t from = 0;
    // The pieces between quotes go through AppendEscaped, while each quote is added directly as
    // \". So a"b gives a\"b, and a quote inside a value cannot be taken for its end.
    for (std::size_t i = 0; i < t.size(); ++i)
      if (t[i] == '"') {
        AppendEscaped(s, t.substr(from, i - from));
        s += "\\\"";
        from = i + 1;
      }
    AppendEscaped(s, t.substr(from));
    s += '"';
    if (kind) s += FC.IsNumber(side, row, p) ? " (number)" : " (text)";
  }
  void RowLine(const char* what, int side, std::int64_t row) {
    if (FLines >= FLimit) {
      ++FLeftOut;
      return;
    }
    std::string s = what + Where(side, row);
    bool first = true;
    for (const auto& p : FC.Pairs()) {
      // Key fields already stand in the Where part. If every pair is a key, the line ends there,
      // without a colon.
      if (IsKey(p)) continue;
      s += first ? ": " : ", ";
      first = false;
      AppendEscaped(s, p.Name);
      s += '=';
      AppendValue(s, side, row, p, false);
    }
    Line(s);
  }

  const TTableCompare& FC;
  std::int64_t FLimit;
  std::int64_t FLines = 0, FLeftOut = 0;
  std::string FOut;
};

int Diff(const CommandArgs& args) {
  std::vector<std::string> files;
  TCompareOptions options;
  bool summary = false;
  std::int64_t limit = std::numeric_limits<std::int64_t>::max();
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Moves i onto the value, so the loop does not read it again as an option or a file name.
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw std::runtime_error(a + " needs a value; " + kUsage);
      return args[++i];
    };
    if (a == "--key") {
      options.Key = Names(a, value());
    } else if (a == "--fields") {
      options.Fields = Names(a, value());
    } else if (a == "--summary") {
      summary = true;
    } else if (a == "--limit") {
      const std::string& v = value();
      // TryStrToInt64 writes straight into limit; a negative number is refused, 0 is allowed.
      if (!TryStrToInt64(v, limit) || limit < 0)
        throw std::runtime_error("--limit needs a number of lines, not '" + v + "'");
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      throw std::runtime_error("unknown option " + a + "; " + kUsage);
    } else {
      files.push_back(a);
    }
  }
  if (files.size() != 2) throw std::runtime_error(kUsage);
  options.NameA = files[0];
  options.NameB = files[1];

  // Declared before the comparison and the report, so destroyed after both.
  TQvDocument a, b;
  Load(a, files[0]);
  Load(b, files[1]);
  TTableCompare compare(a.DD(), b.DD(), options);
  TCompareCounts n;
  TReport report(compare, limit);
  for (const std::string& f : compare.OnlyInA()) report.Line("field only in A: " + Escaped(f));
  for (const std::string& f : compare.OnlyInB()) report.Line("field only in B: " + Escaped(f));
  n = compare.Run(report);
  // The count of unlisted lines and the summary go through Always, or a reached limit would
  // swallow them.
  if (report.LeftOut() > 0)
    report.Always("(" + std::to_string(report.LeftOut()) + " more lines not listed)");
  if (summary)
    report.Always("same=" + std::to_string(n.Same) + " changed=" + std::to_string(n.Changed) +
                  " added=" + std::to_string(n.Added) + " removed=" + std::to_string(n.Removed));
  report.Flush();
  std::fflush(stdout);
  // Tables with equal rows still differ when one has an extra field, and a limit of 0 does not
  // change the result.
  const bool differ = !compare.OnlyInA().empty() || !compare.OnlyInB().empty() || n.Changed > 0 ||
                      n.Added > 0 || n.Removed > 0;
  return differ ? 1 : 0;
}

int Run(const CommandArgs& args) {
  // Exit 1 means "the tables differ": trouble of any kind is 2.
  try {
    return Diff(args);
  } catch (const std::exception& e) {
    // By now unwinding has flushed the report into stdout's buffer; emptying that first puts the
    // partial report ahead of the message.
    std::fflush(stdout);
    std::cerr << "vyro-cli diff: " << e.what() << "\n";
    return 2;
  }
}

Registrar reg("diff",
              "A B [--key FIELD[,FIELD...]] [--fields FIELD,...] [--summary] [--limit N]   what "
              "changed from table A to table B (exit 0 equal, 1 different, 2 trouble)",
              &Run);

}  // namespace
}  // namespace vyro::cli
