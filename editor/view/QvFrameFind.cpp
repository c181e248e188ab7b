// The document view's search and replace, field metadata dialog and
// column filter.
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <exception>

#include "FieldPropDlgUn.h"
#include "FieldProps.h"
#include "FilterPopup.h"
#include "MessageBoxes.h"
#include "PrintTools.h"
#include "QvFrameUn.h"
#include "QvGrid.h"
#include "QvTableModel.h"
#include "SearchDlgUn.h"
#include "VyroSettings.h"

namespace vyro {

namespace {

// Takes the length from the string itself, so a zero byte inside a cell's text does not cut it
// short.
QString Q(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

TFilterPopup* TQvFrame::FilterPopup() const { return FPopup.data(); }

// ------------------------------------------------------------------ search

void TQvFrame::SearchActn() {
  // CommitEdit stands last because it has an effect: while a job runs, an open cell editor is left
  // untouched. It returns false when the editor stays open, and then no search starts.
  if (FDoc.Busy() || FCommands->LongWork() || !CommitEdit()) return;
  FSearch.FReplace = false;
  ShowSearchReplaceDialog();
}

void TQvFrame::ReplaceActn() {
  if (FDoc.Busy() || FCommands->LongWork() || !CommitEdit()) return;
  FSearch.FReplace = true;
  ShowSearchReplaceDialog();
}

// Goes on in the mode last chosen: FReplace is left as it was, so after a Replace this asks about
// the next match and does not merely show it.
void TQvFrame::RepeatSearchActn() {
  if (FDoc.Busy() || FCommands->LongWork() || !CommitEdit()) return;
  if (FSearch.FEverSearched)
    FindNext();
  else
    SearchActn();
}

void TQvFrame::ShowSearchReplaceDialog() {
  FSearch.Begin();
  std::unique_ptr<TqSearchDialog> dlg;
  // Points into the dialog that dlg owns and is valid only until dlg.reset(). Null stands for a
  // plain search.
  TqReplaceDialog* replace = nullptr;
  if (FSearch.FReplace) {
    auto r = std::make_unique<TqReplaceDialog>(this);
    replace = r.get();
    dlg = std::move(r);
  } else {
    dlg = std::make_unique<TqSearchDialog>(this);
    FSearch.FReplaceWIth.clear();
  }
  {
    const auto store = OpenSettings();
    dlg->LoadSettings(*store);
  }
  // Comes after LoadSettings, so a replacement kept from an earlier run has the last word; an
  // empty one leaves the dialog as loaded.
  if (replace && !FSearch.FReplaceWIth.empty()) replace->SetReplaceText(Q(FSearch.FReplaceWIth));
  int selected = 0;
  QStringList names;
  for (const std::string& n : FSearch.FieldChoices(&selected)) names << Q(n);
  dlg->SetFields(names, selected);
  // exec() runs its own event loop, so a job may have started while the dialog was open; Busy is
  // therefore asked again after it.
  if (dlg->exec() != QDialog::Accepted || FDoc.Busy()) {
    FGrid->viewport()->update();
    return;
  }
  const std::string text = dlg->SearchText().toStdString();
  const bool caseSensitive = dlg->CaseSensitive();
  const int field = dlg->FieldIndex();
  if (replace) FSearch.FReplaceWIth = replace->ReplaceText().toStdString();
  dlg.reset();
  // Marking runs first and the walk to a match starts in its ending. The worker gets copies of the
  // inputs and a reference to the search object itself, not to the view: a running job keeps the
  // shared document block alive, while the view may already be gone.
  FCommands->RunLong(
      QStringLiteral("Searching"), SearchCost(),
      [&Search = FSearch, text, caseSensitive, field](const std::atomic<bool>& Cancel) {
        Search.Mark(text, caseSensitive, field, &Cancel);
      },
      [this](std::exception_ptr Error) {
        if (Error) {
          try {
            std::rethrow_exception(Error);
          } catch (const std::exception& e) {
            CommandError(e);
          }
        }
        const std::int64_t n = FSearch.Matched();
        FPanels[0]->setText(n == 1 ? tr("Done! 1 cell matched")
                                   : tr("Done! %1 cells matched").arg(FormatThousands(n)));
        FindNext();
        FGrid->viewport()->update();
        UpdateCommands();
      });
}

// For example, 200,000 rows of 5 fields cost 1,000,000. The floor of 1 lets a table without fields
// still count its rows.
std::int64_t TQvFrame::SearchCost() const {
  // Marking visits each field's values, the walk each cell.
  return FDoc.DD().RowCount() * std::max<std::int64_t>(FDoc.DD().FieldsCount(), 1);
}

// Walks in up to two stages. The first runs on this thread, showing matches and asking about
// replacements; once the answer is Yes to all, the second does the remainder through RunLong
// without questions.
void TQvFrame::FindNext() {
  if (FDoc.Busy() || FCommands->LongWork() || !CommitEdit()) return;
  // Handed over on each call, since the filter may have changed between two searches.
  FSearch.SetVisibleRows(FModel->RowMap());
  const auto visit = [this](std::int64_t Row, std::int32_t Col) {
    // The search counts rows and columns from 1, the grid from 0: match (1, 1) is cell (0, 0).
    FGrid->ShowCell(Row - 1, Col - 1);
  };
  const auto confirm = [this](std::int64_t, std::int32_t) {
    // The cells replaced so far show before the question.
    FGrid->viewport()->repaint();
    switch (ConfirmReplace(this, Q(FSearch.FReplaceWIth))) {
      case TConfirmAnswer::Yes:
        return raReplace;
      case TConfirmAnswer::No:
        return raSkip;
      case TConfirmAnswer::YesToAll:
        return raReplaceAll;
      case TConfirmAnswer::Cancel:
        break;
    }
    return raCancel;
  };
  // Copied, because the ending that uses it may run long after this call has returned.
  const bool replacing = FSearch.FReplace;
  const auto ended = [this, replacing] {
    if (!replacing) return;
    FGrid->viewport()->update();
    emit FModel->Edited();
    UpdateCommands();
  };
  // This starting value matters when FAction is already raReplaceAll: the asking walk is skipped,
  // end stays as set here, and control falls through to the background run.
  TQvSearch::TWalkEnd end = TQvSearch::TWalkEnd::ReplaceAllAsked;
  try {
    if (!replacing || FSearch.FAction != raReplaceAll) end = FSearch.FindNext(confirm, visit, true);
  } catch (const std::exception& e) {
    CommandError(e);
    // A failed walk must not go on to the background run, but cells replaced before the failure
    // still have to be repainted and reported by ended().
    end = TQvSearch::TWalkEnd::End;
  }
  if (!replacing || end != TQvSearch::TWalkEnd::ReplaceAllAsked) {
    ended();
    return;
  }
  // No more questions: the rest runs as a command, on the thread pool
  // when the table is large.
  FCommands->RunLong(
      QStringLiteral("Replacing"), SearchCost(),
      [&Search = FSearch](const std::atomic<bool>& Cancel) {
        // Both callbacks are empty because they touch widgets and open a dialog, which a worker
        // thread must not do.
        Search.FindNext({}, {}, false, &Cancel);
      },
      [this, visit, ended](std::exception_ptr Error) {
        if (Error) {
          try {
            std::rethrow_exception(Error);
          } catch (const ECancelled&) {
            FPanels[0]->setText(tr("Cancelled"));
          } catch (const std::exception& e) {
            CommandError(e);
          }
        } else if (FSearch.LastY() > 0) {
          visit(FSearch.LastY(), FSearch.LastX());
        }
        // Runs after success, cancel and failure alike, since a stopped run may already have
        // changed cells.
        ended();
      });
}

// ------------------------------------------------------------------ field metadata

void TQvFrame::FieldMetadataActn() { ShowFieldMetadata(FGrid->currentIndex()); }

void TQvFrame::ShowFieldMetadata(const QModelIndex& Cell) {
  if (!Cell.isValid() || FDoc.Busy() || FCommands->LongWork() || !CommitEdit()) return;
  TFieldProps p;
  // Rows and columns are passed counted from 1. A false result means there is nothing to describe,
  // and no dialog opens.
  if (!FieldProps(FDoc, FModel->GridRow(Cell.row()) + 1, Cell.column() + 1, p,
                  FModel->ModelRow(Cell.row())))
    return;
  TFieldPropDlgFrm dlg(this);
  // With the dialog as context object the connection ends with it, so the captured reference
  // cannot outlive it.
  connect(dlg.ProductBtn, &QPushButton::clicked, &dlg, [&dlg] { OpenUserGuide(&dlg); });
  dlg.FieldNameLbl->setText(Q(p.FieldName));
  dlg.SelectedValueLbl->setText(Q(p.SelectedValue));
  dlg.LengthLbl->setText(Q(p.Length));
  dlg.LeadingSpacesLbl->setText(Q(p.LeadingSpaces));
  dlg.TrailingSpacesLbl->setText(Q(p.TrailingSpaces));
  dlg.SelectedValueCountLbl->setText(Q(p.SelectedValueCount));
  dlg.DataTypeLbl->setText(Q(p.DataType));
  dlg.UniqueValuesLbl->setText(Q(p.UniqueValues));
  dlg.NullValuesLbl->setText(Q(p.NullValues));
  dlg.UniqnessLbl->setText(Q(p.Uniqness));
  dlg.BitwidthLbl->setText(Q(p.Bitwidth));
  dlg.SizeBytesLbl->setText(Q(p.SizeBytes));
  dlg.XMLTypeLbl->setText(Q(p.XMLType));
  dlg.TagsLbl->setText(Q(p.Tags));
  dlg.CommentsLbl->setText(Q(p.Comments));
  dlg.exec();
}

// ------------------------------------------------------------------ filter

void TQvFrame::FilterActn() {
  // Works during a load too: it filters the table on screen.
  CommitEdit();
  const bool on = Action(TCmd::Filter)->isChecked();
  // The value lists of large fields are made from now on, in the background.
  if (on) FOrders.Prepare();
  if (!on && FPopup) FPopup->close();
  // With the last condition gone, ApplyFilter takes its direct path and all rows are back before
  // the marks below are set.
  if (!on && FFilter.Active()) {
    FFilter.ClearAll();
    ApplyFilter();
  }
  std::vector<bool> filtered(static_cast<std::size_t>(FModel->columnCount()), false);
  FModel->SetFilterMarks(on, filtered);
  // A title's click opens its drop-down then; the column it names stays unselected.
  FGrid->SetTitlesSelect(!on);
  ShowFilterCount();
}

void TQvFrame::ShowFilterPopup(int Col) {
  if (!Action(TCmd::Filter)->isChecked() || FCommands->LongWork() || Col < 0 ||
      Col >= FModel->columnCount())
    return;
  // A load leaves the table on screen alone; a save or a command does not.
  if (FDoc.SavingData() || FDoc.CommandRunning()) return;
  if (FPopup) FPopup->close();
  // Filters are kept under this value and not under the column's place on screen, so a condition
  // stays with its field when columns move.
  const std::int32_t pos = FDoc.DD().FFPPos()[static_cast<std::size_t>(Col)];
  auto it = FFilter.Columns().find(pos);
  // The values in text order are made in the background after a load; the
  // drop-down does not wait for them, it fills in when they are there.
  std::shared_ptr<const std::vector<TFilterValue>> list;
  try {
    list = FOrders.List(Col);
  } catch (const std::exception& e) {
    CommandError(e);
    return;
  }
  auto* popup = new TFilterPopup(FDoc.DD(), Col, list,
                                 it == FFilter.Columns().end() ? nullptr : &it->second, this);
  FPopup = popup;
  // Remembered for FillFilterPopup, which the timer calls without arguments.
  FListCol = Col;
  if (!list) {
    if (!FListTimer) {
      FListTimer = new QTimer(this);
      FListTimer->setInterval(100);
      connect(FListTimer, &QTimer::timeout, this, &TQvFrame::FillFilterPopup);
    }
    FListTimer->start();
  }
  popup->Applied = [this, Col](std::optional<TColumnFilter> F) {
    SetColumnFilter(Col, std::move(F));
  };
  QHeaderView* h = FGrid->horizontalHeader();
  // The lower left corner of the title in screen coordinates; the viewport position already allows
  // for horizontal scrolling.
  const QPoint at = h->mapToGlobal(QPoint(h->sectionViewportPosition(Col), h->height()));
  popup->move(at);
  popup->show();
  popup->edSearch->setFocus();
}

void TQvFrame::FillFilterPopup() {
  if (!FPopup || FPopup->Values()->Ready() || FListCol < 0 || FListCol >= FModel->columnCount()) {
    FListTimer->stop();
    return;
  }
  // The timer keeps running here, so the list is asked for again at the next tick, once the
  // document is free.
  if (FDoc.SavingData() || FDoc.CommandRunning() || FCommands->LongWork()) return;
  std::shared_ptr<const std::vector<TFilterValue>> list;
  try {
    list = FOrders.List(FListCol);
  } catch (const std::exception&) {
    // Out of memory: the drop-down keeps its conditions without a list.
    FListTimer->stop();
    return;
  }
  if (!list) return;
  FListTimer->stop();
  FPopup->SetValues(std::move(list));
}

// An empty Filter removes the column's condition; the others stay, and the rows are worked out
// anew from all that remain.
void TQvFrame::SetColumnFilter(int Col, std::optional<TColumnFilter> Filter) {
  if (FCommands->LongWork() || FDoc.SavingData() || Col < 0 || Col >= FModel->columnCount()) return;
  const std::int32_t pos = FDoc.DD().FFPPos()[static_cast<std::size_t>(Col)];
  if (Filter)
    FFilter.Set(pos, std::move(*Filter));
  else
    FFilter.Clear(pos);
  ApplyFilter();
}

void TQvFrame::ApplyFilter() {
  if (!FFilter.Active()) {
    ShowFilteredRows(std::nullopt);
    return;
  }
  // Shared by the worker, which fills it, and the ending, which takes it over, so it lives as long
  // as either needs it.
  auto rows = std::make_shared<std::vector<std::int64_t>>();
  FCommands->RunLong(
      QStringLiteral("Filtering"), FDoc.DD().RowCount(),
      [&Filter = FFilter, &Doc = FDoc, rows](const std::atomic<bool>& Cancel) {
        *rows = Filter.Apply(Doc.DD(), Doc.Executor(), &Cancel);
      },
      [this, rows](std::exception_ptr Error) {
        if (Error) {
          try {
            std::rethrow_exception(Error);
          } catch (const std::exception& e) {
            CommandError(e);
          }
          // After a cancel or an error the rows on screen stay as they were.
          return;
        }
        ShowFilteredRows(std::move(*rows));
      });
}

// No value shows every row; an empty list is a filter that matched nothing and shows none.
void TQvFrame::ShowFilteredRows(std::optional<std::vector<std::int64_t>> Rows) {
  const std::int64_t curGridRow = FGrid->CurrentGridRow();
  const int curCol = FGrid->CurrentColumn();
  // Must be read before SetRowMap: the same grid row can stand for another table row under the new
  // map.
  const std::int64_t curRow = curGridRow >= 0 ? FModel->TableRow(curGridRow) : -1;
  FModel->SetRowMap(std::move(Rows));
  // Back to the row that was current, when it still shows.
  if (curRow >= 0 && FModel->Rows() > 0) {
    std::int64_t row = curRow;
    // The map is in ascending order, as the binary search needs. With rows 2, 5, 9 and current row
    // 7 the result is 2, the next row still shown; row 12 gives 3, which the clamp below turns
    // into the last place, 2.
    if (const auto* map = FModel->RowMap())
      row = std::lower_bound(map->begin(), map->end(), curRow) - map->begin();
    FGrid->ShowCell(std::min(row, FModel->Rows() - 1), std::max(curCol, 0));
  }
  std::vector<bool> filtered(static_cast<std::size_t>(FModel->columnCount()), false);
  for (int c = 0; c < FModel->columnCount(); ++c)
    filtered[static_cast<std::size_t>(c)] =
        FFilter.Columns().count(FDoc.DD().FFPPos()[static_cast<std::size_t>(c)]) > 0;
  FModel->SetFilterMarks(Action(TCmd::Filter)->isChecked(), filtered);
  ShowFilterCount();
}

void TQvFrame::ShowFilterCount() {
  const auto* map = FModel->RowMap();
  // Tests for a map, not for its size, so a filter without matches still reads "0 of" the total.
  if (map)
    FFilterPanel->setText(QStringLiteral("%1 of %2 rows")
                              .arg(FormatThousands(static_cast<qint64>(map->size())),
                                   FormatThousands(FDoc.DD().RowCount())));
  else
    FFilterPanel->clear();
  FFilterPanel->setVisible(map != nullptr);
}

// Both ends of the range count, and rows past the end are cut off. With table rows 2, 5, 9 on
// screen, a range from 1 to 4 gives 5 and 9.
std::vector<std::int64_t> TQvFrame::SelectedModelRows(const TCellRange& Range) const {
  std::vector<std::int64_t> rows;
  for (std::int64_t r = Range.Top; r <= Range.Bottom && r < FModel->Rows(); ++r)
    rows.push_back(FModel->TableRow(r));
  return rows;
}

}  // namespace vyro
