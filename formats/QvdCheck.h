// Verification of a QVD file that trusts none of its header values.
#pragma once

#include <string>
#include <vector>

#include "QVDLib.h"  // TQvdProblem

namespace vyro {

// Every problem found, in file order of discovery; empty when the file is
// sound. Raises only when the file cannot be opened at all. What it reports
// of the record layout and the stored values is what makes the readers
// refuse the file (TQvdFile::CheckRecordLayout, CheckStoredValues).
std::vector<TQvdProblem> CheckQvdFile(const std::string& FileName);

}  // namespace vyro
