// vyro-cli check FILE: verifies a QVD file without trusting its header.
// vyro-cli check FOLDER: lists the work files and journals that saves killed
// before they finished left in the folder (a finished or failed save removes
// its own; the next save to the same target removes a killed one's).
#include <algorithm>
#include <iostream>
#include <stdexcept>

#include "Command.h"
#include "FileSys.h"
#include "QvdCheck.h"
#include "SaveJournal.h"
#include "keltools.h"

namespace vyro::cli {
namespace {

int CheckFolder(const std::string& folder) {
  std::vector<std::string> left;
  // Through the file layer: names are UTF-8 there on every system.
  for (const std::string& name : fs::FolderNames(folder))
    if ((IsWorkFileName(name) || IsSaveJournalName(name)) &&
        fs::IsPlainFile(fs::Join(folder, name)))
      left.push_back(name);
  std::sort(left.begin(), left.end());
  if (left.empty()) {
    std::cout << "OK\n";
    return 0;
  }
  for (const auto& name : left) {
    if (IsSaveJournalName(name))
      std::cout << name << ": " << TSaveJournal::Describe(fs::Join(folder, name)) << "\n";
    else
      std::cout << name
                << ": work file of a save that did not finish; remove it when no save runs\n";
  }
  return 1;
}

int Run(const CommandArgs& args) {
  if (args.size() != 1) throw std::runtime_error("usage: vyro-cli check FILE");
  const std::string& file = args[0];
  if (fs::IsDirectory(file)) return CheckFolder(file);
  RequireInputFile(file);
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
