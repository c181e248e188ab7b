/*
 * Holds the module handle, the object and lock counts and the registration mode in file-local
 * variables that other code reaches through the functions here. The counts are atomic because COM
 * may create and release objects on several threads. SetModuleInstance has to run before
 * ModuleFileName, since a null handle makes Windows return the path of the host program.
 */
#include "PreviewServer.h"

#include <atomic>
#include <vector>

namespace vyro::preview {
namespace {
HINSTANCE gInstance = nullptr;
std::atomic<long> gObjects{0};
std::atomic<long> gLocks{0};
std::atomic<bool> gPerUser{false};
}  // namespace

HINSTANCE ModuleInstance() { return gInstance; }
void SetModuleInstance(HINSTANCE h) { gInstance = h; }

void ObjectCreated() { ++gObjects; }
void ObjectDestroyed() { --gObjects; }
void LockServer(bool lock) {
  if (lock)
    ++gLocks;
  else
    --gLocks;
}
bool CanUnload() { return gObjects.load() == 0 && gLocks.load() <= 0; }

bool PerUserRegistration() { return gPerUser.load(); }
void SetPerUserRegistration(bool perUser) { gPerUser = perUser; }

std::wstring ModuleFileName() {
  // Long paths exceed MAX_PATH: grow until the name fits.
  std::vector<wchar_t> buf(MAX_PATH);
  // A result equal to the buffer size means the name was cut, so 260 characters grow to 520, 1040
  // and on to 33280 before giving up with an empty string.
  for (;;) {
    DWORD n = GetModuleFileNameW(gInstance, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) return std::wstring(buf.data(), n);
    if (buf.size() >= 32768) return {};
    buf.resize(buf.size() * 2);
  }
}

std::wstring Utf8ToWide(const std::string& s) {
  if (s.empty()) return {};
  // The first call only measures. With an explicit length, n counts no terminator.
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string WideToUtf8(const std::wstring& s) {
  if (s.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr,
                              nullptr);
  std::string u(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), u.data(), n, nullptr,
                      nullptr);
  return u;
}

}  // namespace vyro::preview
