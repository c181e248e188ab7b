// Search, replace and filter benchmark: opens a QVD file as a document and
// times marking by a search text, Repeat Search from marked cell to marked
// cell (with and without the index of marked rows), the column filter, the
// filter's value list and "Replace all", one line per measure.
//
//   find_bench FILE.qvd [--text-col N] [--small-col N] [--cells N]
//
// Made for the mixed10 preset of 10,000,000 rows:
//   qvd_bench /tmp/f.qvd --rows 10000000 --preset mixed10 --write-only
//   find_bench /tmp/f.qvd
// (field 1 holds 2,000,000 distinct texts, field 7 fifty texts).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "QvDocument.h"
#include "RowFilter.h"
#include "Search.h"
#include "keltools.h"

using namespace vyro;
using namespace vyro::bench;

namespace {

// Runs the measure before the text after it is formed (arguments have no order).
template <class F, class M>
void Measure(const std::string& what, F&& f, M&& more) {
  const double t = NowSeconds();
  f();
  const double s = NowSeconds() - t;
  const std::string m = more();
  std::printf("%-52s %9.1f ms%s%s\n", what.c_str(), s * 1000, m.empty() ? "" : "  ", m.c_str());
  std::fflush(stdout);
}

template <class F>
double Time(F&& f) {
  const double t = NowSeconds();
  f();
  return NowSeconds() - t;
}

void Line(const std::string& what, double seconds, const std::string& more = {}) {
  std::printf("%-52s %9.1f ms%s%s\n", what.c_str(), seconds * 1000, more.empty() ? "" : "  ",
              more.c_str());
  std::fflush(stdout);
}

std::int64_t MarkedCount(TQvDocument& doc, std::int32_t col) {
  std::int64_t n = 0;
  const TKelBinaryTree& v = doc.DD().FP()[static_cast<std::size_t>(col)]->Values;
  for (std::int32_t i = 0; i < v.Count(); ++i)
    if (v.data[static_cast<std::size_t>(i)]->Selected)
      n += v.data[static_cast<std::size_t>(i)]->Count;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc < 2) {
      std::cerr << "usage: find_bench FILE.qvd [--text-col N] [--small-col N] [--cells N]\n";
      return 2;
    }
    const std::string file = argv[1];
    std::int32_t textCol = 1, smallCol = 7;
    std::int64_t cells = 1000000;
    for (int k = 2; k + 1 < argc; k += 2) {
      const std::string o = argv[k];
      if (o == "--text-col")
        textCol = std::stoi(argv[k + 1]);
      else if (o == "--small-col")
        smallCol = std::stoi(argv[k + 1]);
      else if (o == "--cells")
        cells = std::stoll(argv[k + 1]);
      else
        throw std::invalid_argument("unknown option " + o);
    }
    TQvDocument doc;
    // The program's pool: a thread per job is close enough for a benchmark.
    doc.SetExecutor([](std::function<void()> Job) { std::thread(std::move(Job)).detach(); });
    const double load = Time([&] {
      doc.LoadData(file);
      doc.WaitForStatistics();
    });
    TDatArray& dd = doc.DD();
    const std::int32_t cols = dd.FieldsCount();
    if (textCol >= cols || smallCol >= cols) throw std::invalid_argument("no such field");
    const std::int64_t rows = dd.RowCount();
    Line("load " + file, load,
         FormatCount(rows) + " rows x " + std::to_string(cols) + " fields, " +
             std::to_string(std::thread::hardware_concurrency()) + " threads");
    const std::int32_t distinct = dd.FP()[static_cast<std::size_t>(textCol)]->Values.Count();
    const std::string field =
        "field " + std::to_string(textCol) + " (" + FormatCount(distinct) + " distinct)";

    TQvSearch s(doc);
    // Marking.
    s.Begin();
    {
      const double t_ = Time([&] { s.Mark("*7?", true, textCol + 1); });
      Line("search *7? case-sensitive, " + field, t_,
           FormatCount(MarkedCount(doc, textCol)) + " cells marked");
    }
    s.Begin();
    {
      const double t_ = Time([&] { s.Mark("*ab*", false, textCol + 1); });
      Line("search *ab* not case-sensitive, " + field, t_,
           FormatCount(MarkedCount(doc, textCol)) + " cells marked");
    }
    // Exact: the text in the last row, so that the walk below crosses the table.
    const std::string last = dd.GetCellValue(rows - 1, textCol);
    s.Begin();
    {
      const double t_ = Time([&] { s.Mark(last, true, textCol + 1); });
      Line("search exact, first (builds the field's index)", t_,
           FormatCount(MarkedCount(doc, textCol)) + " cells marked");
    }
    s.Begin();
    {
      const double t_ = Time([&] { s.Mark(last, true, textCol + 1); });
      Line("search exact, again", t_);
    }

    // Repeat Search: from the top, the farthest any walk goes without a stop.
    s.Begin();
    dd.UnMarkAll();
    s.Mark(last, true, 0);  // over all fields: one marked column of ten
    std::int64_t firstRow = -1;
    for (std::int64_t r = 0; r < rows && firstRow < 0; ++r)
      if (dd.GetCellValueMarked(r, textCol)) firstRow = r;
    s.CellSelected(firstRow + 2, 1);  // just past the first match
    {
      // Pressed before the index of marked rows is there: every row is read.
      const double t_ = Time([&] { s.FindNext(); });
      Line("Repeat Search, exact text, all fields, no index yet", t_,
           "takes the marks; row " + FormatCount(s.LastY()) + " from row " +
               FormatCount(firstRow + 2));
    }
    {
      // The index the walk started is made on a thread of its own.
      const double t_ = Time([&] {
        s.KeepIndex();
        while (!s.IndexReady()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      });
      Line("index of marked rows made (background)", t_);
    }
    s.CellSelected(firstRow + 2, 1);
    double worst = 0, total = 0;
    int steps = 0;
    for (;;) {
      const std::int64_t from = s.FFoundY;
      const double t = Time([&] { s.FindNext(); });
      worst = std::max(worst, t);
      total += t;
      ++steps;
      if (s.LastY() <= from || steps > 50) break;
    }
    Line("Repeat Search, exact text, all fields: worst step", worst,
         std::to_string(steps) + " steps round the table, " +
             FormatCount(MarkedCount(doc, textCol)) + " marked cells, with the index");
    Line("Repeat Search, exact text: mean step", total / steps);
    s.Begin();
    s.Mark("*00", true, textCol + 1);
    s.KeepIndex();
    while (!s.IndexReady()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    worst = 0;
    total = 0;
    for (int i = 0; i < 1000; ++i) {
      const double t = Time([&] { s.FindNext(); });
      worst = std::max(worst, t);
      total += t;
    }
    Line("Repeat Search, *00 in one field: worst of 1000 (index made)", worst,
         "mean " + std::to_string(total / 1000 * 1000) + " ms");
    dd.UnMarkAll();

    // The filter: the first screen is the row map of the whole table.
    TRowFilter f;
    const std::string some = dd.GetCellValue(0, smallCol);
    TColumnFilter eq;
    eq.Kind = TFilterKind::Equal;
    eq.Text = some;
    f.Set(dd.FFPPos()[static_cast<std::size_t>(smallCol)], eq);
    std::vector<std::int64_t> shown;
    {
      const double t_ = Time([&] { shown = f.Apply(dd, doc.Executor()); });
      Line("filter Equal on field " + std::to_string(smallCol), t_,
           FormatCount(static_cast<std::int64_t>(shown.size())) + " rows shown");
    }
    TColumnFilter has;
    has.Kind = TFilterKind::Contains;
    has.Text = "ab";
    f.ClearAll();
    f.Set(dd.FFPPos()[static_cast<std::size_t>(textCol)], has);
    {
      const double t_ = Time([&] { shown = f.Apply(dd, doc.Executor()); });
      Line("filter Contains on " + field, t_,
           FormatCount(static_cast<std::int64_t>(shown.size())) + " rows shown");
    }
    // The value list of the filter's drop-down.
    {
      const TKelBinaryTree& v = dd.FP()[static_cast<std::size_t>(textCol)]->Values;
      std::vector<std::int32_t> order;
      const double t_ = Time([&] { order = SortedEntries(v, 0, v.Count()); });
      Line("order of the values of " + field, t_, "one thread");
    }
    {
      TValueOrders orders(doc);
      const double start = NowSeconds();
      std::shared_ptr<const std::vector<TFilterValue>> list;
      // Right after a load: the orders are being made; the list does not wait.
      orders.Reset();
      const double first = Time([&] { list = orders.List(textCol); });
      Line("filter value list, first open: " + field, first,
           list ? "ready" : "not ready yet: the drop-down shows at once and fills in later");
      while (!(list = orders.List(textCol)))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      Line("filter value list ready after the load (background)", NowSeconds() - start,
           "fields ordered smallest first");
      const double cached = Time([&] { list = orders.List(textCol); });
      Line("filter value list, open again: " + field, cached,
           FormatCount(static_cast<std::int64_t>(list->size())) + " values");
      // An edit: one cell takes a new text; the next list has it and its count.
      doc.SetCellText(0, textCol, "a value no cell had");
      const double edited = Time([&] { list = orders.List(textCol); });
      Line("filter value list after a cell edit: " + field, edited,
           FormatCount(static_cast<std::int64_t>(list->size())) + " values");
      doc.Undo();
    }

    // Replace all: values of the small field until `cells` cells are marked.
    {
      TKelBinaryTree& v = dd.FP()[static_cast<std::size_t>(smallCol)]->Values;
      std::int64_t marked = 0;
      for (std::int32_t i = 0; i < v.Count() && marked < cells; ++i) {
        v.data[static_cast<std::size_t>(i)]->Selected = true;
        marked += v.data[static_cast<std::size_t>(i)]->Count;
      }
      dd.SetMarked(true);
      s.Begin();
      s.FStartX = s.FEndX = smallCol + 1;
      s.MarksChanged();
      s.FReplace = true;
      s.FReplaceWIth = "replaced";
      s.FAction = raReplaceAll;
      {
        const double t_ = Time([&] { s.FindNext(); });
        Line("Replace all in field " + std::to_string(smallCol), t_,
             FormatCount(s.Replaced()) + " cells");
      }
      {
        const double t_ = Time([&] { doc.Undo(); });
        Line("Undo Replace", t_);
      }
    }
    std::printf("peak RSS %.1f MiB\n", PeakMiB());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "find_bench: %s\n", e.what());
    return 1;
  }
}
