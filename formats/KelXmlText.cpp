// The XML texts of the table headers: tag values, entities, escaping; and
// splitting a text at a delimiter.
#include <charconv>

#include "KelInternal.h"
#include "keltools.h"

namespace vyro {

std::string GetXmlTagValue(const std::string& Xml, const std::string& TagName) {
  const std::string open = "<" + TagName + ">";
  const std::string close = "</" + TagName + ">";
  std::string_view text(Xml);
  const std::size_t c = FindNoCase(text, close);
  if (c != std::string_view::npos) text = text.substr(0, c);
  const std::size_t o = FindNoCase(text, open);
  if (o == std::string_view::npos) return {};
  return std::string(text.substr(o + open.size()));
}

std::string XmlDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t amp = s.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(s, i);
      break;
    }
    out.append(s, i, amp - i);
    i = amp;
    const std::size_t semi = s.find(';', amp);
    // Entities are short; a far semicolon belongs to later text.
    if (semi == std::string_view::npos || semi - amp > 12) {
      out += '&';
      ++i;
      continue;
    }
    const std::string_view name = s.substr(amp + 1, semi - amp - 1);
    bool ok = true;
    if (name == "amp")
      out += '&';
    else if (name == "lt")
      out += '<';
    else if (name == "gt")
      out += '>';
    else if (name == "quot")
      out += '"';
    else if (name == "apos")
      out += '\'';
    else if (name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x' || name[1] == 'X';
      const std::string_view num = name.substr(hex ? 2 : 1);
      std::uint32_t cp = 0;
      auto res = std::from_chars(num.data(), num.data() + num.size(), cp, hex ? 16 : 10);
      ok = !num.empty() && res.ec == std::errc() && res.ptr == num.data() + num.size() && cp != 0 &&
           cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
      if (ok) detail::AppendUtf8(out, cp);
    } else {
      ok = false;
    }
    if (ok) {
      i = semi + 1;
    } else {
      out += '&';
      ++i;
    }
  }
  return out;
}

std::string XmlEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

StringArray SplitByDelimiter(const std::string& Text, const std::string& Delimiter) {
  StringArray out;
  if (Delimiter.empty()) return out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t p = Text.find(Delimiter, start);
    if (p == std::string::npos) {
      out.push_back(Text.substr(start));
      return out;
    }
    out.push_back(Text.substr(start, p - start));
    start = p + Delimiter.size();
  }
}

}  // namespace vyro
