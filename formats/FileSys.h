// The only place with the operating system's file calls: POSIX here, Win32
// with wide-character paths in the Windows build. Paths are UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vyro::fs {

enum class OpenMode {
  Read,             // read-only; others may read and write
  ReadExclusive,    // read-only; nobody else (IsFileInUse)
  ReadWrite,        // existing file, read and write
  CreateTruncate,   // create or truncate, write, exclusive
  AppendExclusive,  // open existing (or create) for writing, exclusive
  CreateNew,        // create a file of a name that nothing has yet (O_EXCL,
                    // CREATE_NEW), read and write, exclusive; never opens,
                    // truncates or follows what exists under that name
};
// "Exclusive" on POSIX: the open takes a non-blocking flock(LOCK_EX) for as
// long as the file stays open, and fails as a sharing violation when another
// open file holds a flock, or another process an fcntl lock, on it.

// A plain file handle; closes itself. Errors raise std::system_error with the
// path in the message.
class File {
 public:
  File() = default;
  File(const std::string& path, OpenMode mode);
  ~File();
  File(File&& o) noexcept;
  File& operator=(File&& o) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // false instead of raising; `sharingViolation` tells a lock from other failures.
  bool TryOpen(const std::string& path, OpenMode mode, bool* sharingViolation = nullptr);
  // Creates `path` exclusively (OpenMode::CreateNew). False when the name is
  // taken, by a file, a folder or a link; raises on any other failure.
  bool TryCreateNew(const std::string& path);
  bool IsOpen() const;
  void Close();

  std::int64_t Size() const;
  void Seek(std::int64_t pos);  // absolute
  std::int64_t Tell() const;
  // Returns bytes read (short at end of file); raises on an I/O error.
  std::size_t Read(void* buf, std::size_t n);
  // Writes all n bytes or raises.
  void Write(const void* buf, std::size_t n);
  void Flush();
  // Flush, and the written data on the disk before it returns (fdatasync).
  void Sync();
  // Cuts or extends the file to `size` bytes.
  void Truncate(std::int64_t size);
  // Positional read that does not move the file position.
  std::size_t ReadAt(std::int64_t pos, void* buf, std::size_t n);

 private:
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
  std::string path_;
};

bool Exists(const std::string& path);
bool IsDirectory(const std::string& path);
// What is under the name when it is there but is no file whose bytes can be
// read or replaced: "a folder", "a FIFO", "a socket", "a device"; "" for a
// regular file (a link followed to one) or for nothing at all.
std::string NotAFileKind(const std::string& path);
// Replaces `to` atomically where the platform allows it.
void RenameReplace(const std::string& from, const std::string& to);
// true when removed or already absent.
bool Remove(const std::string& path);

// What a save needs to keep of the file it replaces. A save writes the file
// a symbolic link names (the link stays a link): the path at the end of the
// chain of links, whether a file is there or not; the path itself when it
// is no link, or the chain is too long or broken by an unreadable link.
std::string ResolveLinks(const std::string& path);
// A regular file no one may write by its mode bits (never access(), which
// lets the superuser write anything): the bit of the owner, the group or
// others, whichever the process falls in; for the superuser no write bit
// at all. False for anything else, a missing name included.
bool IsReadOnlyFile(const std::string& path);
// The names the file has (hard links); 0 when there is nothing under `path`.
std::uint64_t LinkCount(const std::string& path);
// Gives `to` the permission bits of `from`, and its owner and group as far
// as the process may (a process that may not give a file away keeps the
// mode and whatever of the owner and group it may set).
void TakeOwnerAndMode(const std::string& from, const std::string& to);
// Makes `to` a second name of the file `from` (a hard link) when `link` and
// the file system allows it, otherwise a complete copy with the same mode,
// on the disk before this returns. False, with nothing made, when `to` is
// taken already.
bool KeepCopyOf(const std::string& from, const std::string& to, bool link);
// Writes the bytes of `from` over those of `to` in place, so that every
// name of `to` sees them, cuts `to` to their length and waits for the disk.
void CopyInPlace(const std::string& from, const std::string& to);
std::int64_t SizeOf(const std::string& path);
// A work file of the caller's own: creates the first free name of `base`,
// base + "1", base + "2", ... exclusively and returns it, the file open in
// `f`. A file that already has one of these names is never opened, changed
// or removed, so only the name returned is the caller's to remove. Raises
// when the folder cannot take a file, or no name is free.
std::string CreateWorkFile(File& f, const std::string& base);
// The names CreateWorkFile tries, in order: the n-th of `base`, or "" past
// the last one it tries. A name too long for a folder entry keeps its start
// and end around a hash of the whole, the same for the same `base`.
std::string WorkFileCandidate(const std::string& base, int n);
// Why no work file could be made: no name of `base` was free.
[[noreturn]] void NoFreeWorkFileName(const std::string& base);
// The user's temporary folder, ending in a separator.
std::string TempDir();

// System folder identifiers (the Windows CSIDL values).
constexpr std::int32_t kCommonAppData = 35;
constexpr std::int32_t kCommonDocuments = 46;
// The path of a special folder, "" when unknown. Windows asks the shell.
// Elsewhere there are no shell folders: the all-users documents folder is
// the environment variable VYRO_COMMON_DOCUMENTS (unset: ""), and every
// other identifier gives "".
std::string SpecialFolderPath(std::int32_t folderId);
std::string DirName(const std::string& path);
// The path made absolute against the current folder and cleared of "." and
// ".." steps, without asking whether it exists; a path that is already
// absolute keeps its folders as written.
std::string AbsolutePath(const std::string& path);
std::string Join(const std::string& dir, const std::string& name);

// The names in a folder ("." and ".." left out); empty when it cannot be read.
std::vector<std::string> FolderNames(const std::string& dir);
// A plain file under `path` itself, not a folder and not a link to anything.
bool IsPlainFile(const std::string& path);
// Anything under the name, a link to nothing included.
bool NameTaken(const std::string& path);
// Seconds since the file's content last changed; -1 when it cannot be asked.
std::int64_t SecondsSinceChange(const std::string& path);

// What tells one state of a file from another without reading it: another
// program that rewrites, truncates, replaces (by a rename) or deletes the
// file changes at least one of these. A name that holds nothing has
// Exists false and compares equal only to another such.
struct FileIdentity {
  bool Exists = false;
  std::int64_t Size = 0;
  std::int64_t ModifiedNs = 0;  // last change of the content
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  bool operator==(const FileIdentity&) const = default;
};
// Follows a link to the file it names.
FileIdentity IdentityOf(const std::string& path);
// The same file under two names (one device and inode); false when either
// holds nothing.
bool SameFile(const std::string& a, const std::string& b);

// A process as a save journal records it: enough for another process to tell
// later whether it still runs. `Start` and `Boot` are "" where the system
// does not tell them; they guard against a process id used again, after the
// process ended or the machine restarted.
struct ProcessMark {
  std::int64_t Pid = 0;
  std::string Start;
  std::string Boot;
  std::string Host;
};
ProcessMark ThisProcess();
enum class ProcessLife { Running, Ended, Unknown };
// Unknown: a process of another machine, which cannot be asked from here.
ProcessLife LifeOf(const ProcessMark& p);

}  // namespace vyro::fs
