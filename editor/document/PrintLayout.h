// What a printed page of a text or a grid carries beside its body: the page
// layout values and the header and footer lines with their tokens. The
// printing itself is the widget layer's.
#pragma once

#include <string>
#include <vector>

namespace vyro {

// Millimetres, except where named otherwise.
struct TPageLayout {
  int Copies = 1;
  double MarginLeft = 25, MarginRight = 15, MarginTop = 25, MarginBottom = 25;
  double Header = 15, Footer = 15;       // room of the header and footer lines
  double HeaderFooterIndent = 2;         // of their texts from the margins
  double HeaderFooterInnerMargin = 0.5;  // between their box and their text
  bool MirrorMargins = false;
  bool ShadedHeader = true;  // the header lines in a shaded box
  std::string HeaderFooterFont = "Arial";
  int HeaderFooterPoints = 10;
  bool PrintColors = true;
  bool LineNumbers = true;
  int TabWidth = 8;
  bool Landscape = false;
};

// A text page: the layout above. A grid page: the same lines, landscape,
// smaller margins and no line numbers.
TPageLayout TextPageLayout();
TPageLayout GridPageLayout();

enum class TPrintPlace { Header, Footer };
enum class TPrintAlign { Left, Center, Right };

struct TPrintLine {
  TPrintPlace Place = TPrintPlace::Header;
  std::string Text;  // may hold $PAGENUM$, $PAGECOUNT$, $TITLE$, $DATE$, $TIME$
  TPrintAlign Align = TPrintAlign::Left;
  int Line = 1;    // from 1, top to bottom within its place
  int Points = 0;  // 0: the layout's size
};

// The header and footer lines of every print and preview; the footer names
// the user ("Printed by " + LoginName).
std::vector<TPrintLine> StandardPrintLines(const std::string& LoginName);

struct TPrintTokens {
  int PageNum = 1;
  int PageCount = 1;
  std::string Title;
  std::string Date;
  std::string Time;
};

// Every token replaced by its value; other text, dollar signs included,
// stays as it is.
std::string ExpandPrintTokens(const std::string& Text, const TPrintTokens& Values);

// The name the user logged in with ("" when the system does not say).
std::string LoginName();

}  // namespace vyro
