// The XML texts of the table headers: tag values, entities, escaping; and
// splitting a text at a delimiter.
#include <charconv>

#include "KelInternal.h"
#include "keltools.h"

namespace vyro {

// The closing tag is sought first and the opening tag only before it, so "<a>1</a><a>2</a>" gives
// "1". Without a closing tag the value runs to the end of the text; without an opening tag it is
// empty. Tag names match in either case, an opening tag with attributes does not match, and
// entities in the value stay undecoded.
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

// One pass from left to right, so decoded output is not decoded again: "&amp;lt;" gives "&lt;".
// Anything not recognised stays in the text as it was.
std::string XmlDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t amp = s.find('&', i);
    if (amp == std::string_view::npos) {
      // With a string_view the second argument is a position: this appends the rest of s from i
      // on.
      out.append(s, i);
      break;
    }
    out.append(s, i, amp - i);
    i = amp;
    // The longest code point without leading zeros, "&#x10FFFF;", has its semicolon 9 places after
    // the ampersand, so the limit of 12 leaves room for a few zeros.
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
      // The whole of num must be digits of the base. "&#x41;" reads "41" in base 16 and gives 'A';
      // "&#12a;" stops early at 'a' and is refused, as are zero, surrogates and values too large
      // for 32 bits.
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
      // Only the ampersand is passed over, because a real entity may begin before that semicolon.
      // In "& b &lt;" the first try sees the name " b &lt" and fails, yet "&lt;" is still decoded
      // later.
      out += '&';
      ++i;
    }
  }
  return out;
}

namespace {

// The Char production of XML 1.0: what a document can hold at all, not even
// a character reference can stand for anything else.
bool IsXmlChar(char32_t c) {
  // DEL and the controls 0x80..0x9F pass; of those below 0x20 only tab, line feed and carriage
  // return do.
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Walks the text one character at a time; `onBad` gets the bytes of each
// character XML cannot hold (a malformed sequence counts as one).
template <class Good, class Bad>
void ForEachXmlChar(std::string_view s, Good onGood, Bad onBad) {
  auto p = reinterpret_cast<const unsigned char*>(s.data());
  const auto end = p + s.size();
  while (p < end) {
    // The views handed to the callbacks point into s, from start to wherever decoding left p;
    // nothing is copied.
    const auto start = p;
    if (*p >= 0x20 && *p < 0x80) {
      ++p;
      onGood(std::string_view(reinterpret_cast<const char*>(start), 1));
      continue;
    }
    bool malformed = false;
    const char32_t cp = detail::DecodeUtf8(p, end, &malformed);
    const std::string_view bytes(reinterpret_cast<const char*>(start),
                                 static_cast<std::size_t>(p - start));
    if (malformed || !IsXmlChar(cp))
      onBad(bytes, malformed, cp);
    else
      onGood(bytes);
  }
}

// Fills from the right and drops what does not fit, so callers choose the width by the value:
// 0x1F600 with 6 digits is "01F600", with 4 it would be "F600".
std::string Hex(unsigned v, int digits) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s(static_cast<std::size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, v >>= 4) s[static_cast<std::size_t>(i)] = kDigits[v & 15];
  return s;
}

// "U+0001" for a character, "0xE9" for a byte that is not UTF-8.
std::string CodeOf(std::string_view bytes, bool malformed, char32_t cp) {
  // Only the first byte of a malformed sequence is named, however many bytes were consumed.
  if (malformed) return "0x" + Hex(static_cast<unsigned char>(bytes.front()), 2);
  return "U+" + Hex(static_cast<unsigned>(cp), cp > 0xFFFF ? 6 : 4);
}

}  // namespace

// Describes the first character XML cannot hold; an empty result means there is none.
std::string XmlForbiddenCharacter(std::string_view Text) {
  std::string found;
  ForEachXmlChar(
      Text, [](std::string_view) {},
      [&](std::string_view bytes, bool malformed, char32_t cp) {
        // The walk cannot be stopped from here, so later finds are ignored.
        if (!found.empty()) return;
        if (malformed)
          found = "the byte " + CodeOf(bytes, true, cp) + ", which is not UTF-8";
        else if (cp < 0x20)
          found = "the control character " + CodeOf(bytes, false, cp);
        else
          found = "the character " + CodeOf(bytes, false, cp);
      });
  return found;
}

// Makes a text printable for messages: "a", the byte 0x01 and "b" become "a[U+0001]b". Brackets
// already in the text are not marked, so the result cannot be turned back.
std::string XmlVisibleText(std::string_view Text) {
  std::string out;
  out.reserve(Text.size());
  ForEachXmlChar(
      Text, [&](std::string_view c) { out += c; },
      [&](std::string_view bytes, bool malformed, char32_t cp) {
        out += '[';
        out += CodeOf(bytes, malformed, cp);
        out += ']';
      });
  return out;
}

// Empty when the name can be written. The name goes through XmlVisibleText, so the message does
// not itself carry the forbidden character.
std::string XmlNameProblem(std::string_view What, std::string_view Name, std::string_view Where) {
  const std::string bad = XmlForbiddenCharacter(Name);
  if (bad.empty()) return {};
  std::string msg(What);
  msg += ' ';
  msg += XmlVisibleText(Name);
  msg += " contains ";
  msg += bad;
  msg += ", which ";
  msg += Where;
  msg += " cannot hold";
  return msg;
}

// Text with n delimiters gives n + 1 parts, empty ones included: "a;;b" gives "a", "" and "b", and
// an empty text gives one empty part.
StringArray SplitByDelimiter(const std::string& Text, const std::string& Delimiter) {
  StringArray out;
  // An empty delimiter would be found at the same place forever, as start would not advance.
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

namespace {

// The gaps at 0xD7 and 0xF7 are the multiplication and division signs. The colon is left out too,
// so XmlNameEncode escapes it.
bool IsXmlNameStart(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 0xC0 && c <= 0xD6) ||
         (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
         (c >= 0x37F && c <= 0x1FFF) || c == 0x200C || c == 0x200D ||
         (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) ||
         (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
         (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

// A colon is a name character too, but namespace-aware parsers take it for
// a prefix they do not know.
bool IsXmlNameChar(char32_t c) {
  return IsXmlNameStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || c == 0x203F || c == 0x2040;
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// The length of the _xHHHH_ or _xHHHHHHHH_ escape at s[i], or 0.
std::size_t EscapeAt(std::string_view s, std::size_t i) {
  // The two forms cannot both match: s[i + 6] must be '_' in the short one and a hex digit in the
  // long one.
  for (std::size_t digits : {std::size_t{4}, std::size_t{8}}) {
    // The length test stands first because it guards the indexing after it. The x must be lower
    // case, as AppendEscape writes it.
    if (i + digits + 3 > s.size() || s[i] != '_' || s[i + 1] != 'x' || s[i + digits + 2] != '_')
      continue;
    bool hex = true;
    for (std::size_t k = 0; k < digits; ++k) hex = hex && IsHexDigit(s[i + 2 + k]);
    if (hex) return digits + 3;
  }
  return 0;
}

// A space gives _x0020_ and U+1F600 gives _x0001F600_, the two lengths EscapeAt recognises.
void AppendEscape(std::string& out, char32_t c) {
  out += "_x";
  out += Hex(static_cast<unsigned>(c), c > 0xFFFF ? 8 : 4);
  out += '_';
}

}  // namespace

// Turns any text into an element name: "Unit Price" becomes "Unit_x0020_Price" and "1st" becomes
// "_x0031_st", since a digit may not come first.
std::string XmlNameEncode(std::string_view Name) {
  std::string out;
  out.reserve(Name.size());
  auto p = reinterpret_cast<const unsigned char*>(Name.data());
  const auto begin = p;
  const auto end = p + Name.size();
  while (p < end) {
    const auto start = p;
    bool malformed = false;
    const char32_t c = detail::DecodeUtf8(p, end, &malformed);
    const bool first = start == begin;
    if (malformed) {
      // The byte's value is escaped, 0xE9 as _x00E9_. Decoding may have moved p further, so it is
      // set back to the byte after this one.
      AppendEscape(out, *start);
      p = start + 1;
    } else if (c == '_' && EscapeAt(Name, static_cast<std::size_t>(start - begin)) > 0) {
      AppendEscape(out, c);
    } else if (first ? IsXmlNameStart(c) : IsXmlNameChar(c)) {
      out.append(reinterpret_cast<const char*>(start), static_cast<std::size_t>(p - start));
    } else {
      AppendEscape(out, c);
    }
  }
  // An element needs a name; an empty one stands as the escape of nothing.
  if (out.empty()) out = "_";
  return out;
}

namespace {

// The ASCII bytes every set of rules keeps as they are: copied in runs, not
// one by one.
struct TPlainBytes {
  bool Plain[256] = {};
  constexpr TPlainBytes() {
    for (int b = 0x20; b < 0x80; ++b) Plain[b] = true;
    // The underscore is here because it may begin an escape. Controls and bytes from 0x80 up were
    // never set, so they end a run as well.
    for (unsigned char b : {'&', '<', '>', '\'', '"', '_'}) Plain[b] = false;
  }
};
constexpr TPlainBytes kPlainBytes;

}  // namespace

// Adds to what Out already holds. Plain runs are copied first, then come markup characters, line
// breaks and tabs; what remains is decoded and checked, unless the rules leave forbidden
// characters raw.
void AppendMarkupText(std::string& Out, std::string_view Text, const TMarkupRules& Rules) {
  auto p = reinterpret_cast<const unsigned char*>(Text.data());
  const auto begin = p;
  const auto end = p + Text.size();
  while (p < end) {
    auto run = p;
    while (run < end && kPlainBytes.Plain[*run]) ++run;
    if (run != p) {
      Out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(run - p));
      p = run;
      // The run may reach the end, and the code below reads *p.
      if (p == end) break;
    }
    const auto start = p;
    const unsigned char b = *p;
    if (b >= 0x20 && b < 0x80) {
      ++p;
      switch (b) {
        case '&':
          Out += "&amp;";
          break;
        case '<':
          Out += "&lt;";
          break;
        case '>':
          Out += "&gt;";
          break;
        case '\'':
          Out += Rules.Quotes == TMarkupQuotes::Both ? "&apos;" : "'";
          break;
        case '"':
          Out += Rules.Quotes != TMarkupQuotes::Raw ? "&quot;" : "\"";
          break;
        case '_':
          // Matters only when forbidden characters are written as escapes: a reader then decodes
          // them, and text that merely looks like one must survive.
          if (Rules.Forbidden == TMarkupForbidden::Escape &&
              EscapeAt(Text, static_cast<std::size_t>(start - begin)) > 0)
            AppendEscape(Out, '_');
          else
            Out += '_';
          break;
        default:
          Out += static_cast<char>(b);
      }
      continue;
    }
    if (b == '\r' || b == '\n') {
      ++p;
      if (Rules.Breaks == TMarkupBreaks::HtmlBreaks) {
        // A carriage return writes nothing here, so CR LF gives one <br>.
        if (b == '\n') Out += "<br>";
      } else if (b == '\r' && Rules.Breaks == TMarkupBreaks::CrEntity) {
        // XML parsers turn a literal carriage return into a line feed; the character reference
        // keeps it.
        Out += "&#13;";
      } else {
        Out += static_cast<char>(b);
      }
      continue;
    }
    // In raw mode bytes from 0x80 up are passed on undecoded, malformed ones too.
    if (b == '\t' || Rules.Forbidden == TMarkupForbidden::Raw) {
      ++p;
      Out += static_cast<char>(b);
      continue;
    }
    bool malformed = false;
    const char32_t c = detail::DecodeUtf8(p, end, &malformed);
    if (!malformed && IsXmlChar(c)) {
      Out.append(reinterpret_cast<const char*>(start), static_cast<std::size_t>(p - start));
    } else if (Rules.Forbidden == TMarkupForbidden::Replacement) {
      // A malformed sequence counts as one character.
      Out += "\xEF\xBF\xBD";
    } else if (malformed) {
      // The byte alone: the next may start a character of its own.
      AppendEscape(Out, b);
      p = start + 1;
    } else {
      AppendEscape(Out, c);
    }
  }
}

std::string MarkupText(std::string_view Text, const TMarkupRules& Rules) {
  std::string out;
  out.reserve(Text.size());
  AppendMarkupText(out, Text, Rules);
  return out;
}

// Reverses AppendEscape. Copying other bytes singly leaves UTF-8 intact, since '_' does not occur
// inside a multi-byte sequence.
std::string XmlEscapesDecode(std::string_view Text) {
  std::string out;
  out.reserve(Text.size());
  for (std::size_t i = 0; i < Text.size();) {
    const std::size_t n = Text[i] == '_' ? EscapeAt(Text, i) : 0;
    if (n == 0) {
      out += Text[i++];
      continue;
    }
    // n is 7 or 11, so n - 3 is the 4 or 8 digits. EscapeAt has checked them, so stoul neither
    // fails nor exceeds 32 bits.
    const auto c =
        static_cast<char32_t>(std::stoul(std::string(Text.substr(i + 2, n - 3)), nullptr, 16));
    // Eight digits can exceed the last code point: _xFFFFFFFF_ stays as it is written.
    if (c <= 0x10FFFF)
      detail::AppendUtf8(out, c);
    else
      out.append(Text.substr(i, n));
    i += n;
  }
  return out;
}

}  // namespace vyro
