// The text editor frame's own search and replace dialogs. What was entered
// (texts, their histories, the options) is remembered across uses for the
// life of the program.
#pragma once

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QComboBox;

namespace vyro {

struct TTextSearchState {
  QString SearchText;
  QStringList SearchHistory;
  QString ReplaceText;
  QStringList ReplaceHistory;
  bool CaseSensitive = false;
  bool WholeWords = false;
  bool Backwards = false;
  bool FromCaret = true;
  bool SelectionOnly = false;
  bool TextAtCaret = true;  // start with the selection or the word at the caret
};
TTextSearchState& TextSearchState();

class TTextSearchDlg : public QDialog {
  Q_OBJECT
 public:
  // Replace adds the replacement text; Initial is the text found at the caret.
  TTextSearchDlg(bool Replace, const QString& Initial, QWidget* Parent = nullptr);
  // Copies the fields into TextSearchState() (after OK).
  void Store();
  QComboBox* SearchBox() const { return FSearch; }
  QComboBox* ReplaceBox() const { return FReplace; }

 private:
  QComboBox* FSearch;
  QComboBox* FReplace = nullptr;
  QCheckBox* FCase;
  QCheckBox* FWhole;
  QCheckBox* FBack;
  QCheckBox* FCaret;
  QCheckBox* FSel;
  QCheckBox* FAtCaret;
};

}  // namespace vyro
