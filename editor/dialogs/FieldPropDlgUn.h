// "Field Metadata": one cell of a document with the statistics of its
// column, read-only. The document view fills the labels before showing it.
#pragma once

#include <QString>

#include <utility>
#include <vector>

#include "DgUn.h"

class QLabel;
class QPushButton;

namespace vyro {

class TFieldPropDlgFrm : public TDlgFrm {
  Q_OBJECT
 public:
  explicit TFieldPropDlgFrm(QWidget* Parent = nullptr);

  QLabel* FieldNameLbl;
  QLabel* SelectedValueLbl;
  QLabel* LengthLbl;
  QLabel* LeadingSpacesLbl;
  QLabel* TrailingSpacesLbl;
  QLabel* SelectedValueCountLbl;
  QLabel* DataTypeLbl;
  QLabel* UniqueValuesLbl;
  QLabel* NullValuesLbl;
  QLabel* UniqnessLbl;
  QLabel* BitwidthLbl;
  QLabel* SizeBytesLbl;
  QLabel* XMLTypeLbl;
  QLabel* TagsLbl;
  QLabel* CommentsLbl;
  // "Vyro on the Web..." at the left of the bottom bar; the document view
  // gives it the user guide to open.
  QPushButton* ProductBtn;

  // Captions and value labels, top to bottom.
  const std::vector<std::pair<QString, QLabel*>>& Lines() const { return FLines; }

 private:
  std::vector<std::pair<QString, QLabel*>> FLines;
};

}  // namespace vyro
