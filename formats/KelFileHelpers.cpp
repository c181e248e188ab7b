// File helpers over the operating system's calls in FileSys.
#include <cstring>
#include <system_error>
#include <vector>

#include "CsvInput.h"
#include "FileSys.h"
#include "KelFileReader.h"
#include "SaveJournal.h"
#include "keltools.h"

namespace vyro {

std::string GetSpecialFolderPath(std::int32_t FolderId) { return fs::SpecialFolderPath(FolderId); }

std::string ExpandPathMacros(const std::string& Path) {
  static const std::string kMacro = "<CommonDocumentsDir>";
  if (Path.find(kMacro) == std::string::npos) return Path;
  std::string dir = GetSpecialFolderPath(fs::kCommonDocuments);
  while (!dir.empty() && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
  std::string out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t p = Path.find(kMacro, start);
    if (p == std::string::npos) break;
    out.append(Path, start, p - start);
    out += dir;
    start = p + kMacro.size();
  }
  out.append(Path, start);
  return out;
}

std::string NormalizeFileName(const std::string& FileName) {
  std::string s = FileName;
  if (!s.empty() && s.back() == '"') s.pop_back();
  if (!s.empty() && s.front() == '"') s.erase(0, 1);
  return ExpandPathMacros(s);
}

bool IsFileInUse(const std::string& FileName) {
  try {
    fs::File f;
    bool sharing = false;
    if (f.TryOpen(FileName, fs::OpenMode::ReadExclusive, &sharing)) return false;
    return sharing;
  } catch (...) {
    return false;
  }
}

void AppendFile(const std::string& SourceFile, const std::string& TargetFile) {
  const std::string src = NormalizeFileName(SourceFile);
  const std::string dst = NormalizeFileName(TargetFile);
  fs::File target(dst, fs::OpenMode::AppendExclusive);
  if (!fs::Exists(src)) return;
  fs::File source(src, fs::OpenMode::Read);
  target.Seek(target.Size());
  std::vector<char> buf(1 << 20);
  for (;;) {
    const std::size_t got = source.Read(buf.data(), buf.size());
    if (got == 0) break;
    target.Write(buf.data(), got);
  }
}

std::int64_t FileSizeOf(const std::string& FileName) {
  // Files of several GB are ordinary here: the full size is returned.
  fs::File f(FileName, fs::OpenMode::Read);
  return f.Size();
}

std::string UniqueTempFileName(const std::string& Prefix, const std::string& Extension,
                               bool AlwaysNumber) {
  const std::string base = fs::TempDir() + Prefix;
  if (!AlwaysNumber && !fs::Exists(base + Extension)) return base + Extension;
  for (std::uint64_t n = 1;; ++n) {
    std::string name = base + std::to_string(n) + Extension;
    if (!fs::Exists(name)) return name;
  }
}

void RefuseUnwritableTarget(const std::string& FileName) {
  const std::string file = fs::ResolveLinks(FileName);
  if (fs::IsReadOnlyFile(file)) throw EReadOnlyFile(FileName + " is read-only");
  const std::string kind = fs::NotAFileKind(file);
  if (!kind.empty()) throw ESaveRefused(FileName + " is " + kind + ", not a file");
}

namespace {
std::string CheckedTarget(const std::string& Target) {
  RefuseUnwritableTarget(Target);
  return fs::ResolveLinks(Target);
}
}  // namespace

TReplacementFile::TReplacementFile(std::string Target, std::shared_ptr<TSaveJournal> Journal)
    : FTarget(CheckedTarget(Target)),
      FJournal(Journal ? std::move(Journal) : TSaveJournal::Start(FTarget)) {
  // Created exclusively under a free name: a file that already has the name
  // (a user's, or one left by a write that died) is never opened here; the
  // journal of a save that died is what removes that save's files.
  fs::File created;
  FTemp = FJournal->CreateWorkFile(created, FTarget + ".vyrotmp");
  created.Close();
  // The new content is never readable by more people than the old was.
  try {
    if (fs::LinkCount(FTarget) > 0) fs::TakeOwnerAndMode(FTarget, FTemp);
  } catch (...) {
    fs::Remove(FTemp);
    throw;
  }
}

TReplacementFile::~TReplacementFile() {
  if (FTemp.empty()) return;
  try {
    fs::Remove(FTemp);
  } catch (...) {
  }
}

void TReplacementFile::Commit() {
  const std::uint64_t links = fs::LinkCount(FTarget);
  if (!FBackupStamp.empty() && links > 0) {
    // A file with other names is copied: a link would be one more name of
    // the file about to get the new bytes in place.
    const std::string base = FTarget + "." + FBackupStamp;
    std::string bak = base + ".bak";
    try {
      for (int n = 1; !fs::KeepCopyOf(FTarget, bak, links == 1); ++n)
        bak = base + "." + std::to_string(n) + ".bak";
    } catch (const std::system_error& e) {
      throw ESaveRefused("Cannot make the backup " + bak + " of " + FTarget + ": " +
                         e.code().message());
    }
    FBackup = bak;
  }
  if (links > 1) {
    // Renaming would split the names: the others would keep the old bytes.
    // The work file, complete, stays until the target holds all of it.
    try {
      fs::CopyInPlace(FTemp, FTarget);
    } catch (const std::system_error& e) {
      const std::string kept = FTemp;
      FTemp.clear();
      throw ESaveRefused(FTarget + " was only partly rewritten (" + e.code().message() +
                         "); the whole new content is in " + kept);
    }
    fs::Remove(FTemp);
    FTemp.clear();
    return;
  }
  fs::RenameReplace(FTemp, FTarget);
  FTemp.clear();
}

namespace {

// Enough for any declaration and leading white space a writer puts before
// the root element; a file that has not reached it by then is no table file.
constexpr std::size_t kKindProbeBytes = 64 * 1024;

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string ExtensionUpper(const std::string& FileName) {
  const std::size_t slash = FileName.find_last_of("/\\");
  const std::size_t dot = FileName.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return UpperAscii(std::string_view(FileName).substr(dot));
}

}  // namespace

TTableFileKind TableFileKindOf(const std::string& FileName) {
  const std::string ext = ExtensionUpper(FileName);
  if (ext == ".QVD") return TTableFileKind::Qvd;
  if (ext == ".QVX") return TTableFileKind::Qvx;
  std::string head(kKindProbeBytes, '\0');
  try {
    fs::File f;
    if (fs::IsDirectory(FileName) || !f.TryOpen(FileName, fs::OpenMode::Read))
      return TTableFileKind::Qvd;
    head.resize(f.Read(head.data(), head.size()));
  } catch (const std::exception&) {
    return TTableFileKind::Qvd;
  }
  std::string_view t(head);
  auto skipSpace = [&t] {
    while (!t.empty() && IsXmlSpace(t.front())) t.remove_prefix(1);
  };
  if (t.substr(0, 3) == "\xEF\xBB\xBF") t.remove_prefix(3);
  skipSpace();
  if (FindNoCase(t.substr(0, 5), "<?xml") == 0) {
    const std::size_t end = t.find("?>");
    if (end == std::string_view::npos) return TTableFileKind::Qvd;
    t.remove_prefix(end + 2);
    skipSpace();
  }
  if (FindNoCase(t.substr(0, 16), "<QvxTableHeader>") == 0) return TTableFileKind::Qvx;
  return TTableFileKind::Qvd;
}

TTableFileKind InputFileKindOf(const std::string& FileName) {
  std::string head(kKindProbeBytes, '\0');
  try {
    fs::File f;
    if (fs::IsDirectory(FileName) || !f.TryOpen(FileName, fs::OpenMode::Read))
      return TableFileKindOf(FileName);
    head.resize(f.Read(head.data(), head.size()));
  } catch (const std::exception&) {
    return TableFileKindOf(FileName);
  }
  // Either tag anywhere in the probe, the closing one too: a header cut at
  // its start, or with text before its root, is then called damaged, not
  // foreign.
  if (FindNoCase(head, "QvdTableHeader>") == std::string::npos &&
      FindNoCase(head, "QvxTableHeader>") == std::string::npos) {
    if (IsCsvFileName(FileName) && LooksLikeDelimitedText(head)) return TTableFileKind::Csv;
    throw EReader(FileName + " is not a QVD or QVX file");
  }
  return TableFileKindOf(FileName);
}

std::string PlatformSuffix() { return sizeof(void*) == 8 ? " (64bit)" : ""; }

}  // namespace vyro
