// Text helpers of the QVD commands of vyro-cli.
#pragma once

#include <string>
#include <string_view>

namespace vyro::cli {

// Keeps a name or cell text on one line of tab-separated output. Most texts
// need no escape: they go out in one piece.
inline void AppendEscaped(std::string& out, std::string_view s) {
  std::size_t from = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char* escape;
    switch (s[i]) {
      case '\\':
        escape = "\\\\";
        break;
      case '\t':
        escape = "\\t";
        break;
      case '\n':
        escape = "\\n";
        break;
      case '\r':
        escape = "\\r";
        break;
      default:
        continue;
    }
    out.append(s.data() + from, i - from);
    out.append(escape, 2);
    from = i + 1;
  }
  out.append(s.data() + from, s.size() - from);
}

inline std::string Escaped(std::string_view s) {
  std::string out;
  AppendEscaped(out, s);
  return out;
}

}  // namespace vyro::cli
