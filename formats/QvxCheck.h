// Verification of a QVX file: its header, every record, the end mark.
#pragma once

#include <string>
#include <vector>

#include "QVDLib.h"  // TQvdProblem

namespace vyro {

// The first problem found, with its byte position (a record's fault at the
// byte where that record starts); empty when the file is sound. A QVX file
// has no index to check a record against, so a fault ends the reading: what
// follows it cannot be told apart. Raises only when the file cannot be
// opened at all.
std::vector<TQvdProblem> CheckQvxFile(const std::string& FileName);

}  // namespace vyro
