// Text helpers of the QVD commands of vyro-cli.
#pragma once

#include <string>
#include <string_view>

namespace vyro::cli {

// Keeps a name or cell text on one line of tab-separated output.
inline void AppendEscaped(std::string& out, std::string_view s) {
  for (const char c : s) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
}

inline std::string Escaped(std::string_view s) {
  std::string out;
  AppendEscaped(out, s);
  return out;
}

}  // namespace vyro::cli
