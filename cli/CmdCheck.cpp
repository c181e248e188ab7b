// vyro-cli check FILE: verifies a QVD file without trusting its header.
#include <iostream>
#include <stdexcept>

#include "Command.h"
#include "FileSys.h"
#include "QvdCheck.h"
#include "keltools.h"

namespace vyro::cli {
namespace {

int Run(const CommandArgs& args) {
  if (args.size() != 1) throw std::runtime_error("usage: vyro-cli check FILE");
  const std::string& file = args[0];
  if (!fs::Exists(file) || fs::IsDirectory(file))
    throw std::runtime_error("File not found: " + file);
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

Registrar reg("check", "FILE   verifies every part of a QVD file", &Run);

}  // namespace
}  // namespace vyro::cli
