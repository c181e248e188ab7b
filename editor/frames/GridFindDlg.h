// The grid frame's find dialog: the text, the column to look in (or all),
// how a cell must match it, the direction and the case. It stays open while
// the user moves from match to match; what was looked for is offered again.
#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace vyro {

class TGridFrame;

class TGridFindDlg : public QDialog {
  Q_OBJECT
 public:
  explicit TGridFindDlg(TGridFrame* Frame);

  // Fills "Look in" with the grid's titles again, keeping the choice.
  void Refresh();
  // Looks for the next match; false (with a beep and a note in the
  // dialog) when there is none.
  bool FindNext();

  QComboBox* TextBox() const { return FText; }
  QComboBox* LookInBox() const { return FLookIn; }
  QComboBox* MatchBox() const { return FMatch; }
  QComboBox* DirectionBox() const { return FDirection; }
  QCheckBox* CaseBox() const { return FCase; }
  QPushButton* FindButton() const { return FFind; }
  QLabel* Note() const { return FNote; }

 private:
  TGridFrame* FFrame;
  QComboBox* FText;
  QComboBox* FLookIn;
  QComboBox* FMatch;
  QComboBox* FDirection;
  QCheckBox* FCase;
  QPushButton* FFind;
  QLabel* FNote;
};

}  // namespace vyro
