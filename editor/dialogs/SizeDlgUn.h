// TSizeDlgFrm: asks for a number of rows and columns.
#pragma once

#include "DgUn.h"

class QSpinBox;

namespace vyro {

class TSizeDlgFrm : public TDlgFrm {
  Q_OBJECT
 public:
  explicit TSizeDlgFrm(QWidget* Parent = nullptr);
  QSpinBox* seRows;
  QSpinBox* seColumns;

 protected:
  // Opens on Rows with its number selected: typing replaces it.
  void showEvent(QShowEvent* Event) override;
};

}  // namespace vyro
