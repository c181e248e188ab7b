#include "FileSys.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <shlobj.h>

#include "FileSysWin.h"
#else
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vyro::fs {

namespace {

[[noreturn]] void Raise(int err, const std::string& what, const std::string& path) {
  throw std::system_error(err, std::generic_category(), what + " \"" + path + "\"");
}

#ifdef _WIN32
// A path for a file call (long ones prefixed: FileSysWin.cpp).
std::wstring Wide(const std::string& s) { return win::WidePath(s); }

std::string Narrow(const wchar_t* w, std::size_t len) {
  if (len == 0) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w, static_cast<int>(len), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w, static_cast<int>(len), s.data(), n, nullptr, nullptr);
  return s;
}

// Windows error codes mapped onto the portable ones callers can compare.
int ErrnoOf(DWORD e) {
  switch (e) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
      return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EBUSY;
    case ERROR_DISK_FULL:
      return ENOSPC;
    default:
      return EIO;
  }
}
#endif

}  // namespace

File::File(const std::string& path, OpenMode mode) {
#ifdef _WIN32
  if (!TryOpen(path, mode)) Raise(ErrnoOf(GetLastError()), "Cannot open file", path);
#else
  if (!TryOpen(path, mode)) Raise(errno, "Cannot open file", path);
#endif
}

File::~File() { Close(); }

File::File(File&& o) noexcept { *this = std::move(o); }

File& File::operator=(File&& o) noexcept {
  if (this != &o) {
    Close();
#ifdef _WIN32
    handle_ = std::exchange(o.handle_, nullptr);
#else
    fd_ = std::exchange(o.fd_, -1);
#endif
    path_ = std::move(o.path_);
  }
  return *this;
}

#ifdef _WIN32

bool File::TryOpen(const std::string& path, OpenMode mode, bool* sharingViolation) {
  Close();
  if (sharingViolation) *sharingViolation = false;
  DWORD access = GENERIC_READ, share = FILE_SHARE_READ | FILE_SHARE_WRITE, disp = OPEN_EXISTING;
  switch (mode) {
    case OpenMode::Read:
      break;
    case OpenMode::ReadExclusive:
      share = 0;
      break;
    case OpenMode::ReadWrite:
      access = GENERIC_READ | GENERIC_WRITE;
      share = FILE_SHARE_READ;
      break;
    case OpenMode::CreateTruncate:
      access = GENERIC_READ | GENERIC_WRITE;
      share = 0;
      disp = CREATE_ALWAYS;
      break;
    case OpenMode::AppendExclusive:
      access = GENERIC_READ | GENERIC_WRITE;
      share = 0;
      disp = OPEN_ALWAYS;
      break;
    case OpenMode::CreateNew:
      access = GENERIC_READ | GENERIC_WRITE;
      share = 0;
      disp = CREATE_NEW;
      break;
  }
  HANDLE h =
      CreateFileW(Wide(path).c_str(), access, share, nullptr, disp, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    if (sharingViolation)
      *sharingViolation = e == ERROR_SHARING_VIOLATION || e == ERROR_LOCK_VIOLATION;
    SetLastError(e);
    return false;
  }
  handle_ = h;
  path_ = path;
  return true;
}

bool File::TryCreateNew(const std::string& path) {
  if (TryOpen(path, OpenMode::CreateNew)) return true;
  const DWORD e = GetLastError();
  if (e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS) return false;
  // A folder of that name refuses the creation with "access denied".
  if (e == ERROR_ACCESS_DENIED && IsDirectory(path)) return false;
  Raise(ErrnoOf(e), "Cannot create file", path);
}

bool File::IsOpen() const { return handle_ != nullptr; }

void File::Close() {
  if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
}

std::int64_t File::Size() const {
  LARGE_INTEGER li;
  if (!GetFileSizeEx(static_cast<HANDLE>(handle_), &li))
    Raise(ErrnoOf(GetLastError()), "Cannot get the size of", path_);
  return li.QuadPart;
}

void File::Seek(std::int64_t pos) {
  LARGE_INTEGER li;
  li.QuadPart = pos;
  if (pos < 0 || !SetFilePointerEx(static_cast<HANDLE>(handle_), li, nullptr, FILE_BEGIN))
    Raise(pos < 0 ? EINVAL : ErrnoOf(GetLastError()), "Cannot seek in", path_);
}

std::int64_t File::Tell() const {
  LARGE_INTEGER zero{}, out{};
  if (!SetFilePointerEx(static_cast<HANDLE>(handle_), zero, &out, FILE_CURRENT))
    Raise(ErrnoOf(GetLastError()), "Cannot seek in", path_);
  return out.QuadPart;
}

std::size_t File::Read(void* buf, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(n - done, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(static_cast<HANDLE>(handle_), static_cast<char*>(buf) + done, chunk, &got,
                  nullptr))
      Raise(ErrnoOf(GetLastError()), "Cannot read", path_);
    if (got == 0) break;
    done += got;
  }
  return done;
}

void File::Write(const void* buf, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(n - done, 1u << 30));
    DWORD put = 0;
    if (!WriteFile(static_cast<HANDLE>(handle_), static_cast<const char*>(buf) + done, chunk, &put,
                   nullptr) ||
        put == 0)
      Raise(ErrnoOf(GetLastError()), "Cannot write", path_);
    done += put;
  }
}

void File::Flush() {
  if (!FlushFileBuffers(static_cast<HANDLE>(handle_)))
    Raise(ErrnoOf(GetLastError()), "Cannot write", path_);
}

std::size_t File::ReadAt(std::int64_t pos, void* buf, std::size_t n) {
  std::int64_t keep = Tell();
  Seek(pos);
  std::size_t got = Read(buf, n);
  Seek(keep);
  return got;
}

bool Exists(const std::string& path) {
  return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsDirectory(const std::string& path) {
  DWORD a = GetFileAttributesW(Wide(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

std::string NotAFileKind(const std::string& path) { return IsDirectory(path) ? "a folder" : ""; }

void RenameReplace(const std::string& from, const std::string& to) {
  if (!MoveFileExW(Wide(from).c_str(), Wide(to).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD e = GetLastError();
    // The target stays as it was: say who holds it rather than "busy".
    if (e == ERROR_SHARING_VIOLATION || e == ERROR_LOCK_VIOLATION ||
        (e == ERROR_ACCESS_DENIED && Exists(to) && !IsDirectory(to)))
      throw std::system_error(
          ErrnoOf(e), std::generic_category(),
          "Cannot replace \"" + to + "\": the file is open in another program or read-only");
    Raise(ErrnoOf(e), "Cannot rename \"" + from + "\" to", to);
  }
}

bool Remove(const std::string& path) {
  if (DeleteFileW(Wide(path).c_str())) return true;
  DWORD e = GetLastError();
  return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND;
}

std::int64_t SizeOf(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA d;
  if (!GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &d))
    Raise(ErrnoOf(GetLastError()), "Cannot open file", path);
  return (static_cast<std::int64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
}

std::string TempDir() {
  wchar_t buf[MAX_PATH + 2];
  DWORD n = GetTempPathW(MAX_PATH + 1, buf);
  if (n == 0 || n > MAX_PATH + 1) return {};
  return Narrow(buf, n);
}

std::string SpecialFolderPath(std::int32_t folderId) {
  wchar_t buf[MAX_PATH];
  if (FAILED(SHGetFolderPathW(nullptr, folderId, nullptr, 0, buf))) return {};
  return Narrow(buf, wcslen(buf));
}

std::string AbsolutePath(const std::string& path) {
  if (path.empty()) return path;
  const std::wstring w = win::WideText(path);
  const DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring out(n, L'\0');
  const DWORD got = GetFullPathNameW(w.c_str(), n, out.data(), nullptr);
  if (got == 0 || got >= n) return path;
  return Narrow(out.data(), got);
}

#else  // POSIX

namespace {
// Another process's advisory lock (flock or fcntl) on the file: what stands
// in for a sharing violation here.
bool LockedElsewhere(int fd) {
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK;
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  if (fcntl(fd, F_GETLK, &fl) == 0 && fl.l_type != F_UNLCK) return true;
  return false;
}
}  // namespace

bool File::TryOpen(const std::string& path, OpenMode mode, bool* sharingViolation) {
  Close();
  if (sharingViolation) *sharingViolation = false;
  int flags = O_CLOEXEC;
  bool lock = false;
  switch (mode) {
    case OpenMode::Read:
      flags |= O_RDONLY;
      break;
    case OpenMode::ReadExclusive:
      flags |= O_RDONLY;
      lock = true;
      break;
    case OpenMode::ReadWrite:
      flags |= O_RDWR;
      break;
    case OpenMode::CreateTruncate:
      flags |= O_RDWR | O_CREAT;
      lock = true;
      break;
    case OpenMode::AppendExclusive:
      flags |= O_RDWR | O_CREAT;
      lock = true;
      break;
    case OpenMode::CreateNew:
      // O_EXCL also refuses a link of that name, dangling or not.
      flags |= O_RDWR | O_CREAT | O_EXCL;
      break;
  }
  // Never waits: opening a FIFO without a writer, or a device, would block
  // before the kind of the file could be looked at.
  int fd;
  do fd = ::open(path.c_str(), flags | O_NONBLOCK, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  // Only regular files are read or written: a FIFO, socket or device would
  // hang a reader or turn into a regular file under a save.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const bool dir = S_ISDIR(st.st_mode);
    ::close(fd);
    errno = dir ? EISDIR : ENXIO;
    return false;
  }
  (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (lock && LockedElsewhere(fd)) {
    ::close(fd);
    if (sharingViolation) *sharingViolation = true;
    errno = EBUSY;
    return false;
  }
  // The file did not exist a moment ago, so it is ours; the lock keeps
  // others' exclusive opens out as for the other writing modes.
  if (mode == OpenMode::CreateNew) (void)::flock(fd, LOCK_EX | LOCK_NB);
  // Truncate only once the file is ours, so a busy file keeps its content.
  if (mode == OpenMode::CreateTruncate && ::ftruncate(fd, 0) != 0) {
    int e = errno;
    ::close(fd);
    errno = e;
    return false;
  }
  fd_ = fd;
  path_ = path;
  return true;
}

bool File::TryCreateNew(const std::string& path) {
  if (TryOpen(path, OpenMode::CreateNew)) return true;
  if (errno == EEXIST) return false;
  Raise(errno, "Cannot create file", path);
}

bool File::IsOpen() const { return fd_ >= 0; }

void File::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::int64_t File::Size() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) Raise(errno, "Cannot get the size of", path_);
  return st.st_size;
}

void File::Seek(std::int64_t pos) {
  if (pos < 0) Raise(EINVAL, "Cannot seek in", path_);
  if (::lseek(fd_, static_cast<off_t>(pos), SEEK_SET) < 0) Raise(errno, "Cannot seek in", path_);
}

std::int64_t File::Tell() const {
  off_t p = ::lseek(fd_, 0, SEEK_CUR);
  if (p < 0) Raise(errno, "Cannot seek in", path_);
  return p;
}

std::size_t File::Read(void* buf, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    ssize_t got = ::read(fd_, static_cast<char*>(buf) + done, n - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      Raise(errno, "Cannot read", path_);
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

void File::Write(const void* buf, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    ssize_t put = ::write(fd_, static_cast<const char*>(buf) + done, n - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      Raise(errno, "Cannot write", path_);
    }
    done += static_cast<std::size_t>(put);
  }
}

void File::Flush() {
  // Writes go straight to the kernel; nothing is held in user space here.
}

std::size_t File::ReadAt(std::int64_t pos, void* buf, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    ssize_t got = ::pread(fd_, static_cast<char*>(buf) + done, n - done,
                          static_cast<off_t>(pos + static_cast<std::int64_t>(done)));
    if (got < 0) {
      if (errno == EINTR) continue;
      Raise(errno, "Cannot read", path_);
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string NotAFileKind(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return "";
  if (S_ISDIR(st.st_mode)) return "a folder";
  if (S_ISFIFO(st.st_mode)) return "a FIFO";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  return "a device";
}

namespace {

// Flushes a file's or a folder's data and entries to the disk.
void SyncPath(const std::string& path, bool directory) {
  const int fd = ::open(path.c_str(), (directory ? O_DIRECTORY : 0) | O_RDONLY | O_CLOEXEC);
  if (fd < 0) Raise(errno, "Cannot open", path);
  int rc;
  do rc = ::fsync(fd);
  while (rc != 0 && errno == EINTR);
  const int err = errno;
  ::close(fd);
  if (rc != 0) Raise(err, "Cannot write", path);
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

void RenameReplace(const std::string& from, const std::string& to) {
  // Durable: the new content reaches the disk before its name does, and the
  // rename itself before the call returns, so that a crash or a power cut
  // leaves the old file or the whole new one under the name.
  SyncPath(from, false);
  SyncPath(FolderOf(from), true);
  if (::rename(from.c_str(), to.c_str()) != 0)
    Raise(errno, "Cannot rename \"" + from + "\" to", to);
  SyncPath(FolderOf(to), true);
  if (FolderOf(from) != FolderOf(to)) SyncPath(FolderOf(from), true);
}

bool Remove(const std::string& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

std::int64_t SizeOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) Raise(errno, "Cannot open file", path);
  return st.st_size;
}

std::string AbsolutePath(const std::string& path) {
  if (path.empty()) return path;
  std::string full = path;
  if (path[0] != '/') {
    std::string cwd(256, '\0');
    while (!getcwd(cwd.data(), cwd.size())) {
      if (errno != ERANGE) return path;
      cwd.resize(cwd.size() * 2);
    }
    cwd.resize(std::strlen(cwd.c_str()));
    full = cwd + "/" + path;
  }
  // "." and ".." are taken away by name, as the Windows call does.
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i <= full.size()) {
    const std::size_t slash = std::min(full.find('/', i), full.size());
    const std::string part = full.substr(i, slash - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = slash + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

std::string TempDir() {
  const char* t = std::getenv("TMPDIR");
  std::string d = (t && *t) ? t : "/tmp";
  if (d.back() != '/') d += '/';
  return d;
}

std::string SpecialFolderPath(std::int32_t folderId) {
  // There are no shell folders here; the shared documents folder is a setting.
  if (folderId == kCommonDocuments) {
    const char* v = std::getenv("VYRO_COMMON_DOCUMENTS");
    return v ? v : "";
  }
  return {};
}

#endif

namespace {

// A file name longer than a folder entry holds (255 bytes) cannot be made.
// A work file's name is its target's name and a suffix, so a target of 250
// bytes could be opened but never saved: such a name keeps its start and its
// last bytes (the suffix that marks a work file, and the end of the target's
// name) and gives up the middle for a hash of the whole, so that it stays the
// same from save to save and apart from other targets' names.
std::string FitFolderEntry(const std::string& path, std::size_t reserve) {
  constexpr std::size_t kNameMax = 255, kTail = 24;
#ifdef _WIN32
  const std::size_t slash = path.find_last_of("/\\");
#else
  const std::size_t slash = path.find_last_of('/');
#endif
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  const std::string_view name(path.data() + start, path.size() - start);
  if (name.size() + reserve <= kNameMax) return path;
  std::uint32_t hash = 2166136261u;  // FNV-1a
  for (unsigned char c : name) hash = (hash ^ c) * 16777619u;
  char mark[10];
  std::snprintf(mark, sizeof mark, "~%08x", hash);
  std::size_t head = kNameMax - reserve - kTail - (sizeof mark - 1);
  while (head > 0 && (static_cast<unsigned char>(name[head]) & 0xC0) == 0x80) --head;
  std::size_t tail = name.size() - kTail;
  while (tail < name.size() && (static_cast<unsigned char>(name[tail]) & 0xC0) == 0x80) ++tail;
  return path.substr(0, start) + std::string(name.substr(0, head)) + mark +
         std::string(name.substr(tail));
}

}  // namespace

std::string WorkFileCandidate(const std::string& base, int n) {
  // A folder full of leftovers of earlier writes is not searched forever.
  constexpr int kMaxTries = 10000;
  if (n >= kMaxTries) return {};
  const std::string fitted = FitFolderEntry(base, 4);  // room for the number
  return n == 0 ? fitted : fitted + std::to_string(n);
}

void NoFreeWorkFileName(const std::string& base) {
  throw std::system_error(EEXIST, std::generic_category(),
                          "No free name for a work file \"" + base + "\"");
}

std::string CreateWorkFile(File& f, const std::string& base) {
  for (int n = 0;; ++n) {
    std::string name = WorkFileCandidate(base, n);
    if (name.empty()) NoFreeWorkFileName(base);
    if (f.TryCreateNew(name)) return name;
  }
}

namespace {
bool IsSep(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}
}  // namespace

std::string DirName(const std::string& path) {
  std::size_t i = path.size();
  while (i > 0 && !IsSep(path[i - 1])) --i;
  if (i == 0) return ".";
  std::size_t end = i;
  while (end > 1 && IsSep(path[end - 1])) --end;
  return path.substr(0, end);
}

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (IsSep(dir.back())) return dir + name;
#ifdef _WIN32
  return dir + "\\" + name;
#else
  return dir + "/" + name;
#endif
}

}  // namespace vyro::fs

// ------------------------------------------------- folders and processes
// What a save journal needs: the names in a folder, whether a name holds a
// file of our own making, and whether the process that wrote a journal runs.

namespace vyro::fs {

#ifdef _WIN32

void File::Sync() { Flush(); }

std::vector<std::string> FolderNames(const std::string& dir) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW d;
  HANDLE h = FindFirstFileW(Wide(Join(dir, "*")).c_str(), &d);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = Narrow(d.cFileName, wcslen(d.cFileName));
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileW(h, &d));
  FindClose(h);
  return names;
}

bool IsPlainFile(const std::string& path) {
  const DWORD a = GetFileAttributesW(Wide(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES &&
         !(a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE));
}

bool NameTaken(const std::string& path) { return Exists(path); }

namespace {
std::int64_t Ticks(const FILETIME& t) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) |
                                   t.dwLowDateTime);
}

std::string CreationOf(HANDLE process) {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return {};
  return std::to_string(Ticks(created));
}

std::string ThisHost() {
  wchar_t buf[256];
  DWORD n = 256;
  if (!GetComputerNameExW(ComputerNameDnsHostname, buf, &n)) return {};
  return Narrow(buf, n);
}
}  // namespace

FileIdentity IdentityOf(const std::string& path) {
  FileIdentity id;
  HANDLE h =
      CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return id;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(h, &info)) {
    id.Exists = true;
    id.Size = (static_cast<std::int64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    id.ModifiedNs = Ticks(info.ftLastWriteTime) * 100;
    id.Device = info.dwVolumeSerialNumber;
    id.Inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  }
  CloseHandle(h);
  return id;
}

std::int64_t SecondsSinceChange(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA d;
  if (!GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &d)) return -1;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return std::max<std::int64_t>(0, (Ticks(now) - Ticks(d.ftLastWriteTime)) / 10'000'000);
}

ProcessMark ThisProcess() {
  ProcessMark p;
  p.Pid = static_cast<std::int64_t>(GetCurrentProcessId());
  p.Start = CreationOf(GetCurrentProcess());
  p.Host = ThisHost();
  return p;
}

ProcessLife LifeOf(const ProcessMark& p) {
  if (p.Host != ThisHost()) return ProcessLife::Unknown;
  if (p.Pid <= 0 || p.Pid > 0xFFFFFFFFll) return ProcessLife::Ended;
  HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(p.Pid));
  if (!h)
    return GetLastError() == ERROR_INVALID_PARAMETER ? ProcessLife::Ended : ProcessLife::Running;
  DWORD code = 0;
  ProcessLife life = ProcessLife::Running;
  if (GetExitCodeProcess(h, &code) && code != STILL_ACTIVE) life = ProcessLife::Ended;
  const std::string start = CreationOf(h);
  if (!p.Start.empty() && !start.empty() && start != p.Start) life = ProcessLife::Ended;
  CloseHandle(h);
  return life;
}

#else  // POSIX

void File::Sync() {
  int rc;
  do rc = ::fdatasync(fd_);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) Raise(errno, "Cannot write", path_);
}

std::vector<std::string> FolderNames(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return names;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(d);
  return names;
}

bool IsPlainFile(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool NameTaken(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

FileIdentity IdentityOf(const std::string& path) {
  FileIdentity id;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return id;
  id.Exists = true;
  id.Size = static_cast<std::int64_t>(st.st_size);
#ifdef __APPLE__
  id.ModifiedNs =
      static_cast<std::int64_t>(st.st_mtimespec.tv_sec) * 1'000'000'000 + st.st_mtimespec.tv_nsec;
#else
  id.ModifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
#endif
  id.Device = static_cast<std::uint64_t>(st.st_dev);
  id.Inode = static_cast<std::uint64_t>(st.st_ino);
  return id;
}

std::int64_t SecondsSinceChange(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return -1;
  return std::max<std::int64_t>(0, static_cast<std::int64_t>(::time(nullptr) - st.st_mtime));
}

namespace {

// A small system file such as /proc/PID/stat; "" when absent.
std::string SmallFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string s(4096, '\0');
  const ssize_t got = ::read(fd, s.data(), s.size());
  ::close(fd);
  s.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// The fields of /proc/PID/stat after the program's name, which may hold
// spaces and parentheses itself: [0] the state, [19] the start time.
std::vector<std::string> StatFields(std::int64_t pid) {
  const std::string s = SmallFile("/proc/" + std::to_string(pid) + "/stat");
  std::vector<std::string> fields;
  const std::size_t close = s.rfind(')');
  if (close == std::string::npos) return fields;
  std::size_t i = close + 1;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    const std::size_t end = std::min(s.find(' ', i), s.size());
    if (end > i) fields.push_back(s.substr(i, end - i));
    i = end;
  }
  return fields;
}

std::string ThisHost() {
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return {};
  return buf;
}

std::string ThisBoot() { return SmallFile("/proc/sys/kernel/random/boot_id"); }

}  // namespace

ProcessMark ThisProcess() {
  ProcessMark p;
  p.Pid = static_cast<std::int64_t>(::getpid());
  const auto fields = StatFields(p.Pid);
  if (fields.size() > 19) p.Start = fields[19];
  p.Boot = ThisBoot();
  p.Host = ThisHost();
  return p;
}

ProcessLife LifeOf(const ProcessMark& p) {
  if (p.Host != ThisHost()) return ProcessLife::Unknown;
  const std::string boot = ThisBoot();
  if (!p.Boot.empty() && !boot.empty() && p.Boot != boot) return ProcessLife::Ended;
  if (p.Pid <= 0 || p.Pid > std::numeric_limits<pid_t>::max()) return ProcessLife::Ended;
  if (::kill(static_cast<pid_t>(p.Pid), 0) != 0 && errno == ESRCH) return ProcessLife::Ended;
  // Killed but not yet reaped by its parent, or the id taken by a newer process.
  const auto fields = StatFields(p.Pid);
  if (!fields.empty() && fields[0] == "Z") return ProcessLife::Ended;
  if (!p.Start.empty() && fields.size() > 19 && fields[19] != p.Start) return ProcessLife::Ended;
  return ProcessLife::Running;
}

#endif

bool SameFile(const std::string& a, const std::string& b) {
  const FileIdentity x = IdentityOf(a);
  if (!x.Exists) return false;
  const FileIdentity y = IdentityOf(b);
  return y.Exists && x.Device == y.Device && x.Inode == y.Inode;
}

}  // namespace vyro::fs

// ------------------------------------------------- what a save keeps of its target
// A save replaces the file a name leads to, not the name: through links, with
// the old file's mode and owner, and in place when the file has other names.

namespace vyro::fs {

namespace {

enum class LinkResult { Made, Taken, NotPossible };

#ifdef _WIN32

LinkResult LinkFile(const std::string& from, const std::string& to) {
  if (CreateHardLinkW(Wide(to).c_str(), Wide(from).c_str(), nullptr)) return LinkResult::Made;
  const DWORD e = GetLastError();
  if (e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS) return LinkResult::Taken;
  return LinkResult::NotPossible;
}

#else

LinkResult LinkFile(const std::string& from, const std::string& to) {
  if (::link(from.c_str(), to.c_str()) == 0) return LinkResult::Made;
  // Any other failure (another file system, one without links, a link
  // limit) is for the copy to try, and to report when it fails as well.
  return errno == EEXIST ? LinkResult::Taken : LinkResult::NotPossible;
}

bool InGroup(gid_t gid) {
  if (::getegid() == gid) return true;
  const int n = ::getgroups(0, nullptr);
  if (n <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(n));
  const int got = ::getgroups(n, groups.data());
  return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

#endif

std::int64_t CopyBytes(File& in, File& out) {
  std::vector<char> buf(1 << 20);
  std::int64_t total = 0;
  for (;;) {
    const std::size_t got = in.Read(buf.data(), buf.size());
    if (got == 0) return total;
    out.Write(buf.data(), got);
    total += static_cast<std::int64_t>(got);
  }
}

}  // namespace

#ifdef _WIN32

void File::Truncate(std::int64_t size) {
  Seek(size);
  if (!SetEndOfFile(static_cast<HANDLE>(handle_)))
    Raise(ErrnoOf(GetLastError()), "Cannot write", path_);
}

// Windows links (reparse points) are left to the system's own calls.
std::string ResolveLinks(const std::string& path) { return path; }

bool IsReadOnlyFile(const std::string& path) {
  const DWORD a = GetFileAttributesW(Wide(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY) &&
         (a & FILE_ATTRIBUTE_READONLY);
}

std::uint64_t LinkCount(const std::string& path) {
  HANDLE h =
      CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 0;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool ok = GetFileInformationByHandle(h, &info);
  CloseHandle(h);
  return ok ? info.nNumberOfLinks : 1;
}

// A new file takes its folder's permissions; there are no mode bits to keep.
void TakeOwnerAndMode(const std::string&, const std::string&) {}

#else

void File::Truncate(std::int64_t size) {
  if (size < 0) Raise(EINVAL, "Cannot write", path_);
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) Raise(errno, "Cannot write", path_);
}

std::string ResolveLinks(const std::string& path) {
  std::string at = path;
  // As many links as the system itself follows in one path.
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    std::string to(4096, '\0');
    const ssize_t n = ::readlink(at.c_str(), to.data(), to.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= to.size()) return path;
    to.resize(static_cast<std::size_t>(n));
    // A relative link is read from the link's own folder.
    if (to[0] != '/' && at.find('/') != std::string::npos) to = Join(DirName(at), to);
    at = to;
  }
  return path;
}

bool IsReadOnlyFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const uid_t me = ::geteuid();
  if (me == 0) return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  if (st.st_uid == me) return (st.st_mode & S_IWUSR) == 0;
  if (InGroup(st.st_gid)) return (st.st_mode & S_IWGRP) == 0;
  return (st.st_mode & S_IWOTH) == 0;
}

std::uint64_t LinkCount(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.st_nlink);
}

void TakeOwnerAndMode(const std::string& from, const std::string& to) {
  struct stat st {};
  if (::stat(from.c_str(), &st) != 0) Raise(errno, "Cannot open", from);
  // Owner first: a change of owner clears the set-id bits the mode then
  // gives back. Only the superuser may give a file away, and a user only
  // to a group of their own; what is refused stays the process's.
  if (::chown(to.c_str(), st.st_uid, st.st_gid) != 0)
    (void)::chown(to.c_str(), static_cast<uid_t>(-1), st.st_gid);
  if (::chmod(to.c_str(), st.st_mode & 07777) != 0) Raise(errno, "Cannot write", to);
}

#endif

bool KeepCopyOf(const std::string& from, const std::string& to, bool link) {
  if (link) {
    const LinkResult r = LinkFile(from, to);
    if (r == LinkResult::Made) return true;
    if (r == LinkResult::Taken) return false;
  }
  File out;
  if (!out.TryCreateNew(to)) return false;
  try {
    // The mode before the bytes, so that a private file's copy never is
    // readable by others.
    TakeOwnerAndMode(from, to);
    File in(from, OpenMode::Read);
    CopyBytes(in, out);
    out.Sync();
  } catch (...) {
    out.Close();
    Remove(to);
    throw;
  }
  return true;
}

void CopyInPlace(const std::string& from, const std::string& to) {
  File in(from, OpenMode::Read);
  File out(to, OpenMode::ReadWrite);
  out.Seek(0);
  out.Truncate(CopyBytes(in, out));
  out.Sync();
}

}  // namespace vyro::fs
