/*
 * Holds the command table and derives the rest from it: the entries of the shortcuts dialog, the
 * default keys and one QAction per row. The ribbon and menu layouts name commands only by id, so
 * texts, icons and keys are stated once. Rows and actions are both found by using the id as an
 * index, which is why the table must follow the enumeration. Keys take two paths: View commands
 * are left to Qt's shortcut handling on the owner widget, while Grid commands are looked up and
 * triggered here when the grid passes a key in.
 */
#include "QvActions.h"

#include <QAction>
#include <QIcon>
#include <QWidget>

namespace vyro {

namespace {

// Shorthand for the end of each table row, which gives the scope, the enable rule and whether the
// action can be checked.
constexpr TKeyScope G = TKeyScope::Grid;
constexpr TKeyScope V = TKeyScope::View;
constexpr TEnableRule Always = TEnableRule::Always;
constexpr TEnableRule Idle = TEnableRule::Idle;

// Captions as the program has always shown them, trailing spaces included.
constexpr std::array<TCommandInfo, kCommandCount> kTable = {{
    {TCmd::Open, "Open", "Open", "Open", "Open", "tbOpen", "document-open", "", V, Idle, false},
    {TCmd::Save, "Save", "Save", "Save     ", "Save", "tbSave", "document-save", "Ctrl+S", V, Idle,
     false},
    {TCmd::SaveAs, "SaveAs", "Save As", "Save As", "Save As", "tbSaveAs", "document-save-as", "", V,
     Idle, false},
    {TCmd::New, "New", "New", "New", "New", "tbAddTab", "tab-new", "", V, Always, false},
    {TCmd::Paste, "Paste", "Paste", "Paste", "Paste", "tbPaste", "edit-paste", "Ctrl+V", G, Idle,
     false},
    {TCmd::Copy, "Copy", "Copy", "Copy", "Copy", "tbCopy", "edit-copy", "Ctrl+C", G, Idle, false},
    {TCmd::Cut, "Cut", "Cut", "Cut", "Cut", "tbCut", "edit-cut", "Ctrl+X", G, Idle, false},
    {TCmd::Undo, "Undo", "Undo", "Undo", "Undo", "tbUndo", "edit-undo", "Ctrl+Z", G,
     TEnableRule::CanUndo, false},
    {TCmd::Redo, "Redo", "Redo", "Redo", "Redo", "tbRedo", "edit-redo", "Ctrl+Y; Ctrl+Shift+Z", G,
     TEnableRule::CanRedo, false},
    {TCmd::Partial, "Partial", "Partial", "Partial", "Load 1000 Records Only", "tbPartial",
     "document-page-setup|format-justify-fill", "", V, Always, true},
    {TCmd::Reload, "Reload", "Reload", "Reload", "Reload Data", "tbReload", "view-refresh", "", V,
     Idle, false},
    {TCmd::Search, "Search", "Search...", "Search ", "Search", "tbSearch", "edit-find", "Ctrl+F", G,
     Idle, false},
    {TCmd::RepeatSearch, "RepeatSearch", "Repeat Search...", "Repeat ", "Repeat Search", "tbRepeat",
     "go-next|go-jump", "F3", G, Idle, false},
    {TCmd::Replace, "Replace", "Replace...", "Replace", "Replace", "tbReplace", "edit-find-replace",
     "Ctrl+R", G, Idle, false},
    {TCmd::Filter, "Filter", "Filter", "Filter", "Fit to content", "tbFilter",
     "view-list|view-sort-ascending", "", V, Always, true},
    {TCmd::Excel, "Excel", "Excel", "Excel", "Export Data Into Excel", "tbExcel",
     "x-office-spreadsheet", "", V, Always, false},
    {TCmd::InsertColumn, "InsertColumn", "Insert Column", "Insert Column", "Insert Column",
     "tbInsertColumn", "list-add", "Ctrl+Ins", G, Idle, false},
    {TCmd::DeleteColumns, "DeleteColumns", "Delete Column(s)", "Delete Colum(s)", "Delete Column",
     "tbDeleteColumns", "list-remove", "Ctrl+Del", G, Idle, false},
    {TCmd::InsertRow, "InsertRow", "Insert Row", "Add Row  ", "Insert Row", "tbAddRow",
     "insert-object", "Shift+Ins", G, Idle, false},
    {TCmd::DeleteRows, "DeleteRows", "Delete Row(s)", "Delete Row(s)", "Delete Row", "tbDeleteRows",
     "edit-delete", "Shift+Del", G, Idle, false},
    {TCmd::Metadata, "Metadata", "Metadata...", "Metadata", "Table Metadata", "tbMetadata",
     "document-properties", "F5", G, Always, false},
    {TCmd::Fit, "FitToContent", "Fit to content", "Fit to content", "Fit to content", "tbFit",
     "zoom-fit-best", "", V, Idle, false},
    {TCmd::Mark, "Mark", "Mark", "Mark", "Mark Value", "tbMark", "bookmark-new", "", V, Idle,
     false},
    {TCmd::UnMark, "UnMark", "UnMark", "UnMark", "Un Mark Values", "tbUnMark",
     "edit-clear-all|edit-clear|edit-undo", "", V, Idle, false},
    {TCmd::About, "About", "About", "About", "About", "tbAbout", "help-about", "", V, Always,
     false},
    {TCmd::Help, "Help", "Help", "Help", "Ask question and hope for the best", "tbHelp",
     "help-browser", "", V, Always, false},
    {TCmd::Donate, "Donate", "Donate", "Donate", "Donate", "tbDonate", "emblem-favorite", "", V,
     Always, false},
    {TCmd::SelectAll, "SelectAll", "Select All", nullptr, nullptr, nullptr, "edit-select-all",
     "Ctrl+A", G, Always, false},
    {TCmd::FieldMetadata, "FieldMetadata", "Field Metadata...", nullptr, nullptr, nullptr,
     "dialog-information", "F6", G, Idle, false},
    {TCmd::RenameTable, "RenameTable", "Rename Table...", nullptr, nullptr, nullptr, "", "", V,
     Idle, false},
    {TCmd::ChangeSize, "ChangeSize", "Change Size...", nullptr, nullptr, nullptr, "", "", V, Idle,
     false},
    {TCmd::DeleteMarked, "DeleteMarked", "Delete Marked", nullptr, nullptr, nullptr, "", "", V,
     Idle, false},
    {TCmd::Sort, "Sort", "Sort", nullptr, nullptr, nullptr, "view-sort-ascending", "", V, Idle,
     false},
    {TCmd::SortDescending, "SortDescending", "Sort Descending", nullptr, nullptr, nullptr,
     "view-sort-descending", "", V, Idle, false},
    {TCmd::CopyWithFieldNames, "CopyWithFieldNames", "Copy with Field Names", nullptr, nullptr,
     nullptr, "", "", V, Idle, false},
    {TCmd::GoToRow, "GoToRow", "Go to Row...", nullptr, nullptr, nullptr, "go-jump", "Ctrl+G", G,
     Idle, false},
    {TCmd::ClearCells, "ClearCells", "Clear Cells", nullptr, nullptr, nullptr, "edit-clear", "Del",
     G, Idle, false},
    {TCmd::RenameField, "RenameField", "Rename Field...", nullptr, nullptr, nullptr, "", "", V,
     Idle, false},
    {TCmd::ZoomIn, "ZoomIn", "Zoom In", nullptr, nullptr, nullptr, "zoom-in", "Ctrl++; Ctrl+=", G,
     Always, false},
    {TCmd::ZoomOut, "ZoomOut", "Zoom Out", nullptr, nullptr, nullptr, "zoom-out", "Ctrl+-", G,
     Always, false},
    {TCmd::ZoomReset, "ZoomReset", "Normal Size", nullptr, nullptr, nullptr, "zoom-original",
     "Ctrl+0", G, Always, false},
    // Bound by the main window, which knows the other tabs.
    {TCmd::CompareWith, "CompareWith", "Compare with...", nullptr, nullptr, nullptr,
     "view-split-left-right|edit-copy", "", V, Idle, false},
}};

// Checked at compile time, because CommandInfo and FActions index by the id's number: a row out of
// place would give a command another one's texts and keys. A forgotten row fails too, since the
// array's unfilled last element has Id 0, which is not its index.
constexpr bool InOrder() {
  for (int i = 0; i < kCommandCount; ++i)
    if (static_cast<int>(kTable[static_cast<std::size_t>(i)].Id) != i) return false;
  return true;
}
static_assert(InOrder(), "the table lists the commands in the order of TCmd");

// Splits the table's key text into sequences: "Ctrl+Y; Ctrl+Shift+Z" gives two. PortableText keeps
// the parsing independent of the user's language. Entries that name no key are dropped, so a
// command without default keys gets an empty list.
QList<QKeySequence> DefaultKeys(const TCommandInfo& C) {
  QList<QKeySequence> keys;
  for (const QKeySequence& k :
       QKeySequence::listFromString(QString::fromLatin1(C.Keys), QKeySequence::PortableText))
    if (!k.isEmpty()) keys << k;
  return keys;
}

}  // namespace

const std::array<TCommandInfo, kCommandCount>& CommandTable() { return kTable; }

// Id must be a real command: TCmd::Count, which separators carry, is one past the last row.
const TCommandInfo& CommandInfo(TCmd Id) { return kTable[static_cast<std::size_t>(Id)]; }

const std::vector<TRibbonGroup>& RibbonGroups() {
  using enum TCmd;
  // Each command listed here has a caption, hint and button name in the table; one added from the
  // rows with null there would have no button texts.
  static const std::vector<TRibbonGroup> groups = {
      {"File", "File", {Open, Save, SaveAs, New}},
      {"Clipboard", "Clipboard", {Paste, Copy, Cut, Undo, Redo}},
      {"Load", "Load", {Partial, Reload}},
      {"Find", "Find", {Search, RepeatSearch, Replace, Filter}},
      {"Export", "Export", {Excel}},
      {"Layout", "Layout", {InsertColumn, DeleteColumns, InsertRow, DeleteRows}},
      {"Miscellaneous", "Miscellaneous", {Metadata, Fit, Mark, UnMark, About, Help, Donate}},
  };
  return groups;
}

const std::vector<TMenuEntry>& ContextMenuEntries() {
  using enum TCmd;
  // Separators hold TCmd::Count as their id, so a reader of the list has to test Separator before
  // looking up the command.
  const TMenuEntry sep{TCmd::Count, true, false};
  static const std::vector<TMenuEntry> entries = {
      {Open},
      {Save},
      {SaveAs},
      sep,
      {SelectAll},
      {Cut},
      {Copy},
      {Paste},
      // Hidden, as the program has always had it.
      {TCmd::Count, true, true},
      {Search},
      {RepeatSearch},
      {Replace},
      sep,
      {Metadata},
      {FieldMetadata},
      sep,
      {RenameTable},
      {ChangeSize},
      sep,
      {InsertColumn},
      {DeleteColumns},
      sep,
      {InsertRow},
      {DeleteRows},
      {DeleteMarked},
      {Sort},
      // What users of any table editor expect, after the program's own items.
      sep,
      {Undo},
      {Redo},
      {CopyWithFieldNames},
      {GoToRow},
      {SortDescending},
      {RenameField},
      {ClearCells},
      sep,
      {CompareWith}};
  return entries;
}

std::vector<TShortcutEntry> ViewShortcutEntries() {
  std::vector<TShortcutEntry> out;
  for (const TCommandInfo& c : kTable) {
    QString text = QString::fromLatin1(c.Text);
    // The dots only announce a dialog in the menu: "Go to Row..." is listed as "Go to Row". The
    // name, not this text, is the key under which overrides are stored.
    if (text.endsWith(QStringLiteral("..."))) text.chop(3);
    out.push_back({QString::fromLatin1(c.Name), text, DefaultKeys(c),
                   c.Scope == TKeyScope::Grid ? TShortcutScope::Grid : TShortcutScope::View});
  }
  return out;
}

// Qt marks keypad keys with an extra modifier, and a key sequence that carries it does not equal
// one without it. With it cleared, Delete on the keypad matches "Del"; the other modifiers stay.
QKeyCombination PlainKey(QKeyCombination Key) {
  return QKeyCombination(Key.keyboardModifiers() & ~Qt::KeypadModifier, Key.key());
}

// The actions are children of Owner, which deletes them; FActions only points to them. Every slot
// is filled here, so Action can be used without a null check for any real command.
TQvActions::TQvActions(QWidget* Owner) : QObject(Owner) {
  for (const TCommandInfo& c : kTable) {
    auto* a = new QAction(QString::fromLatin1(c.Text), Owner);
    a->setObjectName(QStringLiteral("act") + QString::fromLatin1(c.Name));
    if (c.Caption) a->setIconText(QString::fromLatin1(c.Caption));
    if (c.Hint) a->setToolTip(QString::fromLatin1(c.Hint));
    // Takes the first name the icon theme can supply: for "go-next|go-jump" the second is tried
    // only if the first gives a null icon. If none is found the action stays without an icon.
    for (const QString& name : QString::fromLatin1(c.Icons).split(QLatin1Char('|'))) {
      if (name.isEmpty()) continue;
      const QIcon icon = QIcon::fromTheme(name);
      if (icon.isNull()) continue;
      a->setIcon(icon);
      break;
    }
    a->setCheckable(c.Checkable);
    // The grid runs its keys itself (RunGridKey): the action only shows them.
    a->setShortcutContext(c.Scope == TKeyScope::Grid ? Qt::WidgetShortcut
                                                     : Qt::WidgetWithChildrenShortcut);
    a->setShortcuts(DefaultKeys(c));
    // Qt acts on a shortcut only through a widget that has the action. Grid actions are not added
    // to Owner, so their keys do not fire from there as well as through RunGridKey.
    if (c.Scope == TKeyScope::View) Owner->addAction(a);
    FActions[static_cast<std::size_t>(c.Id)] = a;
  }
}

// Connections add up: binding the same command twice runs both functions on one trigger. They end
// with this object, and the checked state that triggered sends is not passed on.
void TQvActions::Bind(TCmd Id, std::function<void()> Run) {
  connect(Action(Id), &QAction::triggered, this, [Run = std::move(Run)] { Run(); });
}

QAction* TQvActions::GridAction(QKeyCombination Key) const {
  const QKeyCombination plain = PlainKey(Key);
  // A sign typed with Shift ("+" on most keyboards) matches the key that
  // names the sign alone, as the window's shortcuts do.
  const bool sign = (plain.keyboardModifiers() & Qt::ShiftModifier) && plain.key() < 0x80 &&
                    !(plain.key() >= Qt::Key_A && plain.key() <= Qt::Key_Z);
  const QKeySequence keys[] = {
      QKeySequence(plain),
      QKeySequence(QKeyCombination(plain.keyboardModifiers() & ~Qt::ShiftModifier, plain.key()))};
  // The exact key is tried against the whole table first, so a command bound to the shifted key
  // wins over one bound to the bare sign. Ctrl+Shift++ finds no exact match among the defaults and
  // then finds Zoom In by Ctrl++. Letters get no second try: Ctrl+Shift+Z is Redo and can never
  // fall back to Undo's Ctrl+Z. If two commands share a key, the earlier row is taken.
  for (int i = 0; i < (sign ? 2 : 1); ++i)
    for (const TCommandInfo& c : kTable)
      if (c.Scope == TKeyScope::Grid && Action(c.Id)->shortcuts().contains(keys[i]))
        return Action(c.Id);
  return nullptr;
}

// Uses the same lookup as RunGridKey, so a key is claimed exactly when that would return true,
// even while its command is disabled.
bool TQvActions::GridOwns(QKeyCombination Key) const { return GridAction(Key) != nullptr; }

bool TQvActions::RunGridKey(QKeyCombination Key) {
  QAction* a = GridAction(Key);
  if (!a) return false;
  // A disabled command's key is still the grid's: it does nothing.
  a->trigger();
  return true;
}

void TQvActions::Update(const TCommandState& State) {
  for (const TCommandInfo& c : kTable) {
    // Stays true for the rule Always, whatever the state says.
    bool on = true;
    switch (c.Enable) {
      case TEnableRule::Always:
        break;
      case TEnableRule::Idle:
        on = State.Idle;
        break;
      case TEnableRule::CanUndo:
        on = State.CanUndo;
        break;
      case TEnableRule::CanRedo:
        on = State.CanRedo;
        break;
    }
    Action(c.Id)->setEnabled(on);
  }
}

// Starts from the table's defaults, not from the keys the actions have now, so a second call
// replaces the first instead of adding to it. GridAction reads the actions' own shortcuts, so the
// grid follows the new keys at once.
void TQvActions::SetShortcuts(const QMap<QString, QString>& Overrides) {
  for (const TCommandInfo& c : kTable) {
    const TShortcutEntry entry{QString::fromLatin1(c.Name), QString(), DefaultKeys(c)};
    Action(c.Id)->setShortcuts(KeysOf(entry, Overrides));
  }
}

}  // namespace vyro
