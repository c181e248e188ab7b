// TVyroPropDlgFrm: the program's five options, kept in "vyro.ini" section
// "DlgFrm". One instance lives as long as the main window; Options() reaches
// it from anywhere (nullptr when there is none, e.g. in a document test).
#pragma once

#include "DgUn.h"

class QCheckBox;
class QComboBox;

namespace vyro {

class TVyroPropDlgFrm : public TDlgFrm {
  Q_OBJECT
 public:
  explicit TVyroPropDlgFrm(QWidget* Parent = nullptr);
  ~TVyroPropDlgFrm() override;

  // Reads the five values (defaults for missing keys) and applies the theme.
  void LoadValues();
  void SaveValues();
  // Selects index 0 when nothing is selected, then sets the style number.
  void ApplyTheme();

  bool Backup() const;
  bool SingleCopy() const;
  bool AutoFormatGrid() const;
  bool PartialLoad() const;
  int StyleIndex() const;

  QComboBox* cbStyle;
  QCheckBox* cbBackup;
  QCheckBox* cbSingleCopy;
  QCheckBox* cbAutoFormatGrid;
  QCheckBox* cbPartilalLoad;

 protected:
  void done(int Result) override;

 private:
  bool FSavedSinceLoad = true;
};

TVyroPropDlgFrm* Options();
void SetOptions(TVyroPropDlgFrm* Value);

}  // namespace vyro
