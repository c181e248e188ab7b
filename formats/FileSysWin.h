// Path texts for the Win32 file calls (the Windows build only).
#pragma once

#ifdef _WIN32
#include <string>

namespace vyro::fs::win {

// UTF-8 to UTF-16, as it is.
std::wstring WideText(const std::string& utf8);
// A UTF-8 path as the wide file calls take it: a path too long for the
// calls' classic limit is made absolute and given the "\\?\" prefix
// ("\\?\UNC\" for a share), which lifts the limit; any other stays as written.
std::wstring WidePath(const std::string& utf8);

}  // namespace vyro::fs::win
#endif
