/*
 * Tests the file helpers on real files: lock detection, appending, sizes, free temporary names,
 * path macros, safe replacement of a target and telling QVD from QVX. Tests that touch the disk
 * work in a TempDir of their own, and environment variables are set through ScopedEnv. Lock
 * detection needs a second process, which ForeignLock forks and steers through two pipes. Many
 * tests build on the files left by their earlier steps, so the order of the statements matters.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "FileSys.h"
#include "ScopedEnv.h"
#include "TestSupport.h"
#include "keltools.h"

using namespace vyro;
using vyro::test::ReadFileBytes;
using vyro::test::ScopedEnv;
using vyro::test::TempDir;
using vyro::test::WriteFileBytes;

namespace {

// Another process holding a lock on a file until the object goes.
class ForeignLock {
 public:
  // The lock is taken in a forked child because fcntl locks belong to a process and never conflict
  // with that same process. One pipe carries the child's result back, the other keeps it alive
  // until the destructor writes to it. When the constructor returns, the lock is either held or
  // known to have failed, and locked() tells which.
  ForeignLock(const std::string& path, bool useFlock) {
    int ready[2], release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // The child opens the file itself, so the lock hangs on a descriptor the parent never
      // shares.
      int fd = open(path.c_str(), O_RDWR);
      bool ok = fd >= 0;
      if (ok && useFlock) ok = flock(fd, LOCK_EX) == 0;
      if (ok && !useFlock) {
        // The empty braces zero the start and the length, and a length of 0 locks from the start
        // to the end of the file, however long it grows.
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        ok = fcntl(fd, F_SETLK, &fl) == 0;
      }
      // The child reports first and then blocks in the read, holding the lock for as long as the
      // parent wants it.
      char c = ok ? 'y' : 'n';
      (void)!write(ready[1], &c, 1);
      (void)!read(release[0], &c, 1);
      // _exit ends the child without running exit handlers or flushing the stdio buffers it
      // inherited, which would otherwise print the test output twice.
      _exit(0);
    }
    // The parent has to drop its own write end: if the child dies before reporting, the read below
    // then sees the end of the pipe and returns 0 rather than waiting forever.
    close(ready[1]);
    close(release[0]);
    release_ = release[1];
    char c = 'n';
    // Anything but a 'y' counts as not locked, including an early end of the pipe.
    locked_ = read(ready[0], &c, 1) == 1 && c == 'y';
    close(ready[0]);
  }
  ~ForeignLock() {
    // Without a child there is nobody to wake or wait for.
    if (pid_ <= 0) return;
    char c = 'x';
    (void)!write(release_, &c, 1);
    close(release_);
    // Waiting for the child's exit guarantees that its lock is gone when the destructor returns;
    // the last check of the IsFileInUse test relies on that.
    waitpid(pid_, nullptr, 0);
  }
  bool locked() const { return locked_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool locked_ = false;
};

}  // namespace

TEST(IsFileInUse, TrueOnlyForALockedFile) {
  TempDir dir;
  const auto path = (dir / "f.qvd").string();
  // A missing file and a folder count as not in use; neither raises an error.
  EXPECT_FALSE(IsFileInUse((dir / "missing.qvd").string()));
  EXPECT_FALSE(IsFileInUse(dir.path().string()));
  WriteFileBytes(path, "x");
  EXPECT_FALSE(IsFileInUse(path));
  {
    fs::File plainReader(path, fs::OpenMode::Read);
    EXPECT_FALSE(IsFileInUse(path)) << "a shared reader does not make the file busy";
  }
  // The two kinds of lock are independent on Linux, so the helper has to notice each one by
  // itself.
  for (bool useFlock : {true, false}) {
    ForeignLock lock(path, useFlock);
    // Stops here if the child could not get the lock, since the next check would then fail for the
    // wrong reason.
    ASSERT_TRUE(lock.locked());
    EXPECT_TRUE(IsFileInUse(path)) << (useFlock ? "flock" : "fcntl");
  }
  EXPECT_FALSE(IsFileInUse(path));
}

TEST(AppendFile, JoinsSourceOntoTarget) {
  TempDir dir;
  const auto src = (dir / "src").string(), dst = (dir / "dst").string();
  std::string big(3 << 20, 'b');
  WriteFileBytes(src, big);
  WriteFileBytes(dst, "head");
  // The source is passed in double quotes and must still be found, so the quotes are not taken as
  // part of the name.
  AppendFile("\"" + src + "\"", dst);
  EXPECT_EQ(ReadFileBytes(dst), "head" + big);

  const auto created = (dir / "created").string();
  // A missing source is no error: the target is still created, but empty. When the target exists,
  // as in the next call, its length stays at 4 + 3145728 bytes.
  AppendFile((dir / "no-source").string(), created);
  EXPECT_TRUE(std::filesystem::exists(created));
  EXPECT_EQ(ReadFileBytes(created), "");
  AppendFile((dir / "no-source").string(), dst);
  EXPECT_EQ(ReadFileBytes(dst).size(), 4 + big.size());
  // A target in a folder that does not exist does raise an error, because it cannot be created.
  EXPECT_THROW(AppendFile(src, (dir / "no/folder").string()), std::system_error);
}

TEST(FileSizeOf, FullSizeOrAnError) {
  TempDir dir;
  const auto path = (dir / "s").string();
  WriteFileBytes(path, "12345");
  EXPECT_EQ(FileSizeOf(path), 5);
  // Sizes past 2 GiB must not wrap: files of several GB are ordinary.
  const auto sparse = dir / "sparse";
  WriteFileBytes(sparse, "");
  // Growing the file sets its length to 3221225472 bytes, above the 2147483647 that a signed
  // 32-bit number can hold, without writing any data.
  std::filesystem::resize_file(sparse, 3ll << 30);
  EXPECT_EQ(FileSizeOf(sparse.string()), 3ll << 30);
  EXPECT_THROW(FileSizeOf((dir / "missing").string()), std::system_error);
}

TEST(UniqueTempFileName, PicksTheFirstFreeName) {
  TempDir dir;
  // The helper has to look in the test's own folder, or files lying in the real temporary folder
  // would change the expected numbers.
  ScopedEnv tmp("TMPDIR", dir.path().string().c_str());
  const std::string base = (dir / "Tmp").string();
  // With false the bare name is tried first; with true the numbering starts at 1 even though the
  // bare name is free.
  EXPECT_EQ(UniqueTempFileName("Tmp", ".xlsx", false), base + ".xlsx");
  EXPECT_EQ(UniqueTempFileName("Tmp", ".xlsx", true), base + "1.xlsx");
  WriteFileBytes(dir / "Tmp1.xlsx", "");
  EXPECT_EQ(UniqueTempFileName("Tmp", ".xlsx", true), base + "2.xlsx");
  WriteFileBytes(dir / "Tmp.xlsx", "");
  // Tmp.xlsx and Tmp1.xlsx are both taken by now, so the search that starts with the bare name
  // also ends at 2.
  EXPECT_EQ(UniqueTempFileName("Tmp", ".xlsx", false), base + "2.xlsx");
  EXPECT_FALSE(std::filesystem::exists(base + "2.xlsx"));  // nothing is created
}

TEST(PathMacros, ExpandAndNormalize) {
  {
    // The value ends in a slash on purpose. The macro expands without it, so
    // "<CommonDocumentsDir>/Vyro" gets one slash and not two, whereas GetSpecialFolderPath(46)
    // returns the value with its slash.
    ScopedEnv docs("VYRO_COMMON_DOCUMENTS", "/srv/shared docs/");
    struct Case {
      const char* in;
      const char* out;
    } cases[] = {
        {"<CommonDocumentsDir>/Vyro/a.qvd", "/srv/shared docs/Vyro/a.qvd"},
        {"<CommonDocumentsDir><CommonDocumentsDir>", "/srv/shared docs/srv/shared docs"},
        {"<commondocumentsdir>/x", "<commondocumentsdir>/x"},  // exact case only
        {"/plain/path", "/plain/path"},
    };
    for (const auto& c : cases) EXPECT_EQ(ExpandPathMacros(c.in), c.out) << c.in;
    EXPECT_EQ(GetSpecialFolderPath(46), "/srv/shared docs/");
    EXPECT_EQ(GetSpecialFolderPath(35), "");
    // Normalizing removes the quotes and expands the macro in one call.
    EXPECT_EQ(NormalizeFileName("\"<CommonDocumentsDir>/b.qvx\""), "/srv/shared docs/b.qvx");
  }
  // A null value stands for an unset variable. The macro then expands to nothing, and the path
  // starts at the slash that followed it.
  ScopedEnv none("VYRO_COMMON_DOCUMENTS", nullptr);
  EXPECT_EQ(ExpandPathMacros("<CommonDocumentsDir>/a.qvd"), "/a.qvd");
  // A quote is dropped at either end even without its partner, and one inside the name stays. A
  // lone quote leaves an empty name.
  struct Case {
    const char* in;
    const char* out;
  } names[] = {{"\"a b.qvd\"", "a b.qvd"},
               {"a.qvd\"", "a.qvd"},
               {"\"a.qvd", "a.qvd"},
               {"\"\"", ""},
               {"\"", ""},
               {"a\"b", "a\"b"}};
  for (const auto& c : names) EXPECT_EQ(NormalizeFileName(c.in), c.out) << c.in;
}

TEST(FileSys, PathHelpersAndReplace) {
  // A name without a folder yields "." and a file in the root yields "/", so the result can be
  // joined with another name in each case.
  EXPECT_EQ(fs::DirName("/a/b/c.qvd"), "/a/b");
  EXPECT_EQ(fs::DirName("c.qvd"), ".");
  EXPECT_EQ(fs::DirName("/c.qvd"), "/");
  EXPECT_EQ(fs::Join("/a", "b"), "/a/b");
  EXPECT_EQ(fs::Join("/a/", "b"), "/a/b");
  EXPECT_EQ(fs::TempDir().back(), '/');

  TempDir dir;
  const auto a = (dir / "a").string(), b = (dir / "b").string();
  WriteFileBytes(a, "new");
  WriteFileBytes(b, "old");
  // The target already exists, and its old content must be gone afterwards along with the source
  // name.
  fs::RenameReplace(a, b);
  EXPECT_EQ(ReadFileBytes(b), "new");
  EXPECT_FALSE(fs::Exists(a));
  EXPECT_TRUE(fs::Remove(b));
  EXPECT_TRUE(fs::Remove(b));  // already absent
  EXPECT_TRUE(fs::IsDirectory(dir.path().string()));
  EXPECT_THROW(fs::File((dir / "missing").string(), fs::OpenMode::Read), std::system_error);
}

TEST(ReplacementFile, TakesTheTargetsPlaceOnlyWhenCommitted) {
  TempDir dir;
  const auto target = (dir / "t.qvd").string();
  WriteFileBytes(target, "old");
  // Names left by an earlier write that died are not reused.
  WriteFileBytes(dir / "t.qvd.vyrotmp", "stale");
  {
    // The name ending in .vyrotmp is occupied by the stale file, so the number 1 is appended. The
    // temporary file lies in the target's folder, hence normally on the same file system, which a
    // rename needs.
    TReplacementFile r(target);
    EXPECT_EQ(r.Target(), target);
    EXPECT_EQ(r.TempName(), target + ".vyrotmp1");
    EXPECT_EQ(fs::DirName(r.TempName()), fs::DirName(target));
    EXPECT_TRUE(fs::Exists(r.TempName())) << "created at once";
    // Leaving the block without Commit stands for a write that failed halfway: the target must
    // keep its old bytes.
    WriteFileBytes(r.TempName(), "half");
  }
  EXPECT_EQ(ReadFileBytes(target), "old");
  EXPECT_FALSE(fs::Exists(target + ".vyrotmp1")) << "dropped uncommitted: removed";
  EXPECT_EQ(ReadFileBytes(dir / "t.qvd.vyrotmp"), "stale");
  {
    TReplacementFile r(target);
    WriteFileBytes(r.TempName(), "new");
    // The name is copied before Commit so that its absence can be checked afterwards.
    const std::string temp = r.TempName();
    r.Commit();
    EXPECT_FALSE(fs::Exists(temp));
  }
  EXPECT_EQ(ReadFileBytes(target), "new");
  // A new target needs no old file.
  const auto fresh = (dir / "fresh.qvx").string();
  {
    TReplacementFile r(fresh);
    WriteFileBytes(r.TempName(), "x");
    r.Commit();
  }
  EXPECT_EQ(ReadFileBytes(fresh), "x");
  // A folder that cannot take the file fails before any work, with the reason.
  try {
    // The constructor itself has to throw, as it creates the temporary file at once.
    TReplacementFile r((dir / "no/such/folder/t.qvd").string());
    FAIL() << "no error";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory) << e.what();
  }
}

TEST(TableFileKindOf, ExtensionFirstThenTheFirstBytes) {
  TempDir dir;
  const std::string qvdHead =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<QvdTableHeader>\r\n";
  const std::string qvxHead =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<QvxTableHeader>\r\n";
  constexpr auto Qvd = TTableFileKind::Qvd;
  constexpr auto Qvx = TTableFileKind::Qvx;
  struct Case {
    const char* name;
    // A row can also have empty bytes with `exists` true, which makes an empty file; only the flag
    // decides whether one is written.
    std::string bytes;  // "" with `exists` false: no file
    bool exists;
    TTableFileKind kind;
  } cases[] = {
      // The extension decides, whatever the file holds or whether it exists.
      {"a.qvd", qvxHead, true, Qvd},
      {"b.QVX", qvdHead, true, Qvx},
      {"c.Qvx", "", false, Qvx},
      {"d.qVd", "", false, Qvd},
      // Any other name: the first bytes.
      {"e.dat", qvxHead + std::string(1, '\0') + "records", true, Qvx},
      {"f.dat", qvdHead + std::string(1, '\0') + "records", true, Qvd},
      {"g", "\xEF\xBB\xBF \r\n\t" + qvxHead, true, Qvx},
      {"h.qvx.bak", qvxHead, true, Qvx},
      {"i.txt", "<?xml version=\"1.0\"?><qvxtableheader>", true, Qvx},
      {"j.tmp", "<QvxTableHeader>\r\n<TableName>t</TableName>", true, Qvx},
      {"k.tmp", "<?xml version=\"1.0\"?>\r\n<Other><QvxTableHeader>", true, Qvd},
      {"l.tmp", "text <QvxTableHeader>", true, Qvd},
      {"m.tmp", "<?xml version=\"1.0\"", true, Qvd},  // a declaration without its end
      {"n.tmp", "", true, Qvd},
      {"o.tmp", "", false, Qvd},
      // Only a bounded prefix is read: a root element past it does not count.
      {"p.tmp", std::string(70 * 1024, ' ') + qvxHead, true, Qvd},
  };
  // QVD is the answer whenever nothing proves QVX: for empty, missing or plain text files, and for
  // a QVX root element that is not the first element. In p.tmp the header starts at byte 71680,
  // behind the spaces.
  for (const auto& c : cases) {
    const auto path = dir / c.name;
    if (c.exists) WriteFileBytes(path, c.bytes);
    EXPECT_EQ(TableFileKindOf(path.string()), c.kind) << c.name;
  }
  // A folder, even one named like a table file, is no file to read.
  std::filesystem::create_directory(dir / "folder.dat");
  EXPECT_EQ(TableFileKindOf((dir / "folder.dat").string()), Qvd);
  std::filesystem::create_directory(dir / "x.qvx");
  // Only the last part of the path counts: the folder is called x.qvx, but "inner" has no
  // extension and no such file exists.
  EXPECT_EQ(TableFileKindOf((dir / "x.qvx" / "inner").string()), Qvd);
}
