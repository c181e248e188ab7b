/*
 * Moves the program's options between a plain value and the settings file, one key per option plus
 * one key per changed shortcut. Loading starts from a default-made value and passes each option in
 * as its own fallback. The forms without an argument open the settings file themselves and pass it
 * to the others.
 */
#include "VyroOptions.h"

#include <QSettings>
#include <QString>

#include <algorithm>

#include "VyroSettings.h"

namespace vyro {

namespace {
const QString kSection = QStringLiteral("DlgFrm/");
const QString kShortcuts = QStringLiteral("Shortcuts/");
}  // namespace

TVyroOptions TVyroOptions::Load(const QSettings& S) {
  TVyroOptions o;
  o.Backup = ReadBool(S, kSection + "cbBackup_Checked", o.Backup);
  o.StyleIndex = ReadInt(S, kSection + "cbStyle_ItemIndex", o.StyleIndex);
  o.SingleCopy = ReadBool(S, kSection + "cbSingleCopy_Checked", o.SingleCopy);
  o.AutoFormatGrid = ReadBool(S, kSection + "cbAutoFormatGrid_Checked", o.AutoFormatGrid);
  o.PartialLoad = ReadBool(S, kSection + "cbPartilalLoad_Checked", o.PartialLoad);
  o.NumbersInFieldFormat =
      ReadBool(S, kSection + "cbNumbersInFieldFormat_Checked", o.NumbersInFieldFormat);
  // The file can be edited by hand, so the size is forced into range: a stored 100 gives 40 and a
  // stored 2 gives 5.
  o.GridFontSize = std::clamp(ReadInt(S, kSection + "seGridFontSize_Value", o.GridFontSize),
                              kMinGridFontSize, kMaxGridFontSize);
  o.EnterMovesDown = ReadBool(S, kSection + "cbEnterMovesDown_Checked", o.EnterMovesDown);
  for (const QString& key : S.allKeys())
    if (key.startsWith(kShortcuts))
      o.Shortcuts.insert(key.mid(kShortcuts.size()), S.value(key).toString());
  return o;
}

TVyroOptions TVyroOptions::Load() { return Load(*OpenSettings()); }

void TVyroOptions::Save(QSettings& S) const {
  S.setValue(kSection + "FormVersion", 0);
  WriteBool(S, kSection + "cbBackup_Checked", Backup);
  S.setValue(kSection + "cbStyle_ItemIndex", StyleIndex);
  WriteBool(S, kSection + "cbSingleCopy_Checked", SingleCopy);
  WriteBool(S, kSection + "cbAutoFormatGrid_Checked", AutoFormatGrid);
  WriteBool(S, kSection + "cbPartilalLoad_Checked", PartialLoad);
  WriteBool(S, kSection + "cbNumbersInFieldFormat_Checked", NumbersInFieldFormat);
  S.setValue(kSection + "seGridFontSize_Value", GridFontSize);
  WriteBool(S, kSection + "cbEnterMovesDown_Checked", EnterMovesDown);
  // The section holds exactly the keys set apart from their defaults.
  for (const QString& key : S.allKeys())
    if (key.startsWith(kShortcuts) && !Shortcuts.contains(key.mid(kShortcuts.size())))
      S.remove(key);
  // Keys no longer in the map were removed just above; otherwise a shortcut set back to its
  // default would return with the next Load.
  for (auto it = Shortcuts.constBegin(); it != Shortcuts.constEnd(); ++it)
    S.setValue(kShortcuts + it.key(), it.value());
}

void TVyroOptions::Save() const {
  const auto s = OpenSettings();
  Save(*s);
  // Writes the file now, so that a Load right after this reads the new values.
  s->sync();
}

}  // namespace vyro
