/*
 * Walks a table header once from left to right and throws at the first structural fault. TagAt
 * decides whether a '<' begins a tag or is text, and CheckHeaderStructure keeps the open
 * containers on a stack: a container is pushed, its closing tag pops it, and a value is jumped
 * over in one step to its own closing tag. The grammar says which names are containers and which
 * of those may hold a child name just once. Names compare without case; those in tags and frames
 * are views into the header text.
 */
#include "HeaderStructure.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

namespace vyro {

namespace {

// Folds ASCII letters only, whatever the locale, so the other bytes of a UTF-8 text pass
// unchanged.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Lower(x) == Lower(y); });
}

std::string LowerName(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Lower(c);
  return out;
}

bool OneOf(std::string_view name, const std::vector<std::string_view>& names) {
  return std::any_of(names.begin(), names.end(),
                     [&](std::string_view n) { return SameName(name, n); });
}

// Case-blind search of `what` in `s` from `from`; npos when absent.
std::size_t FindBlind(std::string_view s, std::string_view what, std::size_t from) {
  // from is tested before the subtraction, which would otherwise wrap around to a huge unsigned
  // number.
  if (what.empty() || from > s.size() || s.size() - from < what.size())
    return std::string_view::npos;
  const char first = Lower(what[0]);
  for (std::size_t i = from; i + what.size() <= s.size(); ++i) {
    if (Lower(s[i]) != first) continue;
    if (SameName(s.substr(i, what.size()), what)) return i;
  }
  return std::string_view::npos;
}

bool NameStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
}
bool NameChar(char c) { return NameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }
bool Space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

enum class TTagKind { Open, Empty, Close };
struct TTag {
  TTagKind Kind;
  std::string_view Name;
  std::size_t Begin;  // its '<'
  std::size_t End;    // one past its '>'
};

// The tag at h[at] == '<', or nothing when what follows is not a tag (a '<'
// in a name written unescaped is text).
std::optional<TTag> TagAt(std::string_view h, std::size_t at) {
  std::size_t p = at + 1;
  const bool close = p < h.size() && h[p] == '/';
  if (close) ++p;
  // In "a < b" or "<5" no name starts here, so the '<' is plain text.
  if (p >= h.size() || !NameStart(h[p])) return std::nullopt;
  const std::size_t nameFrom = p;
  while (p < h.size() && NameChar(h[p])) ++p;
  const std::string_view name = h.substr(nameFrom, p - nameFrom);
  if (close) {
    while (p < h.size() && Space(h[p])) ++p;
    if (p >= h.size() || h[p] != '>') return std::nullopt;
    return TTag{TTagKind::Close, name, at, p + 1};
  }
  // The name must end at a blank, '>' or '/', so "<a+b>" is text and not a tag named a.
  if (p < h.size() && !Space(h[p]) && h[p] != '>' && h[p] != '/') return std::nullopt;
  // Attributes, which these headers do not use, are passed over.
  while (p < h.size() && h[p] != '>' && h[p] != '<') ++p;
  if (p >= h.size() || h[p] != '>') return std::nullopt;
  const bool empty = h[p - 1] == '/';
  return TTag{empty ? TTagKind::Empty : TTagKind::Open, name, at, p + 1};
}

struct TFrame {
  std::string_view Name;
  std::size_t Begin;
  bool SingleValued;
  std::unordered_map<std::string, std::size_t> Children;  // lower-case name -> byte
  // Where this element's closing tag was last found (npos: not searched, or absent).
  std::size_t CloseAt = std::string_view::npos;
  bool CloseSearched = false;
};

std::string B(std::size_t at) { return "byte " + std::to_string(at); }
std::string Open(std::string_view name) { return "<" + std::string(name) + ">"; }
std::string Close(std::string_view name) { return "</" + std::string(name) + ">"; }

}  // namespace

// The base is built before the members, so Why enters the message whole and is moved into Reason
// only afterwards.
EHeaderFault::EHeaderFault(std::string_view Format, std::int64_t Pos, std::string Why)
    : EReader("Damaged " + std::string(Format) + " header at byte " + std::to_string(Pos) + ": " +
              Why),
      Position(Pos),
      Reason(std::move(Why)) {}

// Fields, Tags, Lineage and LineageInfo are containers but not single-valued, so a child name may
// repeat in them, as QvdFieldHeader does in Fields.
const THeaderGrammar& QvdHeaderGrammar() {
  static const THeaderGrammar g{"QVD",
                                "QvdTableHeader",
                                {"QvdTableHeader", "Fields", "QvdFieldHeader", "NumberFormat",
                                 "Tags", "Lineage", "LineageInfo"},
                                {"QvdTableHeader", "QvdFieldHeader", "NumberFormat"}};
  return g;
}

const THeaderGrammar& QvxHeaderGrammar() {
  static const THeaderGrammar g{"QVX",
                                "QvxTableHeader",
                                {"QvxTableHeader", "Fields", "QvxFieldHeader", "FieldFormat"},
                                {"QvxTableHeader", "QvxFieldHeader", "FieldFormat"}};
  return g;
}

// Returning means just that no fault was met: a text without the root element passes too.
void CheckHeaderStructure(std::string_view h, const THeaderGrammar& g) {
  auto fault = [&](std::size_t at, std::string why) {
    throw EHeaderFault(g.Format, static_cast<std::int64_t>(at), std::move(why));
  };
  std::vector<TFrame> stack;
  std::optional<std::size_t> rootBegin;

  // First closing tag of the innermost open element at or after `from`;
  // remembered, so that many text elements in one container cost one search.
  auto closeOfTop = [&](std::size_t from) -> std::size_t {
    TFrame& top = stack.back();
    // The search is repeated only when the remembered tag lies before from. An absent tag stays
    // absent, because from only grows.
    if (!top.CloseSearched || (top.CloseAt != std::string_view::npos && top.CloseAt < from)) {
      top.CloseAt = FindBlind(h, Close(top.Name), from);
      top.CloseSearched = true;
    }
    return top.CloseAt;
  };

  std::size_t i = 0;
  while (i < h.size()) {
    const std::size_t lt = h.find('<', i);
    if (lt == std::string_view::npos) break;
    // An unfinished construct runs to the end of the text. h[lt + 1] is in range, since each of
    // these forms has at least two characters.
    if (h.substr(lt, 2) == "<?" || h.substr(lt, 4) == "<!--" || h.substr(lt, 2) == "<!") {
      const std::string_view end = h.substr(lt, 4) == "<!--" ? "-->"
                                   : h[lt + 1] == '?'        ? "?>"
                                                             : ">";
      const std::size_t e = h.find(end, lt + 2);
      i = e == std::string_view::npos ? h.size() : e + end.size();
      continue;
    }
    const std::optional<TTag> tag = TagAt(h, lt);
    if (!tag) {
      i = lt + 1;
      continue;
    }
    i = tag->End;

    if (tag->Kind == TTagKind::Close) {
      if (stack.empty()) continue;  // outside the table header: not read
      if (SameName(stack.back().Name, tag->Name)) {
        stack.pop_back();
        continue;
      }
      // If the tag closes an element further out, the innermost one lacks its end: in
      // <Fields><QvdFieldHeader></Fields> the fault is put at QvdFieldHeader. A tag that matches
      // no open element is itself the fault.
      const TFrame& top = stack.back();
      for (const TFrame& f : stack)
        if (SameName(f.Name, tag->Name))
          fault(top.Begin, Open(top.Name) + " has no " + Close(top.Name) + " before " +
                               Close(tag->Name) + " at " + B(tag->Begin));
      fault(tag->Begin,
            Close(tag->Name) + " does not close " + Open(top.Name) + " at " + B(top.Begin));
    }

    if (stack.empty()) {
      if (!SameName(tag->Name, g.Root)) {
        // Outside the table header: not read, passed over whole.
        const std::size_t e = tag->Kind == TTagKind::Open ? FindBlind(h, Close(tag->Name), i)
                                                          : std::string_view::npos;
        if (e != std::string_view::npos) i = e + Close(tag->Name).size();
        continue;
      }
      // rootBegin stays set after the root is popped, so a second header is caught even when the
      // first has ended.
      if (rootBegin)
        fault(tag->Begin,
              "a second table header " + Open(g.Root) + " (the first is at " + B(*rootBegin) + ")");
      rootBegin = tag->Begin;
      // The root is single-valued whatever the grammar says. An empty root is noted above but
      // opens nothing.
      if (tag->Kind == TTagKind::Open) stack.push_back({tag->Name, tag->Begin, true, {}});
      continue;
    }

    // No element may lie inside one of its own name, at any depth. A QvdFieldHeader still open
    // when the next one begins has lost its end, so the outer one is reported.
    for (const TFrame& f : stack) {
      if (!SameName(f.Name, tag->Name)) continue;
      if (SameName(tag->Name, g.Root))
        fault(tag->Begin,
              "a second table header " + Open(g.Root) + " inside the one at " + B(f.Begin));
      fault(f.Begin, Open(f.Name) + " has no " + Close(f.Name) + " before the next " +
                         Open(tag->Name) + " at " + B(tag->Begin));
    }
    TFrame& parent = stack.back();
    if (parent.SingleValued) {
      // In lower case, <Comment> and <COMMENT> are the same child. Empty elements count too, as
      // they are passed over only after this check.
      const auto [it, added] = parent.Children.emplace(LowerName(tag->Name), tag->Begin);
      if (!added)
        fault(tag->Begin, "a second " + Open(tag->Name) + " in " + Open(parent.Name) + " at " +
                              B(parent.Begin) + " (the first is at " + B(it->second) + ")");
    }
    if (tag->Kind == TTagKind::Empty) continue;
    if (OneOf(tag->Name, g.Containers)) {
      stack.push_back({tag->Name, tag->Begin, OneOf(tag->Name, g.SingleValued), {}});
      continue;
    }
    // A value: its text runs to its first closing tag, which must come
    // before its container's.
    const std::size_t parentClose = closeOfTop(i);
    // Only the end is cut off, so a position in scope is also one in h. Without the cut, a value
    // lacking its end would take the closing tag of the same name in the next field.
    const std::string_view scope =
        parentClose == std::string_view::npos ? h : h.substr(0, parentClose);
    const std::size_t own = FindBlind(scope, Close(tag->Name), i);
    if (own == std::string_view::npos)
      fault(tag->Begin, Open(tag->Name) + " has no " + Close(tag->Name) +
                            (parentClose == std::string_view::npos
                                 ? " before the end of the header"
                                 : " before " + Close(parent.Name) + " at " + B(parentClose)));
    // Going on behind the closing tag leaves the value's text unexamined, so a field name such as
    // a<b> opens nothing.
    i = own + Close(tag->Name).size();
  }
  if (!stack.empty()) {
    const TFrame& top = stack.back();
    fault(top.Begin, Open(top.Name) + " has no " + Close(top.Name) +
                         " before the end of the header at " + B(h.size()));
  }
}

}  // namespace vyro
