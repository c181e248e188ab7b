// The document view's commands as one table: each command is one QAction
// made here, with its texts, icon, keys, the place its keys act and the rule
// that enables it. The ribbon, the grid's context menu and the grid's own
// keys are all built from these actions, so they cannot disagree.
#pragma once

#include <QKeyCombination>
#include <QKeySequence>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <vector>

#include "KeyboardShortcutsDlg.h"

class QAction;
class QWidget;

namespace vyro {

enum class TCmd {
  Open,
  Save,
  SaveAs,
  New,
  Paste,
  Copy,
  Cut,
  Undo,
  Redo,
  Partial,
  Reload,
  Search,
  RepeatSearch,
  Replace,
  Filter,
  Excel,
  InsertColumn,
  DeleteColumns,
  InsertRow,
  DeleteRows,
  Metadata,
  Fit,
  Mark,
  UnMark,
  About,
  Help,
  Donate,
  SelectAll,
  FieldMetadata,
  RenameTable,
  ChangeSize,
  DeleteMarked,
  Sort,
  SortDescending,
  CopyWithFieldNames,
  GoToRow,
  ClearCells,
  RenameField,
  ZoomIn,
  ZoomOut,
  ZoomReset,
  CompareWith,
  Count
};
constexpr int kCommandCount = static_cast<int>(TCmd::Count);

// Where a command's keys act: while the grid has the focus, ahead of every
// shortcut of the window (the grid runs them itself), or anywhere in the
// document's view.
enum class TKeyScope { Grid, View };
// When a command can run.
enum class TEnableRule { Always, Idle, CanUndo, CanRedo };

struct TCommandInfo {
  TCmd Id;
  const char* Name;     // the key of section [Shortcuts] in vyro.ini
  const char* Text;     // the context menu's item (and the command's name)
  const char* Caption;  // the ribbon button's caption; null: not on the ribbon
  const char* Hint;     // the ribbon button's hint
  const char* Button;   // the ribbon button's object name
  const char* Icons;    // theme icon names, the first the desktop has is used
  const char* Keys;     // the default keys, "; " between two
  TKeyScope Scope;
  TEnableRule Enable;
  bool Checkable;
};

// Every command, in the order of the enumeration.
const std::array<TCommandInfo, kCommandCount>& CommandTable();
const TCommandInfo& CommandInfo(TCmd Id);

// The ribbon: its groups in order, each with its caption, object name and
// commands.
struct TRibbonGroup {
  const char* Caption;
  const char* Name;
  std::vector<TCmd> Commands;
};
const std::vector<TRibbonGroup>& RibbonGroups();
// The context menu in order; a separator is an entry without a command.
struct TMenuEntry {
  TCmd Id = TCmd::Count;
  bool Separator = false;
  bool HiddenSeparator = false;
};
const std::vector<TMenuEntry>& ContextMenuEntries();

// The view's commands as the shortcuts dialog lists them.
std::vector<TShortcutEntry> ViewShortcutEntries();
// Insert and Delete on the keypad are the keys of the main block.
QKeyCombination PlainKey(QKeyCombination Key);

// What the enable rules look at.
struct TCommandState {
  bool Idle = true;
  bool CanUndo = false;
  bool CanRedo = false;
};

// The actions of one document view.
class TQvActions : public QObject {
  Q_OBJECT
 public:
  // View-scope actions act while the focus is anywhere inside Owner.
  explicit TQvActions(QWidget* Owner);
  QAction* Action(TCmd Id) const { return FActions[static_cast<std::size_t>(Id)]; }
  void Bind(TCmd Id, std::function<void()> Run);
  // The keys the grid keeps from the window: its commands' keys.
  bool GridOwns(QKeyCombination Key) const;
  // Runs the grid command of the key; false when the key has none.
  bool RunGridKey(QKeyCombination Key);
  // One pass over the enable rules.
  void Update(const TCommandState& State);
  // The keys of section [Shortcuts] (name to value) over the defaults; a
  // value that names no key leaves the default.
  void SetShortcuts(const QMap<QString, QString>& Overrides);

 private:
  // The grid command of a key, or null.
  QAction* GridAction(QKeyCombination Key) const;
  std::array<QAction*, kCommandCount> FActions{};
};

}  // namespace vyro
