// TVyroPropDlgFrm: edits the program's five options (TVyroOptions), kept in
// "vyro.ini" section "DlgFrm". The main window keeps one instance for its
// whole life and hands the values it shows to the document views.
#pragma once

#include <vector>

#include "DgUn.h"
#include "KeyboardShortcutsDlg.h"
#include "VyroOptions.h"

class QCheckBox;
class QComboBox;
class QPushButton;
class QSpinBox;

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
  // The commands the "Keyboard Shortcuts" dialog lists (the main window's
  // and a document view's).
  void SetShortcutEntries(std::vector<TShortcutEntry> Entries) { FEntries = std::move(Entries); }
  // Opens "Keyboard Shortcuts"; OK takes its keys into the values.
  void EditShortcuts();

  QComboBox* cbStyle;
  QCheckBox* cbBackup;
  QCheckBox* cbSingleCopy;
  QCheckBox* cbAutoFormatGrid;
  QCheckBox* cbPartilalLoad;
  QCheckBox* cbNumbersInFieldFormat;
  QSpinBox* seGridFontSize;
  QCheckBox* cbEnterMovesDown;
  QPushButton* btnShortcuts;

 protected:
  void done(int Result) override;

 private:
  bool FSavedSinceLoad = true;
  std::vector<TShortcutEntry> FEntries;
  QMap<QString, QString> FShortcuts;
};

}  // namespace vyro
