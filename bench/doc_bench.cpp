// Document benchmark: opens a QVD file as a document (full load), reads one
// screen of cells (50 rows x all columns) at the start, the middle and the
// end, and recounts the value statistics. One line per measure; memory is the
// process's peak resident size against the file size.
//
//   doc_bench FILE.qvd [--repeat N]
//
// Make a large table with qvd_bench (e.g. `qvd_bench /tmp/t.qvd --rows
// 20000000 --preset mixed10 --keep`). Linux only for the memory figures.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "BenchSupport.h"
#include "QvDocument.h"
#include "keltools.h"

using namespace vyro;
using namespace vyro::bench;

int main(int argc, char** argv) {
  try {
    if (argc < 2) {
      std::cerr << "usage: doc_bench FILE.qvd [--repeat N]\n";
      return 2;
    }
    const std::string file = argv[1];
    int repeat = 3;
    if (argc == 4 && std::string(argv[2]) == "--repeat") repeat = std::max(1, std::stoi(argv[3]));
    const double fileMiB = static_cast<double>(FileSizeOf(file)) / (1024.0 * 1024.0);

    TQvDocument doc;
    doc.SetFilename(file);
    double t = NowSeconds();
    doc.LoadData(file);
    const double load = NowSeconds() - t;
    const double rssLoad = StatusMiB("VmRSS:");
    TDatArray& dd = doc.DD();
    t = NowSeconds();
    doc.WaitForStatistics();
    const double statsTail = NowSeconds() - t;
    std::printf(
        "load %s: %lld rows x %d fields, file %.1f MiB, LoadData %.3f s (%.0f rows/s), "
        "background statistics finished %.3f s later, RSS after load %.1f MiB, raw block %.1f "
        "MiB\n",
        file.c_str(), static_cast<long long>(dd.RowCount()), dd.FieldsCount(), fileMiB, load,
        static_cast<double>(dd.RowCount()) / load, statsTail, rssLoad,
        static_cast<double>(dd.RawBlock().size()) / (1024.0 * 1024.0));

    const std::int64_t n = dd.RowCount();
    const std::int64_t starts[] = {0, std::max<std::int64_t>(0, n / 2 - 25),
                                   std::max<std::int64_t>(0, n - 50)};
    const char* names[] = {"start", "middle", "end"};
    std::size_t bytes = 0;
    for (int s = 0; s < 3; ++s) {
      double best = 1e9;
      for (int k = 0; k < repeat; ++k) {
        t = NowSeconds();
        for (std::int64_t r = starts[s]; r < std::min(n, starts[s] + 50); ++r)
          for (std::int32_t c = 0; c < dd.FieldsCount(); ++c) bytes += dd.GetCellValue(r, c).size();
        best = std::min(best, NowSeconds() - t);
      }
      std::printf("screen %-6s rows %lld..%lld x %d columns: %.1f us (best of %d)\n", names[s],
                  static_cast<long long>(starts[s]),
                  static_cast<long long>(std::min(n, starts[s] + 50) - 1), dd.FieldsCount(),
                  best * 1e6, repeat);
    }

    double best = 1e9;
    for (int k = 0; k < repeat; ++k) {
      t = NowSeconds();
      dd.CountValues();
      best = std::min(best, NowSeconds() - t);
    }
    std::printf("CountValues: %.3f s (best of %d, %.0f cells/s)\n", best, repeat,
                static_cast<double>(n) * dd.FieldsCount() / best);
    const double peak = StatusMiB("VmHWM:");
    std::printf("peak RSS %.1f MiB = %.2f x file size (%.1f MiB)%s\n", peak, peak / fileMiB,
                fileMiB, bytes ? "" : " ");
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "doc_bench: " << e.what() << "\n";
    return 1;
  }
}
