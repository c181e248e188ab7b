// Measuring helpers shared by the benchmark programs (Linux /proc).
#pragma once

#include <malloc.h>
#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <string>

namespace vyro::bench {

// A value of /proc/self/status in MiB ("VmRSS:", "VmHWM:"); 0 when absent.
inline double StatusMiB(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string k = key;
  while (std::getline(in, line))
    if (line.rfind(k, 0) == 0) return std::stod(line.substr(k.size())) / 1024.0;
  return 0;
}

inline double PeakMiB() { return StatusMiB("VmHWM:"); }

// Starts a new peak: hands freed memory back, then resets VmHWM to VmRSS.
inline void ResetPeak() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
}

inline double TimevalSeconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// CPU seconds (user + system) of the whole process, or of the calling thread
// (RUSAGE_THREAD): on a shared machine the wall time also counts the other
// programs' turns.
inline double CpuSeconds(int who = RUSAGE_SELF) {
  rusage u{};
  getrusage(who, &u);
  return TimevalSeconds(u.ru_utime) + TimevalSeconds(u.ru_stime);
}

// System CPU seconds of the whole process.
inline double SystemSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return TimevalSeconds(u.ru_stime);
}

inline double NowSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace vyro::bench
