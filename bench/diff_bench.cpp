// Table comparison benchmark: a synthetic table against a copy with a share
// of its rows changed, compared in order and by a key, as `vyro-cli diff`
// does it (both files opened as documents, then TTableCompare). One line
// per measure: CPU seconds (the whole process, all threads) and memory.
//
//   diff_bench DIR [--rows N] [--changed SHARE] [--key F,...] [--keep]
//
// Writes DIR/diff_a.qvd (the mixed10 preset of qvd_bench) and DIR/diff_b.qvd
// (the same rows, SHARE of them, 0.01 by default, with new values in fields
// 4 to 10) unless they are there already; --keep leaves them for the next
// run. The key is fields 1 to 3 by default: mixed10 has no unique field, and
// the three together are unique at 10M rows (about 1e-5 odds of a repeat).
// Goals: the comparison's CPU (both opens included) at most 3 x that of
// opening one file, and its peak memory at most the two documents + 10 %.
#include <cstdio>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>

#include "BenchSupport.h"
#include "QvDocument.h"
#include "SyntheticQvd.h"
#include "TableCompare.h"

using namespace vyro;
using namespace vyro::bench;

namespace {

// The rows of StreamRows; in the copy, a row picked by its own hash takes
// other values in fields 4 on.
void WriteTable(const Table& t, const std::string& path, double changed) {
  auto w = PrepareTable(t, path);
  const std::size_t nf = t.columns.size();
  const auto changeBelow = static_cast<std::uint64_t>(std::ldexp(changed, 64));
  w->StartWriting();
  for (std::int64_t r = 0; r < t.rows; ++r) {
    const bool change = changed > 0 && SplitMix(~static_cast<std::uint64_t>(r)) < changeBelow;
    for (std::size_t i = 0; i < nf; ++i) {
      std::uint64_t h = SplitMix(t.seed ^ (static_cast<std::uint64_t>(r) * 0x100000001B3ull + i));
      if (change && i >= 3) h = SplitMix(h ^ 0xC0FFEEull);
      const Column& c = t.columns[i];
      // NULL shares as StreamRows has them.
      const double share = c.distinct == 0 ? 1.0 : c.nulls;
      const std::uint64_t nullBelow =
          share >= 1.0 ? ~0ull
                       : static_cast<std::uint64_t>(std::ldexp(std::min(share, 0.999999), 64));
      std::uint32_t v = kQvdNull;
      if (c.distinct > 0 && (nullBelow == 0 || SplitMix(h) >= nullBelow))
        v = static_cast<std::uint32_t>(h % static_cast<std::uint64_t>(c.distinct));
      w->AssignFieldValueIndex(static_cast<std::int32_t>(i), v);
    }
    w->WriteRecord();
  }
  w->NoOfRecords = t.rows;
  w->FinishWriting();
}

void Load(TQvDocument& doc, const std::string& path) {
  doc.SetExecutor([](std::function<void()>) {});
  doc.SetFilename(path);
  doc.LoadData(path);
}

// Forms each difference's texts as the command's report does, without
// writing them anywhere.
class TTextSink : public TCompareSink {
 public:
  explicit TTextSink(const TTableCompare& c) : FC(c) {}
  void Changed(std::int64_t RowA, std::int64_t RowB,
               const std::vector<TCellChange>& Cells) override {
    for (const TCellChange& c : Cells) {
      const auto& p = FC.Pairs()[static_cast<std::size_t>(c.Pair)];
      Line(p.Name);
      Line(FC.Text(0, RowA, p));
      Line(FC.Text(1, RowB, p));
      ++Lines;
    }
  }
  void Added(std::int64_t RowB) override { Row(1, RowB); }
  void Removed(std::int64_t RowA) override { Row(0, RowA); }
  std::int64_t Lines = 0;

 private:
  void Row(int side, std::int64_t row) {
    for (const auto& p : FC.Pairs()) Line(FC.Text(side, row, p));
    ++Lines;
  }
  void Line(std::string_view s) {
    FOut += s;
    if (FOut.size() > (1u << 20)) FOut.clear();
  }
  const TTableCompare& FC;
  std::string FOut;
};

}  // namespace

int main(int argc, char** argv) {
  try {
    std::vector<std::string> a(argv + 1, argv + argc);
    if (a.empty())
      throw std::invalid_argument("usage: see the comment at the top of diff_bench.cpp");
    Table t;
    t.rows = 10000000;
    t.columns = Preset("mixed10");
    double changed = 0.01;
    bool keep = false;
    std::vector<std::string> key;
    for (std::size_t k = 1; k < a.size(); ++k) {
      auto next = [&]() -> const std::string& {
        if (k + 1 >= a.size()) throw std::invalid_argument(a[k] + " needs a value");
        return a[++k];
      };
      if (a[k] == "--rows")
        t.rows = std::stoll(next());
      else if (a[k] == "--changed")
        changed = std::stod(next());
      else if (a[k] == "--key") {
        std::stringstream s(next());
        for (std::string f; std::getline(s, f, ',');) key.push_back(f);
      } else if (a[k] == "--keep")
        keep = true;
      else
        throw std::invalid_argument("unknown option " + a[k]);
    }
    const std::string pathA = a[0] + "/diff_a.qvd", pathB = a[0] + "/diff_b.qvd";
    if (!fs::Exists(pathA) || !fs::Exists(pathB)) {
      WriteTable(t, pathA, 0);
      WriteTable(t, pathB, changed);
    }
    if (key.empty()) {
      auto probe = PrepareTable(t, pathA);
      for (int i = 0; i < 3; ++i)
        key.push_back(probe->Fields[static_cast<std::size_t>(i)].FieldName);
    }

    ResetPeak();
    const double base = StatusMiB("VmRSS:");
    double cpu = CpuSeconds();
    double openCpu = 0, openMiB = 0;
    {
      TQvDocument doc;
      Load(doc, pathA);
      openCpu = CpuSeconds() - cpu;
      openMiB = StatusMiB("VmRSS:") - base;
      std::printf("open   rows=%lld cpu=%.2fs document=%.0fMB\n",
                  static_cast<long long>(doc.DD().RowCount()), openCpu, openMiB);
    }
    for (const bool byKey : {false, true}) {
      ResetPeak();
      const double start = StatusMiB("VmRSS:");
      cpu = CpuSeconds();
      TQvDocument da, db;
      Load(da, pathA);
      Load(db, pathB);
      const double docs = StatusMiB("VmRSS:") - start;
      const double loadCpu = CpuSeconds() - cpu;
      TCompareOptions o;
      if (byKey) o.Key = key;
      TTableCompare c(da.DD(), db.DD(), o);
      TTextSink sink(c);
      const TCompareCounts n = c.Run(sink);
      const double total = CpuSeconds() - cpu;
      const double peak = PeakMiB() - start;
      std::printf(
          "diff   %-8s cpu=%.2fs (opening both %.2fs, comparing %.2fs) = %.2f x open; "
          "peak=%.0fMB, documents=%.0fMB, %+.1f%%; same=%lld changed=%lld added=%lld "
          "removed=%lld lines=%lld\n",
          byKey ? "by key" : "in order", total, loadCpu, total - loadCpu, total / openCpu, peak,
          docs, 100.0 * (peak - docs) / docs, static_cast<long long>(n.Same),
          static_cast<long long>(n.Changed), static_cast<long long>(n.Added),
          static_cast<long long>(n.Removed), static_cast<long long>(sink.Lines));
      std::fflush(stdout);
    }
    if (!keep) {
      fs::Remove(pathA);
      fs::Remove(pathB);
    }
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "diff_bench: " << e.what() << "\n";
    return 1;
  }
}
