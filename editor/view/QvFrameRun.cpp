// The document view's side of its commands: the actions bound to their
// commands, the enable rules applied, and what the view keeps or shows
// around a job of the controller (widths, the current cell, the status
// bar's progress and Cancel).
#include <QAction>
#include <QDesktopServices>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QScrollBar>
#include <QToolButton>
#include <QUrl>

#include <exception>

#include "About.h"
#include "PrintTools.h"
#include "QvFrameUn.h"
#include "QvGrid.h"
#include "QvTableModel.h"

namespace vyro {

void TQvFrame::BindActions() {
  using enum TCmd;
  TQvActions& a = FCommands->Actions();
  a.Bind(Open, [this] { OpenActn(); });
  a.Bind(Save, [this] { SaveActn(); });
  a.Bind(SaveAs, [this] { SaveAsActn(); });
  // New and Compare with are the main window's: it binds them when it makes the tab.
  a.Bind(Paste, [this] { PasteActn(); });
  a.Bind(Copy, [this] { CopyActn(); });
  a.Bind(Cut, [this] { CutActn(); });
  a.Bind(Undo, [this] { UndoActn(); });
  a.Bind(Redo, [this] { RedoActn(); });
  a.Bind(Partial, [this] { PartialActn(); });
  a.Bind(Reload, [this] { ReloadActn(); });
  a.Bind(Search, [this] { SearchActn(); });
  a.Bind(RepeatSearch, [this] { RepeatSearchActn(); });
  a.Bind(Replace, [this] { ReplaceActn(); });
  a.Bind(Filter, [this] { FilterActn(); });
  a.Bind(Excel, [this] { ExcelActn(); });
  a.Bind(InsertColumn, [this] { InsertColumnActn(); });
  a.Bind(DeleteColumns, [this] { DeleteColumnsActn(); });
  a.Bind(InsertRow, [this] { InsertRowActn(); });
  a.Bind(DeleteRows, [this] { DeleteRowsActn(); });
  a.Bind(Metadata, [this] { MetadataActn(); });
  a.Bind(Fit, [this] { FitActn(); });
  a.Bind(Mark, [this] { MarkActn(); });
  a.Bind(UnMark, [this] { UnMarkActn(); });
  a.Bind(About, [this] {
    TAboutFrm about(this);
    about.exec();
  });
  a.Bind(Help, [this] { OpenUserGuide(this); });
  a.Bind(Donate, [] { QDesktopServices::openUrl(QUrl(QString::fromLatin1(kDonateUrl))); });
  a.Bind(SelectAll, [this] { SelectAllActn(); });
  a.Bind(FieldMetadata, [this] { FieldMetadataActn(); });
  a.Bind(RenameTable, [this] { RenameTableActn(); });
  a.Bind(ChangeSize, [this] { ChangeSizeActn(); });
  a.Bind(DeleteMarked, [this] { DeleteMarkedActn(); });
  a.Bind(Sort, [this] { SortActn(); });
  a.Bind(SortDescending, [this] { SortDescendingActn(); });
  a.Bind(CopyWithFieldNames, [this] { CopyActn(true); });
  a.Bind(GoToRow, [this] { GoToRowActn(); });
  a.Bind(ClearCells, [this] { ClearCellsActn(); });
  a.Bind(RenameField, [this] { RenameFieldActn(); });
  a.Bind(ZoomIn, [this] { ZoomBy(1); });
  a.Bind(ZoomOut, [this] { ZoomBy(-1); });
  a.Bind(TCmd::ZoomReset, [this] { this->ZoomReset(); });
}

void TQvFrame::UpdateCommands() {
  const QString caption = Caption();
  if (caption != FLastCaption) {
    FLastCaption = caption;
    emit CaptionChanged();
  }
  FCommands->Update();
  // After every command and edit: what a change stopped or left behind is
  // made again in the background, so that Repeat Search and the filter's
  // value lists (while the filter is on) stay quick.
  if (!FDoc.Busy() && !FCommands->LongWork()) {
    FSearch.KeepIndex();
    if (Action(TCmd::Filter)->isChecked()) FOrders.Prepare();
  }
}

QAction* TQvFrame::Action(TCmd Id) const { return FCommands->Action(Id); }
QAction* TQvFrame::Action(const QString& Name) const { return FCommands->Action(Name); }
TQvActions& TQvFrame::Actions() const { return FCommands->Actions(); }
void TQvFrame::SetInlineLimit(std::int64_t Cost) { FCommands->SetInlineLimit(Cost); }
bool TQvFrame::Working() const { return FCommands->Working(); }
void TQvFrame::WhenIdle(std::function<void()> Fn) { FCommands->WhenIdle(std::move(Fn)); }
void TQvFrame::CancelWork() { FCommands->Cancel(); }

void TQvFrame::RunCommand(const QString& Step, std::int64_t Cost, TCommandKind Kind,
                          std::function<void(TQvDocument&)> Work, std::function<void(bool)> Then) {
  if (FDoc.Busy() || !CommitEdit()) return;
  const bool reshapes = Kind != TCommandKind::Reads;
  // Widths belong to the fields: a column keeps its width wherever the
  // command moves it, and a column that comes back (Undo of a deletion)
  // the width it had.
  if (reshapes) {
    const auto& order = FDoc.DD().FFPPos();
    for (int c = 0; c < FModel->columnCount() && c < static_cast<int>(order.size()); ++c)
      FFieldWidths.insert(order[static_cast<std::size_t>(c)], FGrid->columnWidth(c));
  }
  const std::int64_t curRow = FGrid->CurrentGridRow();
  const int curCol = FGrid->CurrentColumn();
  const int hScroll = FGrid->horizontalScrollBar()->value();
  const std::int64_t vScroll = FGrid->TopGridRow();
  FCommands->RunCommand(
      Step, Cost, Kind, [&Doc = FDoc, Work = std::move(Work)] { Work(Doc); },
      [this, reshapes, curRow, curCol, hScroll, vScroll,
       Then = std::move(Then)](std::exception_ptr Error) {
        if (reshapes) EndReshape();
        // Rows may have moved: the filter is applied again to the table as it is.
        if (reshapes && FFilter.Active()) ApplyFilter();
        if (reshapes) {
          // The titles' sort holds until the table changes again.
          FSortedCol = -1;
          FGrid->horizontalHeader()->setSortIndicatorShown(false);
          const auto& order = FDoc.DD().FFPPos();
          for (int c = 0; c < FModel->columnCount() && c < static_cast<int>(order.size()); ++c) {
            auto it = FFieldWidths.constFind(order[static_cast<std::size_t>(c)]);
            if (it != FFieldWidths.constEnd()) FGrid->setColumnWidth(c, *it);
          }
          if (curRow >= 0 && FModel->Rows() > 0 && FModel->columnCount() > 0)
            FGrid->ShowCell(std::min(curRow, FModel->Rows() - 1),
                            std::min(curCol, FModel->columnCount() - 1));
          FGrid->horizontalScrollBar()->setValue(hScroll);
          FGrid->ScrollToGridRow(vScroll);
        }
        FGrid->viewport()->update();
        FGrid->setFocus();
        if (Error) {
          try {
            std::rethrow_exception(Error);
          } catch (const ECancelled&) {
            FPanels[0]->setText(tr("Cancelled"));
          } catch (const std::exception& e) {
            CommandError(e);
          }
        }
        FSearch.MarksChanged();
        if (Then) Then(!Error);
        if (reshapes) emit FModel->Edited();
        UpdateCommands();
      });
}

void TQvFrame::FreezeSight() {
  // The grid keeps showing the cells in sight while a worker changes the
  // document; nothing reads the document until the work has ended.
  const QRect area = FGrid->viewport()->rect();
  const int top = std::max(FGrid->rowAt(area.top()), 0);
  int bottom = FGrid->rowAt(area.bottom());
  if (bottom < 0) bottom = FModel->rowCount() - 1;
  const int left = std::max(FGrid->columnAt(area.left()), 0);
  int right = FGrid->columnAt(area.right());
  if (right < 0) right = FModel->columnCount() - 1;
  // A grid not on screen has no cells in sight.
  if (!FGrid->isVisible()) bottom = -1;
  FModel->Freeze(top, left, bottom, right);
}

void TQvFrame::EndReshape() {
  // The filter's rows are of the table before the command.
  if (FFilter.Active()) FModel->DropRowMap();
  FModel->EndSwap();
}

std::int64_t TQvFrame::UndoCost(bool Redo) {
  const TUndoEntry* e = Redo ? FDoc.History().NextRedo() : FDoc.History().NextUndo();
  // Steps hold about four bytes for each row or cell they touch.
  return e ? static_cast<std::int64_t>(e->Bytes() / 4) : 0;
}

void TQvFrame::SetBusyLook(bool Busy) {
  FCancel->setVisible(Busy);
  FCancel->setEnabled(Busy);
  UpdateCommands();
}

void TQvFrame::WorkStarted(const QString& Step, bool Cancellable) {
  if (!Step.isEmpty()) {
    if (!FStepBefore) FStepBefore = FPanels[0]->text();
    FPanels[0]->setText(Step);
    SetProgressBar(FProgress, 1, 0);
  }
  FCancel->setVisible(Cancellable);
  FCancel->setEnabled(Cancellable);
  UpdateCommands();
}

void TQvFrame::WorkEnded() {
  if (FStepBefore) {
    FPanels[0]->setText(*std::exchange(FStepBefore, std::nullopt));
    SetProgressBar(FProgress, 1, 0);
  }
  // A load may still run (the filter ran beside it), or an ending has
  // started the next job.
  SetBusyLook(FDoc.Busy());
}

}  // namespace vyro
