/*
 * Shows two tables in twin grids and walks the differences between them. Start checks that both
 * views are free and hands a shared TJob to the first view's runner; the worker fills the job, and
 * Ended, back in the tab, moves the result and the comparer over between model resets. From then
 * on the two models map a shown row to a row of their own table and read its text from the
 * documents. Those reads depend on Valid, which compares the documents' revisions with the ones
 * noted at the start, while a timer calls CheckValid to refresh buttons, notice and progress bar.
 * The key dialog and CommonFields supply the key; an empty key means rows pair by place.
 */
#include "CompareFrame.h"

#include <QAction>
#include <QBrush>
#include <QColor>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QProgressBar>
#include <QRadioButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <limits>

#include "MessageBoxes.h"
#include "PrintTools.h"
#include "QvFrameUn.h"

namespace vyro {

namespace {

// The length is passed along because a string_view need not end in a zero byte.
QString Q(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// A view counts its rows in int and lays its header out per row: the tab
// shows this many rows at most.
constexpr std::int64_t kMaxShownRows = 50'000'000;

// The two cell colours are stronger than the pale row tint, so a differing cell stands out inside
// its changed row. The grey fills the side that has no row at that place.
const QColor kChangedCell(255, 214, 102);
const QColor kKindCell(255, 178, 128);
const QColor kChangedRow(255, 246, 214);
const QColor kAddedRow(206, 240, 206);
const QColor kRemovedRow(248, 208, 208);
const QColor kNoRow(232, 232, 232);

// Digits are grouped the way the default locale does it: 50000000 reads 50,000,000 in an English
// one.
QString Number(std::int64_t n) { return QLocale().toString(static_cast<qlonglong>(n)); }

// A view that has been closed arrives here as null and gives an empty name; a document without a
// file falls back to its caption.
QString ViewName(const TQvFrame* F) {
  if (!F) return QString();
  const QString file = F->Filename();
  return file.isEmpty() ? F->Caption() : QFileInfo(file).fileName();
}

}  // namespace

// ------------------------------------------------------------------ model

TCompareModel::TCompareModel(const TCompareFrame& Frame, int Side, QObject* Parent)
    : QAbstractTableModel(Parent), FFrame(&Frame), FSide(Side) {}

// Zero under a valid parent, as a table model must answer, and zero once Detach has cleared the
// frame.
int TCompareModel::rowCount(const QModelIndex& Parent) const {
  return Parent.isValid() || !FFrame ? 0 : FFrame->ShownRows();
}

// A column stands for a pair of fields, so the same column number means the same field on both
// sides. Testing the result is enough before Compare() is used, since Ended sets the two together.
int TCompareModel::columnCount(const QModelIndex& Parent) const {
  if (Parent.isValid() || !FFrame || !FFrame->Result()) return 0;
  return static_cast<int>(FFrame->Compare()->Pairs().size());
}

// Valid is asked before any cell is read: a document that is busy or has changed since may no
// longer have the rows the result points to. Until it is valid again the grid keeps its size and
// its cells come up blank.
QVariant TCompareModel::data(const QModelIndex& Index, int Role) const {
  const TCompareResult* result = FFrame ? FFrame->Result() : nullptr;
  if (!Index.isValid() || !result || !FFrame->Valid()) return {};
  const std::int64_t r = Index.row();
  const auto& pair = FFrame->Compare()->Pairs()[static_cast<std::size_t>(Index.column())];
  // The shown row is a place in the aligned list, not a row of the table; a negative answer means
  // this side has nothing there.
  const std::int64_t row = result->TableRow(FSide, r);
  switch (Role) {
    case Qt::DisplayRole:
      // NULL is drawn like an empty text; the tooltip below is what tells them apart.
      if (row < 0 || FFrame->Compare()->IsNull(FSide, row, pair)) return {};
      return Q(FFrame->Compare()->Text(FSide, row, pair));
    case Qt::BackgroundRole:
      // An added row exists in the second table alone, so side 1 gets the green and side 0 the
      // grey. A removed row is the mirror image: red on side 0, grey on side 1.
      switch (result->State(r)) {
        case TRowState::Same:
          return {};
        case TRowState::Added:
          return QBrush(FSide == 1 ? kAddedRow : kNoRow);
        case TRowState::Removed:
          return QBrush(FSide == 0 ? kRemovedRow : kNoRow);
        case TRowState::Changed:
          // No value from Cell means this field is equal within a changed row, which then gets the
          // pale tint. A difference of kind gets its own colour, because both sides show the same
          // text there.
          if (const auto d = result->Cell(r, Index.column()))
            return QBrush(*d == TCellDifference::Kind ? kKindCell : kChangedCell);
          return QBrush(kChangedRow);
      }
      return {};
    case Qt::ToolTipRole:
      if (row < 0) return {};
      if (FFrame->Compare()->IsNull(FSide, row, pair)) return QStringLiteral("NULL");
      // An empty optional never equals Kind, so cells without a difference fall through to no
      // tooltip.
      if (result->Cell(r, Index.column()) == TCellDifference::Kind)
        return FFrame->Compare()->IsNumber(FSide, row, pair)
                   ? tr("The same text, a number here and a text in the other table")
                   : tr("The same text, a text here and a number in the other table");
      return {};
    default:
      return {};
  }
}

// Needs no Valid check: names and row numbers come from the comparison and not from the cells of
// the documents.
QVariant TCompareModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (Role != Qt::DisplayRole || !FFrame || !FFrame->Result()) return {};
  if (Orientation == Qt::Horizontal) {
    const auto& pairs = FFrame->Compare()->Pairs();
    return Section < static_cast<int>(pairs.size())
               ? Q(pairs[static_cast<std::size_t>(Section)].Name)
               : QVariant();
  }
  // The table's own row number: the two sides differ where rows matched by
  // key stand in other places.
  const std::int64_t row = FFrame->Result()->TableRow(FSide, Section);
  // Rows count from 0 inside and from 1 on screen: table row 0 is headed 1. A side without the row
  // gets an empty header.
  return row < 0 ? QString() : QString::number(row + 1);
}

// ------------------------------------------------------------------ key dialog

TCompareKeyDlg::TCompareKeyDlg(const std::vector<std::string>& Fields,
                               const std::vector<std::string>& DefaultKey, QWidget* Parent)
    : QDialog(Parent) {
  setWindowTitle(tr("Compare"));
  setObjectName(QStringLiteral("CompareKeyDlg"));
  auto* layout = new QVBoxLayout(this);
  FByKey = new QRadioButton(tr("Match rows by the key fields:"), this);
  FByKey->setObjectName(QStringLiteral("rbByKey"));
  FList = new QListWidget(this);
  FList->setObjectName(QStringLiteral("lbKeyFields"));
  // Key reads the names back from the item texts, so an item has to show the plain field name and
  // nothing else. A default key field that is not among Fields gets no item and so drops out of
  // the key.
  for (const std::string& f : Fields) {
    auto* item = new QListWidgetItem(Q(f), FList);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    const bool on = std::find(DefaultKey.begin(), DefaultKey.end(), f) != DefaultKey.end();
    item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  }
  // Both radio buttons have the dialog as parent, which makes Qt treat them as one exclusive
  // group.
  FInOrder = new QRadioButton(tr("Compare rows in order"), this);
  FInOrder->setObjectName(QStringLiteral("rbInOrder"));
  (DefaultKey.empty() ? FInOrder : FByKey)->setChecked(true);
  // Set by hand because the button was checked before the connection below exists; that first
  // toggle reaches nobody.
  FList->setEnabled(!DefaultKey.empty());
  connect(FByKey, &QRadioButton::toggled, FList, &QWidget::setEnabled);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  // The dialog closes with OK only through accept() here; returning early leaves it open with the
  // ticks as they were.
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    // A key of no field would compare in order under another name.
    if (FByKey->isChecked() && Key().empty()) {
      ShowError(this, tr("Choose at least one key field, or compare the rows in order."));
      return;
    }
    accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(FByKey);
  layout->addWidget(FList, 1);
  layout->addWidget(FInOrder);
  layout->addWidget(buttons);
  resize(320, 360);
}

// The names come in the order of the list, not in the order they were ticked.
std::vector<std::string> TCompareKeyDlg::Key() const {
  std::vector<std::string> key;
  if (!FByKey->isChecked()) return key;
  for (int i = 0; i < FList->count(); ++i)
    if (FList->item(i)->checkState() == Qt::Checked)
      key.push_back(FList->item(i)->text().toStdString());
  return key;
}

// Names must match exactly, case included. With id, name, qty in A and qty, id in B the result is
// id, qty. The break keeps a field of A from being added twice when B repeats a name.
std::vector<std::string> CommonFields(const TDatArray& A, const TDatArray& B) {
  std::vector<std::string> out;
  for (const TQvdField* a : A.FP())
    for (const TQvdField* b : B.FP())
      if (a->FieldName == b->FieldName) {
        out.push_back(a->FieldName);
        break;
      }
  return out;
}

// ------------------------------------------------------------------ frame

// What the worker fills; the tab takes it over once the job has ended, so a
// tab closed meanwhile leaves the worker nothing dangling.
struct TCompareFrame::TJob {
  // Built on the worker and kept after the run, because the models go on reading cell texts
  // through it.
  std::unique_ptr<TTableCompare> Compare;
  std::unique_ptr<TCompareResult> Result = std::make_unique<TCompareResult>();
  // Filled only when there is a key; without one the comparer is given no place to put matches.
  std::vector<std::int32_t> Matches;
  TCompareCounts Counts;
  // Taken when the work begins and handed to Finish, so the result is completed with the sizes
  // that were compared.
  std::int64_t RowsA = 0, RowsB = 0;
  // Progress for the tab's bar, which looks at it from its timer.
  std::atomic<std::int64_t> Done = 0, Total = 0;
};

// Builds the widgets and connections but compares nothing: the grids stay empty until Start has
// been called and its job has ended well.
TCompareFrame::TCompareFrame(TQvFrame* A, TQvFrame* B, std::vector<std::string> Key,
                             QWidget* Parent)
    : QWidget(Parent), FA(A), FB(B), FKey(std::move(Key)) {
  setObjectName(QStringLiteral("CompareFrame"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(2);

  auto* bar = new QToolBar(this);
  bar->setObjectName(QStringLiteral("CompareBar"));
  bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  // The action is added to the frame as well as to the bar: with this shortcut context F8 works
  // while the focus is anywhere inside the tab, either grid included, and does not reach other
  // tabs.
  const auto action = [this, bar](const QString& Text, const char* Name, const char* Icon,
                                  const QKeySequence& Key) {
    auto* a = new QAction(QIcon::fromTheme(QString::fromLatin1(Icon)), Text, this);
    a->setObjectName(QString::fromLatin1(Name));
    if (!Key.isEmpty()) a->setShortcut(Key);
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(a);
    bar->addAction(a);
    return a;
  };
  // F8 and Shift+F8: no command of the document view has them.
  FPrevious = action(tr("Previous Difference"), "actPreviousDifference", "go-up",
                     QKeySequence(Qt::SHIFT | Qt::Key_F8));
  FNext = action(tr("Next Difference"), "actNextDifference", "go-down", QKeySequence(Qt::Key_F8));
  FExport = action(tr("Export Differences..."), "actExportDifferences", "document-save-as", {});
  FAgain = action(tr("Compare Again"), "actCompareAgain", "view-refresh", {});
  connect(FNext, &QAction::triggered, this, [this] { NextDifference(); });
  connect(FPrevious, &QAction::triggered, this, [this] { PreviousDifference(); });
  connect(FExport, &QAction::triggered, this, &TCompareFrame::ExportDifferences);
  connect(FAgain, &QAction::triggered, this, [this] { Start(); });
  bar->addSeparator();
  FSummary = new QLabel(this);
  FSummary->setObjectName(QStringLiteral("lbSummary"));
  FSummary->setTextInteractionFlags(Qt::TextSelectableByMouse);
  bar->addWidget(FSummary);
  layout->addWidget(bar);

  FStale = new QLabel(tr("The tables have changed since they were compared: Compare Again."), this);
  FStale->setObjectName(QStringLiteral("lbStale"));
  FStale->setStyleSheet(QStringLiteral("background: #fff3b0; padding: 3px;"));
  FStale->hide();
  layout->addWidget(FStale);

  auto* split = new QSplitter(Qt::Horizontal, this);
  for (int side = 0; side < 2; ++side) {
    auto* pane = new QWidget(split);
    auto* paneLayout = new QVBoxLayout(pane);
    paneLayout->setContentsMargins(0, 0, 0, 0);
    paneLayout->setSpacing(1);
    FTitles[side] = new QLabel(ViewName(side == 0 ? A : B), pane);
    FTitles[side]->setStyleSheet(QStringLiteral("font-weight: bold; padding: 2px;"));
    // The model belongs to the tab, not to the pane, and reads everything through the tab. That is
    // why the destructor has to detach it.
    FModels[side] = new TCompareModel(*this, side, this);
    auto* v = new QTableView(pane);
    v->setObjectName(side == 0 ? QStringLiteral("CompareA") : QStringLiteral("CompareB"));
    v->setModel(FModels[side]);
    v->setSelectionMode(QAbstractItemView::SingleSelection);
    v->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Fixed heights keep the user from dragging a row taller on one side, which would put it out
    // of line with its partner.
    v->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    v->verticalHeader()->setDefaultSectionSize(v->fontMetrics().height() + 6);
    v->horizontalHeader()->setDefaultSectionSize(110);
    FViews[side] = v;
    paneLayout->addWidget(FTitles[side]);
    paneLayout->addWidget(v, 1);
  }
  layout->addWidget(split, 1);

  // The rows stand side by side: one scroll place and one current cell.
  for (int side = 0; side < 2; ++side) {
    QTableView* self = FViews[side];
    QTableView* other = FViews[1 - side];
    // Connected in both directions without a loop, since a scroll bar emits valueChanged only when
    // its value really changes. The horizontal bars are not linked.
    connect(self->verticalScrollBar(), &QScrollBar::valueChanged, other->verticalScrollBar(),
            &QScrollBar::setValue);
    connect(self->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this, other](const QModelIndex& Now) {
              // Setting the other view's cell makes that view report a change too; the flag stops
              // it from coming back here. An invalid cell, as when Ended clears the current one,
              // is not passed on.
              if (FSyncing || !Now.isValid()) return;
              FSyncing = true;
              // An index belongs to one model, so the partner needs its own with the same row and
              // column.
              other->setCurrentIndex(other->model()->index(Now.row(), Now.column()));
              FSyncing = false;
            });
  }

  auto* status = new QHBoxLayout;
  FStep = new QLabel(this);
  FStep->setObjectName(QStringLiteral("lbStep"));
  FProgress = new QProgressBar(this);
  FProgress->setMaximumWidth(220);
  FProgress->setTextVisible(false);
  FProgress->hide();
  FCancel = new QToolButton(this);
  FCancel->setText(tr("Cancel"));
  FCancel->setObjectName(QStringLiteral("btCancel"));
  FCancel->hide();
  connect(FCancel, &QToolButton::clicked, this, &TCompareFrame::CancelWork);
  status->addWidget(FStep, 1);
  status->addWidget(FProgress);
  status->addWidget(FCancel);
  layout->addLayout(status);

  // Another command may change either table later: the tab says so and
  // stops reading their cells.
  auto* watch = new QTimer(this);
  connect(watch, &QTimer::timeout, this, &TCompareFrame::CheckValid);
  // The same timer moves the progress bar, so bar and buttons can lag behind by about a quarter of
  // a second.
  watch->start(250);
  FExport->setEnabled(false);
}

// The models are detached first: the result and the comparer are destroyed before Qt deletes the
// child views, and a view asking in between would read freed data.
TCompareFrame::~TCompareFrame() {
  for (TCompareModel* m : FModels) m->Detach();
  // The job's ending finds the tab gone; the job itself stops.
  if (FWorking && FA) FA->CancelWork();
}

QString TCompareFrame::Caption() const {
  return ViewName(FA) + QStringLiteral(" \u2194 ") + ViewName(FB);
}

// Both parts are needed: a busy document may be in the middle of a change, and an idle one may
// already have been changed. Without a result the answer is false, so callers that see true may
// use FResult.
bool TCompareFrame::Valid() const {
  return FResult && FA && FB && !FA->Document().Busy() && !FB->Document().Busy() &&
         FA->Document().Revision() == FRevisionA && FB->Document().Revision() == FRevisionB;
}

// The limit is applied before the cast, so the number fits an int: 60,000,000 rows come out as
// 50,000,000.
int TCompareFrame::ShownRows() const {
  if (!FResult) return 0;
  return static_cast<int>(std::min(FResult->RowCount(), kMaxShownRows));
}

// Called by the timer and by Ended. During a comparison it does no more than move the bar, and
// otherwise it acts only when validity has flipped, so most ticks cost next to nothing.
void TCompareFrame::CheckValid() {
  if (FWorking && FJob) SetProgressBar(FProgress, FJob->Total, FJob->Done);
  if (FWorking || !FResult) return;
  const bool valid = Valid();
  if (valid == FShownValid) return;
  FShownValid = valid;
  // A document busy with a command of its own comes back as it was; a
  // changed one does not.
  const bool changed = !FA || !FB || FA->Document().Revision() != FRevisionA ||
                       FB->Document().Revision() != FRevisionB;
  FStale->setVisible(!valid && changed);
  FNext->setEnabled(valid);
  FPrevious->setEnabled(valid);
  FExport->setEnabled(valid);
  FAgain->setEnabled(FA && FB);
  // The models announce no change when validity flips, yet data() now answers differently, so the
  // views are told to repaint.
  for (QTableView* v : FViews) v->viewport()->update();
}

// Refuses while a comparison runs, when a view is gone, or when either document is at work. Up to
// the point where the second document is taken nothing has been altered, so a refusal needs no
// undoing.
bool TCompareFrame::Start() {
  if (FWorking) return false;
  if (!FA || !FB) {
    ShowError(this, tr("One of the compared tables has been closed."));
    return false;
  }
  if (FA->Working() || FA->Document().Busy() || FB->Working() || FB->Document().Busy()) {
    ShowError(this, tr("Wait until the work on the compared tables has ended."));
    return false;
  }
  // The second table is read on the first one's worker: it takes no
  // command meanwhile.
  if (!FB->Document().BeginCommand()) return false;
  // RunLong may finish a small job at once, with Ended running inside the call. The flag, the
  // buttons and FJob are therefore set before it; set afterwards, they would undo what Ended had
  // reset.
  FWorking = true;
  FRevisionA = FA->Document().Revision();
  FRevisionB = FB->Document().Revision();
  FNext->setEnabled(false);
  FPrevious->setEnabled(false);
  FExport->setEnabled(false);
  FAgain->setEnabled(false);
  FStep->setText(tr("Comparing"));
  FProgress->setValue(0);
  FProgress->show();
  FCancel->show();

  // Shared by the tab, the work and its ending, so the worker can go on writing to it even if the
  // tab is deleted.
  auto job = std::make_shared<TJob>();
  FJob = job;
  TQvDocument& a = FA->Document();
  TQvDocument& b = FB->Document();
  const QPointer<TCompareFrame> self(this);
  const QPointer<TQvFrame> second(FB);
  // The cost is the rows of both tables together: 2,000,000 and 3,000,000 make 5,000,000.
  const std::int64_t cost = a.DD().RowCount() + b.DD().RowCount();
  // Key and names are copied here because the work may run on another thread, where neither the
  // tab nor the views may be asked.
  const std::vector<std::string> key = FKey;
  const std::string nameA = ViewName(FA).toStdString(), nameB = ViewName(FB).toStdString();
  FA->Commands().RunLong(
      tr("Comparing"), cost,
      [job, &a, &b, key, nameA, nameB](const std::atomic<bool>& Cancel) {
        TCompareOptions o;
        o.Key = key;
        o.NameA = nameA;
        o.NameB = nameB;
        // The matches go into the job and not into a local, because Finish needs them after the
        // work has returned.
        o.Matches = key.empty() ? nullptr : &job->Matches;
        o.Progress = [&](std::int64_t Done, std::int64_t Total) {
          // Throwing is how Cancel leaves the middle of Run; the exception arrives in Ended as its
          // Error. Cancel thus takes effect at the next progress report.
          if (Cancel) throw ECancelled();
          job->Total = Total;
          job->Done = Done;
          // The first view's bar and Cancel too.
          a.CommandProgress(Done, Total);
        };
        job->RowsA = a.DD().RowCount();
        job->RowsB = b.DD().RowCount();
        job->Compare = std::make_unique<TTableCompare>(a.DD(), b.DD(), std::move(o));
        job->Counts = job->Compare->Run(*job->Result);
      },
      [self, second, job](std::exception_ptr Error) {
        // Releasing the second document comes first and does not depend on the tab, which may be
        // closed by now. Ended also needs it released, since Valid fails while that document is
        // busy.
        if (second) second->Document().EndCommand();
        if (self) self->Ended(job, Error);
      });
  return true;
}

// Runs for success, error and Cancel alike. After an error or Cancel the earlier result, if there
// is one, stays in place.
void TCompareFrame::Ended(const std::shared_ptr<TJob>& Job, std::exception_ptr Error) {
  // Cleared before anything else, because CheckValid below returns early while it is set, and the
  // listeners and waiters further down must find the tab idle.
  FWorking = false;
  FJob.reset();
  FProgress->hide();
  FCancel->hide();
  FAgain->setEnabled(FA && FB);
  bool ok = !Error;
  if (Error) {
    // Rethrown to tell the cases apart: Cancel is the user's wish and leaves a word in the status
    // line, other errors get a message box.
    try {
      std::rethrow_exception(Error);
    } catch (const ECancelled&) {
      FStep->setText(tr("Cancelled"));
    } catch (const std::exception& e) {
      FStep->setText(QString());
      ShowError(this, Q(e.what()));
    }
  } else {
    FStep->setText(QString());
    Job->Result->Finish(Job->RowsA, Job->RowsB, Job->Counts, std::move(Job->Matches),
                        !FKey.empty());
    // Both models read the same result and comparer, so both resets are opened before either is
    // replaced. The old ones are destroyed inside the reset, when no view may hold on to their
    // rows.
    for (TCompareModel* m : FModels) m->BeginReset();
    FResult = std::move(Job->Result);
    FCompare = std::move(Job->Compare);
    for (TCompareModel* m : FModels) m->EndReset();
    const TCompareCounts& n = FResult->Counts();
    QString summary =
        tr("same %1   changed %2   added %3   removed %4")
            .arg(Number(n.Same), Number(n.Changed), Number(n.Added), Number(n.Removed));
    // Fields found in one table only take no part in the columns, so the summary is where the user
    // learns of them.
    QStringList only;
    for (const std::string& f : FCompare->OnlyInA()) only << Q(f);
    if (!only.isEmpty())
      summary += tr("   only in %1: %2").arg(ViewName(FA), only.join(QStringLiteral(", ")));
    only.clear();
    for (const std::string& f : FCompare->OnlyInB()) only << Q(f);
    if (!only.isEmpty())
      summary += tr("   only in %1: %2").arg(ViewName(FB), only.join(QStringLiteral(", ")));
    if (FKey.empty())
      summary += tr("   (rows in order)");
    else {
      QStringList key;
      for (const std::string& k : FKey) key << Q(k);
      summary += tr("   (key: %1)").arg(key.join(QStringLiteral(", ")));
    }
    if (FResult->RowCount() > kMaxShownRows)
      summary += tr("   the first %1 rows shown").arg(Number(kMaxShownRows));
    FSummary->setText(summary);
    // Noting the opposite of the present state makes CheckValid see a flip and do its full work:
    // when Valid() is true, false is stored and the buttons get enabled.
    FShownValid = !Valid();  // CheckValid sets the actions
    CheckValid();
    // The first screen shows the first difference.
    FViews[0]->setCurrentIndex(QModelIndex());
    // With no current cell the search starts from before row 0, so a difference in the very first
    // row is found too.
    NextDifference();
  }
  emit Finished(ok);
  // The list is emptied before the calls, so a waiter that calls WhenIdle or Start again does not
  // alter the vector being walked.
  auto waiters = std::exchange(FIdleWaiters, {});
  for (auto& w : waiters) w();
}

// Only asks for the stop. The tab still counts as working until Ended has run.
void TCompareFrame::CancelWork() {
  if (FWorking && FA) FA->CancelWork();
}

// Runs Fn at once when idle, otherwise after Ended, whether the comparison succeeded or not. If
// the tab is deleted first, the waiting functions are dropped uncalled.
void TCompareFrame::WhenIdle(std::function<void()> Fn) {
  if (!FWorking) {
    Fn();
    return;
  }
  FIdleWaiters.push_back(std::move(Fn));
}

// Asks the first view alone, as both share the current cell. Without one, the walk starts just
// outside the shown rows: before row 0 going forward, or past the last shown row going back.
// Callers must have checked FResult.
TDiffStop TCompareFrame::CurrentStop(bool Forward) const {
  const QModelIndex i = FViews[0]->currentIndex();
  if (!i.isValid()) return Forward ? TDiffStop{-1, -1} : TDiffStop{ShownRows(), 0};
  const TRowState s = FResult->State(i.row());
  // An added or removed row is one stop, whatever its column.
  const bool whole = s == TRowState::Added || s == TRowState::Removed;
  return {i.row(), whole ? -1 : i.column()};
}

// A whole-row stop has pair -1 and lands in column 0. Callers keep the row below ShownRows, so the
// cast is sound. Setting the cell on the left moves the right one too through currentChanged, but
// centring is done for each view.
void TCompareFrame::GoTo(const TDiffStop& Stop) {
  const QModelIndex i = FModels[0]->index(static_cast<int>(Stop.Row), std::max(Stop.Pair, 0));
  FViews[0]->setCurrentIndex(i);
  FViews[0]->scrollTo(i, QAbstractItemView::PositionAtCenter);
  FViews[1]->scrollTo(FModels[1]->index(i.row(), i.column()), QAbstractItemView::PositionAtCenter);
}

// A stop beyond the shown rows counts as the end, and the current cell stays where it is. Going
// back needs no such test, as that walk starts at ShownRows at the latest.
bool TCompareFrame::NextDifference() {
  if (!FResult || !Valid()) return false;
  TDiffStop at = CurrentStop(true);
  if (!FResult->NextStop(at) || at.Row >= ShownRows()) return false;
  GoTo(at);
  return true;
}

bool TCompareFrame::PreviousDifference() {
  if (!FResult || !Valid()) return false;
  TDiffStop at = CurrentStop(false);
  if (!FResult->PreviousStop(at)) return false;
  GoTo(at);
  return true;
}

// The table of differences is put together with the help of the comparer, hence the same Valid
// check as for the grids.
void TCompareFrame::ExportDifferences() {
  if (!FResult || !Valid()) return;
  ExportGrid(this, FResult->DifferenceTable(*FCompare));
}

}  // namespace vyro
