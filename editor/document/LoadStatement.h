// The QlikView script statement that loads a document's table back from its
// file, as the metadata dialog builds it.
#pragma once

#include <string>

#include "QVDLib.h"

namespace vyro {

// "[" in front unless the name already begins with one, "]" behind unless it
// already ends with one; nothing inside is escaped.
std::string BracketName(const std::string& Name);

// "[Table]:", "LOAD ", one bracketed field per line (a comma after all but
// the last), "From ", the bracketed file name and "(QVX);" for a file ending
// in .qvx (any case), "(QVD);" otherwise; every line ends with CR LF.
std::string MakeLoadStatement(const std::string& TableName, const TFP& FP,
                              const std::string& FileName);

}  // namespace vyro
