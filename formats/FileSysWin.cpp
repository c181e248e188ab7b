// Path texts for the Win32 file calls (the Windows build only).
#ifdef _WIN32
#include "FileSysWin.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace vyro::fs::win {

std::wstring WideText(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
  return w;
}

std::wstring WidePath(const std::string& utf8) {
  std::wstring w = WideText(utf8);
  // Folders are created with room for an 8.3 name (248); a work file's name
  // is longer than its target's, so the prefix starts well below MAX_PATH.
  constexpr std::size_t kClassicLimit = 240;
  if (w.size() < kClassicLimit) return w;
  if (w.rfind(L"\\\\?\\", 0) == 0 || w.rfind(L"\\\\.\\", 0) == 0) return w;
  // The prefixed form is taken literally: no "/" for "\", no "." or ".."
  // steps, no relative names. The full path name does all of that first.
  const DWORD need = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (need == 0) return w;
  std::wstring full(need, L'\0');
  const DWORD got = GetFullPathNameW(w.c_str(), need, full.data(), nullptr);
  if (got == 0 || got >= need) return w;
  full.resize(got);
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') return L"\\\\?\\" + full;
  return w;
}

}  // namespace vyro::fs::win
#endif
