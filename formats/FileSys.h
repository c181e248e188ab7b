// The only place with the operating system's file calls: POSIX here, Win32
// with wide-character paths in the Windows build. Paths are UTF-8.
#pragma once

#include <cstdint>
#include <string>

namespace vyro::fs {

enum class OpenMode {
  Read,             // read-only; others may read and write
  ReadExclusive,    // read-only; nobody else (IsFileInUse)
  ReadWrite,        // existing file, read and write
  CreateTruncate,   // create or truncate, write, exclusive
  AppendExclusive,  // open existing (or create) for writing, exclusive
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
// Replaces `to` atomically where the platform allows it.
void RenameReplace(const std::string& from, const std::string& to);
// true when removed or already absent.
bool Remove(const std::string& path);
std::int64_t SizeOf(const std::string& path);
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
std::string Join(const std::string& dir, const std::string& name);

}  // namespace vyro::fs
