// The program's options as a plain value: read from and written to
// "vyro.ini" section "DlgFrm", edited by the Options dialog, held by the main
// window and copied into each document view. A default value carries the
// defaults a settings file without the section gives.
#pragma once

#include <QMap>
#include <QString>

class QSettings;

namespace vyro {

struct TVyroOptions {
  static constexpr int kDefaultStyle = 20;  // "Office 2016 White"

  int StyleIndex = kDefaultStyle;
  bool Backup = true;
  bool SingleCopy = true;
  bool AutoFormatGrid = true;
  bool PartialLoad = true;
  // "Show numbers in their field's format"
  bool NumbersInFieldFormat = true;
  // The grid's font size in points.
  static constexpr int kDefaultGridFontSize = 8;
  static constexpr int kMinGridFontSize = 5;
  static constexpr int kMaxGridFontSize = 40;
  int GridFontSize = kDefaultGridFontSize;
  // "Enter moves down after an edit" (else the cell stays current).
  bool EnterMovesDown = false;
  // Section [Shortcuts]: a command's name and its keys, only for commands
  // whose keys are not their defaults.
  QMap<QString, QString> Shortcuts;

  // Missing or unreadable keys keep the defaults.
  static TVyroOptions Load(const QSettings& S);
  static TVyroOptions Load();
  void Save(QSettings& S) const;
  void Save() const;

  bool operator==(const TVyroOptions&) const = default;
};

}  // namespace vyro
