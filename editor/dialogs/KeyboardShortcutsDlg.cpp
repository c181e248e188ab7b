/*
 * Works out which keys each command has from its defaults and a map of overrides, finds the
 * commands that clash, and edits the map in a dialog. An edit changes FOverrides and then calls
 * Fill(), which rebuilds the list, applies the filter again and refreshes the key field and the
 * conflict text. FFilling marks the stretches where code, not the user, changes the widgets.
 * Nothing is written to the settings here: the caller takes the result from Overrides().
 */
#include "KeyboardShortcutsDlg.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace vyro {

namespace {

// The separator is the one QKeySequence::listFromString() splits at, so a portable text made here
// reads back in KeysOf(); the native format is for display.
QString KeysText(const QList<QKeySequence>& Keys, QKeySequence::SequenceFormat Format) {
  QStringList parts;
  for (const QKeySequence& k : Keys) parts << k.toString(Format);
  return parts.join(QStringLiteral("; "));
}

}  // namespace

QList<QKeySequence> KeysOf(const TShortcutEntry& Entry, const QMap<QString, QString>& Overrides) {
  const auto it = Overrides.constFind(Entry.Name);
  if (it == Overrides.constEnd()) return Entry.Defaults;
  // A blank entry means the command was left without a key, unlike a missing entry, which means
  // its defaults.
  if (it->trimmed().isEmpty()) return {};
  QList<QKeySequence> keys;
  for (const QKeySequence& k : QKeySequence::listFromString(*it, QKeySequence::PortableText)) {
    // A value that names no key leaves the default, as the view reads it.
    if (k.isEmpty() || k[0].key() == Qt::Key_unknown) return Entry.Defaults;
    keys << k;
  }
  return keys;
}

// Groups the commands by the portable text of their keys, then compares the pairs within each
// group. Each of two clashing commands lists the other. Ctrl+X on a Grid and a Window command is
// no conflict; a View command on Ctrl+X as well would clash with both.
QMap<QString, QStringList> ShortcutConflicts(const std::vector<TShortcutEntry>& Entries,
                                             const QMap<QString, QString>& Overrides) {
  QMap<QString, QStringList> out;
  QMap<QString, std::vector<const TShortcutEntry*>> byKey;
  for (const TShortcutEntry& e : Entries)
    for (const QKeySequence& k : KeysOf(e, Overrides)) {
      auto& list = byKey[k.toString(QKeySequence::PortableText)];
      if (std::find(list.begin(), list.end(), &e) == list.end()) list.push_back(&e);
    }
  const auto apart = [](TShortcutScope A, TShortcutScope B) {
    return (A == TShortcutScope::Grid && B == TShortcutScope::Window) ||
           (A == TShortcutScope::Window && B == TShortcutScope::Grid);
  };
  // The look into out comes last because operator[] inserts an empty list: tested earlier, it
  // would give conflict-free commands an entry, which the dialog takes as a conflict.
  for (const auto& list : byKey)
    for (const TShortcutEntry* a : list)
      for (const TShortcutEntry* b : list)
        if (a != b && !apart(a->Scope, b->Scope) && !out[a->Name].contains(b->Name))
          out[a->Name] << b->Name;
  return out;
}

TKeyboardShortcutsDlg::TKeyboardShortcutsDlg(std::vector<TShortcutEntry> Entries,
                                             QMap<QString, QString> Overrides, QWidget* Parent)
    : QDialog(Parent), FEntries(std::move(Entries)), FOverrides(std::move(Overrides)) {
  setObjectName(QStringLiteral("KeyboardShortcutsDlg"));
  setWindowTitle(tr("Keyboard Shortcuts"));
  auto* layout = new QVBoxLayout(this);
  FFilter = new QLineEdit(this);
  FFilter->setObjectName(QStringLiteral("ShortcutFilter"));
  FFilter->setPlaceholderText(tr("Filter by command or key"));
  FFilter->setClearButtonEnabled(true);
  layout->addWidget(FFilter);
  FList = new QTreeWidget(this);
  FList->setObjectName(QStringLiteral("ShortcutList"));
  FList->setColumnCount(2);
  FList->setHeaderLabels({tr("Command"), tr("Shortcut")});
  FList->setRootIsDecorated(false);
  FList->setAlternatingRowColors(true);
  FList->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  FList->header()->setStretchLastSection(false);
  FList->header()->resizeSection(1, 170);
  layout->addWidget(FList, 1);
  auto* keyRow = new QHBoxLayout;
  keyRow->addWidget(new QLabel(tr("Key:"), this));
  FKey = new QKeySequenceEdit(this);
  FKey->setObjectName(QStringLiteral("ShortcutKey"));
  keyRow->addWidget(FKey, 1);
  auto* clear = new QPushButton(tr("No Key"), this);
  clear->setObjectName(QStringLiteral("ShortcutClear"));
  keyRow->addWidget(clear);
  auto* reset = new QPushButton(tr("Default"), this);
  reset->setObjectName(QStringLiteral("ShortcutReset"));
  keyRow->addWidget(reset);
  layout->addLayout(keyRow);
  FConflict = new QLabel(this);
  FConflict->setObjectName(QStringLiteral("ShortcutConflict"));
  FConflict->setWordWrap(true);
  FConflict->setStyleSheet(QStringLiteral("color: #b00000;"));
  layout->addWidget(FConflict);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  QPushButton* resetAll = buttons->addButton(tr("Reset All"), QDialogButtonBox::ResetRole);
  resetAll->setObjectName(QStringLiteral("ShortcutResetAll"));
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  // Rejecting undoes nothing in FOverrides, so Overrides() is the user's choice just when the
  // dialog was accepted.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(resetAll, &QPushButton::clicked, this, &TKeyboardShortcutsDlg::ResetAll);
  connect(reset, &QPushButton::clicked, this, &TKeyboardShortcutsDlg::ResetSelected);
  connect(clear, &QPushButton::clicked, this, [this] { SetKey({}); });
  // One key combination per command: the first one pressed is taken.
  connect(FKey, &QKeySequenceEdit::keySequenceChanged, this, [this](const QKeySequence& Key) {
    // Recording Ctrl+K, Ctrl+C sets Ctrl+K. An emptied field is ignored, so removing a key takes
    // the No Key button, and FFilling screens out the changes made by SelectionChanged().
    if (!FFilling && !Key.isEmpty()) SetKey(QKeySequence(Key[0]));
  });
  connect(FFilter, &QLineEdit::textChanged, this, &TKeyboardShortcutsDlg::ApplyFilter);
  connect(FList, &QTreeWidget::currentItemChanged, this, &TKeyboardShortcutsDlg::SelectionChanged);
  Fill();
  if (FList->topLevelItemCount() > 0) FList->setCurrentItem(FList->topLevelItem(0));
  resize(520, 560);
}

// The item carries an index into FEntries, which isn't changed after construction, so the pointer
// stays good when Fill() deletes the items.
const TShortcutEntry* TKeyboardShortcutsDlg::Selected() const {
  const QTreeWidgetItem* item = FList->currentItem();
  if (!item) return nullptr;
  const int i = item->data(0, Qt::UserRole).toInt();
  return i >= 0 && i < static_cast<int>(FEntries.size()) ? &FEntries[static_cast<std::size_t>(i)]
                                                         : nullptr;
}

void TKeyboardShortcutsDlg::Fill() {
  // Set before the list is cleared: clear() and setCurrentItem() change the current item, and
  // SelectionChanged() would otherwise run on a half-built list. It is called once by hand at the
  // end instead.
  FFilling = true;
  const QString current = Selected() ? Selected()->Name : QString();
  const QMap<QString, QStringList> conflicts = ShortcutConflicts(FEntries, FOverrides);
  FList->clear();
  QTreeWidgetItem* keep = nullptr;
  for (std::size_t i = 0; i < FEntries.size(); ++i) {
    const TShortcutEntry& e = FEntries[i];
    auto* item = new QTreeWidgetItem(FList);
    item->setText(0, e.Text);
    item->setText(1, KeysText(KeysOf(e, FOverrides), QKeySequence::NativeText));
    item->setData(0, Qt::UserRole, static_cast<int>(i));
    if (FOverrides.contains(e.Name)) {
      QFont bold = item->font(1);
      bold.setBold(true);
      item->setFont(1, bold);
    }
    const auto c = conflicts.constFind(e.Name);
    if (c != conflicts.constEnd()) {
      for (int col = 0; col < 2; ++col) item->setForeground(col, QColor(0xb0, 0, 0));
      QStringList others;
      for (const TShortcutEntry& o : FEntries)
        if (c->contains(o.Name)) others << o.Text;
      item->setToolTip(1, tr("Also the key of %1").arg(others.join(QStringLiteral(", "))));
    }
    if (e.Name == current) keep = item;
  }
  if (keep) FList->setCurrentItem(keep);
  // Runs after the keys are in place, because the filter also matches the shortcut column: a new
  // key can hide the command just edited, and the selection then moves.
  ApplyFilter();
  FFilling = false;
  SelectionChanged();
}

void TKeyboardShortcutsDlg::ApplyFilter() {
  const QString f = FFilter->text().trimmed();
  for (int i = 0; i < FList->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = FList->topLevelItem(i);
    const bool show = f.isEmpty() || item->text(0).contains(f, Qt::CaseInsensitive) ||
                      item->text(1).contains(f, Qt::CaseInsensitive);
    item->setHidden(!show);
  }
  // The key field and the buttons act on the current command: never on
  // one the filter hides.
  QTreeWidgetItem* current = FList->currentItem();
  if (!current || !current->isHidden()) return;
  QTreeWidgetItem* first = nullptr;
  for (int i = 0; i < FList->topLevelItemCount() && !first; ++i)
    if (!FList->topLevelItem(i)->isHidden()) first = FList->topLevelItem(i);
  // With no match first is null, which clears the current item; Selected() then returns null, the
  // key field is disabled and SetKey() does nothing.
  FList->setCurrentItem(first);
}

void TKeyboardShortcutsDlg::SelectionChanged() {
  if (FFilling) return;
  const TShortcutEntry* e = Selected();
  FFilling = true;
  const QList<QKeySequence> keys = e ? KeysOf(*e, FOverrides) : QList<QKeySequence>{};
  // Shows the first key, or an empty field for none. Without FFilling the change would come back
  // through SetKey() and cut a command with two keys down to one.
  FKey->setKeySequence(keys.value(0));
  FFilling = false;
  FKey->setEnabled(e != nullptr);
  QString text;
  if (e) {
    const QMap<QString, QStringList> conflicts = ShortcutConflicts(FEntries, FOverrides);
    const auto c = conflicts.constFind(e->Name);
    if (c != conflicts.constEnd()) {
      QStringList others;
      for (const TShortcutEntry& o : FEntries)
        if (c->contains(o.Name)) others << o.Text;
      text = tr("Conflict: %1 has the same key as %2.").arg(e->Text, others.join(tr(", ")));
    }
  }
  FConflict->setText(text);
}

// Replaces all keys of the command with this one. With the default Ctrl+F, giving Ctrl+F removes
// the override, and giving an empty key stores an empty text, which KeysOf() reads as no key.
void TKeyboardShortcutsDlg::SetKey(const QKeySequence& Key) {
  const TShortcutEntry* e = Selected();
  if (!e) return;
  const QList<QKeySequence> keys = Key.isEmpty() ? QList<QKeySequence>{} : QList{Key};
  if (keys == e->Defaults)
    FOverrides.remove(e->Name);
  else
    FOverrides[e->Name] = KeysText(keys, QKeySequence::PortableText);
  Fill();
}

void TKeyboardShortcutsDlg::ResetSelected() {
  if (const TShortcutEntry* e = Selected()) FOverrides.remove(e->Name);
  Fill();
}

// Also drops overrides whose names match no entry in the list, which ResetSelected() can't reach.
void TKeyboardShortcutsDlg::ResetAll() {
  FOverrides.clear();
  Fill();
}

}  // namespace vyro
