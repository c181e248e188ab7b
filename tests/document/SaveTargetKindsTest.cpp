// What a save does to what is under the target's name, for every way of
// saving: the document in each format, vyro-cli convert and vyro-cli copy.
// A save replaces the bytes of the file a name leads to and keeps what that
// file is (its links, names, mode and owner); what it may not or cannot
// write stays exactly as it was, with a message naming it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>

#include "ExportSink.h"
#include "SaveTestSupport.h"

using namespace vyro;
using namespace vyro::test;
namespace stdfs = std::filesystem;

namespace {

const std::string kOld = "old content";

// Everything in a folder, links as links, sorted.
std::set<std::string> Names(const stdfs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : stdfs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// What two writes of one table agree on: the cells of a QVD or QVX file
// (their headers hold the time of writing), that a workbook is a zip
// archive (it holds the time too), the bytes of anything else.
std::string Content(const stdfs::path& p) {
  const std::string ext = UpperAscii(p.extension().string());
  if (ext == ".QVD" || ext == ".QVX") {
    try {
      const ReadTable t = ext == ".QVD" ? ReadQvdBack(p.string()) : ReadQvxBack(p.string());
      std::string s;
      for (const auto& row : t.cells)
        for (const auto& c : row) s += c + "\t";
      return s;
    } catch (const std::exception& e) {
      return std::string("unreadable: ") + e.what();
    }
  }
  const std::string bytes = ReadFileBytes(p);
  if (ext == ".XLSX") return bytes.substr(0, 2) == "PK" ? "zip" : bytes;
  return bytes;
}

// One way of saving: writes the small table to a target, "" on success or
// the error text as the user sees it.
struct SavePath {
  std::string name;
  std::string ext;
  std::function<std::string(const stdfs::path& source, const stdfs::path& target)> save;
};

std::string SaveDocument(const stdfs::path& source, const stdfs::path& target) {
  TQvDocument doc;
  doc.LoadData(source.string());
  try {
    doc.SaveToFile(target.string());
    return "";
  } catch (const std::exception& e) {
    return e.what();
  }
}

std::string RunSave(const std::string& command, const stdfs::path& source,
                    const stdfs::path& target) {
  TempDir work;
  const TCliRun r =
      RunCli(work.path(), command + " \"" + source.string() + "\" \"" + target.string() + "\"");
  if (r.rc == 0) return "";
  std::string err = r.err;
  const std::string head = "vyro-cli " + command.substr(0, command.find(' ')) + ": ";
  if (err.rfind(head, 0) == 0) err.erase(0, head.size());
  if (!err.empty() && err.back() == '\n') err.pop_back();
  return err;
}

std::vector<SavePath> SavePaths() {
  std::vector<SavePath> paths;
  for (const std::string& ext : WrittenFormatExtensions())
    paths.push_back({"document Save" + ext, ext, SaveDocument});
  // The format named, so that a target without an extension (/dev/null)
  // meets the target checks rather than the one of the extension.
  for (const std::string ext : {".qvd", ".txt"})
    paths.push_back(
        {"vyro-cli convert to " + ext, ext, [ext](const stdfs::path& s, const stdfs::path& t) {
           return RunSave("convert --to " + ext.substr(1), s, t);
         }});
  for (const char* ext : {".qvd", ".qvx"})
    paths.push_back(
        {std::string("vyro-cli copy ") + ext, ext,
         [](const stdfs::path& s, const stdfs::path& t) { return RunSave("copy", s, t); }});
  return paths;
}

struct Fixture {
  TempDir dir;
  stdfs::path source;  // the small table, in the format the path reads
  std::string fresh;   // Content() of a save to a name nothing had
  Fixture(const SavePath& p) {
    TempDir from;
    const stdfs::path qvd = from / "in.qvd";
    WriteFileBytes(qvd, SmallTable());
    source = qvd;
    // copy reads the format it writes.
    if (p.name.find("copy") != std::string::npos && p.ext == ".qvx") {
      source = dir / "in.qvx";
      EXPECT_EQ(SaveDocument(qvd, source), "");
    } else {
      source = dir / "in.qvd";
      stdfs::copy_file(qvd, source);
    }
    const stdfs::path ref = dir / ("ref" + p.ext);
    EXPECT_EQ(p.save(source, ref), "");
    fresh = Content(ref);
    stdfs::remove(ref);
  }
};

mode_t ModeOf(const stdfs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

}  // namespace

TEST(SaveTargetKinds, EverySaveKeepsWhatTheTargetIsOrLeavesItAlone) {
  const bool root = ::geteuid() == 0;
  for (const SavePath& p : SavePaths()) {
    SCOPED_TRACE(p.name);
    // A plain file: replaced, keeping its mode; nothing else is left.
    {
      Fixture f(p);
      const stdfs::path t = f.dir / ("T" + p.ext);
      WriteFileBytes(t, kOld);
      ::chmod(t.c_str(), 0640);
      const auto before = Names(f.dir.path());
      EXPECT_EQ(p.save(f.source, t), "");
      EXPECT_EQ(Content(t), f.fresh);
      EXPECT_EQ(ModeOf(t), 0640u);
      EXPECT_EQ(Names(f.dir.path()), before);
    }
    // A symbolic link (through a second one, relative): the file it names
    // gets the new content, the links stay links.
    {
      Fixture f(p);
      stdfs::create_directory(f.dir / "data");
      const stdfs::path real = f.dir / "data" / ("real" + p.ext);
      WriteFileBytes(real, kOld);
      ::chmod(real.c_str(), 0600);
      stdfs::create_symlink("data/real" + p.ext, f.dir / ("mid" + p.ext));
      const stdfs::path t = f.dir / ("T" + p.ext);
      stdfs::create_symlink("mid" + p.ext, t);
      EXPECT_EQ(p.save(f.source, t), "");
      EXPECT_TRUE(stdfs::is_symlink(t));
      EXPECT_EQ(stdfs::read_symlink(t), "mid" + p.ext);
      EXPECT_TRUE(stdfs::is_symlink(f.dir / ("mid" + p.ext)));
      EXPECT_EQ(Content(real), f.fresh);
      EXPECT_EQ(ModeOf(real), 0600u);
      EXPECT_EQ(Names(f.dir / "data"), std::set<std::string>{"real" + p.ext});
    }
    // A link to a file that does not exist yet: the file is made where the
    // link says.
    {
      Fixture f(p);
      const stdfs::path t = f.dir / ("T" + p.ext);
      stdfs::create_symlink("new" + p.ext, t);
      EXPECT_EQ(p.save(f.source, t), "");
      EXPECT_TRUE(stdfs::is_symlink(t));
      EXPECT_EQ(Content(f.dir / ("new" + p.ext)), f.fresh);
    }
    // A file with a second name: both names see the new bytes, still one file.
    {
      Fixture f(p);
      const stdfs::path t = f.dir / ("T" + p.ext), other = f.dir / "other";
      WriteFileBytes(t, kOld);
      stdfs::create_hard_link(t, other);
      EXPECT_EQ(p.save(f.source, t), "");
      EXPECT_EQ(Content(t), f.fresh);
      EXPECT_TRUE(stdfs::equivalent(t, other));
      EXPECT_EQ(stdfs::hard_link_count(t), 2u);
      EXPECT_EQ(ReadFileBytes(other), ReadFileBytes(t));
    }
    // Read-only by its mode, even to the superuser: refused, untouched.
    {
      Fixture f(p);
      const stdfs::path t = f.dir / ("T" + p.ext);
      WriteFileBytes(t, kOld);
      ::chmod(t.c_str(), 0444);
      const auto before = Names(f.dir.path());
      EXPECT_EQ(p.save(f.source, t), t.string() + " is read-only");
      EXPECT_EQ(ReadFileBytes(t), kOld);
      EXPECT_EQ(ModeOf(t), 0444u);
      EXPECT_EQ(Names(f.dir.path()), before);
    }
    // A private file of another owner: the new file is as private and, as far
    // as the process may give it away, still the other owner's.
    {
      Fixture f(p);
      const stdfs::path t = f.dir / ("T" + p.ext);
      WriteFileBytes(t, kOld);
      ::chmod(t.c_str(), 0600);
      if (root) {
        ASSERT_EQ(::chown(t.c_str(), 4321, 4322), 0);
      }
      EXPECT_EQ(p.save(f.source, t), "");
      EXPECT_EQ(Content(t), f.fresh);
      EXPECT_EQ(ModeOf(t), 0600u);
      struct stat st {};
      ASSERT_EQ(::stat(t.c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, root ? 4321u : ::geteuid());
      if (root) {
        EXPECT_EQ(st.st_gid, 4322u);
      }
    }
    // What is no file is never replaced by one.
    {
      Fixture f(p);
      const stdfs::path fifo = f.dir / ("P" + p.ext), folder = f.dir / ("F" + p.ext);
      ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
      stdfs::create_directory(folder);
      const auto before = Names(f.dir.path());
      EXPECT_EQ(p.save(f.source, "/dev/null"), "/dev/null is a device, not a file");
      EXPECT_EQ(p.save(f.source, fifo), fifo.string() + " is a FIFO, not a file");
      EXPECT_EQ(p.save(f.source, folder), folder.string() + " is a folder, not a file");
      EXPECT_TRUE(stdfs::is_character_file("/dev/null"));
      EXPECT_TRUE(stdfs::is_fifo(fifo));
      EXPECT_TRUE(stdfs::is_empty(folder));
      EXPECT_EQ(Names(f.dir.path()), before);
    }
    // A folder that does not exist: an error naming the target, nothing made.
    {
      Fixture f(p);
      const stdfs::path t = f.dir / "none" / ("T" + p.ext);
      const auto before = Names(f.dir.path());
      const std::string err = p.save(f.source, t);
      EXPECT_NE(err.find(t.string()), std::string::npos) << err;
      EXPECT_NE(err.find("No such file or directory"), std::string::npos) << err;
      EXPECT_EQ(Names(f.dir.path()), before);
    }
  }
}

// With a backup the old content stays under the dated name whatever the
// target is; a file with other names keeps them all on the new bytes while
// the backup, a copy, keeps the old.
TEST(SaveTargetKinds, BackupsKeepTheOldBytesBesideTheFileTheyCameFrom) {
  for (const std::string& ext : WrittenFormatExtensions()) {
    SCOPED_TRACE(ext);
    for (const bool hardLinked : {false, true}) {
      SCOPED_TRACE(hardLinked ? "with a second name" : "through a symbolic link");
      TempDir dir;
      WriteFileBytes(dir / "in.qvd", SmallTable());
      TQvDocument doc;
      doc.LoadData((dir / "in.qvd").string());
      doc.SetMakeBackup(true);
      doc.SetBackupClock([] { return std::string("20240131235958"); });
      const stdfs::path real = dir / ("R" + ext);
      WriteFileBytes(real, kOld);
      ::chmod(real.c_str(), 0600);
      stdfs::path t = dir / ("T" + ext);
      if (hardLinked)
        stdfs::create_hard_link(real, t);
      else
        stdfs::create_symlink("R" + ext, t);
      ASSERT_TRUE(doc.SaveToFile(t.string()));
      const stdfs::path bak = dir / ((hardLinked ? "T" : "R") + ext + ".20240131235958.bak");
      EXPECT_EQ(ReadFileBytes(bak), kOld);
      EXPECT_EQ(ModeOf(bak), 0600u);
      EXPECT_EQ(stdfs::hard_link_count(bak), 1u);
      EXPECT_NE(ReadFileBytes(real), kOld);
      EXPECT_EQ(ReadFileBytes(real), ReadFileBytes(t));
      EXPECT_EQ(hardLinked, stdfs::equivalent(real, t) && !stdfs::is_symlink(t));
    }
  }
}
