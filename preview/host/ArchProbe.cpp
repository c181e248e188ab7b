// Answers one question for the test scripts: does this machine run a Windows
// program of this build's architecture? Anything short of this line on
// standard output, with exit code 0, means it does not.
#include <windows.h>

#include <cstdio>

int main() {
  SYSTEM_INFO si{};
  GetNativeSystemInfo(&si);
  std::printf("vyro-arch-probe: %u-bit program ran (native processor architecture %u)\n",
              static_cast<unsigned>(sizeof(void*) * 8), si.wProcessorArchitecture);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
