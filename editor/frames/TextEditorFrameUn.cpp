/*
 * Builds a text editor page with a toolbar, a context menu and a zero-padded line number margin,
 * and runs its find and replace. The constructor wires one set of actions to the editor, to the
 * print helpers and to the search methods. The search options live in the state TextSearchState()
 * returns: the dialogs store into it first, then FindText reads it, and RepeatSearch reuses it
 * without a dialog. Replacing starts with FindText as well, then goes on with the editor's own
 * findNext. The margin is refreshed from the editor's update signals, for the visible lines only.
 */
#include "TextEditorFrameUn.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

#include <Qsci/qscilexerxml.h>
#include <Qsci/qsciscintilla.h>

#include "MessageBoxes.h"
#include "PrintTools.h"
#include "TextSearchDlg.h"

namespace vyro {

namespace {

// The type writer hint makes Qt pick another fixed-width font where Courier New is not installed,
// so columns still line up.
QFont EditorFont() {
  QFont f(QStringLiteral("Courier New"));
  f.setStyleHint(QFont::TypeWriter);
  f.setPointSize(10);
  return f;
}

}  // namespace

TTextEditorFrame::TTextEditorFrame(QWidget* Parent) : QWidget(Parent) {
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  FBar = new QToolBar(this);
  FBar->setObjectName(QStringLiteral("TextToolBar"));
  FBar->setFixedHeight(30);
  FBar->setIconSize(QSize(24, 24));
  FBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  lay->addWidget(FBar);

  FEditor = new QsciScintilla(this);
  FEditor->setObjectName(QStringLiteral("se"));
  FEditor->setUtf8(true);
  FEditor->setFont(EditorFont());
  FEditor->setMarginsFont(EditorFont());
  // The gutter's numbers carry leading zeros, which Scintilla's own line
  // numbers cannot: the margin holds text, written for the lines on screen
  // whenever the view or the text changes, so a long text costs nothing.
  FEditor->setMarginType(0, QsciScintilla::TextMarginRightJustified);
  // Five zeros is the width UpdateGutter gives any text of up to 9999 lines: four digits and one
  // more for the gap.
  FEditor->setMarginWidth(0, QStringLiteral("00000"));
  FEditor->setAutoIndent(true);
  FEditor->setIndentationsUseTabs(false);
  FEditor->setTabWidth(8);
  FEditor->setEdgeMode(QsciScintilla::EdgeLine);
  FEditor->setEdgeColumn(500);
  // Sets the line end for newly typed lines; it does not convert the ones already in a text.
  FEditor->setEolMode(QsciScintilla::EolWindows);
  FEditor->setContextMenuPolicy(Qt::CustomContextMenu);
  lay->addWidget(FEditor, 1);

  // Makes an action owned by the frame and adds it to the frame itself, since a shortcut needs a
  // widget to belong to. The shortcut context limits the key to when the focus is in this frame or
  // a child, so several open frames do not compete for Ctrl+F.
  auto action = [this](const QString& text, const QString& hint, const char* icon,
                       QKeySequence key = {}) {
    auto* a = new QAction(QIcon::fromTheme(QString::fromLatin1(icon)), text, this);
    a->setToolTip(hint);
    a->setShortcut(key);
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(a);
    return a;
  };
  actSave = action(QStringLiteral("Save As"), QStringLiteral("Save File"), "document-save-as");
  actPrint = action(QStringLiteral("Print"), QStringLiteral("Print File"), "document-print");
  actPreview = action(QStringLiteral("Print Preview"), QStringLiteral("Print Preview"),
                      "document-print-preview");
  actCut = action(QStringLiteral("Cut"), QStringLiteral("Cut"), "edit-cut", QKeySequence::Cut);
  actCopy = action(QStringLiteral("Copy"), QStringLiteral("Copy"), "edit-copy", QKeySequence::Copy);
  actPaste =
      action(QStringLiteral("Paste"), QStringLiteral("Paste"), "edit-paste", QKeySequence::Paste);
  actUndo = action(QStringLiteral("Undo"), QStringLiteral("Undo"), "edit-undo",
                   QKeySequence(Qt::CTRL | Qt::Key_Z));
  actRedo = action(QStringLiteral("Redo"), QStringLiteral("Redo"), "edit-redo",
                   QKeySequence(Qt::CTRL | Qt::Key_Y));
  actSearch = action(QStringLiteral("Search"), QStringLiteral("Search"), "edit-find",
                     QKeySequence(Qt::CTRL | Qt::Key_F));
  actRepeat = action(QStringLiteral("Repeat Search"), QStringLiteral("Repeat Search"), "go-down",
                     QKeySequence(Qt::Key_F3));
  actFindPrev = action(QStringLiteral("Find Previous"), QStringLiteral("Find Previous"), "go-up");
  actReplace = action(QStringLiteral("Replace"), QStringLiteral("Replace"), "edit-find-replace",
                      QKeySequence(Qt::CTRL | Qt::Key_R));
  actClear = action(QStringLiteral("Clear"), QStringLiteral("Clear"), "edit-clear");
  for (QAction* a : {actSave, actPrint, actPreview, actCut, actCopy, actPaste, actUndo, actRedo,
                     actSearch, actRepeat, actFindPrev, actReplace, actClear})
    FBar->addAction(a);

  // The menu holds the same action objects as the toolbar, without Find Previous and Clear.
  FMenu = new QMenu(this);
  for (QAction* a : {actSave, actPrint, actPreview}) FMenu->addAction(a);
  FMenu->addSeparator();
  for (QAction* a : {actCut, actCopy, actPaste}) FMenu->addAction(a);
  FMenu->addSeparator();
  for (QAction* a : {actUndo, actRedo}) FMenu->addAction(a);
  FMenu->addSeparator();
  for (QAction* a : {actSearch, actRepeat, actReplace}) FMenu->addAction(a);
  connect(FEditor, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& P) { FMenu->popup(FEditor->mapToGlobal(P)); });

  connect(actSave, &QAction::triggered, this, [this] {
    QString name =
        QFileDialog::getSaveFileName(this, QStringLiteral("Save As"), QString(),
                                     QStringLiteral("Text files (*.txt);;All files (*)"));
    if (name.isEmpty()) return;
    // "notes" is saved as "notes.txt", whichever filter was chosen; "notes.md" keeps its name.
    if (QFileInfo(name).suffix().isEmpty()) name += QStringLiteral(".txt");
    QFile f(name);
    // Opened without the text flag, so line ends go to the file as they stand in the editor. The
    // flush pushes out Qt's buffer while the result can still be checked; without it a full disk
    // might show only when the file closes, with no message.
    if (!f.open(QIODevice::WriteOnly) || f.write(FEditor->text().toUtf8()) < 0 || !f.flush())
      ShowError(this,
                QStringLiteral("Cannot write ") + name + QStringLiteral(": ") + f.errorString());
  });
  connect(actPrint, &QAction::triggered, this, [this] { PrintSynEdit(FEditor, PrintTitle()); });
  connect(actPreview, &QAction::triggered, this, [this] { PreviewSynEdit(FEditor, PrintTitle()); });
  connect(actCut, &QAction::triggered, FEditor, &QsciScintilla::cut);
  connect(actCopy, &QAction::triggered, FEditor, &QsciScintilla::copy);
  connect(actPaste, &QAction::triggered, FEditor, &QsciScintilla::paste);
  connect(actUndo, &QAction::triggered, FEditor, &QsciScintilla::undo);
  connect(actRedo, &QAction::triggered, FEditor, &QsciScintilla::redo);
  connect(actSearch, &QAction::triggered, this, [this] { SearchActn(); });
  connect(actRepeat, &QAction::triggered, this, [this] { RepeatSearch(false); });
  connect(actFindPrev, &QAction::triggered, this, [this] { RepeatSearch(true); });
  connect(actReplace, &QAction::triggered, this, &TTextEditorFrame::ReplaceActn);
  connect(actClear, &QAction::triggered, FEditor, &QsciScintilla::clear);
  // Scrolling and caret moves arrive through SCN_UPDATEUI, added or removed lines through
  // linesChanged; both may bring unnumbered lines into view.
  connect(FEditor, &QsciScintillaBase::SCN_UPDATEUI, this, &TTextEditorFrame::UpdateGutter);
  connect(FEditor, &QsciScintilla::linesChanged, this, &TTextEditorFrame::UpdateGutter);
  // Numbers the first line at once, before any signal has come.
  UpdateGutter();
}

// At least four digits: 9999 lines give 4, 10000 lines give 5.
int TTextEditorFrame::GutterDigits() const {
  return std::max(4, static_cast<int>(QString::number(FEditor->lines()).size()));
}

// The number text now in the margin for a zero-based line, empty when none was written. Scintilla
// is asked twice: with a null buffer it returns only the length, then it fills a buffer of that
// size.
QString TTextEditorFrame::GutterText(int Line) const {
  const long n =
      FEditor->SendScintilla(QsciScintillaBase::SCI_MARGINGETTEXT, static_cast<unsigned long>(Line),
                             static_cast<void*>(nullptr));
  if (n <= 0) return {};
  QByteArray text(static_cast<qsizetype>(n), '\0');
  FEditor->SendScintilla(QsciScintillaBase::SCI_MARGINGETTEXT, static_cast<unsigned long>(Line),
                         text.data());
  return QString::fromUtf8(text);
}

// Writes the numbers of the lines on screen. When the digit count changes, the margin is widened
// or narrowed first; lines out of view keep their old padding until they are scrolled in, where
// the comparison below finds them different and rewrites them.
void TTextEditorFrame::UpdateGutter() {
  const int digits = GutterDigits();
  if (digits != FGutterDigits) {
    FGutterDigits = digits;
    FEditor->setMarginWidth(0, QString(digits + 1, QLatin1Char('0')));
  }
  const int lines = FEditor->lines();
  const long first = FEditor->SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE);
  const long shown = FEditor->SendScintilla(QsciScintillaBase::SCI_LINESONSCREEN);
  int last = -1;
  // Scintilla counts only whole lines as on screen, so the loop runs a little further to cover one
  // cut off at the bottom edge.
  for (long v = first; v <= first + shown + 1; ++v) {
    const int line =
        static_cast<int>(FEditor->SendScintilla(QsciScintillaBase::SCI_DOCLINEFROMVISIBLE, v));
    if (line >= lines || line == last) break;
    last = line;
    const QString text = QStringLiteral("%1").arg(line + 1, digits, 10, QLatin1Char('0'));
    // Only a changed text is written: writing one repaints the margin.
    if (GutterText(line) != text)
      FEditor->setMarginText(line, text, QsciScintillaBase::STYLE_LINENUMBER);
  }
}

// The editor is the lexer's parent and deletes it. The margin font is set again last because
// installing a lexer restyles the editor.
void TTextEditorFrame::SetXmlLexer() {
  auto* lexer = new QsciLexerXML(FEditor);
  lexer->setDefaultFont(EditorFont());
  lexer->setFont(EditorFont());
  FEditor->setLexer(lexer);
  FEditor->setMarginsFont(EditorFont());
}

// Toolbar and menu share these actions, so hiding one removes it from both. Copying, searching,
// saving and printing stay available.
void TTextEditorFrame::SetReadOnly(bool ReadOnly) {
  FEditor->setReadOnly(ReadOnly);
  for (QAction* a : {actCut, actPaste, actUndo, actRedo, actReplace, actClear})
    a->setVisible(!ReadOnly);
}

// QScintilla also empties the undo history here, so Undo cannot bring back the text shown before.
void TTextEditorFrame::SetText(const QString& Text) { FEditor->setText(Text); }
QString TTextEditorFrame::Text() const { return FEditor->text(); }

// The caption of the nearest tab holding this frame, or empty when it sits in none. QTabWidget
// keeps its pages in an inner QStackedWidget, so the walk looks for a widget whose parent is a
// stack and whose grandparent is the tab widget. The mnemonic mark is dropped: "S&QL" gives "SQL".
QString TTextEditorFrame::PrintTitle() const {
  for (const QWidget* w = this; w && w->parentWidget(); w = w->parentWidget()) {
    auto* stack = qobject_cast<QStackedWidget*>(w->parentWidget());
    auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
    if (tabs) {
      const int i = tabs->indexOf(const_cast<QWidget*>(w));
      if (i >= 0) return tabs->tabText(i).remove(QLatin1Char('&'));
    }
  }
  return {};
}

// The text handed to the search dialogs: a selection within one line, else the word at the caret.
// A selection over several lines gives nothing, and getSelection reports -1 when there is none.
QString TTextEditorFrame::TextAtCaret() const {
  int l1, i1, l2, i2;
  FEditor->getSelection(&l1, &i1, &l2, &i2);
  if (l1 >= 0 && l1 == l2 && i1 != i2) return FEditor->selectedText();
  if (l1 >= 0 && l1 != l2) return {};
  int line, index;
  FEditor->getCursorPosition(&line, &index);
  return FEditor->wordAtLineIndex(line, index);
}

// Beeps and drops the selection, leaving the caret at the end of it that lies in the search
// direction.
void TTextEditorFrame::NotFound(bool Backwards) {
  QApplication::beep();
  int l1, i1, l2, i2;
  FEditor->getSelection(&l1, &i1, &l2, &i2);
  if (l1 < 0) return;
  if (Backwards)
    FEditor->setCursorPosition(l1, i1);
  else
    FEditor->setCursorPosition(l2, i2);
}

// Searches once for the stored text, taken literally and not as a regular expression, and selects
// the match. Searching in the selection applies only while something is selected; otherwise the
// search runs through the text without wrapping round. ReplaceActn relies on the search begun
// here, as findNext repeats its text, options and direction.
bool TTextEditorFrame::FindText(bool Backwards) {
  const TTextSearchState& s = TextSearchState();
  if (s.SearchText.isEmpty()) return false;
  bool found;
  if (s.SelectionOnly && FEditor->hasSelectedText()) {
    found = FEditor->findFirstInSelection(s.SearchText, false, s.CaseSensitive, s.WholeWords,
                                          !Backwards);
  } else {
    // A negative position tells QScintilla to start at the caret, which after a forward match
    // stands at its end.
    int line = -1, index = -1;
    if (!s.FromCaret) {
      // A search of the whole text starts at its far end when going backwards: after the last
      // character of the last line.
      line = Backwards ? FEditor->lines() - 1 : 0;
      index = Backwards ? FEditor->text(line).size() : 0;
    } else if (Backwards && FEditor->hasSelectedText()) {
      // Backwards from the start of the current match, not its end.
      int l2, i2;
      FEditor->getSelection(&line, &index, &l2, &i2);
    }
    found = FEditor->findFirst(s.SearchText, false, s.CaseSensitive, s.WholeWords, false,
                               !Backwards, line, index);
  }
  if (!found) NotFound(Backwards);
  return found;
}

bool TTextEditorFrame::SearchActn() {
  TTextSearchDlg dlg(false, TextAtCaret(), this);
  if (dlg.exec() != QDialog::Accepted) return false;
  // Must come before FindText, which takes everything from the stored state; a cancelled dialog
  // leaves that state as it was.
  dlg.Store();
  if (TextSearchState().SearchText.isEmpty()) return false;
  return FindText(TextSearchState().Backwards);
}

// Backwards is relative to the stored direction: after a backward search, Repeat Search goes on
// backwards and Find Previous goes forwards. FromCaret is changed only for this call and put back,
// so the user's choice survives.
bool TTextEditorFrame::RepeatSearch(bool Backwards) {
  TTextSearchState& s = TextSearchState();
  const bool from = s.FromCaret;
  s.FromCaret = true;  // a repeat always goes on from the last match
  const bool found = FindText(Backwards != s.Backwards);
  s.FromCaret = from;
  return found;
}

void TTextEditorFrame::ReplaceActn() {
  TTextSearchDlg dlg(true, TextAtCaret(), this);
  if (dlg.exec() != QDialog::Accepted) return;
  dlg.Store();
  TTextSearchState& s = TextSearchState();
  if (s.SearchText.isEmpty()) return;
  bool all = false;
  bool found = FindText(s.Backwards);
  // Groups the replacements so that a single Undo reverts them together. Leaving the loop by
  // Cancel still reaches endUndoAction, which must match this call.
  FEditor->beginUndoAction();
  while (found) {
    if (!all) {
      const auto answer = AskQuestion(
          this,
          QStringLiteral("Replace this occurrence of \"") + s.SearchText + QStringLiteral("\"?"),
          QMessageBox::Yes | QMessageBox::No | QMessageBox::YesToAll | QMessageBox::Cancel);
      if (answer == QMessageBox::Cancel) break;
      // The current match is replaced too, and the later ones without asking.
      if (answer == QMessageBox::YesToAll) all = true;
      if (answer == QMessageBox::No) {
        found = FEditor->findNext();
        continue;
      }
    }
    // Going forwards, findNext resumes after the inserted text, so replacing "a" with "aa" does
    // not find its own result again and the loop ends.
    FEditor->replace(s.ReplaceText);
    found = FEditor->findNext();
  }
  FEditor->endUndoAction();
}

}  // namespace vyro
