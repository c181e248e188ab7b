/*
 * Builds a script's LOAD statement as text, passing table, field and file names alike through one
 * bracketing helper.
 */
#include "LoadStatement.h"

#include "keltools.h"

namespace vyro {

std::string BracketName(const std::string& Name) {
  std::string s;
  // The two ends are tested separately, so "[a" becomes "[a]" and an empty name becomes "[]".
  if (Name.empty() || Name.front() != '[') s += '[';
  s += Name;
  if (Name.empty() || Name.back() != ']') s += ']';
  return s;
}

std::string MakeLoadStatement(const std::string& TableName, const TFP& FP,
                              const std::string& FileName) {
  std::string s = BracketName(TableName) + ":\r\nLOAD \r\n";
  for (std::size_t i = 0; i < FP.size(); ++i) {
    s += BracketName(FP[i]->FieldName);
    s += i + 1 < FP.size() ? ",\r\n" : "\r\n";
  }
  const bool qvx = TableFileKindOf(FileName) == TTableFileKind::Qvx;
  s += "From \r\n" + BracketName(FileName) + "\r\n" + (qvx ? "(QVX);" : "(QVD);") + "\r\n";
  return s;
}

}  // namespace vyro
