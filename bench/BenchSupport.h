// Measuring helpers shared by the benchmark programs (Linux /proc).
#pragma once

#include <malloc.h>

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

inline double NowSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace vyro::bench
