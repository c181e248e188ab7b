// Verification of a QVD file that trusts none of its header values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vyro {

struct TQvdProblem {
  std::int64_t Position = 0;  // byte position in the file
  std::string Message;
};

// Every problem found, in file order of discovery; empty when the file is
// sound. Raises only when the file cannot be opened at all.
std::vector<TQvdProblem> CheckQvdFile(const std::string& FileName);

}  // namespace vyro
