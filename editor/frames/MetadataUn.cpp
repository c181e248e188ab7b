/*
 * Builds a dialog that describes one data file: a field list with the profile of the current
 * field, the header values with lineage, and the raw XML. The constructor lays out the widgets and
 * connections; Prepare then fills the pages that are ready at once and sends the slow counting to
 * a worker. Worker and dialog share a cancel flag, a progress number that a timer polls, and a
 * result object. FieldsCounted takes the result back into the widgets, and ShowTopValues redraws
 * the profile whenever the current row changes or the rows are rebuilt.
 */
#include "MetadataUn.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include <Qsci/qsciscintilla.h>

#include "GridFrameUn.h"
#include "LoadStatement.h"
#include "LoadStatementFrmUn.h"
#include "MessageBoxes.h"
#include "PrintTools.h"
#include "QvDocument.h"
#include "TextEditorFrameUn.h"
#include "VyroSettings.h"
#include "WindowPlacement.h"
#include "keltools.h"

namespace vyro {

namespace {

constexpr std::size_t kTopValues = 10;
const char* const kPlacementGroup = "MetaDataDlgFrm";

// A bar as long as the count's share of the largest count.
class TBarDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // The base class paints first, so the cell's background and selection lie under the bar. The
  // share comes from Qt::UserRole as a fraction up to 1; a cell without that data reads as 0 and
  // gets no bar.
  void paint(QPainter* P, const QStyleOptionViewItem& Option,
             const QModelIndex& Index) const override {
    QStyledItemDelegate::paint(P, Option, Index);
    const double share = Index.data(Qt::UserRole).toDouble();
    if (share <= 0) return;
    const QRect r = Option.rect.adjusted(3, 4, -3, -4);
    // At least one pixel is drawn, so a rare value still shows: in a rectangle 214 wide a share of
    // 0.5 gives 107, while 0.001 truncates to 0 and is raised to 1.
    P->fillRect(
        QRect(r.left(), r.top(), std::max(1, static_cast<int>(r.width() * share)), r.height()),
        QColor(0x4A, 0x86, 0xC8));
  }
};

// The profile's extremes in the field list: by number when the field is
// numeric, so that sorting on them sorts numbers.
TGridCell Extreme(const TFieldProfile& P, const std::string& Text) {
  // The number goes in only for sorting, beside the text as it was profiled. A numeric field's
  // text that does not parse falls back to a string cell, and an empty one becomes a null cell.
  double v = 0;
  if (P.Numeric && !Text.empty() && TryStrToFloat(Text, v)) return TGridCell::Num(v, Text);
  return Text.empty() ? TGridCell::Null() : TGridCell::Str(Text);
}

void ConfigureGridFrame(TGridFrame* F) {
  // The frame's commands as this dialog offers them: all six toolbar
  // buttons; the menu's Export Data, Find, Print and Preview.
  F->actAutoFormat->setChecked(false);
}

}  // namespace

// The order of the addTab calls matters: Prepare removes pages by index, so Fields must stay 0,
// File 1 and XML 2.
TMetadataDlgFrm::TMetadataDlgFrm(QWidget* Parent) : TDlgFrm(Parent) {
  setObjectName(QStringLiteral("MetadataDlgFrm"));
  setWindowTitle(QStringLiteral("Metadata"));
  setSizeGripEnabled(true);
  // Position and size are the dialog's own, under its group.
  FPositionKey.clear();
  CancelBtn()->hide();
  OKBtn()->parentWidget()->setFixedWidth(OKBtn()->sizeHint().width() + 8);

  auto* lay = new QVBoxLayout(ClientPanel());
  lay->setContentsMargins(6, 6, 6, 0);
  FPages = new QTabWidget(ClientPanel());
  FPages->setObjectName(QStringLiteral("Pages"));
  lay->addWidget(FPages);

  // Fields: the total, the statistics' progress, the list and the profile
  // of the current field.
  auto* fields = new QWidget;
  auto* fl = new QVBoxLayout(fields);
  fl->setContentsMargins(4, 4, 4, 4);
  FTotal = new QLabel(fields);
  FTotal->setObjectName(QStringLiteral("TotalLabel"));
  fl->addWidget(FTotal);
  FProgressRow = new QWidget(fields);
  auto* pl = new QHBoxLayout(FProgressRow);
  pl->setContentsMargins(0, 0, 0, 0);
  pl->addWidget(new QLabel(QStringLiteral("Counting values..."), FProgressRow));
  FProgress = new QProgressBar(FProgressRow);
  FProgress->setObjectName(QStringLiteral("FieldsProgress"));
  // A range of 0 to 0 makes the bar a busy indicator, which it stays until the worker reports its
  // first progress.
  FProgress->setRange(0, 0);
  pl->addWidget(FProgress, 1);
  auto* stop = new QPushButton(QStringLiteral("Cancel"), FProgressRow);
  stop->setObjectName(QStringLiteral("FieldsCancel"));
  pl->addWidget(stop);
  fl->addWidget(FProgressRow);
  auto* split = new QSplitter(Qt::Vertical, fields);
  FFields = new TGridFrame(split);
  FFields->setObjectName(QStringLiteral("FieldsGrid"));
  auto* top = new QWidget(split);
  auto* tl = new QVBoxLayout(top);
  tl->setContentsMargins(0, 4, 0, 0);
  FTopTitle = new QLabel(top);
  FTopTitle->setObjectName(QStringLiteral("TopValuesTitle"));
  tl->addWidget(FTopTitle);
  FTop = new QTableWidget(0, 3, top);
  FTop->setObjectName(QStringLiteral("TopValues"));
  FTop->setHorizontalHeaderLabels(
      {QStringLiteral("Most frequent value"), QStringLiteral("Count"), QString()});
  FTop->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FTop->setSelectionMode(QAbstractItemView::NoSelection);
  FTop->verticalHeader()->hide();
  // A view does not take ownership of its delegate, so the table is made its parent and deletes
  // it.
  FTop->setItemDelegateForColumn(2, new TBarDelegate(FTop));
  FTop->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  FTop->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Fixed);
  FTop->setColumnWidth(1, 90);
  FTop->setColumnWidth(2, 220);
  FTop->verticalHeader()->setDefaultSectionSize(20);
  tl->addWidget(FTop);
  // Both widgets are already children of the splitter; adding them again in this order settles the
  // list above the profile, which the indexes 0 and 1 below rely on.
  split->addWidget(FFields);
  split->addWidget(top);
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 2);
  split->setSizes({330, 230});
  fl->addWidget(split, 1);
  FPages->addTab(fields, QStringLiteral("Fields"));

  // File: the header's values, then its lineage entries.
  auto* file = new QWidget;
  auto* fileLay = new QVBoxLayout(file);
  fileLay->setContentsMargins(4, 4, 4, 4);
  auto* fileSplit = new QSplitter(Qt::Vertical, file);
  FFile = new TGridFrame(fileSplit);
  FFile->setObjectName(QStringLiteral("FileGrid"));
  auto* lin = new QWidget(fileSplit);
  auto* ll = new QVBoxLayout(lin);
  ll->setContentsMargins(0, 4, 0, 0);
  ll->addWidget(new QLabel(QStringLiteral("Lineage"), lin));
  FLineage = new TGridFrame(lin);
  FLineage->setObjectName(QStringLiteral("LineageGrid"));
  FLineage->ToolBar()->hide();
  FLineage->actIncSearch->setChecked(false);
  ll->addWidget(FLineage);
  fileSplit->addWidget(FFile);
  fileSplit->addWidget(lin);
  fileSplit->setStretchFactor(0, 2);
  fileSplit->setStretchFactor(1, 1);
  fileLay->addWidget(fileSplit);
  FPages->addTab(file, QStringLiteral("File"));

  FXml = new TTextEditorFrame;
  FXml->setObjectName(QStringLiteral("XmlFrame"));
  FXml->SetXmlLexer();
  FXml->SetReadOnly(true);
  FPages->addTab(FXml, QStringLiteral("XML"));
  FPages->setCurrentIndex(0);

  for (TGridFrame* g : {FFields, FFile}) ConfigureGridFrame(g);
  FFields->SetPrintTitle(QStringLiteral("Fields"));
  FFile->SetPrintTitle(QStringLiteral("File"));

  // The bottom bar: two buttons at the left, OK at the right.
  auto* barLayout = findChild<QWidget*>(QStringLiteral("ButtonBar"))->layout();
  FGenerate = new QPushButton(QStringLiteral("Generate Load Statement..."));
  FGenerate->setObjectName(QStringLiteral("GenerateBtn"));
  // In a QDialog an auto-default button takes Enter while it has the focus; this is turned off for
  // both extra buttons.
  FGenerate->setAutoDefault(false);
  FProduct = new QPushButton(QStringLiteral("Vyro on the Web..."));
  FProduct->setObjectName(QStringLiteral("ProductBtn"));
  FProduct->setAutoDefault(false);
  // The cast is unchecked: the bar must exist under the name ButtonBar and be laid out by a
  // QHBoxLayout.
  static_cast<QHBoxLayout*>(barLayout)->insertWidget(0, FGenerate);
  static_cast<QHBoxLayout*>(barLayout)->insertWidget(1, FProduct);
  connect(FGenerate, &QPushButton::clicked, this, &TMetadataDlgFrm::GenerateActn);
  connect(FProduct, &QPushButton::clicked, this, [this] { OpenUserGuide(this); });
  // This only raises the flag. The worker sees it at its next progress call, and the ending still
  // runs and fills the list without profiles.
  connect(stop, &QPushButton::clicked, this, [this] { *FCancel = true; });
  // The worker never touches a widget; it stores a number, and this timer carries it to the bar on
  // the dialog's own thread. A negative number means nothing is reported yet and leaves the busy
  // indicator alone.
  FTick.setInterval(100);
  connect(&FTick, &QTimer::timeout, this, [this] {
    if (const int permille = *FPermille; permille >= 0) {
      FProgress->setRange(0, 1000);
      FProgress->setValue(permille);
    }
  });
  // A view gets a new selection model with setModel, so this connection and the next hold only
  // while the grid keeps the model it has now.
  connect(FFields->TmpGrid()->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          &TMetadataDlgFrm::ShowTopValues);
  // A filter or a grouping rebuilds the rows, which takes the current row
  // without a word: the profile must not go on naming a field now hidden.
  connect(FFields->TmpGrid()->model(), &QAbstractItemModel::modelReset, this,
          &TMetadataDlgFrm::ShowTopValues);
  resize(1014, 633 + 41);
}

// The counting stops at its next look; nothing here waits for it, and its
// ending finds the dialog gone.
TMetadataDlgFrm::~TMetadataDlgFrm() { *FCancel = true; }

// TableName, FileName and NumbersInFieldFormat are read here, so the caller sets them first. Call
// it once per dialog: removed pages do not come back, and a raised FCancel is not lowered again.
void TMetadataDlgFrm::Prepare(const std::string& XML, const TFP& FP, bool Modified,
                              std::int32_t RecordsCount, TRunCount Run) {
  FXml->SetText(QString::fromStdString(XML));
  FTotal->setText(QString::fromStdString(TotalRowsText(RecordsCount)));
  if (Modified) {
    // The higher index goes first; removing page 1 first would move XML down to 1. removeTab does
    // not delete the page widgets, so FFile and FXml stay valid.
    FPages->removeTab(2);
    FPages->removeTab(1);
    FPages->tabBar()->hide();
  } else {
    FFile->SetTable(HeaderListTable(MetadataHeaderList(XML)));
    TGridTable lineage;
    lineage.Names = {"No", "Discriminator", "Statement"};
    int n = 0;
    for (const auto& [d, s] : LineageEntries(XML)) {
      ++n;
      lineage.Rows.push_back(
          {TGridCell::Num(n, std::to_string(n)), TGridCell::Str(d), TGridCell::Str(s)});
    }
    FLineage->SetTable(std::move(lineage));
    // Keys and numbers as wide as they are, the texts take the rest.
    for (TGridFrame* g : {FFile, FLineage}) {
      g->TmpGrid()->resizeColumnsToContents();
      g->TmpGrid()->horizontalHeader()->setStretchLastSection(true);
    }
  }
  // The statement is fixed at this point; a later change to TableName or FileName does not reach
  // the text that GenerateActn offers.
  LoadStatement = MakeLoadStatement(TableName.toStdString(), FP, FileName.toStdString());

  // The counts are read on the pool: the statistics passes may still run,
  // and a large dictionary takes a while to profile.
  FFields->SetTable(FieldListTable({}));
  FProgressRow->show();
  auto r = std::make_shared<TFieldsResult>();
  // The work captures no pointer to the dialog, only values and the shared flag, progress and
  // result, so it can go on after the dialog is gone.
  auto work = [cancel = FCancel, permille = FPermille, r, fp = TFP(FP), RecordsCount,
               inFormat = NumbersInFieldFormat](const std::atomic<bool>& Cancel) {
    // No cancel check is passed here, so a cancel takes effect only in the profiling below, and
    // these rows are kept.
    r->Rows = FieldStatistics(fp, RecordsCount);
    try {
      // The callback serves both ways: it reports progress in thousandths (30 of 400 gives 75, an
      // unknown total gives 1000) and answers whether to go on. Either flag ends it, the dialog's
      // own or the runner's.
      r->Profiles = FieldProfiles(
          fp, kTopValues,
          [&](std::int64_t Done, std::int64_t Total) {
            *permille = Total > 0 ? static_cast<int>(Done * 1000 / Total) : 1000;
            return !*cancel && !Cancel;
          },
          inFormat);
    } catch (const ECancelled&) {
      // A cancel is not passed on as an error: the ending gets the rows with no profiles.
      r->Profiles.clear();
    }
  };
  // The ending may come after the dialog has gone (its runner is the view's).
  auto end = [self = QPointer<TMetadataDlgFrm>(this), r](std::exception_ptr Error) {
    if (self) self->FieldsCounted(r, Error);
  };
  FTick.start();
  // A caller's Run takes over both the work and its ending; without one the dialog's own runner
  // does the job.
  if (Run)
    Run(std::move(work), std::move(end));
  else
    FRunner.Start([work = std::move(work)](TJob& Job) { work(Job.Cancel); }, std::move(end));
}

void TMetadataDlgFrm::FieldsCounted(const std::shared_ptr<TFieldsResult>& Result,
                                    std::exception_ptr Error) {
  // Set before anything else, so that ShowTopValues can tell counts that are missing from counts
  // still under way.
  FFieldsDone = true;
  FTick.stop();
  FProgressRow->hide();
  if (Error) {
    // An exception_ptr gives up its message only when rethrown and caught.
    try {
      std::rethrow_exception(Error);
    } catch (const std::exception& e) {
      ShowError(this, QString::fromUtf8(e.what()));
    } catch (...) {
    }
    return;
  }
  const std::shared_ptr<TFieldsResult>& r = Result;
  TGridTable t = FieldListTable(r->Rows);
  // The profiles are stored before SetTable, because a model reset there calls ShowTopValues,
  // which reads them.
  FProfiles = std::move(r->Profiles);
  // Profile i belongs to row i, so Min and Max are added only when the sizes agree. After a cancel
  // there are no profiles, and the list keeps its plain columns.
  if (FProfiles.size() == t.Rows.size()) {
    t.Names.push_back("Min");
    t.Names.push_back("Max");
    for (std::size_t i = 0; i < t.Rows.size(); ++i) {
      t.Rows[i].push_back(Extreme(FProfiles[i], FProfiles[i].Min));
      t.Rows[i].push_back(Extreme(FProfiles[i], FProfiles[i].Max));
    }
  }
  FFields->SetTable(std::move(t));
  QTableView* g = FFields->TmpGrid();
  g->resizeColumnsToContents();
  // These widths come after the fit to contents, which would otherwise overwrite them.
  g->setColumnWidth(1, 139);
  g->setColumnWidth(9, 134);
  g->setColumnWidth(10, 141);
  if (g->model()->rowCount() > 0) g->setCurrentIndex(g->model()->index(0, 0));
  // Covers a list without rows, where no current row is set and so no change signal comes.
  ShowTopValues();
}

void TMetadataDlgFrm::ShowTopValues() {
  // Emptied first, so that no early return below leaves another field's values standing.
  FTop->setRowCount(0);
  const QModelIndex cur = FFields->TmpGrid()->currentIndex();
  if (!cur.isValid() || FProfiles.empty()) {
    FTopTitle->setText(FProfiles.empty() && FFieldsDone
                           ? QStringLiteral("The values were not counted.")
                           : QString());
    return;
  }
  // The grid may be sorted, filtered or grouped, while FProfiles follows the source table: if the
  // top grid row is source row 7, its profile is FProfiles[7].
  const int src = FFields->SourceRow(cur);
  if (src < 0 || static_cast<std::size_t>(src) >= FProfiles.size()) {
    FTopTitle->clear();  // a group row: no one field
    return;
  }
  const TFieldProfile& p = FProfiles[static_cast<std::size_t>(src)];
  FTopTitle->setText(QStringLiteral("%1:  %2 distinct values, %3 nulls")
                         .arg(QString::fromStdString(p.Field),
                              QString::fromStdString(FormatCount(p.Distinct)),
                              QString::fromStdString(FormatCount(p.Nulls))));
  // The first count is the divisor, so Top must start with the largest: counts of 200 and 50 give
  // bars of 1.0 and 0.25.
  const double most = p.Top.empty() ? 1.0 : static_cast<double>(p.Top.front().Count);
  FTop->setRowCount(static_cast<int>(p.Top.size()));
  for (int i = 0; i < static_cast<int>(p.Top.size()); ++i) {
    const TValueCount& v = p.Top[static_cast<std::size_t>(i)];
    FTop->setItem(i, 0, new QTableWidgetItem(QString::fromStdString(v.Text)));
    auto* count = new QTableWidgetItem(QString::fromStdString(FormatCount(v.Count)));
    count->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    FTop->setItem(i, 1, count);
    auto* bar = new QTableWidgetItem;
    bar->setData(Qt::UserRole, static_cast<double>(v.Count) / most);
    FTop->setItem(i, 2, bar);
  }
}

void TMetadataDlgFrm::GenerateActn() {
  TLoadStatementFrm dlg;
  dlg.se()->SetText(QString::fromStdString(LoadStatement));
  // Edits live only in that dialog and the clipboard; LoadStatement is unchanged, and a dismissed
  // dialog leaves the clipboard as it was.
  if (dlg.exec() != QDialog::Accepted) return;
  QApplication::clipboard()->setText(dlg.StatementText());
  auto box = MakeMessageBox(QMessageBox::Information, this, QApplication::applicationDisplayName(),
                            QStringLiteral("The \"LOAD Statement\" is in the clipboard now\n"
                                           "Since it was very difficult and complex task,\n"
                                           "it is time to have a cup of tea"),
                            QMessageBox::Ok);
  box->exec();
}

void TMetadataDlgFrm::showEvent(QShowEvent* Event) {
  // The stored geometry is applied on the first show only, so hiding and showing again keeps the
  // window where the user put it. With no valid record the constructor's size stands.
  if (!FPlaced) {
    FPlaced = true;
    const auto store = OpenUserRegistry();
    const TStoredPlacement p = ReadPlacement(*store, QString::fromLatin1(kPlacementGroup));
    if (p.Valid) setGeometry(p.Normal);
  }
  TDlgFrm::showEvent(Event);
}

void TMetadataDlgFrm::done(int Result) {
  // QDialog's accept and reject both end in done, so the placement is saved on either way out,
  // before the base class hides the window.
  const auto store = OpenUserRegistry();
  SavePlacement(*store, QString::fromLatin1(kPlacementGroup), *this,
                TPlacementKeys{false, true, false});
  TDlgFrm::done(Result);
}

}  // namespace vyro
