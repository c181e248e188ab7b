// TTextEditorFrame: a text editor (Courier New 10, line numbers, XML
// colouring when asked) with a toolbar of 24-pixel buttons and a context
// menu: save, print, preview, the clipboard, undo/redo, search, repeat,
// find previous, replace and clear. A host hides the commands it does not
// offer by hiding their actions.
#pragma once

#include <QWidget>

class QAction;
class QMenu;
class QToolBar;
class QsciScintilla;

namespace vyro {

class TTextEditorFrame : public QWidget {
  Q_OBJECT
 public:
  explicit TTextEditorFrame(QWidget* Parent = nullptr);

  QsciScintilla* Editor() const { return FEditor; }
  QToolBar* ToolBar() const { return FBar; }
  QMenu* ContextMenu() const { return FMenu; }
  void SetXmlLexer();
  void SetReadOnly(bool ReadOnly);
  void SetText(const QString& Text);
  QString Text() const;
  // The gutter's text of a line ("0001"): as many digits as the last
  // line's number has, at least four; written for the lines on screen.
  QString GutterText(int Line) const;
  void UpdateGutter();
  // The caption of the tab page that holds the frame, else "".
  QString PrintTitle() const;

  // The search commands; false when nothing was found.
  bool SearchActn();
  bool RepeatSearch(bool Backwards = false);
  void ReplaceActn();
  // Searches the remembered text from the caret (or the document's edge).
  bool FindText(bool Backwards);

  QAction* actSave;
  QAction* actPrint;
  QAction* actPreview;
  QAction* actCut;
  QAction* actCopy;
  QAction* actPaste;
  QAction* actUndo;
  QAction* actRedo;
  QAction* actSearch;
  QAction* actRepeat;
  QAction* actFindPrev;
  QAction* actReplace;
  QAction* actClear;

 private:
  QString TextAtCaret() const;
  void NotFound(bool Backwards);

  int GutterDigits() const;

  QsciScintilla* FEditor;
  int FGutterDigits = 0;
  QToolBar* FBar;
  QMenu* FMenu;
};

}  // namespace vyro
