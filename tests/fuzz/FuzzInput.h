// The readers take file names, so every input is written to a file of this
// process's own first.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace vyro::fuzz {

// Writes the input to a file named for this process with the given extension
// (the extension picks the reader where a name decides).
inline std::string InputFile(const std::uint8_t* data, std::size_t size, const char* extension) {
  const char* tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/vyro-fuzz-" +
                     std::to_string(::getpid()) + extension;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  return path;
}

}  // namespace vyro::fuzz
