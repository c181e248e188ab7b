// The document view's editing commands: each works on the grid's selection
// and hands its work to the runner (QvFrameRun.cpp).
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyleHints>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "MessageBoxes.h"
#include "MetadataUn.h"
#include "PrintTools.h"
#include "QvFrameUn.h"
#include "QvGrid.h"
#include "QvTableModel.h"
#include "SizeDlgUn.h"

namespace vyro {

namespace {

// The byte count is passed along, so a null byte inside the text does not end the conversion
// early.
QString Q(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

// Returns false when SelectedBlock finds no block and then leaves Range as the caller set it, so
// callers must test the result before reading it. Both ends are inclusive: one cell has Top equal
// to Bottom and Left equal to Right.
bool TQvFrame::Selection(TCellRange& Range) const {
  // Grid rows: the window's rows are a part of them.
  std::int64_t top = 0, bottom = 0;
  int left = 0, right = 0;
  if (!FGrid->SelectedBlock(top, left, bottom, right)) return false;
  Range = {top, left, bottom, right};
  return true;
}

void TQvFrame::CommandError(const std::exception& E) {
  vyro::ShowError(this, QString::fromUtf8(E.what()));
}

// Takes grid rows, as Selection gives them. A row number of the table must not be passed here
// while the model has a row map, since the two differ then.
void TQvFrame::SelectBlock(std::int64_t Top, int Left, std::int64_t Bottom, int Right) {
  FGrid->SelectGridBlock(Top, Left, Bottom, Right);
}

namespace {
// The cost estimate for commands that visit each selected cell. Rows 2 to 4 by columns 1 to 3 give
// 3 * 3 = 9; an inverted range counts as 0 instead of going negative. The product is 64 bits wide,
// so large selections do not overflow an int.
std::int64_t Cells(const TCellRange& R) {
  return std::max<std::int64_t>(R.Bottom - R.Top + 1, 0) *
         std::max<std::int64_t>(R.Right - R.Left + 1, 0);
}
}  // namespace

// With a row map the selection is first turned into a list of model rows and CopyVisible reads
// just those; without one the range goes to CopyText as it is. A missing selection or a busy
// document ends the command silently.
void TQvFrame::CopyActn(bool WithNames) {
  TCellRange r;
  if (FDoc.Busy() || !Selection(r)) return;
  if (FModel->RowMap()) {
    // What the grid shows: the visible rows of the selection.
    auto rows = std::make_shared<std::vector<std::int64_t>>(SelectedModelRows(r));
    // Shared by the work and its ending: the work may fill it on a pool thread, and the ending
    // reads it after the work has returned. A local captured by reference would be gone by then.
    auto text = std::make_shared<QString>();
    RunCommand(
        tr("Copying"), Cells(r), TCommandKind::Reads,
        [r, rows, WithNames, text](TQvDocument& Doc) {
          *text = Q(CopyVisible(Doc, *rows, r.Left, r.Right, WithNames));
        },
        [text](bool Ok) {
          // The clipboard belongs to the GUI thread, so it is set in the ending and not in the
          // work. After a failure or a cancel it keeps its old content.
          if (Ok) QGuiApplication::clipboard()->setText(*text);
        });
    return;
  }
  auto text = std::make_shared<QString>();
  RunCommand(
      tr("Copying"), Cells(r), TCommandKind::Reads,
      [r, WithNames, text](TQvDocument& Doc) { *text = Q(Doc.CopyText(r, WithNames)); },
      [text](bool Ok) {
        if (Ok) QGuiApplication::clipboard()->setText(*text);
      });
}

// Like CopyActn, but the table changes, so the command runs as Changes and the model is reset
// around it. The cut text reaches the clipboard once the whole command has succeeded.
void TQvFrame::CutActn() {
  TCellRange r;
  if (FDoc.Busy() || !Selection(r)) return;
  auto text = std::make_shared<QString>();
  if (FModel->RowMap()) {
    auto rows = std::make_shared<std::vector<std::int64_t>>(SelectedModelRows(r));
    RunCommand(
        tr("Cutting"), Cells(r), TCommandKind::Changes,
        [r, rows, text](TQvDocument& Doc) {
          *text = Q(CopyVisible(Doc, *rows, r.Left, r.Right));
          // The text is taken before this point because the Cut calls below drop what they return.
          // The group joins the cuts of the single rows into one edit, and Commit must come after
          // the last of them.
          TQvDocument::TEditGroup g(Doc, TEditCommand::Cut);
          for (std::int64_t row : *rows) Doc.Cut({row, r.Left, row, r.Right});
          g.Commit();
        },
        [text](bool Ok) {
          if (Ok) QGuiApplication::clipboard()->setText(*text);
        });
    return;
  }
  RunCommand(
      tr("Cutting"), Cells(r), TCommandKind::Changes,
      [r, text](TQvDocument& Doc) { *text = Q(Doc.Cut(r)); },
      [this, r, text](bool Ok) {
        if (Ok) QGuiApplication::clipboard()->setText(*text);
        // The model's reset drops the grid's selection, so the block is selected again, whether
        // the cut succeeded or not.
        SelectBlock(r.Top, r.Left, r.Bottom, r.Right);
      });
}

void TQvFrame::PasteActn() {
  if (FDoc.Busy()) return;
  TCellRange r;
  // With nothing selected the paste starts just past the last row, in column 0: for a grid of 10
  // rows that is row 10, counted from 0.
  if (!Selection(r)) r = {FModel->Rows(), 0, FModel->Rows(), 0};
  auto text = std::make_shared<std::string>(QGuiApplication::clipboard()->text().toStdString());
  // The ending relies on this test: it calls back() on the text, which needs at least one
  // character.
  if (text->empty()) return;
  // About one cell for each tab or line break.
  const std::int64_t pieces = std::count_if(
      text->begin(), text->end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; });
  if (const auto* map = FModel->RowMap()) {
    // The whole map is copied, not just the selected rows, because the pasted lines may reach
    // below the selection. The work then has a list of its own that does not depend on the model
    // while it runs.
    auto rows = std::make_shared<std::vector<std::int64_t>>(*map);
    RunCommand(tr("Pasting"), pieces, TCommandKind::Changes, [rows, r, text](TQvDocument& Doc) {
      PasteVisible(Doc, *rows, r.Top, r.Left, *text);
    });
    return;
  }
  RunCommand(
      tr("Pasting"), pieces, TCommandKind::Changes,
      [r, text](TQvDocument& Doc) { Doc.Paste(r.Top, r.Left, *text); },
      [this, r, text](bool Ok) {
        // A failed paste puts the old selection back; the measuring below is for a paste that went
        // through.
        if (!Ok) {
          SelectBlock(r.Top, r.Left, r.Bottom, r.Right);
          return;
        }
        // The pasted block, as far as its widest line reaches.
        std::int64_t lines = 0, widest = 0, pieces = 1;
        const std::string& t = *text;
        // Measures the text in lines and tab-separated pieces. For "a", tab, "b", CR, LF, "c" the
        // first line has 2 pieces and the second 1, so lines is 2 and widest is 2: pasted at row
        // 5, column 3, the selection becomes rows 5 to 6, columns 3 to 4.
        for (std::size_t i = 0; i < t.size(); ++i) {
          if (t[i] == '\t') {
            ++pieces;
          } else if (t[i] == '\r' || t[i] == '\n') {
            // CR followed by LF is one line break; without this skip it would count as two lines.
            if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') ++i;
            ++lines;
            widest = std::max(widest, pieces);
            pieces = 1;
          }
        }
        const char last = t.back();
        // A last line without a line break is still open and is counted here. Text that ends in a
        // break has no further line, so "a" and LF make 1 line, not 2.
        if (last != '\r' && last != '\n') {
          ++lines;
          widest = std::max(widest, pieces);
        }
        SelectBlock(r.Top, r.Left, r.Top + lines - 1,
                    r.Left + static_cast<int>(std::max<std::int64_t>(widest, 1)) - 1);
      });
}

void TQvFrame::SelectAllActn() { FGrid->selectAll(); }

void TQvFrame::InsertRowActn() {
  if (FDoc.Busy()) return;
  TCellRange r;
  // Below the selection's top row; the first row of an empty table.
  const bool any = Selection(r) && r.Top < FModel->Rows();
  // InsertRow takes a row of the table, so the grid row goes through TableRow first. If the
  // selection's top row is table row 4, the new row is inserted at 5.
  const std::int64_t at = any ? FModel->TableRow(r.Top) + 1 : 0;
  const int col = any ? std::max(r.Left, 0) : 0;
  const bool mapped = FModel->RowMap() != nullptr;
  RunCommand(
      tr("Inserting"), 0, TCommandKind::Changes, [at](TQvDocument& Doc) { Doc.InsertRow(at); },
      [this, at, col, mapped](bool) {
        // The number in at is a table row and equals the grid row just when there is no map, so
        // with a map nothing is selected.
        if (!mapped) SelectBlock(at, col, at, col);
      });
}

void TQvFrame::DeleteRowsActn() {
  TCellRange r;
  // A table with one row or none is refused, whatever is selected.
  if (FDoc.Busy() || !Selection(r) || FDoc.DD().RowCount() <= 1) return;
  if (FModel->RowMap()) {
    auto rows = std::make_shared<std::vector<std::int64_t>>(SelectedModelRows(r));
    RunCommand(tr("Deleting"),
               static_cast<std::int64_t>(rows->size()) * FDoc.DD().FieldsCount() +
                   FDoc.DD().RowCount() / 8,
               TCommandKind::Changes, [rows](TQvDocument& Doc) { DeleteVisibleRows(Doc, *rows); });
    return;
  }
  // The cost is the cells removed plus an eighth of the table's rows: 10 rows of 5 fields out of
  // 8000 rows give 50 + 1000 = 1050.
  const std::int64_t count = r.Bottom - r.Top + 1;
  RunCommand(
      tr("Deleting"), count * FDoc.DD().FieldsCount() + FDoc.DD().RowCount() / 8,
      TCommandKind::Changes, [r, count](TQvDocument& Doc) { Doc.DeleteRows(r.Top, count); },
      [this, r](bool Ok) {
        // The row after the deleted block takes its place (the last
        // row when the block was the end of the table).
        if (Ok)
          SelectBlock(r.Top, r.Left, r.Top, r.Left);
        else
          SelectBlock(r.Top, r.Left, r.Bottom, r.Right);
      });
}

void TQvFrame::InsertColumnActn() {
  TCellRange r;
  if (FDoc.Busy()) return;
  // The new column goes in at the selection's left edge, or at the front when nothing is selected.
  const std::int32_t at = Selection(r) ? r.Left : 0;
  // A new field widens every stored record by its 4 bytes.
  RunCommand(tr("Inserting"), FDoc.DD().RowCount(), TCommandKind::Changes,
             [at](TQvDocument& Doc) { Doc.InsertColumn(at); });
}

void TQvFrame::DeleteColumnsActn() {
  TCellRange r;
  if (FDoc.Busy() || !Selection(r)) return;
  // The range is inclusive and DeleteColumns wants a count: columns 2 to 4 become start 2, count
  // 3. The cost of 0 keeps the command off the thread pool.
  RunCommand(tr("Deleting"), 0, TCommandKind::Changes,
             [r](TQvDocument& Doc) { Doc.DeleteColumns(r.Left, r.Right - r.Left + 1); });
}

// Works on the document's marks, so it needs no selection and the row map plays no part. The
// number of marked cells is not known here, so the table's row count serves as the cost.
void TQvFrame::DeleteMarkedActn() {
  if (FDoc.Busy()) return;
  RunCommand(tr("Deleting Marked"), FDoc.DD().RowCount(), TCommandKind::Changes,
             [](TQvDocument& Doc) { Doc.DeleteMarked(); });
}

// Marks leave the table's shape alone, so this runs as Reads, with no model reset and no selection
// to restore. Under a row map the marks are set row by row inside one edit group.
void TQvFrame::MarkActn() {
  TCellRange r;
  if (FDoc.Busy() || !Selection(r)) return;
  if (FModel->RowMap()) {
    auto rows = std::make_shared<std::vector<std::int64_t>>(SelectedModelRows(r));
    RunCommand(tr("Marking"), Cells(r), TCommandKind::Reads, [r, rows](TQvDocument& Doc) {
      TQvDocument::TEditGroup g(Doc, TEditCommand::Mark);
      for (std::int64_t row : *rows) Doc.Mark({row, r.Left, row, r.Right});
      g.Commit();
    });
    return;
  }
  RunCommand(tr("Marking"), Cells(r), TCommandKind::Reads, [r](TQvDocument& Doc) { Doc.Mark(r); });
}

void TQvFrame::UnMarkActn() {
  if (FDoc.Busy()) return;
  RunCommand(tr("Unmarking"), 0, TCommandKind::Reads, [](TQvDocument& Doc) { Doc.UnMark(); });
}

void TQvFrame::SortActn() {
  const QModelIndex cur = FGrid->currentIndex();
  if (cur.isValid()) SortColumn(cur.column(), false);
}

void TQvFrame::SortDescendingActn() {
  const QModelIndex cur = FGrid->currentIndex();
  if (cur.isValid()) SortColumn(cur.column(), true);
}

// Shared by both sort commands, which pass the current cell's column. Out-of-range columns are
// ignored.
void TQvFrame::SortColumn(int Col, bool Descending) {
  if (FDoc.Busy() || Col < 0 || Col >= FModel->columnCount()) return;
  // The same cell position stays current; it now shows another row.
  RunCommand(
      tr("Sorting"), FDoc.DD().RowCount(), TCommandKind::Changes,
      [Col, Descending](TQvDocument& Doc) { Doc.Sort(Col, Descending); },
      [this, Col, Descending](bool Ok) {
        // The remembered sort and the header's arrow change after a successful sort only, so a
        // cancelled or failed one leaves the arrow on the earlier order.
        if (!Ok) return;
        FSortedCol = Col;
        FSortedDown = Descending;
        FGrid->horizontalHeader()->setSortIndicator(
            Col, Descending ? Qt::DescendingOrder : Qt::AscendingOrder);
        FGrid->horizontalHeader()->setSortIndicatorShown(true);
      });
}

// While the filter command is checked, a click opens the column's filter popup and the timer below
// is not started.
void TQvFrame::HeaderClicked(int Col) {
  if (Action(TCmd::Filter)->isChecked()) {
    ShowFilterPopup(Col);
    return;
  }
  // The release that ends a double click is no click of its own.
  if (FGrid->HeaderEditor() && FGrid->HeaderEditor()->isVisible()) return;
  // Waits out a double click, which renames the field instead.
  FClickedCol = Col;
  // Starting a running timer again restarts it, so a second click within the interval replaces the
  // column and begins the wait anew.
  FHeaderClick->start(QGuiApplication::styleHints()->mouseDoubleClickInterval());
}

// The selection is put back after success and failure alike in the unmapped case; the mapped case
// clears row by row inside one edit group and has no ending.
void TQvFrame::ClearCellsActn() {
  TCellRange r;
  if (FDoc.Busy() || !Selection(r)) return;
  if (FModel->RowMap()) {
    auto rows = std::make_shared<std::vector<std::int64_t>>(SelectedModelRows(r));
    RunCommand(tr("Clearing"), Cells(r), TCommandKind::Changes, [r, rows](TQvDocument& Doc) {
      TQvDocument::TEditGroup g(Doc, TEditCommand::Clear);
      for (std::int64_t row : *rows) Doc.Clear({row, r.Left, row, r.Right});
      g.Commit();
    });
    return;
  }
  RunCommand(
      tr("Clearing"), Cells(r), TCommandKind::Changes, [r](TQvDocument& Doc) { Doc.Clear(r); },
      [this, r](bool) { SelectBlock(r.Top, r.Left, r.Bottom, r.Right); });
}

void TQvFrame::RenameFieldActn() {
  const int col = FGrid->CurrentColumn();
  // The order matters: a busy document ends the command before CommitEdit is tried, and a false
  // from CommitEdit leaves the header editor closed.
  if (FDoc.Busy() || col < 0 || !CommitEdit()) return;
  FGrid->EditHeader(col);
}

void TQvFrame::ZoomBy(int Steps) {
  // The new size is held between the option limits. At a limit a further step gives the same size,
  // and the font is not set again.
  const int size = std::clamp(FGrid->FontSize() + Steps, int(TVyroOptions::kMinGridFontSize),
                              int(TVyroOptions::kMaxGridFontSize));
  if (size != FGrid->FontSize()) FGrid->SetFontSize(size);
}

void TQvFrame::ZoomReset() { FGrid->SetFontSize(FOptions.GridFontSize); }

void TQvFrame::FitActn() {
  if (FDoc.Busy() || !CommitEdit()) return;
  // N characters as the grid's font measures them, plus the grid line and
  // a margin of 4 pixels.
  const QFontMetrics fm(FGrid->font());
  const int line = FGrid->showGrid() ? 1 : 0;
  for (int c = 0; c < FModel->columnCount(); ++c) {
    const int n = FDoc.FitChars(c);
    // With 10 characters, a zero 7 pixels wide and the grid shown, the width is 70 + 1 + 4 = 75
    // pixels.
    FGrid->setColumnWidth(c, fm.horizontalAdvance(QString(n, QLatin1Char('0'))) + line + 4);
  }
  FPanels[0]->setText(QStringLiteral("Done!"));
}

void TQvFrame::RenameTableActn() {
  if (FDoc.Busy() || !CommitEdit()) return;
  bool ok = false;
  const QString name = QInputDialog::getText(this, QStringLiteral("Table Name"), QString(),
                                             QLineEdit::Normal, Q(FDoc.TableName()), &ok);
  // The flag, not the text, tells Cancel from OK: an accepted empty name is passed on to
  // RenameTable.
  if (!ok) return;
  FDoc.RenameTable(name.toStdString());
  // The rename is made directly and not through RunCommand, so the commands' states are refreshed
  // here.
  UpdateCommands();
}

void TQvFrame::ChangeSizeActn() {
  if (FDoc.Busy() || !CommitEdit()) return;
  TSizeDlgFrm dlg(this);
  // The spin box holds an int while the row count has 64 bits, so the shown value is capped at the
  // largest int.
  dlg.seRows->setValue(static_cast<int>(
      std::min<std::int64_t>(FDoc.DD().RowCount(), std::numeric_limits<int>::max())));
  dlg.seColumns->setValue(FDoc.DD().FieldsCount());
  // The dialog runs its own event loop, in which a job may begin, so Busy is asked again before
  // the new size is used.
  if (dlg.exec() != QDialog::Accepted || FDoc.Busy()) return;
  const std::int64_t rows = dlg.seRows->value();
  const std::int32_t cols = dlg.seColumns->value();
  const std::int64_t now = FDoc.DD().RowCount();
  // Rows added or removed times the fields, plus an eighth of the present rows: from 8000 to 8100
  // rows with 5 fields gives 500 + 1000 = 1500.
  RunCommand(tr("Changing Size"), std::abs(rows - now) * FDoc.DD().FieldsCount() + now / 8,
             TCommandKind::Changes, [rows, cols](TQvDocument& Doc) { Doc.ChangeSize(rows, cols); });
}

// Row counts from 1 as the user sees it, and the grid from 0. In a grid of 1200 rows, 0 goes to
// index 0 and 5000 to index 1199. An empty grid must return first, since clamp needs a lower bound
// no greater than the upper.
void TQvFrame::GoToRow(qint64 Row) {
  if (FModel->Rows() == 0) return;
  FGrid->ShowCell(std::clamp<qint64>(Row, 1, FModel->Rows()) - 1,
                  std::max(FGrid->CurrentColumn(), 0), QAbstractItemView::PositionAtCenter);
  FGrid->setFocus();
}

void TQvFrame::GoToRowActn() {
  if (FDoc.Busy() || FModel->Rows() == 0 || !CommitEdit()) return;
  bool ok = false;
  const QString text =
      QInputDialog::getText(this, QStringLiteral("Go to Row"),
                            QStringLiteral("Row (1 to %1):").arg(FormatThousands(FModel->Rows())),
                            QLineEdit::Normal, QString(), &ok);
  if (!ok) return;
  // Grouped digits as the row numbers show them: separators are dropped.
  QString digits;
  for (QChar ch : text)
    if (ch.isDigit()) digits += ch;
  // "1,234" has become "1234" here. Text without digits leaves an empty string, which fails to
  // convert just as a number too large for 64 bits does; both end in the message below.
  const qint64 row = digits.toLongLong(&ok);
  if (!ok) {
    vyro::ShowError(this, QStringLiteral("'%1' is not a row number").arg(text));
    return;
  }
  GoToRow(row);
}

void TQvFrame::UndoActn() {
  if (!FDoc.CanUndo()) return;
  // The flag given to UndoCost picks the direction: false for the step to undo, true in RedoActn
  // for the step to redo.
  RunCommand(tr("Undoing"), UndoCost(false), TCommandKind::Undoes,
             [](TQvDocument& Doc) { Doc.Undo(); });
}

void TQvFrame::RedoActn() {
  if (!FDoc.CanRedo()) return;
  RunCommand(tr("Redoing"), UndoCost(true), TCommandKind::Undoes,
             [](TQvDocument& Doc) { Doc.Redo(); });
}

void TQvFrame::MetadataActn() {
  if (FDoc.Busy() || !CommitEdit()) return;
  TMetadataDlgFrm dlg;
  dlg.TableName = QString::fromStdString(FDoc.TableName());
  dlg.FileName = Filename();
  dlg.NumbersInFieldFormat = FDoc.NumbersInFieldFormat();
  const auto records = static_cast<std::int32_t>(
      std::min<std::int64_t>(FDoc.DD().RowCount(), std::numeric_limits<std::int32_t>::max()));
  // A new document holds nothing read from a file.
  const bool modified = FDoc.ModifiedData() || FDoc.Filename().empty();
  // The counts are a job of this document's runner: the document stays
  // busy (its fields unchanged) until the worker has let go of them, even
  // when the dialog closes first, and a tab closed meanwhile waits for it.
  dlg.Prepare(
      FDoc.XML(), FDoc.DD().FP(), modified, records,
      [this](std::function<void(const std::atomic<bool>&)> Work,
             std::function<void(std::exception_ptr)> End) {
        // Statistics passes still running are waited for on the pool.
        FCommands->RunLong(
            tr("Counting values"),
            FDoc.DD().StatisticsRunning() ? std::numeric_limits<std::int64_t>::max() : SearchCost(),
            [&Doc = FDoc, Work = std::move(Work)](const std::atomic<bool>& Cancel) {
              Doc.WaitForStatistics();
              Work(Cancel);
            },
            [this, End = std::move(End)](std::exception_ptr Error) {
              // The dialog's own ending comes first, with the error or null; then the commands are
              // brought up to date with the finished job.
              End(Error);
              UpdateCommands();
            });
      });
  dlg.exec();
}

// Saves a copy under a unique temporary name and opens it once the save has succeeded. Unlike
// SaveAsTo it does not call TakeSavedFile, so the document keeps its own file name.
void TQvFrame::ExcelActn() {
  if (FDoc.Busy() || !CommitEdit()) return;
  const QString name = QString::fromStdString(UniqueTempFileName("Tmp", ".xlsx", true));
  StartSave(name, [this, name](bool Ok) {
    if (Ok) OpenWithDesktop(this, name);
  });
}

}  // namespace vyro
