// Conversion benchmark: opens a file as a document (full load) and saves it
// to each target in turn the way the editor's save does. One line per
// target: rows, fields, seconds, CPU seconds (user + system of the process,
// which the shared machine's other programs do not inflate), MiB written,
// MiB/s written, rows/s, and the peak resident size during that save (reset
// before each) next to the resident size the loaded document holds.
//
//   convert_bench IN.qvd OUT1.qvd [OUT2.qvx OUT3.txt OUT4.parquet ...] [--keep]
//
// Every target a save writes works, by extension: .csv, .tsv, .jsonl,
// .sqlite and .parquet as the older ones.
//
// Make the input with qvd_bench (e.g. `qvd_bench /tmp/t.qvd --rows 20000000
// --preset mixed10 --keep`). Targets are removed afterwards unless --keep.
// Linux only for the memory figures.

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "FileSys.h"
#include "QvDocument.h"

using namespace vyro;
using namespace vyro::bench;

int main(int argc, char** argv) {
  try {
    std::vector<std::string> targets;
    bool keep = false;
    for (int i = 2; i < argc; ++i) {
      if (std::string(argv[i]) == "--keep")
        keep = true;
      else
        targets.emplace_back(argv[i]);
    }
    if (argc < 3 || targets.empty()) {
      std::fprintf(stderr, "usage: convert_bench IN OUT... [--keep]\n");
      return 2;
    }
    TQvDocument doc;
    doc.SetFilename(argv[1]);
    double t = NowSeconds();
    doc.LoadData(argv[1]);
    const double load = NowSeconds() - t;
    const std::int64_t rows = doc.DD().RowCount();
    const std::size_t fields = doc.DD().FP().size();
    std::printf("load: %lld rows x %zu fields in %.2fs, resident %.0f MiB\n",
                static_cast<long long>(rows), fields, load, StatusMiB("VmRSS:"));
    std::fflush(stdout);
    for (const std::string& out : targets) {
      const double before = StatusMiB("VmRSS:");
      ResetPeak();
      t = NowSeconds();
      const double cpu = CpuSeconds();
      doc.SaveToFile(out);
      const double secs = NowSeconds() - t;
      const double cpuSecs = CpuSeconds() - cpu;
      const double mib = static_cast<double>(fs::SizeOf(out)) / (1024.0 * 1024.0);
      std::printf(
          "save %s: %.2fs, cpu %.2fs, %.0f MiB written, %.1f MiB/s, %.0f rows/s, peak resident "
          "%.0f MiB "
          "(document %.0f MiB)\n",
          out.c_str(), secs, cpuSecs, mib, mib / secs, static_cast<double>(rows) / secs,
          StatusMiB("VmHWM:"), before);
      std::fflush(stdout);
      if (!keep) fs::Remove(out);
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "convert_bench: %s\n", e.what());
    return 1;
  }
}
