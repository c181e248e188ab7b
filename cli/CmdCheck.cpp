// vyro-cli check FILE: verifies a QVD file without trusting its header.
// vyro-cli check FOLDER: lists the work files that saves killed before they
// finished left in the folder (a finished or failed save removes its own).
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <regex>
#include <stdexcept>

#include "Command.h"
#include "FileSys.h"
#include "QvdCheck.h"
#include "keltools.h"

namespace vyro::cli {
namespace {

// The names the writers give their work files: the target's name with
// ".vyrotmp" (and a number, and ".cells" for a workbook's cell store), or
// with its extension replaced by ".qvdvm" or ".qvdv" (and a number).
bool IsWorkFileName(const std::string& name) {
  static const std::regex pattern(R"(.*\.vyrotmp[0-9]*(\.cells[0-9]*)?|.*\.qvdvm?[0-9]*)");
  return std::regex_match(name, pattern);
}

int CheckFolder(const std::string& folder) {
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.is_regular_file() && IsWorkFileName(e.path().filename().string()))
      left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  if (left.empty()) {
    std::cout << "OK\n";
    return 0;
  }
  for (const auto& name : left)
    std::cout << name << ": work file of a save that did not finish; remove it when no save runs\n";
  return 1;
}

int Run(const CommandArgs& args) {
  if (args.size() != 1) throw std::runtime_error("usage: vyro-cli check FILE");
  const std::string& file = args[0];
  if (fs::IsDirectory(file)) return CheckFolder(file);
  if (!fs::Exists(file)) throw std::runtime_error("File not found: " + file);
  if (TableFileKindOf(file) == TTableFileKind::Qvx)
    throw std::runtime_error("check verifies QVD files; " + file + " is a QVX file");
  const auto problems = CheckQvdFile(file);
  if (problems.empty()) {
    std::cout << "OK\n";
    return 0;
  }
  for (const auto& p : problems) std::cout << "byte " << p.Position << ": " << p.Message << "\n";
  return 1;
}

Registrar reg("check",
              "FILE | FOLDER   verifies every part of a QVD file; of a folder, lists the work "
              "files of saves that did not finish",
              &Run);

}  // namespace
}  // namespace vyro::cli
