// Editing benchmark: opens a QVD file as a document and times the editing
// commands and their undo on it, one line per measure with the process's
// resident memory after it.
//
//   edit_bench FILE.qvd [--sort-col N]... [--mark-rows N] [--copy-rows N] [--paste-rows N]
//
// Made for the mixed10 preset of 10,000,000 rows:
//   qvd_bench /tmp/e.qvd --rows 10000000 --preset mixed10 --write-only
//   edit_bench /tmp/e.qvd --sort-col 2 --sort-col 1
// (field 2 holds 400,000 distinct dates, field 1 2,000,000 distinct texts).
// Linux only for the memory and CPU figures (user + system time).
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "BenchSupport.h"
#include "QvDocument.h"
#include "keltools.h"

using namespace vyro;
using namespace vyro::bench;

namespace {

double gCpu = 0;  // CPU seconds of the last measure

template <class F>
double Time(F&& f) {
  const double t = NowSeconds(), c = CpuSeconds();
  f();
  gCpu = CpuSeconds() - c;
  return NowSeconds() - t;
}

void Line(const std::string& what, double seconds, const std::string& more = {}) {
  std::printf("%-44s %9.3f s  cpu %7.3f s  RSS %7.1f MiB%s%s\n", what.c_str(), seconds, gCpu,
              StatusMiB("VmRSS:"), more.empty() ? "" : "  ", more.c_str());
  std::fflush(stdout);
}

std::string Count(std::int64_t n) { return FormatCount(n); }

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc < 2) {
      std::cerr << "usage: edit_bench FILE.qvd [--sort-col N]... [--mark-rows N] "
                   "[--copy-rows N] [--paste-rows N]\n";
      return 2;
    }
    const std::string file = argv[1];
    std::vector<int> sortCols;
    std::int64_t markRows = 1000000, copyRows = 1000000, pasteRows = 100000;
    for (int k = 2; k + 1 < argc; k += 2) {
      const std::string o = argv[k];
      if (o == "--sort-col")
        sortCols.push_back(std::stoi(argv[k + 1]));
      else if (o == "--mark-rows")
        markRows = std::stoll(argv[k + 1]);
      else if (o == "--copy-rows")
        copyRows = std::stoll(argv[k + 1]);
      else if (o == "--paste-rows")
        pasteRows = std::stoll(argv[k + 1]);
      else
        throw std::invalid_argument("unknown option " + o);
    }
    if (sortCols.empty()) sortCols.push_back(2);

    TQvDocument doc;
    const double load = Time([&] {
      doc.LoadData(file);
      doc.WaitForStatistics();
    });
    Line("load " + file, load,
         Count(doc.DD().RowCount()) + " rows x " + std::to_string(doc.DD().FieldsCount()) +
             " fields");
    TDatArray& dd = doc.DD();
    const std::int64_t n = dd.RowCount();
    const std::int32_t cols = dd.FieldsCount();
    const std::int64_t mid = n / 2;

    // The first insert allocates the row handles (4 bytes a row); later ones
    // only move them.
    Line("Insert Row in the middle (first)", Time([&] { doc.InsertRow(mid); }));
    Line("Undo Insert Row", Time([&] { doc.Undo(); }));
    Line("Insert Row in the middle", Time([&] { doc.InsertRow(mid); }));
    Line("Undo Insert Row", Time([&] { doc.Undo(); }));

    for (int c : sortCols) {
      if (c < 0 || c >= cols) continue;
      const std::string what = "Sort by field " + std::to_string(c) + " (" +
                               Count(dd.FP()[static_cast<std::size_t>(c)]->Values.Count()) +
                               " distinct)";
      Line(what, Time([&] { doc.Sort(c); }));
      Line("Undo Sort", Time([&] { doc.Undo(); }));
    }

    // Marks: whole values of the field with 365 distinct integers (field 6 of
    // mixed10, else the last field) until markRows rows are marked.
    {
      const std::int32_t mc = cols > 6 ? 6 : cols - 1;
      TQvdField& f = *dd.FP()[static_cast<std::size_t>(mc)];
      std::int64_t marked = 0;
      for (std::int32_t i = 0; i < f.Values.Count() && marked < markRows; ++i) {
        f.Values.data[static_cast<std::size_t>(i)]->Selected = true;
        marked += f.Values.data[static_cast<std::size_t>(i)]->Count;
      }
      dd.SetMarked(true);
      const double del = Time([&] { doc.DeleteMarked(); });
      Line("Delete Marked", del, Count(marked) + " rows marked, " + Count(dd.RowCount()) + " left");
      const double undo = Time([&] { doc.Undo(); });
      Line("Undo Delete Marked", undo, Count(dd.RowCount()) + " rows again");
      doc.UnMark();
    }

    std::string text;
    const std::int64_t cr = std::min(copyRows, n);
    const double copy = Time([&] { text = doc.CopyText({0, 0, cr - 1, cols - 1}); });
    Line("Copy " + Count(cr) + " x " + std::to_string(cols) + " cells", copy,
         Count(static_cast<std::int64_t>(text.size())) + " bytes");

    const std::int64_t pr = std::min(pasteRows, n / 2);
    text = doc.CopyText({mid, 0, mid + pr - 1, cols - 1});
    Line("Paste " + Count(pr) + " lines x " + std::to_string(cols) + " pieces",
         Time([&] { doc.Paste(0, 0, text); }));
    Line("Undo Paste", Time([&] { doc.Undo(); }));
    // The first edit of a field builds its dictionary's index; a second
    // paste finds them built.
    Line("Paste again (indexes built)", Time([&] { doc.Paste(0, 0, text); }));
    Line("Undo Paste", Time([&] { doc.Undo(); }));
    std::printf("undo history %.1f MiB; peak RSS %.1f MiB\n",
                static_cast<double>(doc.History().Bytes()) / (1024.0 * 1024.0), PeakMiB());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "edit_bench: %s\n", e.what());
    return 1;
  }
}
