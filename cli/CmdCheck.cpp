// vyro-cli check FILE: verifies a QVD file without trusting its header, or a
// QVX file up to its first fault.
// vyro-cli check FOLDER: lists the work files and journals that saves killed
// before they finished left in the folder (a finished or failed save removes
// its own; the next save to the same target removes a killed one's), and the
// files found only in their dated backup.
#include <algorithm>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <utility>

#include "Command.h"
#include "FileSys.h"
#include "QvdCheck.h"
#include "QvxCheck.h"
#include "SaveJournal.h"
#include "keltools.h"

namespace vyro::cli {
namespace {

// A dated backup's name: "T.qvd.20240131235958.bak", or with the number of
// a second backup in one second, "T.qvd.20240131235958.2.bak".
struct TBackupName {
  std::string Target;  // "" when the name is no backup's
  std::string Stamp;
  int Number = 0;
};
TBackupName BackupNameParts(const std::string& name) {
  constexpr std::size_t kStamp = 14;
  const std::string_view ext = ".bak";
  if (name.size() <= ext.size() || name.compare(name.size() - ext.size(), ext.size(), ext) != 0)
    return {};
  std::string_view rest(name.data(), name.size() - ext.size());
  auto lastPart = [&rest]() -> std::string_view {
    const std::size_t dot = rest.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    const std::string_view part = rest.substr(dot + 1);
    if (part.empty() || part.size() > kStamp) return {};
    for (const char c : part)
      if (c < '0' || c > '9') return {};
    return part;
  };
  TBackupName b;
  std::string_view part = lastPart();
  if (!part.empty() && part.size() < kStamp && part.size() <= 6) {
    b.Number = std::stoi(std::string(part));
    rest.remove_suffix(part.size() + 1);
    part = lastPart();
  }
  if (part.size() != kStamp) return {};
  b.Stamp = std::string(part);
  rest.remove_suffix(kStamp + 1);
  b.Target = std::string(rest);
  return b;
}

int CheckFolder(const std::string& folder) {
  // name -> its line: work files and journals by their own name, a lost
  // target by the target's name.
  std::map<std::string, std::string> found;
  std::map<std::string, std::pair<std::string, TBackupName>> newestBackup;
  // Through the file layer: names are UTF-8 there on every system.
  for (const std::string& name : fs::FolderNames(folder)) {
    if (!fs::IsPlainFile(fs::Join(folder, name))) continue;
    if (IsSaveJournalName(name))
      found[name] = TSaveJournal::Describe(fs::Join(folder, name));
    else if (IsWorkFileName(name))
      found[name] = "work file of a save that did not finish; remove it when no save runs";
    else if (TBackupName b = BackupNameParts(name); !b.Target.empty()) {
      auto& newest = newestBackup[b.Target];
      if (newest.first.empty() ||
          std::tie(b.Stamp, b.Number) > std::tie(newest.second.Stamp, newest.second.Number))
        newest = {name, std::move(b)};
    }
  }
  // A save of an earlier version renamed its target to the backup first: one
  // killed before the new file took the name left the file only there.
  for (const auto& [target, bak] : newestBackup)
    if (!fs::NameTaken(fs::Join(folder, target)))
      found[target] = "missing; a save that did not finish left its content only in " + bak.first;
  if (found.empty()) {
    std::cout << "OK\n";
    return 0;
  }
  for (const auto& [name, line] : found) std::cout << name << ": " << line << "\n";
  return 1;
}

int Run(const CommandArgs& args) {
  if (args.size() != 1) throw std::runtime_error("usage: vyro-cli check FILE");
  const std::string& file = args[0];
  if (fs::IsDirectory(file)) return CheckFolder(file);
  RequireTableFile(file, "check");
  const auto problems =
      TableFileKindOf(file) == TTableFileKind::Qvx ? CheckQvxFile(file) : CheckQvdFile(file);
  if (problems.empty()) {
    std::cout << "OK\n";
    return 0;
  }
  for (const auto& p : problems) std::cout << "byte " << p.Position << ": " << p.Message << "\n";
  return 1;
}

Registrar reg(
    "check",
    "FILE | FOLDER   verifies every part of a QVD or QVX file; of a folder, lists the work "
    "files of saves that did not finish and files left only in a backup",
    &Run);

}  // namespace
}  // namespace vyro::cli
