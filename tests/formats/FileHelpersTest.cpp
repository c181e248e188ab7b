#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "FileSys.h"
#include "TestSupport.h"
#include "keltools.h"

using namespace vyro;
using vyro::test::ReadFileBytes;
using vyro::test::TempDir;
using vyro::test::WriteFileBytes;

namespace {

// Sets an environment variable for one test and restores it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Another process holding a lock on a file until the object goes.
class ForeignLock {
 public:
  ForeignLock(const std::string& path, bool useFlock) {
    int ready[2], release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      int fd = open(path.c_str(), O_RDWR);
      bool ok = fd >= 0;
      if (ok && useFlock) ok = flock(fd, LOCK_EX) == 0;
      if (ok && !useFlock) {
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        ok = fcntl(fd, F_SETLK, &fl) == 0;
      }
      char c = ok ? 'y' : 'n';
      (void)!write(ready[1], &c, 1);
      (void)!read(release[0], &c, 1);
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    release_ = release[1];
    char c = 'n';
    locked_ = read(ready[0], &c, 1) == 1 && c == 'y';
    close(ready[0]);
  }
  ~ForeignLock() {
    if (pid_ <= 0) return;
    char c = 'x';
    (void)!write(release_, &c, 1);
    close(release_);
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
  EXPECT_FALSE(IsFileInUse((dir / "missing.qvd").string()));
  EXPECT_FALSE(IsFileInUse(dir.path().string()));
  WriteFileBytes(path, "x");
  EXPECT_FALSE(IsFileInUse(path));
  {
    fs::File plainReader(path, fs::OpenMode::Read);
    EXPECT_FALSE(IsFileInUse(path)) << "a shared reader does not make the file busy";
  }
  for (bool useFlock : {true, false}) {
    ForeignLock lock(path, useFlock);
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
  AppendFile("\"" + src + "\"", dst);
  EXPECT_EQ(ReadFileBytes(dst), "head" + big);

  const auto created = (dir / "created").string();
  AppendFile((dir / "no-source").string(), created);
  EXPECT_TRUE(std::filesystem::exists(created));
  EXPECT_EQ(ReadFileBytes(created), "");
  AppendFile((dir / "no-source").string(), dst);
  EXPECT_EQ(ReadFileBytes(dst).size(), 4 + big.size());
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
  std::filesystem::resize_file(sparse, 3ll << 30);
  EXPECT_EQ(FileSizeOf(sparse.string()), 3ll << 30);
  EXPECT_THROW(FileSizeOf((dir / "missing").string()), std::system_error);
}

TEST(UniqueTempFileName, PicksTheFirstFreeName) {
  TempDir dir;
  ScopedEnv tmp("TMPDIR", dir.path().string().c_str());
  const std::string base = (dir / "Tmp").string();
  EXPECT_EQ(UniqueTempFileName("Tmp", ".xlsx", false), base + ".xlsx");
  EXPECT_EQ(UniqueTempFileName("Tmp", ".xlsx", true), base + "1.xlsx");
  WriteFileBytes(dir / "Tmp1.xlsx", "");
  EXPECT_EQ(UniqueTempFileName("Tmp", ".xlsx", true), base + "2.xlsx");
  WriteFileBytes(dir / "Tmp.xlsx", "");
  EXPECT_EQ(UniqueTempFileName("Tmp", ".xlsx", false), base + "2.xlsx");
  EXPECT_FALSE(std::filesystem::exists(base + "2.xlsx"));  // nothing is created
}

TEST(PathMacros, ExpandAndNormalize) {
  {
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
    EXPECT_EQ(NormalizeFileName("\"<CommonDocumentsDir>/b.qvx\""), "/srv/shared docs/b.qvx");
  }
  ScopedEnv none("VYRO_COMMON_DOCUMENTS", nullptr);
  EXPECT_EQ(ExpandPathMacros("<CommonDocumentsDir>/a.qvd"), "/a.qvd");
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
  fs::RenameReplace(a, b);
  EXPECT_EQ(ReadFileBytes(b), "new");
  EXPECT_FALSE(fs::Exists(a));
  EXPECT_TRUE(fs::Remove(b));
  EXPECT_TRUE(fs::Remove(b));  // already absent
  EXPECT_TRUE(fs::IsDirectory(dir.path().string()));
  EXPECT_THROW(fs::File((dir / "missing").string(), fs::OpenMode::Read), std::system_error);
}
