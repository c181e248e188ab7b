// QVD benchmark: writes a synthetic table through our writer, then opens it
// (header, every symbol table and the whole index table in memory) and
// decodes every cell to its text. One line per measure, with rows/s, MB/s
// and the peak resident memory of that phase.
//
//   qvd_bench OUT.qvd --rows N --col KIND:DISTINCT[:NULLS] ... [--seed S] [--keep]
//   qvd_bench OUT.qvd --rows N --preset mixed6|mixed10
//   qvd_bench --read FILE.qvd          (open and decode an existing file)
//
// --keep leaves the written file in place; --write-only makes the program the
// synthetic-table generator (writes and keeps the file, no read-back).
//
// KIND is text, integer, double, dual or date. Linux only: the phase peaks
// come from /proc/self/status after resetting them through clear_refs.

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "BenchSupport.h"
#include "QVDLib.h"
#include "QvdBits.h"
#include "SyntheticQvd.h"
#include "keltools.h"

using namespace vyro;
using namespace vyro::bench;

namespace {

double FileMiB(const std::string& p) {
  return static_cast<double>(fs::SizeOf(p)) / (1024.0 * 1024.0);
}

void Report(const char* what, std::int64_t rows, std::size_t fields, double secs, double mib,
            const char* mibWhat) {
  std::printf(
      "%-6s rows=%lld fields=%zu time=%.3fs rows/s=%.0f MB/s=%.1f (%s %.1f MB) peakRSS=%.0fMB\n",
      what, static_cast<long long>(rows), fields, secs, static_cast<double>(rows) / secs,
      mib / secs, mibWhat, mib, PeakMiB());
  std::fflush(stdout);
}

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

void ReadAndDecode(const std::string& path) {
  ResetPeak();
  auto t0 = Clock::now();
  TQvdFile q;
  q.SetFileName(path);
  q.ReadHeader();
  q.ReadValuesVYRO([](const std::string&, std::int32_t, std::int32_t) {});
  const auto rec = static_cast<std::size_t>(q.RecordByteSize());
  TCArray raw(static_cast<std::size_t>(q.IndexTableBytes(q.NoOfRecords)));
  q.ReadRecords(raw, q.NoOfRecords, [](const std::string&, std::int32_t, std::int32_t) {});
  const auto nf = static_cast<std::size_t>(q.NumberOfFields());
  Report("open", q.NoOfRecords, nf, Since(t0), FileMiB(path), "file");

  // Every cell to its text, the way the grid asks for it.
  t0 = Clock::now();
  std::string cell;
  std::uint64_t textBytes = 0, nulls = 0;
  for (std::int64_t r = 0; r < q.NoOfRecords; ++r) {
    const std::uint8_t* p = raw.data() + static_cast<std::size_t>(r) * rec;
    for (std::size_t i = 0; i < nf; ++i) {
      const TQvdField& f = q.Fields[i];
      const std::int64_t idx =
          QvdSymbolIndex(QvdExtractBits(p, rec, f.BitOffset, f.BitWidth), f.Bias, f.Values.FCount);
      if (idx < 0) {
        cell.clear();
        ++nulls;
      } else {
        cell = f.Values.data[static_cast<std::size_t>(idx)]->StrValue;
      }
      textBytes += cell.size();
    }
  }
  Report("decode", q.NoOfRecords, nf, Since(t0), static_cast<double>(textBytes) / (1024.0 * 1024.0),
         "text");
  std::fprintf(stderr, "decode: %llu NULL cells\n", static_cast<unsigned long long>(nulls));
}

}  // namespace

int main(int argc, char** argv) {
  try {
    std::vector<std::string> a(argv + 1, argv + argc);
    if (a.size() == 2 && a[0] == "--read") {
      ReadAndDecode(a[1]);
      return 0;
    }
    if (a.empty())
      throw std::invalid_argument("usage: see the comment at the top of qvd_bench.cpp");
    bench::Table t;
    std::string out = a[0];
    bool keep = false, readBack = true;
    for (std::size_t k = 1; k < a.size(); ++k) {
      auto next = [&]() -> const std::string& {
        if (k + 1 >= a.size()) throw std::invalid_argument(a[k] + " needs a value");
        return a[++k];
      };
      if (a[k] == "--rows")
        t.rows = std::stoll(next());
      else if (a[k] == "--col")
        t.columns.push_back(bench::ParseColumn(next()));
      else if (a[k] == "--preset")
        t.columns = Preset(next());
      else if (a[k] == "--seed")
        t.seed = std::stoull(next());
      else if (a[k] == "--keep")
        keep = true;
      else if (a[k] == "--write-only")
        keep = true, readBack = false;
      else
        throw std::invalid_argument("unknown option " + a[k]);
    }
    if (t.columns.empty()) throw std::invalid_argument("no columns: give --col or --preset");

    {
      // Filling the dictionaries is setup; the write is the streaming of the
      // rows and FinishWriting. The peak covers both: the dictionaries are
      // what a write must hold.
      ResetPeak();
      auto t0 = Clock::now();
      auto w = bench::PrepareTable(t, out);
      std::fprintf(stderr, "setup: dictionaries filled in %.3fs\n", Since(t0));
      t0 = Clock::now();
      bench::StreamRows(*w, t);
      Report("write", t.rows, t.columns.size(), Since(t0), FileMiB(out), "file");
    }
    if (!readBack) return 0;
    ReadAndDecode(out);
    if (!keep) fs::Remove(out);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qvd_bench: %s\n", e.what());
    return 1;
  }
}
