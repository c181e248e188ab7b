#include "QvFrameUn.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QProgressBar>
#include <QProgressDialog>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSpinBox>
#include <QStatusBar>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <limits>
#include <vector>

#include "About.h"
#include "FilterPopup.h"
#include "MessageBoxes.h"
#include "MetadataUn.h"
#include "PrintTools.h"
#include "QvGrid.h"
#include "QvTableModel.h"
#include "SizeDlgUn.h"

namespace vyro {

namespace {

QString Q(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The progress bar counts in int; large counts are scaled down together.
void SetBar(QProgressBar* bar, std::int64_t max, std::int64_t pos) {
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

}  // namespace

const QStringList& SaveFilters() {
  static const QStringList filters = {QStringLiteral("QlikView QVD File (*.qvd)"),
                                      QStringLiteral("QlikView QVX File (*.qvx)"),
                                      QStringLiteral("Text File (*.txt)"),
                                      QStringLiteral("Excel File (xls) (*.xls)"),
                                      QStringLiteral("Excel File (xlsx) (*.xlsx)"),
                                      QStringLiteral("SQL Insert (*.sql)"),
                                      QStringLiteral("XML File (*.xml)")};
  return filters;
}

QString ForceExtension(const QString& Name, int FilterIndex) {
  static const char* const exts[] = {".qvd", ".qvx", ".txt", ".xls", ".xlsx", ".sql", ".xml"};
  const char* ext = FilterIndex >= 1 && FilterIndex <= 7 ? exts[FilterIndex - 1] : exts[0];
  const QFileInfo fi(Name);
  const QString base = fi.suffix().isEmpty() ? fi.fileName() : fi.completeBaseName();
  const QString folder = Name.left(Name.size() - fi.fileName().size());
  return folder + base + QString::fromLatin1(ext);
}

int FilterOfName(const QString& Name) {
  static const char* const exts[] = {"qvd", "qvx", "txt", "xls", "xlsx", "sql", "xml"};
  const QString ext = QFileInfo(Name).suffix().toLower();
  for (int i = 0; i < 7; ++i)
    if (ext == QLatin1String(exts[i])) return i + 1;
  return 0;
}

QString SaveAsName(const QString& Name, int FilterIndex) {
  // "x.qvx" typed under the QVD filter is a QVX file named x.qvx: forcing
  // the filter's extension would write x.qvd, which the dialog never
  // confirmed.
  return FilterOfName(Name) != 0 ? Name : ForceExtension(Name, FilterIndex);
}

TQvFrame::TQvFrame(QWidget* Parent) : QWidget(Parent), FDoc(this) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  BuildRibbon();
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
  FModel = new TQvTableModel(FDoc, this);
  FModel->ErrorParent = this;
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
  BuildContextMenu();
  FGrid->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(FGrid, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& At) { FMenu->popup(FGrid->viewport()->mapToGlobal(At)); });
  FGrid->CommandKey = [this](QKeyCombination Key) { return GridKey(Key); };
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
  connect(FGrid->horizontalHeader(), &QHeaderView::sectionClicked, this,
          [this](int Col) { ShowFilterPopup(Col); });
  // An edit of the described cell changes its description.
  connect(FModel, &QAbstractItemModel::dataChanged, this, [this] { CurrentCellChanged(); });
  connect(&FWork, &QFutureWatcher<void>::finished, this, &TQvFrame::WorkFinished);
  // Statistics passes go to the pool too; the document never waits for
  // them before the first screen.
  FDoc.SetExecutor(
      [](std::function<void()> Job) { QThreadPool::globalInstance()->start(std::move(Job)); });
}

TQvFrame::~TQvFrame() {
  // A worker still reading or writing must let go of the document first.
  FDoc.Cancel();
  FWork.waitForFinished();
  // The widgets outlive the document by a moment (a shown window hides its
  // children as it goes): they must no longer ask it for anything.
  FGrid->SetModel(nullptr);
}

QTableView* TQvFrame::Grid() const { return FGrid; }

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

namespace {

// Lays the ribbon's groups out left to right and starts a new line where
// the next group would pass the right edge.
class TRibbonLayout : public QLayout {
 public:
  explicit TRibbonLayout(QWidget* Parent) : QLayout(Parent) {}
  ~TRibbonLayout() override {
    while (QLayoutItem* item = takeAt(0)) delete item;
  }
  void addItem(QLayoutItem* Item) override { FItems.push_back(Item); }
  int count() const override { return static_cast<int>(FItems.size()); }
  QLayoutItem* itemAt(int Index) const override {
    return Index >= 0 && Index < count() ? FItems[static_cast<std::size_t>(Index)] : nullptr;
  }
  QLayoutItem* takeAt(int Index) override {
    if (Index < 0 || Index >= count()) return nullptr;
    QLayoutItem* item = FItems[static_cast<std::size_t>(Index)];
    FItems.erase(FItems.begin() + Index);
    return item;
  }
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int Width) const override { return Arrange(QRect(0, 0, Width, 0), false); }
  void setGeometry(const QRect& Rect) override {
    QLayout::setGeometry(Rect);
    Arrange(Rect, true);
  }
  QSize sizeHint() const override {
    // One line wide: the width at which nothing wraps.
    int w = 0, h = 0;
    for (QLayoutItem* item : FItems) {
      const QSize s = item->sizeHint();
      w += s.width() + (w > 0 ? kGap : 0);
      h = std::max(h, s.height());
    }
    const QMargins m = contentsMargins();
    return {w + m.left() + m.right(), h + m.top() + m.bottom()};
  }
  QSize minimumSize() const override {
    int w = 0;
    for (QLayoutItem* item : FItems) w = std::max(w, item->sizeHint().width());
    const QMargins m = contentsMargins();
    return {w + m.left() + m.right(), heightForWidth(w + m.left() + m.right())};
  }

 private:
  static constexpr int kGap = 6;
  int Arrange(const QRect& Rect, bool Place) const {
    const QRect area = Rect.marginsRemoved(contentsMargins());
    int x = area.x(), y = area.y(), lineHeight = 0;
    for (QLayoutItem* item : FItems) {
      const QSize s = item->sizeHint();
      if (x > area.x() && x + s.width() > area.right() + 1) {
        x = area.x();
        y += lineHeight + kGap / 2;
        lineHeight = 0;
      }
      if (Place) item->setGeometry(QRect(QPoint(x, y), s));
      x += s.width() + kGap;
      lineHeight = std::max(lineHeight, s.height());
    }
    return y + lineHeight - Rect.y() + contentsMargins().bottom();
  }
  std::vector<QLayoutItem*> FItems;
};

}  // namespace

void TQvFrame::BuildRibbon() {
  auto* strip = new QWidget(this);
  strip->setObjectName(QStringLiteral("Ribbon"));
  // A window narrower than the seven groups wraps the last ones onto a
  // second line, so that every command stays in sight.
  auto* stripLayout = new TRibbonLayout(strip);
  strip->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  stripLayout->setContentsMargins(2, 2, 2, 0);
  // Ribbon captions a little smaller than the grid's text, as office
  // programs draw them.
  QFont small = strip->font();
  small.setPointSizeF(small.pointSizeF() * 0.85);
  strip->setFont(small);
  auto group = [&](const QString& caption, const char* name) {
    auto* box = new QWidget(strip);
    box->setObjectName(QString::fromLatin1(name));
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto* bar = new QToolBar(box);
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    bar->setIconSize(QSize(22, 22));
    // Buttons side by side without the toolbar's own gaps, so that all seven
    // groups fit a window 1280 pixels wide.
    bar->layout()->setSpacing(0);
    bar->layout()->setContentsMargins(0, 0, 0, 0);
    v->addWidget(bar);
    auto* label = new QLabel(caption, box);
    label->setObjectName(QString::fromLatin1(name) + QStringLiteral("Caption"));
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("color: palette(mid);"));
    v->addWidget(label);
    stripLayout->addWidget(box);
    return bar;
  };
  auto button = [](QToolBar* bar, const QString& text, const QString& hint, const char* name,
                   const char* icon) {
    auto* b = new QToolButton(bar);
    b->setText(text);
    b->setToolTip(hint);
    b->setObjectName(QString::fromLatin1(name));
    b->setIcon(QIcon::fromTheme(QString::fromLatin1(icon)));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setAutoRaise(true);
    bar->addWidget(b);
    return b;
  };
  // Captions as the program has always shown them, trailing spaces included.
  QToolBar* file = group(QStringLiteral("File"), "File");
  tbOpen = button(file, QStringLiteral("Open"), QStringLiteral("Open"), "tbOpen", "document-open");
  tbSave =
      button(file, QStringLiteral("Save     "), QStringLiteral("Save"), "tbSave", "document-save");
  tbSaveAs = button(file, QStringLiteral("Save As"), QStringLiteral("Save As"), "tbSaveAs",
                    "document-save-as");
  tbAddTab = button(file, QStringLiteral("New"), QStringLiteral("New"), "tbAddTab", "tab-new");
  QToolBar* clip = group(QStringLiteral("Clipboard"), "Clipboard");
  tbPaste = button(clip, QStringLiteral("Paste"), QStringLiteral("Paste"), "tbPaste", "edit-paste");
  tbCopy = button(clip, QStringLiteral("Copy"), QStringLiteral("Copy"), "tbCopy", "edit-copy");
  tbCut = button(clip, QStringLiteral("Cut"), QStringLiteral("Cut"), "tbCut", "edit-cut");
  tbUndo = button(clip, QStringLiteral("Undo"), QStringLiteral("Undo"), "tbUndo", "edit-undo");
  tbRedo = button(clip, QStringLiteral("Redo"), QStringLiteral("Redo"), "tbRedo", "edit-redo");
  QToolBar* load = group(QStringLiteral("Load"), "Load");
  tbPartial = button(load, QStringLiteral("Partial"), QStringLiteral("Load 1000 Records Only"),
                     "tbPartial", "document-page-setup");
  tbPartial->setCheckable(true);
  tbReload = button(load, QStringLiteral("Reload"), QStringLiteral("Reload Data"), "tbReload",
                    "view-refresh");
  QToolBar* find = group(QStringLiteral("Find"), "Find");
  tbSearch =
      button(find, QStringLiteral("Search "), QStringLiteral("Search"), "tbSearch", "edit-find");
  tbRepeat = button(find, QStringLiteral("Repeat "), QStringLiteral("Repeat Search"), "tbRepeat",
                    "go-next");
  tbReplace = button(find, QStringLiteral("Replace"), QStringLiteral("Replace"), "tbReplace",
                     "edit-find-replace");
  tbFilter = button(find, QStringLiteral("Filter"), QStringLiteral("Fit to content"), "tbFilter",
                    "view-list");
  tbFilter->setCheckable(true);
  QToolBar* exp = group(QStringLiteral("Export"), "Export");
  tbExcel = button(exp, QStringLiteral("Excel"), QStringLiteral("Export Data Into Excel"),
                   "tbExcel", "x-office-spreadsheet");
  QToolBar* layoutBar = group(QStringLiteral("Layout"), "Layout");
  tbInsertColumn = button(layoutBar, QStringLiteral("Insert Column"),
                          QStringLiteral("Insert Column"), "tbInsertColumn", "list-add");
  tbDeleteColumns = button(layoutBar, QStringLiteral("Delete Colum(s)"),
                           QStringLiteral("Delete Column"), "tbDeleteColumns", "list-remove");
  tbAddRow = button(layoutBar, QStringLiteral("Add Row  "), QStringLiteral("Insert Row"),
                    "tbAddRow", "insert-object");
  tbDeleteRows = button(layoutBar, QStringLiteral("Delete Row(s)"), QStringLiteral("Delete Row"),
                        "tbDeleteRows", "edit-delete");
  QToolBar* misc = group(QStringLiteral("Miscellaneous"), "Miscellaneous");
  tbMetadata = button(misc, QStringLiteral("Metadata"), QStringLiteral("Table Metadata"),
                      "tbMetadata", "document-properties");
  tbFit = button(misc, QStringLiteral("Fit to content"), QStringLiteral("Fit to content"), "tbFit",
                 "zoom-fit-best");
  tbMark =
      button(misc, QStringLiteral("Mark"), QStringLiteral("Mark Value"), "tbMark", "bookmark-new");
  tbUnMark = button(misc, QStringLiteral("UnMark"), QStringLiteral("Un Mark Values"), "tbUnMark",
                    "edit-clear-all");
  tbAbout = button(misc, QStringLiteral("About"), QStringLiteral("About"), "tbAbout", "help-about");
  tbHelp = button(misc, QStringLiteral("Help"),
                  QStringLiteral("Ask question and hope for the best"), "tbHelp", "help-browser");
  tbDonate = button(misc, QStringLiteral("Donate"), QStringLiteral("Donate"), "tbDonate",
                    "emblem-favorite");
  if (tbUnMark->icon().isNull()) tbUnMark->setIcon(QIcon::fromTheme(QStringLiteral("edit-clear")));
  if (tbUnMark->icon().isNull()) tbUnMark->setIcon(QIcon::fromTheme(QStringLiteral("edit-undo")));
  if (tbPartial->icon().isNull())
    tbPartial->setIcon(QIcon::fromTheme(QStringLiteral("format-justify-fill")));
  if (tbRepeat->icon().isNull()) tbRepeat->setIcon(QIcon::fromTheme(QStringLiteral("go-jump")));
  if (tbFilter->icon().isNull())
    tbFilter->setIcon(QIcon::fromTheme(QStringLiteral("view-sort-ascending")));
  // A toolbar squeezed by the layout would hide buttons behind its
  // extension arrow; each keeps the room its buttons need.
  for (QToolBar* bar : {file, clip, load, find, exp, layoutBar, misc})
    bar->setMinimumWidth(bar->sizeHint().width());
  static_cast<QVBoxLayout*>(layout())->addWidget(strip);

  connect(tbOpen, &QToolButton::clicked, this, &TQvFrame::OpenActn);
  connect(tbSave, &QToolButton::clicked, this, [this] { SaveActn(); });
  connect(tbSaveAs, &QToolButton::clicked, this, [this] { SaveAsActn(); });
  auto* ctrlS = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
  ctrlS->setContext(Qt::WidgetWithChildrenShortcut);
  connect(ctrlS, &QShortcut::activated, this, [this] { SaveActn(); });
  connect(tbReload, &QToolButton::clicked, this, &TQvFrame::ReloadActn);
  connect(tbPartial, &QToolButton::clicked, this, &TQvFrame::PartialActn);
  connect(tbPaste, &QToolButton::clicked, this, &TQvFrame::PasteActn);
  connect(tbCopy, &QToolButton::clicked, this, [this] { CopyActn(); });
  connect(tbCut, &QToolButton::clicked, this, &TQvFrame::CutActn);
  connect(tbUndo, &QToolButton::clicked, this, &TQvFrame::UndoActn);
  connect(tbRedo, &QToolButton::clicked, this, &TQvFrame::RedoActn);
  connect(tbInsertColumn, &QToolButton::clicked, this, &TQvFrame::InsertColumnActn);
  connect(tbDeleteColumns, &QToolButton::clicked, this, &TQvFrame::DeleteColumnsActn);
  connect(tbAddRow, &QToolButton::clicked, this, &TQvFrame::InsertRowActn);
  connect(tbDeleteRows, &QToolButton::clicked, this, &TQvFrame::DeleteRowsActn);
  connect(tbFit, &QToolButton::clicked, this, &TQvFrame::FitActn);
  connect(tbSearch, &QToolButton::clicked, this, &TQvFrame::SearchActn);
  connect(tbRepeat, &QToolButton::clicked, this, &TQvFrame::RepeatSearchActn);
  connect(tbReplace, &QToolButton::clicked, this, &TQvFrame::ReplaceActn);
  connect(tbFilter, &QToolButton::clicked, this, &TQvFrame::FilterActn);
  connect(tbMark, &QToolButton::clicked, this, &TQvFrame::MarkActn);
  connect(tbMetadata, &QToolButton::clicked, this, &TQvFrame::MetadataActn);
  connect(tbExcel, &QToolButton::clicked, this, &TQvFrame::ExcelActn);
  connect(tbUnMark, &QToolButton::clicked, this, &TQvFrame::UnMarkActn);
  connect(tbAbout, &QToolButton::clicked, this, [this] {
    TAboutFrm about(this);
    about.exec();
  });
  connect(tbHelp, &QToolButton::clicked, this,
          [] { QDesktopServices::openUrl(QUrl(QString::fromLatin1(kHelpUrl))); });
  connect(tbDonate, &QToolButton::clicked, this,
          [] { QDesktopServices::openUrl(QUrl(QString::fromLatin1(kDonateUrl))); });
}

void TQvFrame::BuildContextMenu() {
  FMenu = new QMenu(this);
  FMenu->setObjectName(QStringLiteral("GridMenu"));
  auto item = [this](const QString& text, QKeySequence key, std::function<void()> run,
                     bool enabled = true) {
    QAction* a = FMenu->addAction(text);
    // The grid runs the keys itself (GridKey); the menu only shows them.
    a->setShortcut(key);
    a->setShortcutContext(Qt::WidgetShortcut);
    a->setEnabled(enabled);
    if (run) connect(a, &QAction::triggered, this, std::move(run));
    return a;
  };
  item(QStringLiteral("Open"), {}, [this] { OpenActn(); });
  item(QStringLiteral("Save"), QKeySequence(Qt::CTRL | Qt::Key_S), [this] { SaveActn(); });
  item(QStringLiteral("Save As"), {}, [this] { SaveAsActn(); });
  FMenu->addSeparator();
  item(QStringLiteral("Select All"), QKeySequence(Qt::CTRL | Qt::Key_A),
       [this] { SelectAllActn(); });
  item(QStringLiteral("Cut"), QKeySequence(Qt::CTRL | Qt::Key_X), [this] { CutActn(); });
  item(QStringLiteral("Copy"), QKeySequence(Qt::CTRL | Qt::Key_C), [this] { CopyActn(); });
  item(QStringLiteral("Paste"), QKeySequence(Qt::CTRL | Qt::Key_V), [this] { PasteActn(); });
  FMenu->addSeparator()->setVisible(false);
  item(QStringLiteral("Search..."), QKeySequence(Qt::CTRL | Qt::Key_F), [this] { SearchActn(); });
  item(QStringLiteral("Repeat Search..."), QKeySequence(Qt::Key_F3),
       [this] { RepeatSearchActn(); });
  item(QStringLiteral("Replace..."), QKeySequence(Qt::CTRL | Qt::Key_R), [this] { ReplaceActn(); });
  FMenu->addSeparator();
  item(QStringLiteral("Metadata..."), QKeySequence(Qt::Key_F5), [this] { MetadataActn(); });
  item(QStringLiteral("Field Metadata..."), QKeySequence(Qt::Key_F6),
       [this] { FieldMetadataActn(); });
  FMenu->addSeparator();
  item(QStringLiteral("Rename Table..."), {}, [this] { RenameTableActn(); });
  item(QStringLiteral("Change Size..."), {}, [this] { ChangeSizeActn(); });
  FMenu->addSeparator();
  item(QStringLiteral("Insert Column"), QKeySequence(Qt::CTRL | Qt::Key_Insert),
       [this] { InsertColumnActn(); });
  item(QStringLiteral("Delete Column(s)"), QKeySequence(Qt::CTRL | Qt::Key_Delete),
       [this] { DeleteColumnsActn(); });
  FMenu->addSeparator();
  item(QStringLiteral("Insert Row"), QKeySequence(Qt::SHIFT | Qt::Key_Insert),
       [this] { InsertRowActn(); });
  item(QStringLiteral("Delete Row(s)"), QKeySequence(Qt::SHIFT | Qt::Key_Delete),
       [this] { DeleteRowsActn(); });
  item(QStringLiteral("Delete Marked"), {}, [this] { DeleteMarkedActn(); });
  item(QStringLiteral("Sort"), {}, [this] { SortActn(); });
  // What users of any table editor expect, after the program's own items.
  FMenu->addSeparator();
  FUndoAction =
      item(QStringLiteral("Undo"), QKeySequence(Qt::CTRL | Qt::Key_Z), [this] { UndoActn(); });
  FRedoAction =
      item(QStringLiteral("Redo"), QKeySequence(Qt::CTRL | Qt::Key_Y), [this] { RedoActn(); });
  item(QStringLiteral("Copy with Field Names"), {}, [this] { CopyActn(true); });
  item(QStringLiteral("Go to Row..."), QKeySequence(Qt::CTRL | Qt::Key_G),
       [this] { GoToRowActn(); });
  connect(FMenu, &QMenu::aboutToShow, this, &TQvFrame::UpdateCommands);
}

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
  }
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
  for (QToolButton* b : {tbOpen, tbSave, tbSaveAs, tbReload}) b->setEnabled(!Busy);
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
  RunWork([this, shared] { FDoc.RunLoad(**shared); },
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
              // The values are put in order only while the filter is on: a
              // table never filtered costs neither the time nor the memory.
              FOrders.Drop();
              if (tbFilter->isChecked()) FOrders.Prepare();
              FModel->EndSwap();
              FModel->SetFilterMarks(tbFilter->isChecked(),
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
              tbPartial->setChecked(FDoc.PartialLoad());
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
              tbPartial->setChecked(FDoc.PartialLoad());
              try {
                std::rethrow_exception(Error);
              } catch (const ECancelled&) {
              } catch (const std::exception& e) {
                // The message names the file, whatever the reader said.
                QString text = QString::fromUtf8(e.what());
                if (!text.contains(Filename)) text = tr("Cannot open %1: %2").arg(Filename, text);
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

bool TQvFrame::ConfirmDiscard() {
  if (!FDoc.HasUnsavedChanges()) return true;
  const QString name = FDoc.Filename().empty() ? tr("Unknown") : Filename();
  switch (AskQuestion(this, tr("Save changes to %1?").arg(name),
                      QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)) {
    case QMessageBox::Yes: {
      if (!SaveActn()) return false;
      // The caller goes on only once the save has succeeded.
      QProgressDialog wait(tr("Saving %1").arg(name), tr("Cancel"), 0, 0, this);
      wait.setWindowTitle(tr("Saving"));
      wait.setWindowModality(Qt::WindowModal);
      wait.setMinimumDuration(300);
      bool ok = false;
      bool ended = false;
      QEventLoop loop;
      auto c = connect(this, &TQvFrame::SaveFinished, &loop, [&](bool Ok) {
        ok = Ok;
        ended = true;
        loop.quit();
      });
      connect(&wait, &QProgressDialog::canceled, this, &TQvFrame::CancelWork);
      if (!ended) loop.exec(QEventLoop::ExcludeUserInputEvents);
      disconnect(c);
      return ok;
    }
    case QMessageBox::No:
      return true;
    default:
      return false;
  }
}

bool TQvFrame::ConfirmClose() {
  if (FDoc.Busy() || !CommitEdit()) return false;
  return ConfirmDiscard();
}

bool TQvFrame::OpenFile(const QString& Filename) {
  if (Filename.isEmpty() || FDoc.Busy() || !CommitEdit() || !ConfirmDiscard()) return false;
  return LoadData(Filename);
}

void TQvFrame::OpenActn() {
  if (FDoc.Busy() || !CommitEdit()) return;
  QFileDialog dlg(this, tr("Open"));
  dlg.setNameFilter(tr("QlikView Files (*.qvd *.qvx)"));
  dlg.setDefaultSuffix(QStringLiteral("qvd"));
  dlg.setFileMode(QFileDialog::ExistingFile);
  if (!FDoc.Filename().empty()) dlg.setDirectory(QFileInfo(Filename()).absolutePath());
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
  const QString name = dlg.selectedFiles().constFirst();
  if (OpenElsewhere && OpenElsewhere(name)) return;
  OpenFile(name);
}

void TQvFrame::ReloadActn() {
  if (FDoc.Busy() || FDoc.Filename().empty() || !CommitEdit() || !ConfirmDiscard()) return;
  LoadData(Filename());
}

void TQvFrame::PartialActn() {
  // The button toggled itself; it shows the mode of the table on screen
  // until a load in the new mode has succeeded.
  const bool wanted = tbPartial->isChecked();
  tbPartial->setChecked(FDoc.PartialLoad());
  if (FDoc.Busy() || !CommitEdit()) return;
  if (FDoc.Filename().empty()) {
    // Nothing to reload: the mode waits for the next load.
    FDoc.SetPartialLoad(wanted);
    tbPartial->setChecked(wanted);
    return;
  }
  if (!ConfirmDiscard()) return;
  FDoc.SetPartialLoad(wanted);
  LoadData(Filename());
  if (!FDoc.LoadingData()) FDoc.SetPartialLoad(!wanted);
}

void TQvFrame::SetPartial(bool Down) {
  tbPartial->setChecked(Down);
  FDoc.SetPartialLoad(Down);
}

bool TQvFrame::Partial() const { return tbPartial->isChecked(); }

bool TQvFrame::StartSave(const QString& Name, std::function<void(bool)> Then) {
  FDoc.MakeBackup = FOptions.Backup;
  if (!FDoc.BeginSave()) return false;
  const std::string name = Name.toStdString();
  RunWork([this, name] { FDoc.WriteFile(name); },
          [this, Then = std::move(Then)](std::exception_ptr Error) {
            FDoc.EndSave();
            SetBusyLook(false);
            bool ok = !Error;
            if (Error) {
              try {
                std::rethrow_exception(Error);
              } catch (const ECancelled&) {
                FPanels[0]->setText(tr("Cancelled"));
              } catch (const EReadOnlyFile& e) {
                // The work is still unsaved; another name may take it.
                vyro::ShowError(this, QString::fromUtf8(e.what()));
                QMetaObject::invokeMethod(
                    this, [this] { SaveAsActn(); }, Qt::QueuedConnection);
              } catch (const std::exception& e) {
                vyro::ShowError(this, QString::fromUtf8(e.what()));
              }
            }
            if (Then) Then(ok);
            emit SaveFinished(ok);
          });
  return true;
}

bool TQvFrame::SaveActn() {
  if (FDoc.Busy() || !CommitEdit()) return false;
  if (FDoc.RowsLeftOut() && AskQuestion(this, tr("The file was only partually loaded, continue?"),
                                        QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return false;
  if (FDoc.Filename().empty()) return SaveAsActn();
  return SaveOwnFile();
}

bool TQvFrame::SaveOwnFile() {
  // A scheduled reload may have written the file again since it was read:
  // saving over it would drop that work without a word.
  if (FDoc.FileChangedOnDisk()) {
    const QString name = QFileInfo(Filename()).fileName();
    switch (AskQuestion(
        this, tr("%1 was changed by another program after it was opened. Overwrite it?").arg(name),
        QMessageBox::Yes | QMessageBox::Save | QMessageBox::Cancel,
        {{QMessageBox::Yes, tr("Overwrite")}, {QMessageBox::Save, tr("Save As…")}})) {
      case QMessageBox::Yes:
        break;
      case QMessageBox::Save:
        return SaveAsActn();
      default:
        return false;
    }
  }
  return StartSave(Filename(), [this](bool Ok) {
    if (Ok) CheckFileOnDisk();
  });
}

bool TQvFrame::SaveAsActn() {
  if (FDoc.Busy() || !CommitEdit() || !FDoc.CheckFieldNames()) return false;
  QString start = Filename();
  int filter = FilterOfName(start);
  for (;;) {
    QFileDialog dlg(this, tr("Save As"));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setNameFilters(SaveFilters());
    dlg.setDefaultSuffix(QStringLiteral("qvd"));
    if (filter > 0) dlg.selectNameFilter(SaveFilters().at(filter - 1));
    if (!start.isEmpty()) dlg.selectFile(start);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return false;
    const QString chosen = dlg.selectedFiles().constFirst();
    filter = static_cast<int>(SaveFilters().indexOf(dlg.selectedNameFilter())) + 1;
    // The dialog asked about the name it confirmed; a name it never saw
    // is asked about here. No goes back to the dialog.
    if (ConfirmSaveAsName(chosen, filter)) return SaveAsTo(chosen, filter);
    start = SaveAsName(chosen, filter);
  }
}

bool TQvFrame::ConfirmSaveAsName(const QString& Chosen, int FilterIndex) {
  const QString name = SaveAsName(Chosen, FilterIndex);
  if (name == Chosen || !QFileInfo::exists(name)) return true;
  return AskQuestion(this, tr("Replace %1?").arg(name), QMessageBox::Yes | QMessageBox::No) ==
         QMessageBox::Yes;
}

bool TQvFrame::SaveAsTo(const QString& Name, int FilterIndex) {
  if (FDoc.Busy() || !CommitEdit() || !FDoc.CheckFieldNames()) return false;
  const QString name = SaveAsName(Name, FilterIndex);
  return StartSave(name, [this, name](bool Ok) {
    if (!Ok) return;
    const QString ext = QFileInfo(name).suffix().toLower();
    if (ext == u"qvd" || ext == u"qvx") {
      // The document now is the new file, with everything it held: data,
      // history, marks, filter and the place in the grid. Reading it back
      // would lose all but the data.
      FDoc.TakeSavedFile(name.toStdString());
      tbPartial->setChecked(false);
      FPanels[6]->setText(Q(FDoc.LoadModeText()));
      CheckFileOnDisk();
      UpdateCommands();
      emit FileLoaded(QFileInfo(name).absoluteFilePath());
    }
  });
}

TTextAnswer TQvFrame::AskStoreAsText(const std::string& Question) {
  const QString q = Q(Question);
  TTextAnswer answer = TTextAnswer::KeepCell;
  auto ask = [this, q, &answer] {
    answer = AskQuestion(this, q, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes
                 ? TTextAnswer::StoreAsText
                 : TTextAnswer::KeepCell;
  };
  // A long command asks from its worker; the window answers, as ever, on
  // its own thread, and the worker waits for it.
  if (QThread::currentThread() == thread())
    ask();
  else
    QMetaObject::invokeMethod(this, ask, Qt::BlockingQueuedConnection);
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
  FOptions = Value;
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
    SetBar(FProgress, max, pos);
  });
}

void TQvFrame::ShowBar(std::int64_t Max, std::int64_t Position) {
  OnGui([this, Max, Position] { SetBar(FProgress, Max, Position); });
}

// ------------------------------------------------------------------ editing commands

void TQvFrame::UpdateCommands() {
  const QString caption = Caption();
  if (caption != FLastCaption) {
    FLastCaption = caption;
    emit CaptionChanged();
  }
  const bool idle = !FDoc.Busy();
  for (QToolButton* b : {tbPaste, tbCopy, tbCut, tbInsertColumn, tbDeleteColumns, tbAddRow,
                         tbDeleteRows, tbFit, tbMark, tbUnMark, tbSearch, tbRepeat, tbReplace})
    b->setEnabled(idle);
  tbUndo->setEnabled(FDoc.CanUndo());
  tbRedo->setEnabled(FDoc.CanRedo());
  tbUndo->setToolTip(FDoc.CanUndo() ? QStringLiteral("Undo ") + Q(FDoc.UndoName())
                                    : QStringLiteral("Undo"));
  tbRedo->setToolTip(FDoc.CanRedo() ? QStringLiteral("Redo ") + Q(FDoc.RedoName())
                                    : QStringLiteral("Redo"));
  if (FUndoAction) FUndoAction->setEnabled(FDoc.CanUndo());
  if (FRedoAction) FRedoAction->setEnabled(FDoc.CanRedo());
  // After every command and edit: what a change stopped or left behind is
  // made again in the background, so that Repeat Search and the filter's
  // value lists (while the filter is on) stay quick.
  if (idle && !FLongWork) {
    FSearch.KeepIndex();
    if (tbFilter->isChecked()) FOrders.Prepare();
  }
}

bool TQvFrame::Selection(TCellRange& Range) const {
  // Grid rows: the window's rows are a part of them.
  std::int64_t top = 0, bottom = 0;
  int left = 0, right = 0;
  if (!FGrid->SelectedBlock(top, left, bottom, right)) return false;
  Range = {top, left, bottom, right};
  return true;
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
  SetBar(FProgress, 1, 0);
  RunWork([this, Work = std::move(Work)] { FDoc.RunCommand(Work); },
          [this, reshapes, before, finish = std::move(finish)](std::exception_ptr Error) {
            if (reshapes) FModel->BeginSwap();
            FDoc.EndCommand();
            FModel->Thaw();
            if (reshapes) EndReshape();
            SetBusyLook(false);
            SetBar(FProgress, 1, 0);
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

void TQvFrame::CommandError(const std::exception& E) {
  vyro::ShowError(this, QString::fromUtf8(E.what()));
}

void TQvFrame::SelectBlock(std::int64_t Top, int Left, std::int64_t Bottom, int Right) {
  FGrid->SelectGridBlock(Top, Left, Bottom, Right);
}

namespace {
std::int64_t Cells(const TCellRange& R) {
  return std::max<std::int64_t>(R.Bottom - R.Top + 1, 0) *
         std::max<std::int64_t>(R.Right - R.Left + 1, 0);
}
}  // namespace

void TQvFrame::CopyActn(bool WithNames) {
  TCellRange r;
  if (FDoc.Busy() || !Selection(r)) return;
  if (FModel->RowMap()) {
    // What the grid shows: the visible rows of the selection.
    auto rows = std::make_shared<std::vector<std::int64_t>>(SelectedModelRows(r));
    auto text = std::make_shared<QString>();
    RunCommand(
        tr("Copying"), Cells(r), TCommandKind::Reads,
        [this, r, rows, WithNames, text] {
          *text = Q(CopyVisible(FDoc, *rows, r.Left, r.Right, WithNames));
        },
        [text](bool Ok) {
          if (Ok) QGuiApplication::clipboard()->setText(*text);
        });
    return;
  }
  auto text = std::make_shared<QString>();
  RunCommand(
      tr("Copying"), Cells(r), TCommandKind::Reads,
      [this, r, WithNames, text] { *text = Q(FDoc.CopyText(r, WithNames)); },
      [text](bool Ok) {
        if (Ok) QGuiApplication::clipboard()->setText(*text);
      });
}

void TQvFrame::CutActn() {
  TCellRange r;
  if (FDoc.Busy() || !Selection(r)) return;
  auto text = std::make_shared<QString>();
  if (FModel->RowMap()) {
    auto rows = std::make_shared<std::vector<std::int64_t>>(SelectedModelRows(r));
    RunCommand(
        tr("Cutting"), Cells(r), TCommandKind::Changes,
        [this, r, rows, text] {
          *text = Q(CopyVisible(FDoc, *rows, r.Left, r.Right));
          TQvDocument::TEditGroup g(FDoc, TEditCommand::Cut);
          for (std::int64_t row : *rows) FDoc.Cut({row, r.Left, row, r.Right});
          g.Commit();
        },
        [text](bool Ok) {
          if (Ok) QGuiApplication::clipboard()->setText(*text);
        });
    return;
  }
  RunCommand(
      tr("Cutting"), Cells(r), TCommandKind::Changes, [this, r, text] { *text = Q(FDoc.Cut(r)); },
      [this, r, text](bool Ok) {
        if (Ok) QGuiApplication::clipboard()->setText(*text);
        SelectBlock(r.Top, r.Left, r.Bottom, r.Right);
      });
}

void TQvFrame::PasteActn() {
  if (FDoc.Busy()) return;
  TCellRange r;
  if (!Selection(r)) r = {FModel->Rows(), 0, FModel->Rows(), 0};
  auto text = std::make_shared<std::string>(QGuiApplication::clipboard()->text().toStdString());
  if (text->empty()) return;
  // About one cell for each tab or line break.
  const std::int64_t pieces = std::count_if(
      text->begin(), text->end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; });
  if (const auto* map = FModel->RowMap()) {
    auto rows = std::make_shared<std::vector<std::int64_t>>(*map);
    RunCommand(tr("Pasting"), pieces, TCommandKind::Changes,
               [this, rows, r, text] { PasteVisible(FDoc, *rows, r.Top, r.Left, *text); });
    return;
  }
  RunCommand(
      tr("Pasting"), pieces, TCommandKind::Changes,
      [this, r, text] { FDoc.Paste(r.Top, r.Left, *text); },
      [this, r, text](bool Ok) {
        if (!Ok) {
          SelectBlock(r.Top, r.Left, r.Bottom, r.Right);
          return;
        }
        // The pasted block, as far as its widest line reaches.
        std::int64_t lines = 0, widest = 0, pieces = 1;
        const std::string& t = *text;
        for (std::size_t i = 0; i < t.size(); ++i) {
          if (t[i] == '\t') {
            ++pieces;
          } else if (t[i] == '\r' || t[i] == '\n') {
            if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') ++i;
            ++lines;
            widest = std::max(widest, pieces);
            pieces = 1;
          }
        }
        const char last = t.back();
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
  const std::int64_t at = any ? FModel->TableRow(r.Top) + 1 : 0;
  const int col = any ? std::max(r.Left, 0) : 0;
  const bool mapped = FModel->RowMap() != nullptr;
  RunCommand(
      tr("Inserting"), 0, TCommandKind::Changes, [this, at] { FDoc.InsertRow(at); },
      [this, at, col, mapped](bool) {
        if (!mapped) SelectBlock(at, col, at, col);
      });
}

void TQvFrame::DeleteRowsActn() {
  TCellRange r;
  if (FDoc.Busy() || !Selection(r) || FDoc.DD().RowCount() <= 1) return;
  if (FModel->RowMap()) {
    auto rows = std::make_shared<std::vector<std::int64_t>>(SelectedModelRows(r));
    RunCommand(tr("Deleting"),
               static_cast<std::int64_t>(rows->size()) * FDoc.DD().FieldsCount() +
                   FDoc.DD().RowCount() / 8,
               TCommandKind::Changes, [this, rows] { DeleteVisibleRows(FDoc, *rows); });
    return;
  }
  const std::int64_t count = r.Bottom - r.Top + 1;
  RunCommand(
      tr("Deleting"), count * FDoc.DD().FieldsCount() + FDoc.DD().RowCount() / 8,
      TCommandKind::Changes, [this, r, count] { FDoc.DeleteRows(r.Top, count); },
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
  const std::int32_t at = Selection(r) ? r.Left : 0;
  // A new field widens every stored record by its 4 bytes.
  RunCommand(tr("Inserting"), FDoc.DD().RowCount(), TCommandKind::Changes,
             [this, at] { FDoc.InsertColumn(at); });
}

void TQvFrame::DeleteColumnsActn() {
  TCellRange r;
  if (FDoc.Busy() || !Selection(r)) return;
  RunCommand(tr("Deleting"), 0, TCommandKind::Changes,
             [this, r] { FDoc.DeleteColumns(r.Left, r.Right - r.Left + 1); });
}

void TQvFrame::DeleteMarkedActn() {
  if (FDoc.Busy()) return;
  RunCommand(tr("Deleting Marked"), FDoc.DD().RowCount(), TCommandKind::Changes,
             [this] { FDoc.DeleteMarked(); });
}

void TQvFrame::MarkActn() {
  TCellRange r;
  if (FDoc.Busy() || !Selection(r)) return;
  if (FModel->RowMap()) {
    auto rows = std::make_shared<std::vector<std::int64_t>>(SelectedModelRows(r));
    RunCommand(tr("Marking"), Cells(r), TCommandKind::Reads, [this, r, rows] {
      TQvDocument::TEditGroup g(FDoc, TEditCommand::Mark);
      for (std::int64_t row : *rows) FDoc.Mark({row, r.Left, row, r.Right});
      g.Commit();
    });
    return;
  }
  RunCommand(tr("Marking"), Cells(r), TCommandKind::Reads, [this, r] { FDoc.Mark(r); });
}

void TQvFrame::UnMarkActn() {
  if (FDoc.Busy()) return;
  RunCommand(tr("Unmarking"), 0, TCommandKind::Reads, [this] { FDoc.UnMark(); });
}

void TQvFrame::SortActn() {
  const QModelIndex cur = FGrid->currentIndex();
  if (FDoc.Busy() || !cur.isValid()) return;
  const int col = cur.column();
  // The same cell position stays current; it now shows another row.
  RunCommand(tr("Sorting"), FDoc.DD().RowCount(), TCommandKind::Changes,
             [this, col] { FDoc.Sort(col); });
}

void TQvFrame::FitActn() {
  if (FDoc.Busy() || !CommitEdit()) return;
  // N characters as the grid's font measures them, plus the grid line and
  // a margin of 4 pixels.
  const QFontMetrics fm(FGrid->font());
  const int line = FGrid->showGrid() ? 1 : 0;
  for (int c = 0; c < FModel->columnCount(); ++c) {
    const int n = FDoc.FitChars(c);
    FGrid->setColumnWidth(c, fm.horizontalAdvance(QString(n, QLatin1Char('0'))) + line + 4);
  }
  FPanels[0]->setText(QStringLiteral("Done!"));
}

void TQvFrame::RenameTableActn() {
  if (FDoc.Busy() || !CommitEdit()) return;
  bool ok = false;
  const QString name = QInputDialog::getText(this, QStringLiteral("Table Name"), QString(),
                                             QLineEdit::Normal, Q(FDoc.TableName), &ok);
  if (!ok) return;
  FDoc.RenameTable(name.toStdString());
  UpdateCommands();
}

void TQvFrame::ChangeSizeActn() {
  if (FDoc.Busy() || !CommitEdit()) return;
  TSizeDlgFrm dlg(this);
  dlg.seRows->setValue(static_cast<int>(
      std::min<std::int64_t>(FDoc.DD().RowCount(), std::numeric_limits<int>::max())));
  dlg.seColumns->setValue(FDoc.DD().FieldsCount());
  if (dlg.exec() != QDialog::Accepted || FDoc.Busy()) return;
  const std::int64_t rows = dlg.seRows->value();
  const std::int32_t cols = dlg.seColumns->value();
  const std::int64_t now = FDoc.DD().RowCount();
  RunCommand(tr("Changing Size"), std::abs(rows - now) * FDoc.DD().FieldsCount() + now / 8,
             TCommandKind::Changes, [this, rows, cols] { FDoc.ChangeSize(rows, cols); });
}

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
  const qint64 row = digits.toLongLong(&ok);
  if (!ok) {
    vyro::ShowError(this, QStringLiteral("'%1' is not a row number").arg(text));
    return;
  }
  GoToRow(row);
}

void TQvFrame::UndoActn() {
  if (!FDoc.CanUndo()) return;
  RunCommand(tr("Undoing"), UndoCost(false), TCommandKind::Undoes, [this] { FDoc.Undo(); });
}

void TQvFrame::RedoActn() {
  if (!FDoc.CanRedo()) return;
  RunCommand(tr("Redoing"), UndoCost(true), TCommandKind::Undoes, [this] { FDoc.Redo(); });
}

void TQvFrame::MetadataActn() {
  if (FDoc.Busy() || !CommitEdit()) return;
  TMetadataDlgFrm dlg;
  dlg.TableName = QString::fromStdString(FDoc.TableName);
  dlg.FileName = Filename();
  dlg.NumbersInFieldFormat = FDoc.NumbersInFieldFormat();
  const auto records = static_cast<std::int32_t>(
      std::min<std::int64_t>(FDoc.DD().RowCount(), std::numeric_limits<std::int32_t>::max()));
  // A new document holds nothing read from a file.
  const bool modified = FDoc.ModifiedData() || FDoc.Filename().empty();
  dlg.Prepare(FDoc.XML(), FDoc.DD().FP(), modified, records, [this] { FDoc.WaitForStatistics(); });
  dlg.exec();
}

void TQvFrame::ExcelActn() {
  if (FDoc.Busy() || !CommitEdit()) return;
  const QString name = QString::fromStdString(UniqueTempFileName("Tmp", ".xlsx", true));
  StartSave(name, [this, name](bool Ok) {
    if (Ok) OpenWithDesktop(this, name);
  });
}

bool TQvFrame::GridKey(QKeyCombination Key) {
  const QKeyCombination k(Key.keyboardModifiers() & ~Qt::KeypadModifier, Key.key());
  const auto is = [&](QKeyCombination c) { return k == c; };
  if (is(Qt::CTRL | Qt::Key_C))
    CopyActn();
  else if (is(Qt::CTRL | Qt::Key_X))
    CutActn();
  else if (is(Qt::CTRL | Qt::Key_V))
    PasteActn();
  else if (is(Qt::CTRL | Qt::Key_Z))
    UndoActn();
  else if (is(Qt::CTRL | Qt::Key_Y) || is(Qt::CTRL | Qt::SHIFT | Qt::Key_Z))
    RedoActn();
  else if (is(Qt::CTRL | Qt::Key_G))
    GoToRowActn();
  else if (is(QKeyCombination(Qt::Key_F5)))
    MetadataActn();
  else if (is(Qt::CTRL | Qt::Key_F))
    SearchActn();
  else if (is(Qt::CTRL | Qt::Key_R))
    ReplaceActn();
  else if (is(QKeyCombination(Qt::Key_F3)))
    RepeatSearchActn();
  else if (is(QKeyCombination(Qt::Key_F6)))
    FieldMetadataActn();
  else if (is(Qt::CTRL | Qt::Key_Insert))
    InsertColumnActn();
  else if (is(Qt::CTRL | Qt::Key_Delete))
    DeleteColumnsActn();
  else if (is(Qt::SHIFT | Qt::Key_Insert))
    InsertRowActn();
  else if (is(Qt::SHIFT | Qt::Key_Delete))
    DeleteRowsActn();
  else
    return false;
  return true;
}

}  // namespace vyro
