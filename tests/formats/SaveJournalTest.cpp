#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "FileSys.h"
#include "QVDLib.h"
#include "SaveJournal.h"
#include "TestSupport.h"
#include "keltools.h"

using namespace vyro;
using vyro::test::ReadFileBytes;
using vyro::test::TempDir;
using vyro::test::WriteFileBytes;

namespace {

namespace stdfs = std::filesystem;

std::vector<std::string> Listing(const stdfs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : stdfs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// A writer of table T with the one text field F, to Target.
void DescribeOneTextField(TQvdFile& w, const std::string& Target) {
  w.SetFileName(Target);
  w.TableName = "T";
  w.SetNumberOfFields(1);
  w.Fields[0].FieldName = "F";
  w.Fields[0].ValFieldType = TKelFieldType::kftString;
}

// The id of a process that has ended and been reaped.
std::int64_t EndedPid() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  int status = 0;
  waitpid(pid, &status, 0);
  return pid;
}

fs::ProcessMark Ended() {
  fs::ProcessMark m = fs::ThisProcess();
  m.Pid = EndedPid();
  m.Start.clear();
  return m;
}

std::string Header(const fs::ProcessMark& m) {
  return "vyro-save-journal pid=" + std::to_string(m.Pid) + " start=" + m.Start +
         " boot=" + m.Boot + " host=" + m.Host + "\n";
}

std::string Journal(const fs::ProcessMark& m, std::initializer_list<const char*> work) {
  std::string s = Header(m);
  for (const char* w : work) s += std::string("work ") + w + "\n";
  return s;
}

void MakeOld(const stdfs::path& p) {
  stdfs::last_write_time(p, stdfs::file_time_type::clock::now() - std::chrono::minutes(5));
}

// What is left beside the target after a save to it, for journals of every
// kind an earlier save can leave and for files that only look like work
// files.
TEST(SaveJournal, NextSaveRemovesExactlyWhatEndedSavesNamed) {
  const fs::ProcessMark me = fs::ThisProcess();
  fs::ProcessMark reused = me;
  reused.Start = "1";
  fs::ProcessMark rebooted = me;
  rebooted.Boot = "another-boot";
  fs::ProcessMark elsewhere = me;
  elsewhere.Host = "elsewhere.example";
  const fs::ProcessMark ended = Ended();

  struct File {
    const char* name;
    std::string content;
  };
  struct Case {
    const char* what;
    std::vector<File> files;  // the journals among them
    std::vector<std::string> left;
    bool oldJournals = false;
  };
  const Case cases[] = {
      {"an ended save's work files and journal",
       {{"T.qvd.vyrosave", Journal(ended, {"T.qvdvm", "T.qvdv1", "T.qvd.vyrotmp"})},
        {"T.qvdvm", "map"},
        {"T.qvdv1", "values"},
        {"T.qvd.vyrotmp", "half"}},
       {}},
      {"a numbered journal",
       {{"T.qvd.vyrosave2", Journal(ended, {"T.qvd.vyrotmp3"})}, {"T.qvd.vyrotmp3", "half"}},
       {}},
      {"look-alikes that no journal names",
       {{"T.qvd.vyrotmp", "user"}, {"T.qvdv", "user"}, {"T.qvdvm", "user"}},
       {"T.qvd.vyrotmp", "T.qvdv", "T.qvdvm"}},
      {"a save that still runs",
       {{"T.qvd.vyrosave", Journal(me, {"T.qvdv"})}, {"T.qvdv", "values"}},
       {"T.qvd.vyrosave", "T.qvdv"}},
      {"a save on another machine",
       {{"T.qvd.vyrosave", Journal(elsewhere, {"T.qvdv"})}, {"T.qvdv", "values"}},
       {"T.qvd.vyrosave", "T.qvdv"}},
      {"a process id now used by another process",
       {{"T.qvd.vyrosave", Journal(reused, {"T.qvdv"})}, {"T.qvdv", "values"}},
       {}},
      {"a save before the machine restarted",
       {{"T.qvd.vyrosave", Journal(rebooted, {"T.qvdv"})}, {"T.qvdv", "values"}},
       me.Boot.empty() ? std::vector<std::string>{"T.qvd.vyrosave", "T.qvdv"}
                       : std::vector<std::string>{}},
      {"killed before its first line, long ago",
       {{"T.qvd.vyrosave", ""}, {"T.qvdv", "user"}},
       {"T.qvdv"},
       true},
      {"killed before its first line, just now: it may be a save starting",
       {{"T.qvd.vyrosave", ""}},
       {"T.qvd.vyrosave"}},
      {"killed while a line was written: the cut line's file was never created",
       {{"T.qvd.vyrosave", Journal(ended, {"T.qvdvm"}) + "work T.qvd"}, {"T.qvdvm", "map"}},
       {}},
      {"a name taken by someone else between the look and the creation",
       {{"T.qvd.vyrosave", Journal(ended, {"T.qvdv"}) + "taken T.qvdv\n"}, {"T.qvdv", "user"}},
       {"T.qvdv"}},
      {"names that are no work file of this target in this folder",
       {{"T.qvd.vyrosave",
         Journal(ended, {"../outside.qvdv", "T.qvd", "notes.txt", "U.qvdv", "sub/T.qvdv"})},
        {"notes.txt", "user"},
        {"U.qvdv", "user"}},
       {"U.qvdv", "notes.txt"}},
      {"a name a running save of another target claims",
       {{"T.qvd.vyrosave", Journal(ended, {"T.qvdv", "T.qvdvm"})},
        {"T.x.vyrosave", Journal(me, {"T.qvdv"})},
        {"T.qvdv", "values"},
        {"T.qvdvm", "map"}},
       {"T.qvd.vyrosave", "T.qvdv", "T.x.vyrosave"}},
      {"another target's ended save is that target's to clean",
       {{"U.qvd.vyrosave", Journal(ended, {"U.qvdv"})}, {"U.qvdv", "values"}},
       {"U.qvd.vyrosave", "U.qvdv"}},
      {"a file named like a journal that is none",
       {{"T.qvd.vyrosave", "my notes on T.qvdv\nwork T.qvdv\n"}, {"T.qvdv", "user"}},
       {"T.qvd.vyrosave", "T.qvdv"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFileBytes(dir / "outside.qvdv", "user");
    stdfs::create_directory(dir / "sub");
    const stdfs::path folder = dir / "sub";
    WriteFileBytes(folder / "T.qvd", "old");
    stdfs::create_directory(folder / "sub");
    WriteFileBytes(folder / "sub" / "T.qvdv", "user");
    for (const File& f : c.files) {
      WriteFileBytes(folder / f.name, f.content);
      if (c.oldJournals && std::string(f.name).find(".vyrosave") != std::string::npos)
        MakeOld(folder / f.name);
    }
    {
      TReplacementFile save((folder / "T.qvd").string());
      WriteFileBytes(save.TempName(), "new");
      save.Commit();
    }
    EXPECT_EQ(ReadFileBytes(folder / "T.qvd"), "new");
    std::vector<std::string> left = c.left;
    left.push_back("T.qvd");
    left.push_back("sub");
    std::sort(left.begin(), left.end());
    EXPECT_EQ(Listing(folder), left);
    EXPECT_EQ(ReadFileBytes(dir / "outside.qvdv"), "user");
    EXPECT_EQ(ReadFileBytes(folder / "sub" / "T.qvdv"), "user");
    for (const File& f : c.files) {
      if (stdfs::exists(folder / f.name) &&
          std::string(f.name).find(".vyrosave") == std::string::npos) {
        EXPECT_EQ(ReadFileBytes(folder / f.name), f.content) << f.name;
      }
    }
  }
}

// A target named like ".abc" has its work files named ".qvdvm" and the like:
// they are its own, and go with its ended save's journal.
TEST(SaveJournal, AWorkFileOfATargetNamedByItsExtensionGoes) {
  TempDir dir;
  WriteFileBytes(dir / ".qvdvm", "map");
  WriteFileBytes(dir / ".abc.vyrosave", Journal(Ended(), {".qvdvm"}));
  const TSaveLeftovers r = TSaveJournal::RemoveLeftovers((dir / ".abc").string());
  EXPECT_FALSE(stdfs::exists(dir / ".qvdvm"));
  EXPECT_FALSE(stdfs::exists(dir / ".abc.vyrosave"));
  EXPECT_EQ(r.Removed.size(), 2u);
}

// A folder or a link under a name an ended save's journal lists is not what
// that save created: neither it nor what it points to is touched.
TEST(SaveJournal, FoldersAndLinksUnderListedNamesStay) {
  TempDir dir;
  WriteFileBytes(dir / "victim", "precious");
  stdfs::create_directory(dir / "T.qvdv");
  stdfs::create_symlink(dir / "victim", dir / "T.qvdvm");
  stdfs::create_symlink(dir / "missing", dir / "T.qvd.vyrotmp");
  WriteFileBytes(dir / "T.qvd.vyrosave", Journal(Ended(), {"T.qvdv", "T.qvdvm", "T.qvd.vyrotmp"}));
  const TSaveLeftovers r = TSaveJournal::RemoveLeftovers((dir / "T.qvd").string());
  EXPECT_EQ(r.Removed, std::vector<std::string>{(dir / "T.qvd.vyrosave").string()});
  EXPECT_TRUE(stdfs::is_directory(dir / "T.qvdv"));
  EXPECT_TRUE(stdfs::is_symlink(dir / "T.qvdvm"));
  EXPECT_TRUE(stdfs::is_symlink(dir / "T.qvd.vyrotmp"));
  EXPECT_EQ(ReadFileBytes(dir / "victim"), "precious");
}

// A save's journal names each work file before it exists and goes with the
// last of them; one killed in the middle of a QVD write is cleaned up by
// the next write (its map would otherwise be t.qvdvm2), and a look-alike
// made before it is not, nor what a save to another target left.
TEST(SaveJournal, AKilledWriteIsCleanedUpByTheNext) {
  TempDir dir;
  const std::string target = (dir / "t.qvd").string();
  WriteFileBytes(dir / "t.qvdvm", "the user's");
  const auto describe = [&](TQvdFile& w) { DescribeOneTextField(w, target); };
  const pid_t child = fork();
  if (child == 0) {
    TQvdFile w;
    describe(w);
    w.StartWriting();
    w.AssignFieldValueString(0, "v");
    w.WriteRecord();
    TReplacementFile half(target + ".part");  // a second save's work, to another target
    raise(SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(Listing(dir.path()),
            (std::vector<std::string>{"t.qvd.part.vyrosave", "t.qvd.part.vyrotmp", "t.qvd.vyrosave",
                                      "t.qvdvm", "t.qvdvm1"}));
  {
    TQvdFile w;
    describe(w);
    w.StartWriting();
    w.AssignFieldValueString(0, "v");
    w.WriteRecord();
    w.NoOfRecords = 1;
    w.FinishWriting();
  }
  EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"t.qvd", "t.qvd.part.vyrosave",
                                                           "t.qvd.part.vyrotmp", "t.qvdvm"}));
  EXPECT_EQ(ReadFileBytes(dir / "t.qvdvm"), "the user's");
}

// A target's name may use all 255 bytes a folder entry holds; its work files
// and journal, which add a suffix and a number, must still fit, stay the
// same from save to save (so that a killed save's are found), and go.
TEST(SaveJournal, WorkFilesOfTargetsWithLongNamesFitAndAreCleanedUp) {
  const std::string accents = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";  // five é
  for (const std::size_t length : {200u, 246u, 250u, 255u}) {
    SCOPED_TRACE(length);
    TempDir dir;
    std::string name = std::string(length - 4 - accents.size() - 30, 'n') + accents;
    name += std::string(length - 4 - name.size(), 'm') + ".qvd";
    ASSERT_EQ(name.size(), length);
    const std::string target = (dir / name).string();
    const std::string textTarget = target.substr(0, target.size() - 4) + ".txt";
    const auto describe = [&](TQvdFile& w) {
      DescribeOneTextField(w, target);
      w.StartWriting();
      w.AssignFieldValueString(0, "v");
      w.WriteRecord();
      w.NoOfRecords = 1;
    };
    const pid_t child = fork();
    if (child == 0) {
      try {
        TQvdFile w;
        describe(w);
        TReplacementFile text(textTarget);
        raise(SIGKILL);
      } catch (...) {
      }
      _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the killed save could make its work files";
    const std::vector<std::string> left = Listing(dir.path());
    EXPECT_EQ(left.size(), 4u);  // the QVD's journal and map; the text's journal and work file
    for (const std::string& n : left) {
      EXPECT_LE(n.size(), 251u) << n << ": room for a number is left";
      EXPECT_TRUE(IsWorkFileName(n) || IsSaveJournalName(n)) << n;
    }
    {
      TQvdFile w;
      describe(w);
      w.FinishWriting();
    }
    {
      TReplacementFile text(textTarget);
      text.Commit();
    }
    EXPECT_EQ(Listing(dir.path()).size(), 2u) << "only the two targets are left";
    EXPECT_TRUE(stdfs::exists(target));
  }
}

// Two saves to one target at once both reported success and one was lost:
// while another process saves, a save writes nothing and says so; once that
// process has ended, its leftovers go and saving works again.
TEST(SaveJournal, ASecondSaveWhileAnotherProcessSavesIsRefused) {
  TempDir dir;
  const std::string target = (dir / "t.txt").string();
  WriteFileBytes(target, "old");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    TReplacementFile busy(target);
    if (write(ready[1], "x", 1) != 1) _exit(3);
    for (;;) pause();
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  const std::vector<std::string> during = Listing(dir.path());
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      TReplacementFile second(target);
      ADD_FAILURE() << "a second save started";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "Another save to " + target + " is running");
    }
    EXPECT_EQ(Listing(dir.path()), during) << "the refused save leaves nothing";
  }
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  {
    TReplacementFile third(target);
    WriteFileBytes(third.TempName(), "new");
    third.Commit();
  }
  EXPECT_EQ(ReadFileBytes(target), "new");
  EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"t.txt"});
  close(ready[0]);
  close(ready[1]);
}

}  // namespace
