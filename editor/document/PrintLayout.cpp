/*
 * Supplies page settings and the header and footer lines for printing. The lines hold tokens
 * rather than values, and ExpandPrintTokens fills them in from the numbers and texts of a given
 * page. The login name is looked up separately and passed in by the caller.
 */
#include "PrintLayout.h"

#include <cstdlib>

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

namespace vyro {

TPageLayout TextPageLayout() { return {}; }

TPageLayout GridPageLayout() {
  // Starts from the text page's defaults, so a changed default reaches grids too unless it is set
  // here.
  TPageLayout l;
  l.MarginLeft = l.MarginRight = 10;
  l.MarginTop = l.MarginBottom = 20;
  l.Header = l.Footer = 12;
  l.LineNumbers = false;
  l.Landscape = true;
  return l;
}

std::vector<TPrintLine> StandardPrintLines(const std::string& LoginName) {
  return {
      {TPrintPlace::Header, "Page: $PAGENUM$ of $PAGECOUNT$", TPrintAlign::Right, 1, 0},
      {TPrintPlace::Header, "$TITLE$", TPrintAlign::Left, 2, 0},
      {TPrintPlace::Header, "Print Date: $DATE$. Time: $TIME$", TPrintAlign::Right, 2, 6},
      {TPrintPlace::Footer, "$PAGENUM$/$PAGECOUNT$", TPrintAlign::Right, 1, 0},
      {TPrintPlace::Footer, "Printed by " + LoginName, TPrintAlign::Left, 1, 6},
  };
}

std::string ExpandPrintTokens(const std::string& Text, const TPrintTokens& Values) {
  const struct {
    const char* Token;
    std::string Value;
  } tokens[] = {{"$PAGENUM$", std::to_string(Values.PageNum)},
                {"$PAGECOUNT$", std::to_string(Values.PageCount)},
                {"$TITLE$", Values.Title},
                {"$DATE$", Values.Date},
                {"$TIME$", Values.Time}};
  std::string out;
  std::size_t i = 0;
  // One pass from left to right: a value that holds a token is not expanded
  // again.
  while (i < Text.size()) {
    bool hit = false;
    if (Text[i] == '$') {
      for (const auto& t : tokens) {
        const std::string_view tok(t.Token);
        if (Text.compare(i, tok.size(), tok) == 0) {
          out += t.Value;
          i += tok.size();
          hit = true;
          break;
        }
      }
    }
    // A dollar sign that starts no token is copied like any other character, so "$5" survives.
    if (!hit) out += Text[i++];
  }
  return out;
}

std::string LoginName() {
#ifndef _WIN32
  // The account of the effective user comes first; USER is consulted only when that gives no name.
  if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name) return pw->pw_name;
  if (const char* u = std::getenv("USER")) return u;
#else
  if (const char* u = std::getenv("USERNAME")) return u;
#endif
  return {};
}

}  // namespace vyro
