// TVyroPropDlgFrm: edits the program's five options (TVyroOptions), kept in
// "vyro.ini" section "DlgFrm". The main window keeps one instance for its
// whole life and hands the values it shows to the document views.
#pragma once

#include "DgUn.h"
#include "VyroOptions.h"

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
  // The values the controls show.
  TVyroOptions Values() const;
  void SetValues(const TVyroOptions& Value);
  // Selects index 0 when nothing is selected, then sets the style number.
  void ApplyTheme();

  bool Backup() const;
  bool SingleCopy() const;
  bool AutoFormatGrid() const;
  bool PartialLoad() const;
  bool NumbersInFieldFormat() const;
  int StyleIndex() const;

  QComboBox* cbStyle;
  QCheckBox* cbBackup;
  QCheckBox* cbSingleCopy;
  QCheckBox* cbAutoFormatGrid;
  QCheckBox* cbPartilalLoad;
  QCheckBox* cbNumbersInFieldFormat;

 protected:
  void done(int Result) override;

 private:
  bool FSavedSinceLoad = true;
};

}  // namespace vyro
