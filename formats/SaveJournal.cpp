#include "SaveJournal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace vyro {

namespace {

constexpr const char* kJournalSuffix = ".vyrosave";
constexpr std::string_view kMagic = "vyro-save-journal ";
// A journal is written in a few short lines; anything longer is no journal.
constexpr std::size_t kMaxJournalBytes = 1 << 20;
// A journal's first line is written in one call right after the file is
// made; one still without it after this long was left by a save that died.
constexpr std::int64_t kStartingSeconds = 10;

std::string_view StripDigits(std::string_view s) {
  while (!s.empty() && s.back() >= '0' && s.back() <= '9') s.remove_suffix(1);
  return s;
}

bool EndsWith(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The target's name without its extension: where a ".qvdv" name starts. As
// the writer names them, a name that starts with its only dot (".abc") has
// all of it taken as the extension.
std::string Stem(const std::string& name) {
  const std::size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// Names are written one to a line; bytes that would break the line or the
// header's fields are written as %XX.
std::string Escape(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c <= 0x20 || c == '%' || c == 0x7F) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string Unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      const std::string hex(s.substr(i + 1, 2));
      char* end = nullptr;
      const long v = std::strtol(hex.c_str(), &end, 16);
      if (end == hex.c_str() + 2) {
        out += static_cast<char>(v);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

bool IsBareName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string::npos && name.find('\0') == std::string::npos;
}

struct TJournalText {
  enum class TKind { NotAJournal, Starting, Whole, Busy } Kind = TKind::NotAJournal;
  fs::ProcessMark Mark;
  std::vector<std::string> Work;  // bare names
};

TJournalText ReadJournal(const std::string& path) {
  TJournalText j;
  std::string text;
  try {
    fs::File f;
    bool busy = false;
    if (!f.TryOpen(path, fs::OpenMode::Read, &busy)) {
      // Windows: a journal open in the save that writes it cannot be read.
      if (busy) j.Kind = TJournalText::TKind::Busy;
      return j;
    }
    text.resize(kMaxJournalBytes + 1);
    text.resize(f.Read(text.data(), text.size()));
  } catch (const std::exception&) {
    return j;
  }
  if (text.size() > kMaxJournalBytes) return j;
  const std::size_t nl = text.find('\n');
  if (nl == std::string::npos) {
    // Nothing yet, or the first line cut short by a stop of the machine.
    const std::size_t n = std::min(text.size(), kMagic.size());
    if (std::string_view(text).substr(0, n) == kMagic.substr(0, n))
      j.Kind = TJournalText::TKind::Starting;
    return j;
  }
  std::string_view header = std::string_view(text).substr(0, nl);
  if (header.substr(0, kMagic.size()) != kMagic) return j;
  header.remove_prefix(kMagic.size());
  bool pid = false, host = false;
  while (!header.empty()) {
    const std::size_t space = std::min(header.find(' '), header.size());
    const std::string_view field = header.substr(0, space);
    header.remove_prefix(std::min(space + 1, header.size()));
    const std::size_t eq = field.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = field.substr(0, eq);
    const std::string value = Unescape(field.substr(eq + 1));
    if (key == "pid") {
      char* end = nullptr;
      j.Mark.Pid = std::strtoll(value.c_str(), &end, 10);
      pid = !value.empty() && *end == '\0';
    } else if (key == "start") {
      j.Mark.Start = value;
    } else if (key == "boot") {
      j.Mark.Boot = value;
    } else if (key == "host") {
      j.Mark.Host = value;
      host = true;
    }
  }
  if (!pid || !host) return j;
  j.Kind = TJournalText::TKind::Whole;
  // Only whole lines count: a line cut short was never followed by its file.
  std::size_t at = nl + 1;
  for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string_view line = std::string_view(text).substr(at, end - at);
    if (line.substr(0, 5) == "work ") {
      j.Work.push_back(Unescape(line.substr(5)));
    } else if (line.substr(0, 6) == "taken ") {
      const std::string name = Unescape(line.substr(6));
      std::erase(j.Work, name);
    }
  }
  return j;
}

// The target a journal of this name belongs to: its name without the suffix.
std::string JournalTarget(const std::string& journalName) {
  std::string_view s = StripDigits(journalName);
  if (EndsWith(s, kJournalSuffix)) s.remove_suffix(std::string_view(kJournalSuffix).size());
  return std::string(s);
}

}  // namespace

bool IsWorkFileName(const std::string& Name) {
  std::string_view s = StripDigits(Name);
  if (EndsWith(s, ".cells")) {
    s.remove_suffix(6);
    return EndsWith(StripDigits(s), ".vyrotmp");
  }
  return EndsWith(s, ".vyrotmp") || EndsWith(s, ".qvdvm") || EndsWith(s, ".qvdv");
}

bool IsSaveJournalName(const std::string& Name) {
  return EndsWith(StripDigits(Name), kJournalSuffix);
}

TSaveLeftovers TSaveJournal::RemoveLeftovers(const std::string& Target) {
  TSaveLeftovers out;
  const std::string dir = fs::DirName(Target);
  const std::string target = BaseName(Target);
  const std::string stem = Stem(target);
  // As the journal of a save to Target is named (a long name made to fit).
  const std::string ourJournal = BaseName(fs::WorkFileCandidate(Target + kJournalSuffix, 0));
  struct TEnded {
    std::string Path;
    std::vector<std::string> Work;
  };
  std::vector<TEnded> ended;
  // Names a save that may still run has claimed: never removed, whoever else names them.
  std::set<std::string> claimed;
  for (const std::string& name : fs::FolderNames(dir)) {
    if (!IsSaveJournalName(name)) continue;
    const std::string path = fs::Join(dir, name);
    const bool ours = StripDigits(name) == ourJournal;
    TJournalText j = ReadJournal(path);
    switch (j.Kind) {
      case TJournalText::TKind::NotAJournal:
      case TJournalText::TKind::Busy:
        break;
      case TJournalText::TKind::Starting:
        if (ours && fs::SecondsSinceChange(path) > kStartingSeconds && fs::Remove(path))
          out.Removed.push_back(path);
        break;
      case TJournalText::TKind::Whole:
        switch (fs::LifeOf(j.Mark)) {
          case fs::ProcessLife::Ended:
            if (ours) ended.push_back({path, std::move(j.Work)});
            break;
          case fs::ProcessLife::Running:
          case fs::ProcessLife::Unknown:
            claimed.insert(j.Work.begin(), j.Work.end());
            break;
        }
        break;
    }
  }
  for (const TEnded& e : ended) {
    bool all = true;
    for (const std::string& name : e.Work) {
      // Only a work file's name of this target in this folder: a journal
      // that names anything else is not one a save wrote. (A name made to
      // fit a folder entry keeps at least the first 200 bytes of the stem.)
      const std::size_t same = std::min<std::size_t>(stem.size(), 200);
      if (!IsBareName(name) || !IsWorkFileName(name) || name.compare(0, same, stem, 0, same) != 0)
        continue;
      if (claimed.count(name)) {
        all = false;
        continue;
      }
      const std::string path = fs::Join(dir, name);
      // What a save creates is a plain file; a folder or link under the name is someone else's.
      if (!fs::IsPlainFile(path)) continue;
      if (fs::Remove(path))
        out.Removed.push_back(path);
      else
        all = false;
    }
    // A journal that names a file still there stays for the next look.
    if (all && fs::Remove(e.Path)) out.Removed.push_back(e.Path);
  }
  return out;
}

std::string TSaveJournal::Describe(const std::string& JournalPath) {
  const std::string target = JournalTarget(BaseName(JournalPath));
  const TJournalText j = ReadJournal(JournalPath);
  const std::string pid = std::to_string(j.Mark.Pid);
  switch (j.Kind) {
    case TJournalText::TKind::NotAJournal:
      return "named like a save journal but none; no save removes it";
    case TJournalText::TKind::Busy:
      return "journal of a save that runs now";
    case TJournalText::TKind::Starting:
      return "journal of a save that stopped as it started; the next save to " + target +
             " removes it";
    case TJournalText::TKind::Whole:
      break;
  }
  switch (fs::LifeOf(j.Mark)) {
    case fs::ProcessLife::Running:
      return "journal of a save that runs now (process " + pid + ")";
    case fs::ProcessLife::Unknown:
      return "journal of a save on " + j.Mark.Host + " (process " + pid +
             "); remove it and the files it names once that save has ended";
    case fs::ProcessLife::Ended:
      break;
  }
  return "journal of a save that did not finish (process " + pid +
         " has ended); the next save to " + target + " removes it and the work files it names";
}

namespace {

// Another journal of Target whose save still runs in another process (or, on
// Windows, is held open by one).
bool AnotherSaveRuns(const std::string& Target, const std::string& OwnJournal) {
  const std::string dir = fs::DirName(Target);
  const std::string ours = BaseName(fs::WorkFileCandidate(Target + kJournalSuffix, 0));
  const fs::ProcessMark me = fs::ThisProcess();
  for (const std::string& name : fs::FolderNames(dir)) {
    if (!IsSaveJournalName(name) || StripDigits(name) != ours) continue;
    // By name, not by path: the folder of "t.qvd" is ".", and ".\\t.qvd~..."
    // is still our own journal, which Windows will not let us open again
    // while we write it (it would read as another save's).
    if (name == BaseName(OwnJournal)) continue;
    const std::string path = fs::Join(dir, name);
    const TJournalText j = ReadJournal(path);
    if (j.Kind == TJournalText::TKind::Busy) return true;
    if (j.Kind != TJournalText::TKind::Whole) continue;
    if (j.Mark.Pid == me.Pid && j.Mark.Start == me.Start && j.Mark.Host == me.Host) continue;
    if (fs::LifeOf(j.Mark) == fs::ProcessLife::Running) return true;
  }
  return false;
}

}  // namespace

std::shared_ptr<TSaveJournal> TSaveJournal::Start(const std::string& Target) {
  try {
    RemoveLeftovers(Target);
  } catch (const std::exception&) {
  }
  std::shared_ptr<TSaveJournal> journal(new TSaveJournal(Target));
  // The journal is also the save's claim on its target: of two saves that
  // start at once, the later one to look sees the other's whole journal and
  // writes nothing, where both used to report success and one was lost.
  // This second look at the folder cannot be the clean-up's: it must come
  // after our own journal exists, or two saves starting together could each
  // look before the other's journal was there.
  if (AnotherSaveRuns(Target, journal->FName)) {
    journal.reset();
    throw std::runtime_error("Another save to " + Target + " is running");
  }
  return journal;
}

TSaveJournal::TSaveJournal(std::string Target) : FTarget(std::move(Target)) {
  FName = fs::CreateWorkFile(FFile, FTarget + kJournalSuffix);
  const fs::ProcessMark me = fs::ThisProcess();
  // One write: a save stopped at any moment leaves no line but a whole one
  // (or an empty file, when it stopped between the creation and the write).
  const std::string header = std::string(kMagic) + "pid=" + std::to_string(me.Pid) +
                             " start=" + Escape(me.Start) + " boot=" + Escape(me.Boot) +
                             " host=" + Escape(me.Host) + "\n";
  try {
    FFile.Write(header.data(), header.size());
    FFile.Sync();
  } catch (...) {
    FFile.Close();
    fs::Remove(FName);
    throw;
  }
}

TSaveJournal::~TSaveJournal() {
  try {
    FFile.Close();
    // A work file its creator could not remove keeps the journal, so that a
    // save after this process removes it.
    if (std::none_of(FWork.begin(), FWork.end(),
                     [](const std::string& p) { return fs::NameTaken(p); }))
      fs::Remove(FName);
  } catch (...) {
  }
}

void TSaveJournal::Note(const char* What, const std::string& Path, bool Durable) {
  const std::string line = std::string(What) + " " + Escape(BaseName(Path)) + "\n";
  FFile.Write(line.data(), line.size());
  if (Durable) FFile.Sync();
}

std::string TSaveJournal::CreateWorkFile(fs::File& f, const std::string& base) {
  std::lock_guard<std::mutex> lock(FLock);
  for (int n = 0;; ++n) {
    std::string name = fs::WorkFileCandidate(base, n);
    if (name.empty()) fs::NoFreeWorkFileName(base);
    if (fs::NameTaken(name)) continue;
    // Named before it exists: a save stopped right after the creation
    // still has it in its journal.
    Note("work", name, true);
    if (f.TryCreateNew(name)) {
      FWork.push_back(name);
      return name;
    }
    // Taken in between by someone else: not ours to remove.
    Note("taken", name, false);
  }
}

TWorkFile::TWorkFile(std::shared_ptr<TSaveJournal> Journal, const std::string& Base)
    : FJournal(std::move(Journal)) {
  FName = FJournal->CreateWorkFile(FFile, Base);
}

TWorkFile::~TWorkFile() {
  FFile.Close();
  try {
    fs::Remove(FName);
  } catch (...) {
  }
}

}  // namespace vyro
