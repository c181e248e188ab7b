// Document benchmark: opens a QVD or QVX file as a document (full load) the
// way the editor does, with the statistics passes handed to a background
// thread, and reports when the document is ready (row count known, first
// screen decodable) and when the statistics are in. Then it reads one screen
// of cells (50 rows x all columns) at the start, the middle and the end,
// recounts the value statistics, and with --save writes the unmodified
// document to OUT as QVD. Every phase prints its wall time, its CPU time
// (user + system) and the peak resident memory against the file size.
//
//   doc_bench FILE [--repeat N] [--save OUT.qvd]
//
// Make the tables with qvd_bench --write-only (README, "Benchmarks"). Wall
// times depend on the load of the machine; CPU times and memory barely do.
// Linux only for the memory figures.
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "FileSys.h"
#include "QvDocument.h"
#include "keltools.h"

using namespace vyro;
using namespace vyro::bench;

int main(int argc, char** argv) {
  try {
    if (argc < 2) {
      std::cerr << "usage: doc_bench FILE [--repeat N] [--save OUT.qvd]\n";
      return 2;
    }
    const std::string file = argv[1];
    int repeat = 3;
    std::string saveTo;
    for (int i = 2; i + 1 < argc; i += 2) {
      const std::string a = argv[i];
      if (a == "--repeat")
        repeat = std::max(1, std::stoi(argv[i + 1]));
      else if (a == "--save")
        saveTo = argv[i + 1];
    }
    const double fileMiB = static_cast<double>(FileSizeOf(file)) / (1024.0 * 1024.0);

    // The editor hands the passes to its thread pool; here each gets a
    // thread, joined after the document has gone.
    std::vector<std::jthread> pool;
    TQvDocument doc;
    doc.SetExecutor([&pool](std::function<void()> job) { pool.emplace_back(std::move(job)); });
    doc.SetFilename(file);
    double t = NowSeconds();
    const double cpu0 = CpuSeconds(RUSAGE_THREAD);
    doc.LoadData(file);
    const double load = NowSeconds() - t;
    const double loadCpu = CpuSeconds(RUSAGE_THREAD) - cpu0;
    const double peakReady = StatusMiB("VmHWM:");
    TDatArray& dd = doc.DD();
    std::printf(
        "ready      %s: %lld rows x %d fields, file %.1f MiB: %.3f s wall, %.3f s CPU, peak RSS "
        "%.0f MiB = %.2f x file\n",
        file.c_str(), static_cast<long long>(dd.RowCount()), dd.FieldsCount(), fileMiB, load,
        loadCpu, peakReady, peakReady / fileMiB);
    std::fflush(stdout);
    doc.WaitForStatistics();
    const double stats = NowSeconds() - t;
    const double peakStats = StatusMiB("VmHWM:");
    std::printf(
        "statistics in %.3f s wall after the open began, %.3f s CPU for open and statistics, "
        "peak RSS %.0f MiB = %.2f x file\n",
        stats, CpuSeconds(RUSAGE_SELF), peakStats, peakStats / fileMiB);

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
          for (std::int32_t c = 0; c < dd.FieldsCount(); ++c) bytes += dd.CellText(r, c).size();
        best = std::min(best, NowSeconds() - t);
      }
      std::printf("screen %-6s rows %lld..%lld x %d columns: %.1f us (best of %d)\n", names[s],
                  static_cast<long long>(starts[s]),
                  static_cast<long long>(std::min(n, starts[s] + 50) - 1), dd.FieldsCount(),
                  best * 1e6, repeat);
    }

    double best = 1e9, bestCpu = 1e9;
    for (int k = 0; k < repeat; ++k) {
      t = NowSeconds();
      const double c0 = CpuSeconds(RUSAGE_SELF);
      dd.CountValues();
      dd.WaitForStatistics();
      best = std::min(best, NowSeconds() - t);
      bestCpu = std::min(bestCpu, CpuSeconds(RUSAGE_SELF) - c0);
    }
    std::printf("CountValues: %.3f s wall, %.3f s CPU (best of %d, %.0f cells/s)\n", best, bestCpu,
                repeat, static_cast<double>(n) * dd.FieldsCount() / best);
    std::fflush(stdout);

    const double peak = StatusMiB("VmHWM:");
    std::printf("peak RSS before any save %.1f MiB = %.2f x file size (%.1f MiB)%s\n", peak,
                peak / fileMiB, fileMiB, bytes ? "" : " ");
    std::fflush(stdout);

    if (!saveTo.empty()) {
      ResetPeak();
      t = NowSeconds();
      const double c0 = CpuSeconds(RUSAGE_SELF), s0 = SystemSeconds();
      doc.SaveToFile(saveTo);
      const double secs = NowSeconds() - t;
      const double cpu = CpuSeconds(RUSAGE_SELF) - c0, sys = SystemSeconds() - s0;
      std::printf(
          "save       %s: %.3f s wall = %.2f x open, %.3f s CPU (%.3f s of it system) = %.2f x "
          "open, peak RSS %.0f MiB\n",
          saveTo.c_str(), secs, secs / load, cpu, sys, cpu / loadCpu, StatusMiB("VmHWM:"));
      fs::Remove(saveTo);
    }
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "doc_bench: " << e.what() << "\n";
    return 1;
  }
}
