/*
 * Shows a table in memory through a chain of model, proxy and view. The model hands out cells and
 * a separate sort key, the proxy orders and filters the rows without touching the table, and the
 * frame wires the toolbar, menu and search field to them. Printing and exporting read the rows
 * back through the proxy, so they give what the grid shows. Sorting and the filter live in the
 * proxy and outlast a change of table.
 */
#include "GridFrameUn.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QToolBar>
#include <QVBoxLayout>

#include "PrintTools.h"

namespace vyro {

namespace {

const QColor kCream(0xFF, 0xFB, 0xF0);

// The kinds that sort by their Number field; the others sort by their text.
bool IsValue(const TGridCell& c) {
  return c.Kind == TTypedCell::TKind::Number || c.Kind == TTypedCell::TKind::Date;
}

}  // namespace

// The swap must stand between the two reset calls: they make the proxy and the view drop row
// mappings and indexes that belong to the old table.
void TGridTableModel::SetTable(TGridTable Table) {
  beginResetModel();
  FTable = std::move(Table);
  endResetModel();
}

int TGridTableModel::rowCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : static_cast<int>(FTable.Rows.size());
}

int TGridTableModel::columnCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : static_cast<int>(FTable.Names.size());
}

QVariant TGridTableModel::data(const QModelIndex& Index, int Role) const {
  if (!Index.isValid()) return {};
  const auto& row = FTable.Rows[static_cast<std::size_t>(Index.row())];
  const auto col = static_cast<std::size_t>(Index.column());
  // A row may hold fewer cells than there are titles; the lacking ones show blank and sort as
  // empty text.
  if (col >= row.size()) return {};
  const TGridCell& c = row[col];
  switch (Role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
      return QString::fromStdString(c.Text);
    case SortRole:
      // lessThan knows a number by the double in this variant, so the key must not be turned into
      // text here.
      if (IsValue(c)) return c.Number;
      return QString::fromStdString(c.Text);
    case Qt::TextAlignmentRole: {
      const bool right = FTable.AlignRight(static_cast<std::size_t>(Index.row()), col);
      return QVariant::fromValue(Qt::AlignVCenter | (right ? Qt::AlignRight : Qt::AlignLeft));
    }
    default:
      return {};
  }
}

QVariant TGridTableModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (Role != Qt::DisplayRole) return QAbstractTableModel::headerData(Section, Orientation, Role);
  if (Orientation == Qt::Horizontal) {
    if (Section < 0 || Section >= columnCount()) return {};
    return QString::fromStdString(FTable.Names[static_cast<std::size_t>(Section)]);
  }
  // Row numbers count from 1 in the table's own order. The proxy maps the section back to its
  // source row, so after a sort each number stays with its row.
  return Section + 1;
}

// The proxy keeps the text and runs filterAcceptsRow again over the rows; an unchanged text costs
// nothing.
void TGridSortProxy::SetSearchText(const QString& Text) {
  if (Text == FSearch) return;
  FSearch = Text;
  invalidateFilter();
}

// Must be a strict order for the sort to work. 9 comes before 10 as numbers, though "10" comes
// before "9" as texts. For 5 against "abc" the answer is true, and with the sides swapped false. A
// descending sort turns this round, so texts then come first.
bool TGridSortProxy::lessThan(const QModelIndex& Left, const QModelIndex& Right) const {
  const QVariant a = Left.data(TGridTableModel::SortRole);
  const QVariant b = Right.data(TGridTableModel::SortRole);
  const bool na = a.typeId() == QMetaType::Double, nb = b.typeId() == QMetaType::Double;
  if (na && nb) return a.toDouble() < b.toDouble();
  if (na != nb) return na;  // numbers before texts; an empty cell is a text
  return QString::compare(a.toString(), b.toString(), Qt::CaseSensitive) < 0;
}

// Compares with the display text, so a number or date is found as it is written in the grid. The
// search text is taken literally, not as a pattern.
bool TGridSortProxy::filterAcceptsRow(int Row, const QModelIndex& Parent) const {
  if (FSearch.isEmpty()) return true;
  const QAbstractItemModel* m = sourceModel();
  for (int c = 0; c < m->columnCount(Parent); ++c)
    if (m->index(Row, c, Parent).data().toString().contains(FSearch, Qt::CaseInsensitive))
      return true;
  return false;
}

void TReadOnlyGrid::paintEvent(QPaintEvent* Event) {
  QTableView::paintEvent(Event);
  // The view's model is the proxy, so the notice also appears when the search leaves no row of a
  // filled table.
  if (model() && model()->rowCount() == 0) {
    QPainter p(viewport());
    p.setPen(palette().color(QPalette::PlaceholderText));
    p.drawText(viewport()->rect().adjusted(0, 8, 0, 0), Qt::AlignHCenter | Qt::AlignTop,
               QStringLiteral("<No Records>"));
  }
}

TGridFrame::TGridFrame(QWidget* Parent) : QWidget(Parent) {
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);

  FBar = new QToolBar(this);
  FBar->setObjectName(QStringLiteral("GridToolBar"));
  FBar->setFixedHeight(30);
  FBar->setIconSize(QSize(20, 20));
  lay->addWidget(FBar);
  auto action = [this](const QString& hint, const char* icon, const char* name) {
    auto* a = new QAction(QIcon::fromTheme(QString::fromLatin1(icon)), hint, this);
    a->setObjectName(QString::fromLatin1(name));
    a->setToolTip(hint);
    return a;
  };
  actPrint = action(QStringLiteral("Print"), "document-print", "actPrint");
  actPreview = action(QStringLiteral("Preview"), "document-print-preview", "actPreview");
  actExport = action(QStringLiteral("Export Grid"), "document-save-as", "actExport");
  actExcel = action(QStringLiteral("Export Data Into Excel"), "x-office-spreadsheet", "actExcel");
  actAutoFormat = action(QStringLiteral("Auto format Grid"), "zoom-fit-best", "actAutoFormat");
  actAutoFormat->setCheckable(true);
  actIncSearch = action(QStringLiteral("Enable Incremental Search"), "edit-find", "actIncSearch");
  actIncSearch->setCheckable(true);
  // Checked before the toggled signal is connected, so no handler runs; the panel made below is
  // visible from the start and agrees with it.
  actIncSearch->setChecked(true);
  for (QAction* a : {actPrint, actPreview, actExport, actExcel, actAutoFormat, actIncSearch})
    FBar->addAction(a);

  FSearchPanel = new QWidget(this);
  FSearchPanel->setObjectName(QStringLiteral("SearchPanel"));
  auto* sl = new QHBoxLayout(FSearchPanel);
  sl->setContentsMargins(4, 2, 4, 2);
  sl->addWidget(new QLabel(QStringLiteral("Search:"), FSearchPanel));
  FSearch = new QLineEdit(FSearchPanel);
  FSearch->setObjectName(QStringLiteral("SearchEdit"));
  FSearch->setClearButtonEnabled(true);
  sl->addWidget(FSearch, 1);
  lay->addWidget(FSearchPanel);

  FModel = new TGridTableModel(this);
  FProxy = new TGridSortProxy(this);
  FProxy->setSourceModel(FModel);
  FProxy->setSortRole(TGridTableModel::SortRole);
  FGrid = new TReadOnlyGrid(this);
  FGrid->setObjectName(QStringLiteral("TmpGrid"));
  FGrid->setModel(FProxy);
  FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  FGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
  FGrid->setSortingEnabled(true);
  FGrid->horizontalHeader()->setSortIndicatorShown(true);
  // No column is marked, so the rows keep the table's order until a title is clicked.
  FGrid->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
  FGrid->horizontalHeader()->setHighlightSections(false);
  FGrid->setAlternatingRowColors(true);
  FGrid->setFrameShape(QFrame::NoFrame);
  QPalette pal = FGrid->palette();
  pal.setColor(QPalette::Base, Qt::white);
  pal.setColor(QPalette::AlternateBase, kCream);
  FGrid->setPalette(pal);
  QFont f(QStringLiteral("Tahoma"));
  f.setPointSize(8);
  FGrid->setFont(f);
  // The row height follows the font: its height plus 6 pixels.
  FGrid->verticalHeader()->setDefaultSectionSize(QFontMetrics(f).height() + 6);
  FGrid->verticalHeader()->setMinimumWidth(28);
  FGrid->setContextMenuPolicy(Qt::CustomContextMenu);
  lay->addWidget(FGrid, 1);

  FMenu = new QMenu(this);
  FMenu->setObjectName(QStringLiteral("GridFrameMenu"));
  QAction* exportData = FMenu->addAction(QStringLiteral("Export Data"));
  actFind = FMenu->addAction(QStringLiteral("Find"));
  actFind->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
  actFind->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  // A shortcut works only through a widget that holds its action. With the frame as that widget,
  // Ctrl+F answers while the focus is in the frame or one of its children.
  addAction(actFind);
  FMenu->addSeparator();
  // The menu has its own print and preview actions beside those of the toolbar; both pairs lead to
  // the same methods.
  QAction* print = FMenu->addAction(QStringLiteral("Print"));
  QAction* preview = FMenu->addAction(QStringLiteral("Preview"));

  connect(actPrint, &QAction::triggered, this, &TGridFrame::PrintActn);
  connect(print, &QAction::triggered, this, &TGridFrame::PrintActn);
  connect(actPreview, &QAction::triggered, this, &TGridFrame::PreviewActn);
  connect(preview, &QAction::triggered, this, &TGridFrame::PreviewActn);
  connect(actExport, &QAction::triggered, this, &TGridFrame::ExportActn);
  connect(exportData, &QAction::triggered, this, &TGridFrame::ExportActn);
  connect(actExcel, &QAction::triggered, this, &TGridFrame::ExcelActn);
  // Fits at once when switched on; while it stays on, SetTable fits each new table. Switching it
  // off leaves the grid as it is.
  connect(actAutoFormat, &QAction::toggled, this, [this](bool On) {
    if (On) OptimizeGrid(FGrid);
  });
  connect(actIncSearch, &QAction::toggled, this, [this](bool On) {
    FSearchPanel->setVisible(On);
    // Clearing the field sends an empty text to the proxy and brings all rows back; otherwise a
    // hidden filter would go on holding rows away.
    if (!On) FSearch->clear();
  });
  connect(actFind, &QAction::triggered, this, [this] {
    // Comes first because a hidden field cannot take the focus; checking the action shows the
    // panel.
    actIncSearch->setChecked(true);
    FSearch->setFocus();
    FSearch->selectAll();
  });
  connect(FSearch, &QLineEdit::textChanged, FProxy, &TGridSortProxy::SetSearchText);
  // A scroll area reports this position in its viewport's coordinates, so the viewport, not the
  // grid, must map it to the screen.
  connect(FGrid, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& P) { FMenu->popup(FGrid->viewport()->mapToGlobal(P)); });
}

void TGridFrame::SetTable(TGridTable Table) {
  FModel->SetTable(std::move(Table));
  // Comes after the model has the new table, so that the fitting sees the new rows.
  if (actAutoFormat->isChecked()) OptimizeGrid(FGrid);
}

// Walks the proxy's rows and copies the source row behind each. With rows A, B, C, a descending
// sort and a search that drops C, the source rows are 1, 0 and the result is B, A. The table
// itself stays unchanged.
TGridTable TGridFrame::DisplayedTable() const {
  TGridTable t;
  const TGridTable& all = FModel->Table();
  t.Names = all.Names;
  for (int r = 0; r < FProxy->rowCount(); ++r) {
    const int src = FProxy->mapToSource(FProxy->index(r, 0)).row();
    t.Rows.push_back(all.Rows[static_cast<std::size_t>(src)]);
  }
  return t;
}

void TGridFrame::PrintActn() { PrintGrid(this, DisplayedTable(), FTitle); }
void TGridFrame::PreviewActn() { PrintPreviewGrid(this, DisplayedTable(), FTitle); }
void TGridFrame::ExportActn() { ExportGrid(this, DisplayedTable()); }
void TGridFrame::ExcelActn() { ExportGridXLSX(this, DisplayedTable()); }

}  // namespace vyro
