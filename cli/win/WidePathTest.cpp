// WidePathTest.exe: the wide paths the file layer hands to Win32, checked
// under Wine by scripts/test-cli-windows. Wine itself has no 260-character
// limit, so a long path that reaches it without the "\\?\" prefix would still
// work there; only the text tells whether real Windows would take it.
// Prints one line per failing case and "N passed, M failed".
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <string>

#include "FileSysWin.h"

namespace {
std::string Utf8(const std::wstring& w) {
  std::string s;
  for (wchar_t c : w) s += c < 0x80 ? static_cast<char>(c) : '?';
  return s;
}
}  // namespace

int wmain() {
  using vyro::fs::win::WidePath;
  const std::wstring deep = std::wstring(300, L'd');
  wchar_t cwd[32768];
  const DWORD n = GetCurrentDirectoryW(32768, cwd);
  std::wstring here(cwd, n);
  if (here.back() != L'\\') here += L'\\';
  struct Case {
    const char* what;
    std::string in;
    std::wstring want;
  };
  const std::string d(deep.begin(), deep.end());
  const Case cases[] = {
      {"a short path stays as written", "a/b.qvd", L"a/b.qvd"},
      {"a short absolute path stays", "C:\\t\\b.qvd", L"C:\\t\\b.qvd"},
      {"a long absolute path gets the prefix", "C:\\t\\" + d + ".qvd",
       L"\\\\?\\C:\\t\\" + deep + L".qvd"},
      {"slashes and dot steps are resolved first", "C:/t/./x/../" + d + ".qvd",
       L"\\\\?\\C:\\t\\" + deep + L".qvd"},
      {"a long relative path is made absolute", "x\\" + d, L"\\\\?\\" + here + L"x\\" + deep},
      {"a long share path gets the UNC prefix", "\\\\server\\share\\" + d,
       L"\\\\?\\UNC\\server\\share\\" + deep},
      {"a prefixed path stays", "\\\\?\\C:\\" + d, L"\\\\?\\C:\\" + deep},
      {"UTF-8 becomes UTF-16", "C:\\\xce\xb1\xf0\x9f\x98\x80", L"C:\\\x03b1\xd83d\xde00"},
  };
  int passed = 0, failed = 0;
  for (const Case& c : cases) {
    const std::wstring got = WidePath(c.in);
    if (got == c.want) {
      ++passed;
    } else {
      ++failed;
      std::printf("FAIL %s: got %s\n", c.what, Utf8(got).c_str());
    }
  }
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
