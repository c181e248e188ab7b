// QVX benchmark: writes a table of dual values through our writer (the way a
// document is saved), then reads it back record by record into texts. One
// line per measure, with rows/s, MB/s and the peak resident memory of that
// phase.
//
//   qvx_bench OUT.qvx [--rows N] [--keep]
//   qvx_bench --read FILE.qvx          (read an existing file)
//
// Besides wall time, the CPU time (user + system) of the phase and the
// rate per CPU second: on a machine shared with other work the wall time
// says more about the others than about the reader.
//
// Six fields: an id, a number with decimals, a date, a short text from a
// small set, a longer free text and a field that is empty every 7th row.
// Linux only: the phase peaks come from /proc/self/status after resetting
// them through clear_refs.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "BenchSupport.h"
#include "QvxLib.h"
#include "keltools.h"

using namespace vyro;
using namespace vyro::bench;

namespace {

// Appends rather than prepends: GCC 12 warns falsely on "literal" + string&&.
std::string Cat(std::string a, const std::string& b) { return a += b; }

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

void Report(const char* what, std::int64_t rows, std::size_t fields, double secs, double cpu,
            const std::string& path) {
  const double mib = static_cast<double>(fs::SizeOf(path)) / (1024.0 * 1024.0);
  std::printf(
      "%-6s rows=%lld fields=%zu time=%.3fs rows/s=%.0f MB/s=%.1f cpu=%.3fs MB/s-of-cpu=%.1f "
      "(file %.1f MB) peakRSS=%.0fMB\n",
      what, static_cast<long long>(rows), fields, secs, static_cast<double>(rows) / secs,
      mib / secs, cpu, mib / cpu, mib, PeakMiB());
  std::fflush(stdout);
}

void Write(const std::string& path, std::int64_t rows) {
  ResetPeak();
  const auto t0 = Clock::now();
  const double c0 = CpuSeconds();
  TQVXFile w;
  w.FileName = path;
  w.TableName = "Bench";
  const char* names[] = {"Id", "Amount", "Day", "Region", "Comment", "Sometimes"};
  w.SetNumberOfFields(6);
  for (int i = 0; i < 6; ++i) w.Fields[static_cast<std::size_t>(i)].FieldName = names[i];
  w.SetDualType(true);
  w.Fields[1].ValFieldType = TKelFieldType::kftFloat;
  w.Fields[2].ValFieldType = TKelFieldType::kftDate;
  w.WriteHeader();
  const char* regions[] = {"North", "South", "East", "West", "Z\xC3\xBCrich"};
  for (std::int64_t r = 0; r < rows; ++r) {
    const double amount = static_cast<double>(r % 100000) / 100.0;
    const double day = 40000.0 + static_cast<double>(r % 5000);
    w.AssignFieldValue2(0, std::to_string(r));
    w.AssignFieldValue(1, amount);
    w.AssignFieldValue2(1, FloatToStrGeneral(amount));
    w.AssignFieldValue(2, day);
    w.AssignFieldValue2(2, Cat("2009-07-", std::to_string(10 + r % 20)));
    w.AssignFieldValue2(3, regions[r % 5]);
    w.AssignFieldValue2(4,
                        Cat(Cat("order ", std::to_string(r * 7919 % 1000003)), " shipped on time"));
    w.AssignFieldValue2(5, r % 7 == 0 ? std::string() : Cat("x", std::to_string(r % 13)));
    w.WriteRecord();
  }
  w.FinishWriting();
  Report("write", rows, 6, Since(t0), CpuSeconds() - c0, path);
}

void Read(const std::string& path) {
  ResetPeak();
  const auto t0 = Clock::now();
  const double c0 = CpuSeconds();
  TQVXFile q;
  q.FileName = path;
  q.ReadHeader();
  TTrValues data(q.Fields.size());
  std::int64_t rows = 0;
  std::size_t bytes = 0;
  while (q.ReadRecord(data)) {
    ++rows;
    for (const auto& v : data) bytes += v.StrValue.size();
  }
  Report("read", rows, q.Fields.size(), Since(t0), CpuSeconds() - c0, path);
  if (bytes == 0 && rows > 0) std::printf("(no text read)\n");
}

}  // namespace

int main(int argc, char** argv) {
  try {
    std::string path;
    std::int64_t rows = 1000000;
    bool keep = false, readOnly = false;
    for (int i = 1; i < argc; ++i) {
      const std::string a = argv[i];
      if (a == "--rows" && i + 1 < argc)
        rows = StrToInt64(argv[++i]);
      else if (a == "--keep")
        keep = true;
      else if (a == "--read")
        readOnly = true;
      else
        path = a;
    }
    if (path.empty()) {
      std::fprintf(stderr,
                   "usage: qvx_bench OUT.qvx [--rows N] [--keep] | qvx_bench --read FILE.qvx\n");
      return 2;
    }
    if (!readOnly) Write(path, rows);
    Read(path);
    if (!readOnly && !keep) fs::Remove(path);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qvx_bench: %s\n", e.what());
    return 1;
  }
}
