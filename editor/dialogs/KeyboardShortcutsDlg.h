// "Keyboard Shortcuts": the commands with their keys, a filter over them, a
// key recorder, the conflicts between two commands and a way back to the
// defaults. It edits section [Shortcuts] of vyro.ini as a map from the
// command's name to its keys ("Search" = "Ctrl+Shift+K"); a command whose
// keys are its defaults has no entry.
#pragma once

#include <QDialog>
#include <QKeySequence>
#include <QList>
#include <QMap>
#include <QString>

#include <vector>

class QKeySequenceEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace vyro {

// Where a command's keys act: anywhere in the window, anywhere in a
// document's view, or while its grid has the focus (ahead of the window's,
// so that Ctrl+X cuts there and is Exit elsewhere).
enum class TShortcutScope { Window, View, Grid };

struct TShortcutEntry {
  QString Name;  // the key in [Shortcuts]
  QString Text;  // what the list shows
  QList<QKeySequence> Defaults;
  TShortcutScope Scope = TShortcutScope::Window;
};

// The keys a command has with the overrides of [Shortcuts].
QList<QKeySequence> KeysOf(const TShortcutEntry& Entry, const QMap<QString, QString>& Overrides);
// For each command whose key another command has where both act: the names
// of those. A grid's key over a window's is no conflict: the grid's acts in
// the grid, the window's elsewhere.
QMap<QString, QStringList> ShortcutConflicts(const std::vector<TShortcutEntry>& Entries,
                                             const QMap<QString, QString>& Overrides);

class TKeyboardShortcutsDlg : public QDialog {
  Q_OBJECT
 public:
  TKeyboardShortcutsDlg(std::vector<TShortcutEntry> Entries, QMap<QString, QString> Overrides,
                        QWidget* Parent = nullptr);
  QMap<QString, QString> Overrides() const { return FOverrides; }

  QLineEdit* FilterEdit() const { return FFilter; }
  QTreeWidget* List() const { return FList; }
  QKeySequenceEdit* KeyEdit() const { return FKey; }
  QLabel* ConflictLabel() const { return FConflict; }
  // Gives the selected command the key (empty: no key).
  void SetKey(const QKeySequence& Key);
  void ResetSelected();
  void ResetAll();

 private:
  void Fill();
  void ApplyFilter();
  void SelectionChanged();
  const TShortcutEntry* Selected() const;

  std::vector<TShortcutEntry> FEntries;
  QMap<QString, QString> FOverrides;
  QLineEdit* FFilter;
  QTreeWidget* FList;
  QKeySequenceEdit* FKey;
  QLabel* FConflict;
  bool FFilling = false;
};

}  // namespace vyro
