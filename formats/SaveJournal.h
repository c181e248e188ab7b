// A save's journal: a small file next to the target that names, before each
// one exists, the work files the save creates, with the process that saves.
// A save killed before it finished leaves its journal; the next save to the
// same target finds it, and once that process has ended removes exactly the
// files it names, then the journal. A file that merely looks like a work file
// is named by no journal and so is never removed.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FileSys.h"

namespace vyro {

// The names the writers give their work files: the target's name with
// ".vyrotmp" (and a number, and ".cells" and a number for a workbook's cell
// store), or with its extension replaced by ".qvdvm" or ".qvdv" (and a number).
bool IsWorkFileName(const std::string& Name);
// A journal's name: the target's name with ".vyrosave" (and a number).
bool IsSaveJournalName(const std::string& Name);

// What a look at the journals of a target's folder did or found.
struct TSaveLeftovers {
  std::vector<std::string> Removed;  // paths: work files and journals of ended saves
};

class TSaveJournal {
 public:
  // Removes what ended saves to Target left, then starts this save's journal.
  // A clean-up that fails stops nothing: what it could not remove stays named.
  // Raises "Another save to <Target> is running" while another process saves
  // to Target.
  static std::shared_ptr<TSaveJournal> Start(const std::string& Target);
  // Removes the journal once none of its work files is left.
  ~TSaveJournal();
  TSaveJournal(const TSaveJournal&) = delete;
  TSaveJournal& operator=(const TSaveJournal&) = delete;

  // As fs::CreateWorkFile (the first free name of base, base + "1", ...; a
  // name already taken is never touched), each name in the journal before
  // the file is created. `base` lies in the target's folder.
  std::string CreateWorkFile(fs::File& f, const std::string& base);
  const std::string& Target() const { return FTarget; }
  const std::string& Name() const { return FName; }

  // The work files and journals that ended saves to Target left, removed.
  // Journals of running saves, of saves of another machine and files that
  // are no journal stay.
  static TSaveLeftovers RemoveLeftovers(const std::string& Target);
  // One phrase on a journal for a listing: whose it is and what becomes of it.
  static std::string Describe(const std::string& JournalPath);

 private:
  explicit TSaveJournal(std::string Target);
  void Note(const char* What, const std::string& Path, bool Durable);

  std::mutex FLock;
  std::string FTarget;
  std::string FName;
  fs::File FFile;
  std::vector<std::string> FWork;  // paths of the work files created
};

// A work file of a save, named in its journal, closed and removed when it goes.
class TWorkFile {
 public:
  TWorkFile(std::shared_ptr<TSaveJournal> Journal, const std::string& Base);
  ~TWorkFile();
  TWorkFile(const TWorkFile&) = delete;
  TWorkFile& operator=(const TWorkFile&) = delete;
  fs::File& Handle() { return FFile; }
  const std::string& Name() const { return FName; }

 private:
  std::shared_ptr<TSaveJournal> FJournal;  // outlives the file's removal
  fs::File FFile;
  std::string FName;
};

}  // namespace vyro
