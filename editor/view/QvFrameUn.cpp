#include "QvFrameUn.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QScrollBar>
#include <QSemaphore>
#include <QStatusBar>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>
#include <mutex>
#include <vector>

#include "FilterPopup.h"
#include "LockKeys.h"
#include "MessageBoxes.h"
#include "QvGrid.h"
#include "QvTableModel.h"

namespace vyro {

namespace {

QString Q(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

// The progress bar counts in int; large counts are scaled down together.
void SetProgressBar(QProgressBar* bar, std::int64_t max, std::int64_t pos) {
  while (max > std::numeric_limits<int>::max()) {
    max /= 2;
    pos /= 2;
  }
  // An empty range would turn the bar into a busy indicator.
  if (max <= 0) {
    bar->setRange(0, 1);
    bar->setValue(0);
    return;
  }
  bar->setRange(0, static_cast<int>(max));
  bar->setValue(static_cast<int>(std::clamp<std::int64_t>(pos, 0, std::max<std::int64_t>(max, 0))));
}

// Hands the document's reports to the view while it lives. On the view's
// thread a report goes straight through; from a worker it is posted under
// the lock that the view's going takes, so a worker that outlives the view
// reports to no one.
class TQvFrame::TRelay : public TDocumentEvents {
 public:
  explicit TRelay(TQvFrame* Target) : FTarget(Target), FThread(QThread::currentThread()) {}
  void Detach() {
    std::lock_guard lock(FMutex);
    FTarget = nullptr;
  }
  void ShowStep(const std::string& Text) override {
    Forward([&](TQvFrame& f) { f.ShowStep(Text); });
  }
  void ShowCounters(const TStatusInfo& Info) override {
    Forward([&](TQvFrame& f) { f.ShowCounters(Info); });
  }
  void ShowBar(std::int64_t Max, std::int64_t Position) override {
    Forward([&](TQvFrame& f) { f.ShowBar(Max, Position); });
  }
  void ChangeFile(const std::string& FileName) override {
    Forward([&](TQvFrame& f) { f.ChangeFile(FileName); });
  }
  void ShowError(const std::string& Text) override {
    Forward([&](TQvFrame& f) { f.ShowError(Text); });
  }
  void SetCurrentColumn(std::int32_t Col) override {
    Forward([&](TQvFrame& f) { f.SetCurrentColumn(Col); });
  }
  TTextAnswer AskStoreAsText(const std::string& Question) override {
    if (QThread::currentThread() == FThread)
      return FTarget ? FTarget->AskStoreAsText(Question) : TTextAnswer::KeepCell;
    // The worker waits for the answer, not holding the lock: the question
    // is posted, and a view that goes drops it, which counts as no.
    struct TAnswer {
      QSemaphore Given;
      TTextAnswer Value = TTextAnswer::KeepCell;
    };
    auto answer = std::make_shared<TAnswer>();
    {
      std::lock_guard lock(FMutex);
      if (!FTarget) return TTextAnswer::KeepCell;
      // Released when the call has run or was dropped unrun.
      auto given = std::shared_ptr<void>(nullptr, [answer](void*) { answer->Given.release(); });
      QMetaObject::invokeMethod(
          FTarget,
          [f = FTarget, Question, answer, given] { answer->Value = f->AskStoreAsText(Question); },
          Qt::QueuedConnection);
    }
    answer->Given.acquire();
    return answer->Value;
  }

 private:
  template <class F>
  void Forward(F&& Fn) {
    if (QThread::currentThread() == FThread) {
      if (FTarget) Fn(*FTarget);
      return;
    }
    std::lock_guard lock(FMutex);
    if (FTarget) Fn(*FTarget);
  }
  std::mutex FMutex;
  TQvFrame* FTarget;
  QThread* FThread;
};

struct TQvFrame::TShared {
  explicit TShared(TQvFrame* View) : Relay(View) {}
  TRelay Relay;
  TQvDocument Doc{&Relay};
  TQvSearch Search{Doc};
  TRowFilter Filter;
  TValueOrders Orders{Doc};
};

TQvFrame::TQvFrame(QWidget* Parent)
    : QWidget(Parent),
      FShared(std::make_shared<TShared>(this)),
      FDoc(FShared->Doc),
      FSearch(FShared->Search),
      FFilter(FShared->Filter),
      FOrders(FShared->Orders) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  FModel = new TQvTableModel(FDoc, this);
  FModel->ErrorParent = this;
  FCommands = new TQvCommands(this, std::shared_ptr<TQvDocument>(FShared, &FDoc), *FModel);
  FCommands->FreezeSight = [this] { FreezeSight(); };
  connect(FCommands, &TQvCommands::Started, this, &TQvFrame::WorkStarted);
  connect(FCommands, &TQvCommands::Ended, this, &TQvFrame::WorkEnded);
  connect(FCommands, &TQvCommands::Cancelling, this, [this] {
    FCancel->setEnabled(false);
    FPanels[0]->setText(tr("Cancelling..."));
  });
  layout->addWidget(BuildRibbon(this, FCommands->Actions(), FButtons));
  // Above the grid: the file was changed by another program.
  FChangedBar = new QWidget(this);
  FChangedBar->setObjectName(QStringLiteral("ChangedBar"));
  FChangedBar->setAttribute(Qt::WA_StyledBackground);
  FChangedBar->setStyleSheet(QStringLiteral("#ChangedBar { background: #fff4c2; }"));
  {
    auto* bar = new QHBoxLayout(FChangedBar);
    bar->setContentsMargins(8, 3, 8, 3);
    FChangedText = new QLabel(FChangedBar);
    FChangedText->setObjectName(QStringLiteral("ChangedText"));
    bar->addWidget(FChangedText, 1);
    auto* reload = new QToolButton(FChangedBar);
    reload->setObjectName(QStringLiteral("ChangedReload"));
    reload->setText(tr("Reload"));
    connect(reload, &QToolButton::clicked, this, &TQvFrame::ReloadActn);
    bar->addWidget(reload);
  }
  FChangedBar->hide();
  layout->addWidget(FChangedBar);
  FGrid = new TQvGrid(this);
  FGrid->setObjectName(QStringLiteral("DataGrid"));
  FGrid->SetModel(FModel);
  // The scroll bar over every row stands beside the grid while the grid
  // shows a window of a longer table.
  auto* gridRow = new QHBoxLayout;
  gridRow->setContentsMargins(0, 0, 0, 0);
  gridRow->setSpacing(0);
  gridRow->addWidget(FGrid, 1);
  gridRow->addWidget(FGrid->RowBar());
  // A new tab that reads its first file shows that, not a blank table.
  FLoadingLabel = new QLabel(tr("Loading…"), this);
  FLoadingLabel->setObjectName(QStringLiteral("LoadingLabel"));
  FLoadingLabel->setAlignment(Qt::AlignCenter);
  FLoadingLabel->hide();
  gridRow->addWidget(FLoadingLabel, 1);
  layout->addLayout(gridRow, 1);
  BuildStatusBar();
  layout->addWidget(FStatus);
  FMenu = BuildContextMenu(this, FCommands->Actions());
  BindActions();
  FGrid->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(FGrid, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& At) { FMenu->popup(FGrid->viewport()->mapToGlobal(At)); });
  FGrid->IsCommandKey = [this](QKeyCombination Key) { return FCommands->Actions().GridOwns(Key); };
  FGrid->CommandKey = [this](QKeyCombination Key) { return FCommands->Actions().RunGridKey(Key); };
  FGrid->Zoom = [this](int Steps) { ZoomBy(Steps); };
  connect(FModel, &TQvTableModel::Edited, this, &TQvFrame::UpdateCommands);
  UpdateCommands();
  connect(FGrid->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { CurrentCellChanged(); });
  // Selecting a cell moves the search walk there, during a load too.
  connect(FGrid->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& Cell) {
            if (Cell.isValid())
              FSearch.CellSelected(FModel->GridRow(Cell.row()) + 1, Cell.column() + 1);
          });
  connect(FGrid, &QAbstractItemView::doubleClicked, this,
          [this](const QModelIndex& Cell) { ShowFieldMetadata(Cell); });
  connect(FGrid->horizontalHeader(), &QHeaderView::sectionClicked, this, &TQvFrame::HeaderClicked);
  // A double click renames the field: the click before it sorts nothing.
  FHeaderClick = new QTimer(this);
  FHeaderClick->setSingleShot(true);
  connect(FHeaderClick, &QTimer::timeout, this, [this] {
    const bool renaming = FGrid->HeaderEditor() && FGrid->HeaderEditor()->isVisible();
    if (FClickedCol >= 0 && !renaming)
      SortColumn(FClickedCol, FClickedCol == FSortedCol && !FSortedDown);
  });
  connect(FGrid->horizontalHeader(), &QHeaderView::sectionDoubleClicked, FHeaderClick,
          &QTimer::stop);
  // An edit of the described cell changes its description.
  connect(FModel, &QAbstractItemModel::dataChanged, this, [this] { CurrentCellChanged(); });
  // Statistics passes go to the pool too; the document never waits for
  // them before the first screen.
  FDoc.SetExecutor(
      [](std::function<void()> Job) { QThreadPool::globalInstance()->start(std::move(Job)); });
}

TQvFrame::~TQvFrame() {
  // A job still under way is cancelled and ends on its own, holding the
  // document until it does; what it reports from now on reaches no one.
  FShared->Relay.Detach();
  FCommands->Stop();
  // The widgets outlive the document by a moment (a shown window hides its
  // children as it goes): they must no longer ask it for anything.
  FGrid->SetModel(nullptr);
}

QTableView* TQvFrame::Grid() const { return FGrid; }

void TQvFrame::BuildStatusBar() {
  FStatus = new QStatusBar(this);
  FStatus->setSizeGripEnabled(false);
  const char* texts[8] = {"Run", "00:00:00", "0", "0", "", "", "Not Loaded", ""};
  const char* hints[8] = {"", "Time Taken", "Records Per Second", "Records Loaded", "", "", "", ""};
  const int widths[8] = {160, 70, 90, 90, 40, 40, 90, 0};
  for (size_t i = 0; i < FPanels.size(); ++i) {
    auto* l = new TStatusPanel(QString::fromLatin1(texts[i]), FStatus);
    l->setObjectName(QStringLiteral("Panel%1").arg(i));
    l->setToolTip(QString::fromLatin1(hints[i]));
    if (widths[i]) l->setMinimumWidth(widths[i]);
    FStatus->addWidget(l, i == 7 ? 1 : 0);
    FPanels[i] = l;
    if (i == 6) {
      FFilterPanel = new TStatusPanel(QString(), FStatus);
      FFilterPanel->setObjectName(QStringLiteral("FilterPanel"));
      FFilterPanel->setToolTip(tr("Rows the filter shows"));
      FFilterPanel->setMinimumWidth(110);
      FFilterPanel->hide();
      FStatus->addWidget(FFilterPanel);
    }
  }
  // Another program may change the lock keys: they are read while the view shows.
  FLockTimer = new QTimer(this);
  FLockTimer->setInterval(500);
  connect(FLockTimer, &QTimer::timeout, this, [this] {
    if (isVisible()) UpdateLockPanels();
  });
  FLockTimer->start();
  FProgress = new QProgressBar(FStatus);
  FProgress->setObjectName(QStringLiteral("Panel8"));
  FProgress->setMaximumWidth(200);
  FProgress->setTextVisible(false);
  FProgress->setRange(0, 1);
  FProgress->setValue(0);
  FStatus->addWidget(FProgress);
  FCancel = new QToolButton(FStatus);
  FCancel->setObjectName(QStringLiteral("tbCancel"));
  FCancel->setText(tr("Cancel"));
  FCancel->setToolTip(tr("Stop the running load or save"));
  FCancel->setAutoRaise(true);
  FCancel->setVisible(false);
  FStatus->addWidget(FCancel);
  connect(FCancel, &QToolButton::clicked, this, &TQvFrame::CancelWork);
}

void TQvFrame::UpdateLockPanels() {
  const std::optional<TLockKeys> keys = ReadLockKeys();
  const QString num = keys && keys->NumLock ? tr("NUM") : QString();
  const QString caps = keys && keys->CapsLock ? tr("CAPS") : QString();
  if (FPanels[4]->text() != num) FPanels[4]->setText(num);
  if (FPanels[5]->text() != caps) FPanels[5]->setText(caps);
}

QString TQvFrame::Filename() const { return Q(FDoc.Filename()); }

QString TQvFrame::FileInView() const {
  return Q(FDoc.LoadingData() ? FDoc.LoadingFilename() : FDoc.Filename());
}

void TQvFrame::ChangeFile(const std::string& FileName) {
  const QString name = Q(FileName);
  OnGui([this, name] { emit FileChanged(name); });
}

template <class F>
void TQvFrame::OnGui(F&& Fn) {
  if (QThread::currentThread() == thread())
    Fn();
  else
    QMetaObject::invokeMethod(this, std::forward<F>(Fn), Qt::QueuedConnection);
}

void TQvFrame::SetLoadingLook(bool Loading) {
  const bool blank = Loading && FDoc.NewTable();
  FGrid->setVisible(!blank);
  if (blank) FGrid->RowBar()->hide();
  FLoadingLabel->setVisible(blank);
  if (blank) FLoadingLabel->setText(tr("Loading…") + QStringLiteral("\n") + FileInView());
}

bool TQvFrame::LoadData(const QString& Filename) {
  if (!CommitEdit()) return false;
  TQvDocument::TLoadJobPtr job = FDoc.BeginLoad(Filename.toStdString());
  if (!job) return false;
  SetLoadingLook(true);
  emit CaptionChanged();
  // The worker owns the job until it is done; then this thread swaps it in.
  auto shared = std::make_shared<TQvDocument::TLoadJobPtr>(std::move(job));
  FCommands->RunWork([&Doc = FDoc, shared] { Doc.RunLoad(**shared); },
                     [this, shared, Filename](std::exception_ptr Error) {
                       const bool ok = !Error;
                       if (ok) FModel->BeginSwap();
                       FDoc.FinishLoad(std::move(*shared), Error);
                       if (ok) {
                         // A new table: no filter, no walk, the field choice "All".
                         if (FPopup) FPopup->close();
                         FModel->DropRowMap();
                         FModel->HomeWindow();
                         FFilter.ClearAll();
                         FSearch.Loaded();
                         FSortedCol = -1;
                         FFieldWidths.clear();
                         FGrid->horizontalHeader()->setSortIndicatorShown(false);
                         // The values are put in order only while the filter is on: a
                         // table never filtered costs neither the time nor the memory.
                         FOrders.Drop();
                         if (Action(TCmd::Filter)->isChecked()) FOrders.Prepare();
                         FModel->EndSwap();
                         FModel->SetFilterMarks(Action(TCmd::Filter)->isChecked(),
                                                std::vector<bool>(FModel->columnCount(), false));
                         ShowFilterCount();
                       }
                       SetLoadingLook(false);
                       SetBusyLook(false);
                       auto sink = std::exchange(LoadErrorSink, nullptr);
                       if (ok) {
                         // The cell described belongs to the table that went.
                         FPanels[7]->clear();
                         FPanels[6]->setText(Q(FDoc.LoadModeText()));
                         Action(TCmd::Partial)->setChecked(FDoc.PartialLoad());
                         if (FOptions.AutoFormatGrid) FitActn();
                         // A new table starts at its first cell, not where the old
                         // one was scrolled.
                         FGrid->clearSelection();
                         FGrid->horizontalScrollBar()->setValue(0);
                         FGrid->ShowCell(0, 0);
                         CurrentCellChanged();
                         CheckFileOnDisk();
                         UpdateCommands();
                         FGrid->setFocus();
                         emit FileLoaded(QFileInfo(Filename).absoluteFilePath());
                       } else {
                         Action(TCmd::Partial)->setChecked(FDoc.PartialLoad());
                         try {
                           std::rethrow_exception(Error);
                         } catch (const ECancelled&) {
                         } catch (const std::exception& e) {
                           // The message names the file, whatever the reader said.
                           QString text = QString::fromUtf8(e.what());
                           if (!text.contains(Filename))
                             text = tr("Cannot open %1: %2").arg(Filename, text);
                           if (sink)
                             sink(text);
                           else
                             vyro::ShowError(this, text);
                         }
                       }
                       emit CaptionChanged();
                       emit LoadFinished(ok);
                     });
  return true;
}

TTextAnswer TQvFrame::AskStoreAsText(const std::string& Question) {
  const QString q = Q(Question);
  TTextAnswer answer = TTextAnswer::KeepCell;
  auto ask = [this, q, &answer] {
    answer = AskQuestion(this, q, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes
                 ? TTextAnswer::StoreAsText
                 : TTextAnswer::KeepCell;
  };
  // A long command asks from its worker through the relay, which posts
  // the question here and waits for the answer.
  ask();
  return answer;
}

QString TQvFrame::Caption() const {
  const QString file = FileInView();
  QString c = file.isEmpty() ? tr("Unknown") : QFileInfo(file).fileName();
  if (FDoc.HasUnsavedChanges()) c += QLatin1Char('*');
  return c;
}

void TQvFrame::CheckFileOnDisk() {
  const bool changed = !FDoc.Busy() && FDoc.FileChangedOnDisk();
  if (changed)
    FChangedText->setText(
        tr("%1 was changed by another program after it was opened.").arg(Filename()));
  FChangedBar->setVisible(changed);
}

bool TQvFrame::CommitEdit() {
  if (!FGrid->Editing()) return true;
  FGrid->CommitEditor();
  return !FGrid->Editing();
}

void TQvFrame::ShowError(const std::string& Text) {
  const QString t = Q(Text);
  OnGui([this, t] { vyro::ShowError(this, t); });
}

void TQvFrame::SetCurrentColumn(std::int32_t Col) {
  OnGui([this, Col] {
    if (Col < 0 || Col >= FModel->columnCount()) return;
    FGrid->ShowCell(std::max<std::int64_t>(FGrid->CurrentGridRow(), 0), Col);
  });
}

void TQvFrame::SetOptions(const TVyroOptions& Value) {
  const bool sized = Value.GridFontSize != FOptions.GridFontSize;
  FOptions = Value;
  FCommands->Actions().SetShortcuts(Value.Shortcuts);
  FGrid->EnterMovesDown = Value.EnterMovesDown;
  if (sized) ZoomReset();
  if (FDoc.NumbersInFieldFormat() == Value.NumbersInFieldFormat) return;
  FDoc.SetNumbersInFieldFormat(Value.NumbersInFieldFormat);
  FModel->RefreshTexts();
  CurrentCellChanged();
}

void TQvFrame::CurrentCellChanged() {
  const QModelIndex i = FGrid->currentIndex();
  if (!i.isValid() || FDoc.Busy()) return;
  FPanels[7]->setText(FModel->data(i, Qt::StatusTipRole).toString());
}

void TQvFrame::ShowStep(const std::string& Text) {
  const QString t = Q(Text);
  OnGui([this, t] { FPanels[0]->setText(t); });
}

void TQvFrame::ShowCounters(const TStatusInfo& Info) {
  const QString time = Q(Info.Time), rate = Q(Info.RecSec), records = Q(Info.Records);
  const std::int64_t max = Info.Max, pos = Info.Position;
  OnGui([this, time, rate, records, max, pos] {
    FPanels[1]->setText(time);
    FPanels[2]->setText(rate);
    FPanels[3]->setText(records);
    SetProgressBar(FProgress, max, pos);
  });
}

void TQvFrame::ShowBar(std::int64_t Max, std::int64_t Position) {
  OnGui([this, Max, Position] { SetProgressBar(FProgress, Max, Position); });
}

}  // namespace vyro
