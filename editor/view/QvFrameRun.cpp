// The document view's runner: the actions bound to their commands, the
// enable rules applied, and every command and file job run, at once or on
// the thread pool with the status bar's progress and Cancel.
#include <QAction>
#include <QDesktopServices>
#include <QEventLoop>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QScrollBar>
#include <QToolButton>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

#include "About.h"
#include "QvFrameUn.h"
#include "QvGrid.h"
#include "QvTableModel.h"

namespace vyro {

namespace {

QString Q(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

void TQvFrame::BindActions() {
  using enum TCmd;
  TQvActions& a = *FActions;
  a.Bind(Open, [this] { OpenActn(); });
  a.Bind(Save, [this] { SaveActn(); });
  a.Bind(SaveAs, [this] { SaveAsActn(); });
  // New is the main window's: it binds the action when it makes the tab.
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
  a.Bind(Help, [] { QDesktopServices::openUrl(QUrl(QString::fromLatin1(kHelpUrl))); });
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
  const bool idle = !FDoc.Busy();
  FActions->Update({idle, FDoc.CanUndo(), FDoc.CanRedo()});
  Action(TCmd::Undo)
      ->setToolTip(FDoc.CanUndo() ? QStringLiteral("Undo ") + Q(FDoc.UndoName())
                                  : QStringLiteral("Undo"));
  Action(TCmd::Redo)
      ->setToolTip(FDoc.CanRedo() ? QStringLiteral("Redo ") + Q(FDoc.RedoName())
                                  : QStringLiteral("Redo"));
  // After every command and edit: what a change stopped or left behind is
  // made again in the background, so that Repeat Search and the filter's
  // value lists (while the filter is on) stay quick.
  if (idle && !FLongWork) {
    FSearch.KeepIndex();
    if (Action(TCmd::Filter)->isChecked()) FOrders.Prepare();
  }
}

void TQvFrame::RunCommand(const QString& Step, std::int64_t Cost, TCommandKind Kind,
                          std::function<void()> Work, std::function<void(bool)> Then) {
  if (FDoc.Busy() || !CommitEdit()) return;
  const bool reshapes = Kind != TCommandKind::Reads;
  // Widths belong to the fields: a column keeps its width wherever the
  // command moves it.
  QHash<std::int32_t, int> widths;
  if (reshapes) {
    const auto& order = FDoc.DD().FFPPos();
    for (int c = 0; c < FModel->columnCount() && c < static_cast<int>(order.size()); ++c)
      widths.insert(order[static_cast<std::size_t>(c)], FGrid->columnWidth(c));
  }
  const std::int64_t curRow = FGrid->CurrentGridRow();
  const int curCol = FGrid->CurrentColumn();
  const int hScroll = FGrid->horizontalScrollBar()->value();
  const std::int64_t vScroll = FGrid->TopGridRow();
  auto finish = [this, reshapes, widths, curRow, curCol, hScroll, vScroll,
                 Then = std::move(Then)](std::exception_ptr Error) {
    // Rows may have moved: the filter is applied again to the table as it is.
    if (reshapes && FFilter.Active()) ApplyFilter();
    if (reshapes) {
      // The titles' sort holds until the table changes again.
      FSortedCol = -1;
      FGrid->horizontalHeader()->setSortIndicatorShown(false);
      const auto& order = FDoc.DD().FFPPos();
      for (int c = 0; c < FModel->columnCount() && c < static_cast<int>(order.size()); ++c) {
        auto it = widths.constFind(order[static_cast<std::size_t>(c)]);
        if (it != widths.constEnd()) FGrid->setColumnWidth(c, *it);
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
  };
  // The grid keeps showing the cells in sight while the command changes the
  // document; nothing reads the document until the command has ended.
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
  if (Cost <= FInlineLimit) {
    // Small work: done here before the next paint, as any edit. It may ask
    // the user (a text that a number field does not take), and the window
    // paints meanwhile: from the still picture, never a table half changed.
    std::exception_ptr error;
    try {
      Work();
    } catch (...) {
      error = std::current_exception();
    }
    if (reshapes) FModel->BeginSwap();
    FModel->Thaw();
    if (reshapes) EndReshape();
    finish(error);
    return;
  }
  if (!FDoc.BeginCommand()) {
    FModel->Thaw();
    return;
  }
  const QString before = FPanels[0]->text();
  FPanels[0]->setText(Step);
  SetProgressBar(FProgress, 1, 0);
  RunWork([this, Work = std::move(Work)] { FDoc.RunCommand(Work); },
          [this, reshapes, before, finish = std::move(finish)](std::exception_ptr Error) {
            if (reshapes) FModel->BeginSwap();
            FDoc.EndCommand();
            FModel->Thaw();
            if (reshapes) EndReshape();
            SetBusyLook(false);
            SetProgressBar(FProgress, 1, 0);
            FPanels[0]->setText(before);
            finish(Error);
          });
  // Undo and redo are never stopped half way.
  if (Kind == TCommandKind::Undoes) FCancel->setVisible(false);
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

void TQvFrame::RunWork(std::function<void()> Work, std::function<void(std::exception_ptr)> Done) {
  FWorkDone = std::move(Done);
  FWorkError = nullptr;
  SetBusyLook(true);
  FWork.setFuture(QtConcurrent::run([this, Work = std::move(Work)] {
    try {
      Work();
    } catch (...) {
      FWorkError = std::current_exception();
    }
  }));
}

void TQvFrame::SetBusyLook(bool Busy) {
  FCancel->setVisible(Busy);
  FCancel->setEnabled(Busy);
  UpdateCommands();
}

void TQvFrame::CancelWork() {
  if (!FDoc.Busy()) return;
  FDoc.Cancel();
  FCancel->setEnabled(false);
  FPanels[0]->setText(tr("Cancelling..."));
}

void TQvFrame::WaitForWork() {
  // A finished job may start the next one (a Save As reads the new file back).
  while (FWork.isRunning() || FWorkDone) {
    QEventLoop loop;
    connect(&FWork, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit,
            Qt::QueuedConnection);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  }
}

void TQvFrame::WorkFinished() {
  // A search, replace or filter worker still reads the table on screen: a
  // load's new table waits until it is done.
  if (FLongWork) {
    QTimer::singleShot(20, this, &TQvFrame::WorkFinished);
    return;
  }
  // The job's outcome, handed over once the worker has let go of it.
  auto done = std::move(FWorkDone);
  const std::exception_ptr error = std::exchange(FWorkError, nullptr);
  FWorkDone = nullptr;
  if (done) done(error);
}

}  // namespace vyro
