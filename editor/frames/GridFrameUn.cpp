/*
 * Shows a table in a read-only grid that can be sorted, filtered, searched, grouped, printed and
 * exported. The data passes through a chain of models: TGridTableModel holds the table,
 * TGridSortProxy filters and sorts it, and TGridGroupModel puts group rows between the remaining
 * rows for the view. A row therefore has three numbers (source, proxy and shown), and they must be
 * translated before use in another layer. The title header, the search box and the group panel
 * only send signals; the frame connects them to the models. A change in the proxy makes the group
 * model rebuild itself, and its reset makes the frame lay out the group spans again.
 */
#include "GridFrameUn.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "GridFindDlg.h"
#include "PrintTools.h"
#include "RowFilter.h"

namespace vyro {

namespace {

const QColor kCream(0xFF, 0xFB, 0xF0);

// The kinds that sort and compare by their Number instead of their text.
bool IsValue(const TGridCell& c) {
  return c.Kind == TTypedCell::TKind::Number || c.Kind == TTypedCell::TKind::Date;
}

}  // namespace

void TGridTableModel::SetTable(TGridTable Table) {
  beginResetModel();
  FTable = std::move(Table);
  endResetModel();
}

int TGridTableModel::rowCount(const QModelIndex& Parent) const {
  // The table is flat: a valid parent is a cell, and cells have no children.
  return Parent.isValid() ? 0 : static_cast<int>(FTable.Rows.size());
}

int TGridTableModel::columnCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : static_cast<int>(FTable.Names.size());
}

QVariant TGridTableModel::data(const QModelIndex& Index, int Role) const {
  if (!Index.isValid()) return {};
  const auto& row = FTable.Rows[static_cast<std::size_t>(Index.row())];
  const auto col = static_cast<std::size_t>(Index.column());
  // A row may be shorter than the list of titles; its missing cells give an empty value, which
  // sorts as an empty text.
  if (col >= row.size()) return {};
  const TGridCell& c = row[col];
  switch (Role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
      return QString::fromStdString(c.Text);
    // The type of this value carries meaning: SortsBefore and CellPassesFilter treat a double as a
    // number and anything else as text.
    case SortRole:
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
  // Row titles count from 1, in the order of the table itself.
  return Section + 1;
}

bool CellPassesFilter(const QString& Filter, const QVariant& SortValue, const QString& Text) {
  const QString f = Filter.trimmed();
  // An empty or blank filter lets each cell pass.
  if (f.isEmpty()) return true;
  // The operator, then the program's one rule of comparison; a typed cell
  // gives its number, whatever its text shows.
  static const struct {
    const char* Sign;
    TCompareOp Op;
  } kOps[] = {{"<>", TCompareOp::NotEqual},
              {"<=", TCompareOp::LessOrEqual},
              {">=", TCompareOp::GreaterOrEqual},
              {"=", TCompareOp::Equal},
              {"<", TCompareOp::Less},
              {">", TCompareOp::Greater}};
  const std::string text = Text.toStdString();
  // The first sign that fits wins, so the two-character signs must stand before the one-character
  // ones. With "<" tried first, "<=5" would be read as "<" with the operand "=5".
  for (const auto& op : kOps) {
    const QLatin1StringView sign(op.Sign);
    if (!f.startsWith(sign)) continue;
    std::optional<double> number;
    // Stays empty for a text cell, which leaves CompareAccepts only the text to work with.
    if (SortValue.typeId() == QMetaType::Double) number = SortValue.toDouble();
    return CompareAccepts(op.Op, f.mid(sign.size()).trimmed().toStdString(), text, number);
  }
  // Without a leading sign the filter is a search in the displayed text, for numbers and dates
  // too.
  return FilterAccepts(TFilterKind::Contains, f.toStdString(), text);
}

// A filter change re-reads every row at once (one layout change rather
// than a removal per range of rows), so the grouping is rebuilt once.
void TGridSortProxy::SetSearchText(const QString& Text) {
  // Setting the same text again would cost a full filter pass and a rebuild of the groups for
  // nothing.
  if (Text == FSearch) return;
  FSearch = Text;
  invalidate();
}

void TGridSortProxy::SetColumnFilter(int Column, const QString& Filter) {
  if (Column < 0) return;
  const auto c = static_cast<std::size_t>(Column);
  // The list grows only as far as the highest column that was given a filter; new places in
  // between hold empty filters, which are skipped.
  if (c >= FFilters.size()) FFilters.resize(c + 1);
  if (FFilters[c] == Filter) return;
  FFilters[c] = Filter;
  invalidate();
}

QString TGridSortProxy::ColumnFilter(int Column) const {
  const auto c = static_cast<std::size_t>(Column);
  return Column >= 0 && c < FFilters.size() ? FFilters[c] : QString();
}

// The one order for cell values, shared by the title sort and the grouping so that both agree.
// Numbers compare by value, so 9 comes before 10, while as texts "10" comes before "9". Two values
// are equal when neither sorts before the other.
bool TGridSortProxy::SortsBefore(const QVariant& A, const QVariant& B) {
  const bool na = A.typeId() == QMetaType::Double, nb = B.typeId() == QMetaType::Double;
  if (na && nb) return A.toDouble() < B.toDouble();
  if (na != nb) return na;  // numbers before texts; an empty cell is a text
  return QString::compare(A.toString(), B.toString(), Qt::CaseSensitive) < 0;
}

bool TGridSortProxy::lessThan(const QModelIndex& Left, const QModelIndex& Right) const {
  return SortsBefore(Left.data(TGridTableModel::SortRole), Right.data(TGridTableModel::SortRole));
}

bool TGridSortProxy::filterAcceptsRow(int Row, const QModelIndex& Parent) const {
  const QAbstractItemModel* m = sourceModel();
  const int cols = m->columnCount(Parent);
  // The filter list can be shorter than the table is wide, or longer after a narrower table was
  // set, so both bounds are checked.
  for (int c = 0; c < cols && static_cast<std::size_t>(c) < FFilters.size(); ++c) {
    const QString& f = FFilters[static_cast<std::size_t>(c)];
    if (f.isEmpty()) continue;
    const QModelIndex i = m->index(Row, c, Parent);
    // The column filters are joined by "and": the first one that fails drops the row.
    if (!CellPassesFilter(f, i.data(TGridTableModel::SortRole), i.data().toString())) return false;
  }
  if (FSearch.isEmpty()) return true;
  // The search text needs to occur in just one column, and it is tested only on rows that passed
  // the column filters.
  for (int c = 0; c < cols; ++c)
    if (m->index(Row, c, Parent).data().toString().contains(FSearch, Qt::CaseInsensitive))
      return true;
  return false;
}

TGridGroupModel::TGridGroupModel(TGridSortProxy* Rows, QObject* Parent)
    : QAbstractTableModel(Parent), FRows(Rows) {
  // Group entries store proxy row numbers, which go stale with any insertion, removal or
  // reordering in the proxy. Each such signal therefore rebuilds the whole list instead of
  // patching it.
  const auto rebuild = [this] { Rebuild(); };
  connect(FRows, &QAbstractItemModel::modelReset, this, rebuild);
  connect(FRows, &QAbstractItemModel::layoutChanged, this, rebuild);
  connect(FRows, &QAbstractItemModel::rowsInserted, this, rebuild);
  connect(FRows, &QAbstractItemModel::rowsRemoved, this, rebuild);
  connect(FRows, &QAbstractItemModel::columnsInserted, this, rebuild);
  connect(FRows, &QAbstractItemModel::columnsRemoved, this, rebuild);
  connect(FRows, &QAbstractItemModel::dataChanged, this, rebuild);
  Rebuild();
}

void TGridGroupModel::SetGroupColumns(QList<int> Columns) {
  if (Columns == FGroupColumns) return;
  FGroupColumns = std::move(Columns);
  // The stored paths belong to the old grouping, so a new one starts with its groups open.
  FCollapsed.clear();
  Rebuild();
}

// Builds FAll, the full list of group rows and data rows in display order, in two steps: the proxy
// rows are sorted by their group values, then one pass over them opens a new group wherever a
// value changes. Without group columns the list is simply the proxy's rows. Reshow then derives
// the visible part, and all of it happens inside one model reset.
void TGridGroupModel::Rebuild() {
  beginResetModel();
  FAll.clear();
  const int n = FRows->rowCount();
  const auto levels = static_cast<std::size_t>(FGroupColumns.size());
  std::vector<int> rows(static_cast<std::size_t>(n));
  for (int r = 0; r < n; ++r) rows[static_cast<std::size_t>(r)] = r;
  if (levels > 0) {
    // Groups in the order of their values (the other way round when the
    // titles sort descending by that column); within a group the rows keep
    // the titles' order.
    std::vector<std::vector<QVariant>> keys(rows.size());
    // The keys are read once per row up front, so the comparisons in the sort need no model calls.
    for (int r = 0; r < n; ++r)
      for (int g : FGroupColumns)
        keys[static_cast<std::size_t>(r)].push_back(
            FRows->index(r, g).data(TGridTableModel::SortRole));
    const int sortColumn = FRows->sortColumn();
    const bool descending = FRows->sortOrder() == Qt::DescendingOrder;
    // The sort must be stable: rows with equal keys stay in the proxy's order, which is the order
    // chosen by the titles.
    std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
      for (std::size_t l = 0; l < levels; ++l) {
        const QVariant& ka = keys[static_cast<std::size_t>(a)][l];
        const QVariant& kb = keys[static_cast<std::size_t>(b)][l];
        const bool down = descending && FGroupColumns[static_cast<qsizetype>(l)] == sortColumn;
        // The outermost level that differs decides. The second test, with the arguments swapped,
        // tells "greater" from "equal"; only equal keys go on to the next level.
        if (TGridSortProxy::SortsBefore(ka, kb)) return !down;
        if (TGridSortProxy::SortsBefore(kb, ka)) return down;
      }
      return false;
    });
  }
  // For each level, current holds the text of the group now open and open holds its index in FAll.
  // Indexes are used because FAll grows during the loop and may move its entries.
  std::vector<QString> current(levels);
  std::vector<std::size_t> open(levels);
  bool first = true;
  for (int r : rows) {
    // The outermost level whose text differs from the row before; levels means that none does.
    // With two levels, going from (A, x) to (A, y) gives 1 and opens one group, going to (B, x)
    // gives 0 and opens two, and another (A, x) gives 2 and opens none.
    std::size_t changed = levels;
    std::vector<QString> texts(levels);
    for (std::size_t l = 0; l < levels; ++l) {
      // Groups are split by displayed text although they are sorted by value, so neighbouring
      // numbers that show the same text share one group.
      texts[l] = FRows->index(r, FGroupColumns[static_cast<qsizetype>(l)]).data().toString();
      if (changed == levels && (first || texts[l] != current[l])) changed = l;
    }
    // A change at one level also starts new groups at the levels inside it, even where their text
    // stays the same.
    for (std::size_t l = changed; l < levels; ++l) {
      TEntry g;
      g.Level = static_cast<int>(l);
      g.Key = texts[l];
      // The path names a group by the columns and texts from the outermost level down, for example
      // "2=North", the separator, then "0=Oslo". It does not depend on row numbers, so a collapsed
      // group stays collapsed when a sort or filter rebuilds the list.
      g.Path = (l > 0 ? FAll[open[l - 1]].Path + QChar(0x1F) : QString()) +
               QString::number(FGroupColumns[static_cast<qsizetype>(l)]) + QLatin1Char('=') +
               texts[l];
      open[l] = FAll.size();
      FAll.push_back(std::move(g));
    }
    current = std::move(texts);
    first = false;
    TEntry d;
    // Data rows lie one level deeper than the innermost group, so collapsing a group at any level
    // hides them.
    d.Level = static_cast<int>(levels);
    d.ProxyRow = r;
    FAll.push_back(std::move(d));
    // The row counts in its group at each level, so an outer group shows the total of its inner
    // ones.
    for (std::size_t l = 0; l < levels; ++l) ++FAll[open[l]].Count;
  }
  Reshow();
  endResetModel();
}

// Picks the visible entries out of FAll. collapsedAt is the level of the collapsed group being
// skipped, or -1. After a collapsed group of level 0, entries of level 1 and deeper are left out
// until the next entry of level 0. The caller must wrap the call in a model reset, since the row
// count changes.
void TGridGroupModel::Reshow() {
  FShown.clear();
  int collapsedAt = -1;
  for (std::size_t i = 0; i < FAll.size(); ++i) {
    const TEntry& e = FAll[i];
    if (collapsedAt >= 0 && e.Level > collapsedAt) continue;
    collapsedAt = -1;
    FShown.push_back(static_cast<int>(i));
    // The group row itself was added just before, so a collapsed group can still be seen and
    // opened again.
    if (e.ProxyRow < 0 && FCollapsed.contains(e.Path)) collapsedAt = e.Level;
  }
}

bool TGridGroupModel::IsGroupRow(int Row) const { return Row >= 0 && ProxyRow(Row) < 0; }

// Translates a shown row into a row of the proxy. The result is -1 for a group row and also for a
// number outside the shown list.
int TGridGroupModel::ProxyRow(int Row) const {
  if (Row < 0 || static_cast<std::size_t>(Row) >= FShown.size()) return -1;
  return FAll[static_cast<std::size_t>(FShown[static_cast<std::size_t>(Row)])].ProxyRow;
}

bool TGridGroupModel::IsCollapsed(int Row) const {
  if (!IsGroupRow(Row)) return false;
  return FCollapsed.contains(
      FAll[static_cast<std::size_t>(FShown[static_cast<std::size_t>(Row)])].Path);
}

void TGridGroupModel::Toggle(int Row) {
  if (!IsGroupRow(Row)) return;
  // The reference stays valid through the reset because Reshow refills only FShown and leaves FAll
  // alone.
  const QString& path = FAll[static_cast<std::size_t>(FShown[static_cast<std::size_t>(Row)])].Path;
  beginResetModel();
  // remove returns false when the path was not in the set, which means the group was open and has
  // to be collapsed now.
  if (!FCollapsed.remove(path)) FCollapsed.insert(path);
  Reshow();
  endResetModel();
}

// Collapsing goes through FAll, so groups hidden inside others are collapsed as well: opening an
// outer group afterwards shows its inner groups still closed.
void TGridGroupModel::SetAllCollapsed(bool Collapsed) {
  beginResetModel();
  FCollapsed.clear();
  if (Collapsed)
    for (const TEntry& e : FAll)
      if (e.ProxyRow < 0) FCollapsed.insert(e.Path);
  Reshow();
  endResetModel();
}

// Reads FAll and not FShown, so rows inside collapsed groups are included. Printing, exporting and
// searching rely on this.
std::vector<int> TGridGroupModel::AllRows() const {
  std::vector<int> rows;
  rows.reserve(FAll.size());
  for (const TEntry& e : FAll)
    if (e.ProxyRow >= 0) rows.push_back(e.ProxyRow);
  return rows;
}

// Makes a proxy row visible by opening the groups around it and returns its shown row, or -1 when
// the list has no such row.
int TGridGroupModel::ShowProxyRow(int Row) {
  std::size_t at = FAll.size();
  for (std::size_t i = 0; i < FAll.size(); ++i)
    if (FAll[i].ProxyRow == Row) {
      at = i;
      break;
    }
  if (at == FAll.size()) return -1;
  // The groups above it, from the innermost out.
  bool changed = false;
  int level = FAll[at].Level;
  // Going backwards, the first group row with a smaller level is the parent. From a data row at
  // level 2 the walk skips its siblings, takes the nearest group of level 1, then the nearest of
  // level 0, and stops there.
  for (std::size_t j = at; j-- > 0 && level > 0;) {
    const TEntry& e = FAll[j];
    if (e.ProxyRow >= 0 || e.Level >= level) continue;
    level = e.Level;
    changed |= FCollapsed.remove(e.Path);
  }
  if (changed) {
    beginResetModel();
    Reshow();
    endResetModel();
  }
  // Reshow adds indexes in rising order, so FShown is sorted and a binary search finds the entry.
  const auto it = std::lower_bound(FShown.begin(), FShown.end(), static_cast<int>(at));
  return it != FShown.end() && *it == static_cast<int>(at) ? static_cast<int>(it - FShown.begin())
                                                           : -1;
}

int TGridGroupModel::rowCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : static_cast<int>(FShown.size());
}

int TGridGroupModel::columnCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : FRows->columnCount();
}

QVariant TGridGroupModel::data(const QModelIndex& Index, int Role) const {
  if (!Index.isValid() || static_cast<std::size_t>(Index.row()) >= FShown.size()) return {};
  const TEntry& e = FAll[static_cast<std::size_t>(FShown[static_cast<std::size_t>(Index.row())])];
  // Answered for both kinds of row; the data rows' other roles go to the proxy unchanged.
  if (Role == GroupRowRole) return e.ProxyRow < 0;
  if (e.ProxyRow >= 0) return FRows->index(e.ProxyRow, Index.column()).data(Role);
  switch (Role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: {
      // The frame spans a group row over all columns, so the text belongs to the first cell alone.
      if (Index.column() != 0) return {};
      const int col = FGroupColumns[e.Level];
      const bool collapsed = FCollapsed.contains(e.Path);
      // Four spaces of indent per level, then the arrow, the column title, the value and the
      // number of rows. A group at level 1 with 12 rows reads "City: Oslo  (12)" after its indent
      // and arrow.
      return QString(e.Level * 4, QLatin1Char(' ')) +
             (collapsed ? QStringLiteral("\u25B8 ") : QStringLiteral("\u25BE ")) +
             FRows->headerData(col, Qt::Horizontal, Qt::DisplayRole).toString() +
             QStringLiteral(": ") + (e.Key.isEmpty() ? QStringLiteral("(empty)") : e.Key) +
             QStringLiteral("  (") + QLocale().toString(e.Count) + QLatin1Char(')');
    }
    case Qt::FontRole: {
      // Asked for on every paint of a group row.
      static const QFont bold = [] {
        QFont f(QStringLiteral("Tahoma"));
        f.setPointSize(8);
        f.setBold(true);
        return f;
      }();
      return bold;
    }
    case Qt::BackgroundRole:
      return QColor(0xE6, 0xEB, 0xF3);
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(Qt::AlignVCenter | Qt::AlignLeft);
    default:
      return {};
  }
}

QVariant TGridGroupModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (Orientation == Qt::Horizontal) return FRows->headerData(Section, Orientation, Role);
  // A data row takes its title through the proxy, which maps it to the source row, so it keeps its
  // table number however the grid is sorted. A group row has no number.
  const int row = ProxyRow(Section);
  if (row < 0) return Role == Qt::DisplayRole ? QVariant(QString()) : QVariant();
  return FRows->headerData(row, Orientation, Role);
}

// The proxy does the sorting; its layoutChanged signal then brings the new order back here through
// Rebuild.
void TGridGroupModel::sort(int Column, Qt::SortOrder Order) { FRows->sort(Column, Order); }

TFilterHeader::TFilterHeader(QWidget* Parent) : QHeaderView(Qt::Horizontal, Parent) {
  // The margin below the titles is the room for the filter edits. sizeHint adds the same height,
  // so the titles do not shrink.
  setViewportMargins(0, 0, 0, EditHeight());
  connect(this, &QHeaderView::sectionResized, this, &TFilterHeader::PlaceEdits);
  connect(this, &QHeaderView::sectionMoved, this, &TFilterHeader::PlaceEdits);
}

int TFilterHeader::EditHeight() const { return fontMetrics().height() + 8; }

QSize TFilterHeader::sizeHint() const {
  QSize s = QHeaderView::sizeHint();
  s.setHeight(s.height() + EditHeight());
  return s;
}

QLineEdit* TFilterHeader::FilterEdit(int Column) const {
  return Column >= 0 && static_cast<std::size_t>(Column) < FEdits.size()
             ? FEdits[static_cast<std::size_t>(Column)]
             : nullptr;
}

void TFilterHeader::ClearFilters() {
  // Each edit that held text emits FilterChanged, which is how the proxy learns that its filter is
  // gone.
  for (QLineEdit* e : FEdits) e->clear();
}

// The edits are matched to the model here because the header has no model yet when it is
// constructed. MakeEdits must come first, so that new edits get their place too.
void TFilterHeader::updateGeometries() {
  QHeaderView::updateGeometries();
  MakeEdits();
  PlaceEdits();
}

void TFilterHeader::MakeEdits() {
  const auto count = static_cast<std::size_t>(model() ? model()->columnCount() : 0);
  // Edits are added and removed only at the end, so the others keep their column number and their
  // text when the column count changes.
  while (FEdits.size() > count) {
    delete FEdits.back();
    FEdits.pop_back();
  }
  while (FEdits.size() < count) {
    const int column = static_cast<int>(FEdits.size());
    auto* e = new QLineEdit(this);
    e->setObjectName(QStringLiteral("Filter%1").arg(column));
    e->setToolTip(
        QStringLiteral("Rows whose value contains this text; or compare with =, <>, <, >, <=, >="));
    e->setClearButtonEnabled(false);
    // The edit's column number is fixed at creation and equals its index in FEdits.
    connect(e, &QLineEdit::textChanged, this,
            [this, column](const QString& Text) { emit FilterChanged(column, Text); });
    FEdits.push_back(e);
    e->show();
  }
}

void TFilterHeader::PlaceEdits() {
  // QRect::bottom is the last row of pixels inside: a viewport 20 high at 0 has its bottom at 19,
  // and the edits start at 20.
  const int top = viewport()->geometry().bottom() + 1;
  for (std::size_t i = 0; i < FEdits.size(); ++i) {
    const int c = static_cast<int>(i);
    QLineEdit* e = FEdits[i];
    if (isSectionHidden(c)) {
      e->hide();
      continue;
    }
    // Section positions count from the viewport, but the edits are children of the header, so the
    // viewport's own offset is added.
    e->setGeometry(viewport()->x() + sectionViewportPosition(c), top, sectionSize(c), EditHeight());
    e->show();
  }
}

// Remembers a press that may become a drag of the title. The base class still gets the event, so
// clicking to sort and resizing work as usual.
void TFilterHeader::mousePressEvent(QMouseEvent* Event) {
  FPressSection = -1;
  if (Event->button() == Qt::LeftButton) {
    const QPoint p = Event->position().toPoint();
    const int s = logicalIndexAt(p);
    // A press on a section's edge resizes it; only the title's middle drags.
    if (s >= 0) {
      const int x = p.x() - sectionViewportPosition(s);
      // In a title 100 pixels wide, a drag can start from x = 6 to x = 94.
      if (x > 5 && x < sectionSize(s) - 5) {
        FPressSection = s;
        FPressPos = p;
      }
    }
  }
  QHeaderView::mousePressEvent(Event);
}

void TFilterHeader::mouseMoveEvent(QMouseEvent* Event) {
  // A small movement during a click must not start a drag, so the pointer has to travel the
  // platform's drag distance first.
  if (FPressSection >= 0 && (Event->buttons() & Qt::LeftButton) &&
      (Event->position().toPoint() - FPressPos).manhattanLength() >=
          QApplication::startDragDistance()) {
    const int s = FPressSection;
    // Reset before the drag runs, so that one press starts no more than one drag.
    FPressSection = -1;
    auto* mime = new QMimeData;
    // The column travels as decimal text in a private format, which TGroupPanel::dropEvent reads
    // back.
    mime->setData(QString::fromLatin1(ColumnMime), QByteArray::number(s));
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    // Grabbing the viewport shows only the title under the pointer, as the filter edits lie
    // outside it.
    drag->setPixmap(viewport()->grab(
        QRect(sectionViewportPosition(s), 0, sectionSize(s), viewport()->height())));
    drag->exec(Qt::CopyAction);
    return;
  }
  QHeaderView::mouseMoveEvent(Event);
}

TGroupPanel::TGroupPanel(QWidget* Parent) : QWidget(Parent) {
  setObjectName(QStringLiteral("GroupPanel"));
  setAcceptDrops(true);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(0xEE, 0xF1, 0xF6));
  setPalette(pal);
  auto* lay = new QHBoxLayout(this);
  lay->setContentsMargins(6, 3, 6, 3);
  lay->setSpacing(4);
  FHint = new QLabel(QStringLiteral("Drag a column title here to group by that column"), this);
  FHint->setObjectName(QStringLiteral("GroupHint"));
  FHint->setForegroundRole(QPalette::PlaceholderText);
  lay->addWidget(FHint);
  lay->addStretch(1);
}

void TGroupPanel::SetColumns(const QStringList& Names) {
  qDeleteAll(FButtons);
  FButtons.clear();
  auto* lay = static_cast<QHBoxLayout*>(layout());
  for (int i = 0; i < Names.size(); ++i) {
    auto* b = new QToolButton(this);
    b->setObjectName(QStringLiteral("Group%1").arg(i));
    b->setText((i > 0 ? QStringLiteral("\u203A ") : QString()) + Names[i] +
               QStringLiteral("  \u00D7"));
    b->setToolTip(QStringLiteral("Stop grouping by %1").arg(Names[i]));
    b->setAutoRaise(false);
    // The button's index is its grouping level, the value that TGridFrame::Ungroup expects.
    connect(b, &QToolButton::clicked, this, [this, i] { emit UngroupRequested(i); });
    // Inserting at i keeps the buttons in level order, ahead of the hint and the stretch.
    lay->insertWidget(i, b);
    FButtons.push_back(b);
  }
  FHint->setVisible(Names.isEmpty());
}

void TGroupPanel::dragEnterEvent(QDragEnterEvent* Event) {
  // Only a dragged column title is accepted; other drags find no drop target here.
  if (Event->mimeData()->hasFormat(QString::fromLatin1(TFilterHeader::ColumnMime)))
    Event->acceptProposedAction();
}

void TGroupPanel::dropEvent(QDropEvent* Event) {
  const QByteArray c = Event->mimeData()->data(QString::fromLatin1(TFilterHeader::ColumnMime));
  bool ok = false;
  const int column = c.toInt(&ok);
  // Data that is not a number is ignored. Whether the column exists is checked later, in
  // TGridFrame::GroupBy.
  if (!ok) return;
  Event->acceptProposedAction();
  emit ColumnDropped(column);
}

void TReadOnlyGrid::paintEvent(QPaintEvent* Event) {
  QTableView::paintEvent(Event);
  // True for an empty table and also when the filters leave no row. The text is drawn after the
  // base class, which would otherwise paint over it.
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

  FGroupPanel = new TGroupPanel(this);
  lay->addWidget(FGroupPanel);

  FModel = new TGridTableModel(this);
  FProxy = new TGridSortProxy(this);
  // The chain is FModel, FProxy, FGroups, grid. The view sees only FGroups, so an index from the
  // grid must go through ProxyRow before it is used with the proxy.
  FProxy->setSourceModel(FModel);
  FProxy->setSortRole(TGridTableModel::SortRole);
  FGroups = new TGridGroupModel(FProxy, this);
  FGrid = new TReadOnlyGrid(this);
  FGrid->setObjectName(QStringLiteral("TmpGrid"));
  QFont f(QStringLiteral("Tahoma"));
  f.setPointSize(8);
  FGrid->setFont(f);
  FHeader = new TFilterHeader(FGrid);
  FHeader->setObjectName(QStringLiteral("FilterHeader"));
  FHeader->setFont(f);
  // The header is put in place before the model is set, so the grid passes the model on to it and
  // it can create its edits.
  FGrid->setHorizontalHeader(FHeader);
  FGrid->setModel(FGroups);
  FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  FGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
  FGrid->setSortingEnabled(true);
  FHeader->setSortIndicatorShown(true);
  // Enabling sorting sorts by the current indicator column at once. Section -1 undoes that, and
  // the rows stand in table order until a title is clicked.
  FHeader->setSortIndicator(-1, Qt::AscendingOrder);
  FHeader->setHighlightSections(false);
  FHeader->setSectionsClickable(true);
  FGrid->setAlternatingRowColors(true);
  FGrid->setFrameShape(QFrame::NoFrame);
  QPalette pal = FGrid->palette();
  pal.setColor(QPalette::Base, Qt::white);
  pal.setColor(QPalette::AlternateBase, kCream);
  FGrid->setPalette(pal);
  FGrid->verticalHeader()->setDefaultSectionSize(QFontMetrics(f).height() + 6);
  FGrid->verticalHeader()->setMinimumWidth(28);
  FGrid->setContextMenuPolicy(Qt::CustomContextMenu);
  FHeader->setContextMenuPolicy(Qt::CustomContextMenu);
  lay->addWidget(FGrid, 1);

  FMenu = new QMenu(this);
  FMenu->setObjectName(QStringLiteral("GridFrameMenu"));
  QAction* exportData = FMenu->addAction(QStringLiteral("Export Data"));
  actFind = FMenu->addAction(QStringLiteral("Find"));
  actFind->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
  actFind->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  // A shortcut works only for widgets that own the action; being in the menu alone would not make
  // Ctrl+F work in the frame.
  addAction(actFind);
  FMenu->addSeparator();
  QAction* print = FMenu->addAction(QStringLiteral("Print"));
  QAction* preview = FMenu->addAction(QStringLiteral("Preview"));

  connect(actPrint, &QAction::triggered, this, &TGridFrame::PrintActn);
  connect(print, &QAction::triggered, this, &TGridFrame::PrintActn);
  connect(actPreview, &QAction::triggered, this, &TGridFrame::PreviewActn);
  connect(preview, &QAction::triggered, this, &TGridFrame::PreviewActn);
  connect(actExport, &QAction::triggered, this, &TGridFrame::ExportActn);
  connect(exportData, &QAction::triggered, this, &TGridFrame::ExportActn);
  connect(actExcel, &QAction::triggered, this, &TGridFrame::ExcelActn);
  // Switching on fits the columns at once, and SetTable does it again for each new table.
  // Switching off leaves the widths as they are.
  connect(actAutoFormat, &QAction::toggled, this, [this](bool On) {
    if (On) OptimizeGrid(FGrid);
  });
  connect(actIncSearch, &QAction::toggled, this, [this](bool On) {
    FSearchPanel->setVisible(On);
    // Clearing the edit also clears the proxy's search, so no rows stay hidden by a text that can
    // no longer be seen.
    if (!On) FSearch->clear();
  });
  connect(actFind, &QAction::triggered, this, &TGridFrame::FindActn);
  connect(FSearch, &QLineEdit::textChanged, FProxy, &TGridSortProxy::SetSearchText);
  connect(FHeader, &TFilterHeader::FilterChanged, FProxy, &TGridSortProxy::SetColumnFilter);
  // The filter row scrolls with the titles.
  connect(FGrid->horizontalScrollBar(), &QScrollBar::valueChanged, FHeader,
          &TFilterHeader::PlaceEdits);
  // The position of a scroll area's menu request counts from its viewport, so the viewport does
  // the mapping.
  connect(FGrid, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& P) { FMenu->popup(FGrid->viewport()->mapToGlobal(P)); });
  connect(FHeader, &QWidget::customContextMenuRequested, this, &TGridFrame::TitleMenu);
  connect(FGroupPanel, &TGroupPanel::ColumnDropped, this, &TGridFrame::GroupBy);
  connect(FGroupPanel, &TGroupPanel::UngroupRequested, this, &TGridFrame::Ungroup);
  // Group rows span the grid; a click on one opens or closes it.
  connect(FGroups, &QAbstractItemModel::modelReset, this, [this] {
    // Spans are kept by row number, and after a reset the same number can belong to another row,
    // so all are dropped and set anew.
    FGrid->clearSpans();
    const int cols = FGroups->columnCount();
    if (FGroups->GroupColumns().isEmpty() || cols < 2) return;
    for (int r = 0; r < FGroups->rowCount(); ++r)
      if (FGroups->IsGroupRow(r)) FGrid->setSpan(r, 0, 1, cols);
  });
  // Clicks on data rows arrive here too; ToggleGroup ignores them.
  connect(FGrid, &QAbstractItemView::clicked, this,
          [this](const QModelIndex& I) { ToggleGroup(I.row()); });
  FGrid->installEventFilter(this);
}

void TGridFrame::ToggleGroup(int Row) {
  if (!FGroups->IsGroupRow(Row)) return;
  // The model reset in Toggle loses the scroll position and the current cell, so both are set
  // again. Row still names the same group, because only rows below it appear or vanish.
  const int scroll = FGrid->verticalScrollBar()->value();
  FGroups->Toggle(Row);
  FGrid->verticalScrollBar()->setValue(scroll);
  FGrid->setCurrentIndex(FGroups->index(Row, 0));
}

bool TGridFrame::eventFilter(QObject* Watched, QEvent* Event) {
  // On a group row: Space or Enter opens or closes it, Right opens it,
  // Left closes it.
  if (Watched == FGrid && Event->type() == QEvent::KeyPress) {
    const int row = FGrid->currentIndex().row();
    // Without a current cell the row is -1, which is not a group row, and the key goes on to the
    // grid.
    if (FGroups->IsGroupRow(row)) {
      const int key = static_cast<QKeyEvent*>(Event)->key();
      const bool collapsed = FGroups->IsCollapsed(row);
      if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter ||
          (key == Qt::Key_Right && collapsed) || (key == Qt::Key_Left && !collapsed)) {
        ToggleGroup(row);
        // Returning true keeps the grid from also handling the key, for example by moving the
        // current cell.
        return true;
      }
    }
  }
  return QWidget::eventFilter(Watched, Event);
}

TGridFrame::~TGridFrame() = default;

void TGridFrame::SetTable(TGridTable Table) {
  // The model comes first, since both the dialog's column list and the column widths are taken
  // from the new table.
  FModel->SetTable(std::move(Table));
  if (FFindDlg) FFindDlg->Refresh();
  if (actAutoFormat->isChecked()) OptimizeGrid(FGrid);
}

// The row in the table as it was set, or -1 for a group row.
int TGridFrame::SourceRow(const QModelIndex& GridIndex) const {
  const int row = FGroups->ProxyRow(GridIndex.row());
  return row < 0 ? -1 : FProxy->mapToSource(FProxy->index(row, 0)).row();
}

// A copy of the table as the user arranged it: filtered, sorted and in group order. Rows in
// collapsed groups are included, while the group rows themselves are left out. The columns keep
// the table's order.
TGridTable TGridFrame::DisplayedTable() const {
  TGridTable t;
  const TGridTable& all = FModel->Table();
  t.Names = all.Names;
  t.RightAligned = all.RightAligned;
  for (int row : FGroups->AllRows()) {
    const int src = FProxy->mapToSource(FProxy->index(row, 0)).row();
    t.Rows.push_back(all.Rows[static_cast<std::size_t>(src)]);
  }
  return t;
}

void TGridFrame::GroupBy(int Column) {
  QList<int> cols = FGroups->GroupColumns();
  if (Column < 0 || Column >= FModel->columnCount() || cols.contains(Column)) return;
  // A new column goes to the end and so becomes the innermost level. A column already in use was
  // turned away above.
  cols.push_back(Column);
  FGroups->SetGroupColumns(cols);
  GroupsChanged();
}

void TGridFrame::Ungroup(int Level) {
  QList<int> cols = FGroups->GroupColumns();
  if (Level < 0 || Level >= cols.size()) return;
  // The levels inside the removed one each move out by one.
  cols.removeAt(Level);
  FGroups->SetGroupColumns(cols);
  GroupsChanged();
}

void TGridFrame::UngroupAll() {
  FGroups->SetGroupColumns({});
  GroupsChanged();
}

// Brings the panel in line with the group model. It reads the columns back from the model, so it
// must run after SetGroupColumns.
void TGridFrame::GroupsChanged() {
  QStringList names;
  for (int c : FGroups->GroupColumns())
    names << FModel->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
  FGroupPanel->SetColumns(names);
}

void TGridFrame::TitleMenu(const QPoint& Pos) {
  const int column = FHeader->logicalIndexAt(Pos);
  QMenu menu(this);
  menu.setObjectName(QStringLiteral("TitleMenu"));
  QAction* group = menu.addAction(QStringLiteral("Group by This Column"));
  // Beyond the last title the column is -1, and there is nothing to group by.
  group->setEnabled(column >= 0 && !FGroups->GroupColumns().contains(column));
  QAction* ungroup = menu.addAction(QStringLiteral("Ungroup All"));
  const bool grouped = !FGroups->GroupColumns().isEmpty();
  ungroup->setEnabled(grouped);
  menu.addSeparator();
  QAction* expand = menu.addAction(QStringLiteral("Expand All"));
  QAction* collapse = menu.addAction(QStringLiteral("Collapse All"));
  expand->setEnabled(grouped);
  collapse->setEnabled(grouped);
  menu.addSeparator();
  QAction* clear = menu.addAction(QStringLiteral("Clear Filters"));
  // exec waits for the choice and gives null when the menu is dismissed, so that none of the
  // comparisons below holds.
  QAction* chosen = menu.exec(FHeader->mapToGlobal(Pos));
  if (chosen == group) GroupBy(column);
  if (chosen == ungroup) UngroupAll();
  if (chosen == expand) FGroups->SetAllCollapsed(false);
  if (chosen == collapse) FGroups->SetAllCollapsed(true);
  if (chosen == clear) FHeader->ClearFilters();
}

bool TGridFrame::FindNext(const TGridFindOptions& O) {
  if (O.Text.isEmpty()) return false;
  // Covers collapsed groups too, so a match inside one can be found; group rows are not searched.
  const std::vector<int> rows = FGroups->AllRows();
  const int cols = FProxy->columnCount();
  if (rows.empty() || cols == 0) return false;
  // Cells in reading order; the search starts next to the current cell.
  const auto cells = static_cast<long long>(rows.size()) * cols;
  // A cell's number is its row's place in rows times cols, plus its column: with 4 columns, cell 9
  // is row 2, column 1. The numbers are long long because the product can exceed an int. -1 means
  // no starting cell, as when a group row is current.
  long long at = -1;
  const QModelIndex cur = FGrid->currentIndex();
  const int curRow = cur.isValid() ? FGroups->ProxyRow(cur.row()) : -1;
  if (curRow >= 0) {
    const auto it = std::find(rows.begin(), rows.end(), curRow);
    if (it != rows.end()) at = (it - rows.begin()) * static_cast<long long>(cols) + cur.column();
  }
  const Qt::CaseSensitivity cs = O.CaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
  auto matches = [&](long long k) {
    const int c = static_cast<int>(k % cols);
    if (O.Column >= 0 && c != O.Column) return false;
    const QString t = FProxy->index(rows[static_cast<std::size_t>(k / cols)], c).data().toString();
    switch (O.Match) {
      case TGridFindOptions::TMatch::WholeField:
        return QString::compare(t, O.Text, cs) == 0;
      case TGridFindOptions::TMatch::FromBeginning:
        return t.startsWith(O.Text, cs);
      default:
        // The remaining choice, a match in any part of the field.
        return t.contains(O.Text, cs);
    }
  };
  long long found = -1;
  if (O.Direction == TGridFindOptions::TDirection::Up) {
    // Starts just before the current cell, or at the last cell when there is none, and stops at
    // the first cell without wrapping.
    for (long long k = (at < 0 ? cells : at) - 1; k >= 0 && found < 0; --k)
      if (matches(k)) found = k;
  } else {
    for (long long k = at + 1; k < cells && found < 0; ++k)
      if (matches(k)) found = k;
    // After the end, All goes on from the top up to and including the current cell, so a sole
    // match that is already current is found again.
    if (O.Direction == TGridFindOptions::TDirection::All)
      for (long long k = 0; k <= at && found < 0; ++k)
        if (matches(k)) found = k;
  }
  if (found < 0) return false;
  // Opening the groups changes the shown row numbers, so the index for the grid can only be made
  // afterwards.
  const int row = FGroups->ShowProxyRow(rows[static_cast<std::size_t>(found / cols)]);
  const QModelIndex hit = FGroups->index(row, static_cast<int>(found % cols));
  FGrid->setCurrentIndex(hit);
  FGrid->scrollTo(hit);
  return true;
}

TGridFindDlg* TGridFrame::FindDialog() const { return FFindDlg.data(); }

void TGridFrame::FindActn() {
  // The dialog is made on first use and then kept, so its settings and history are there the next
  // time.
  if (!FFindDlg) FFindDlg = new TGridFindDlg(this);
  FFindDlg->Refresh();
  FFindDlg->show();
  FFindDlg->raise();
  FFindDlg->activateWindow();
  FFindDlg->TextBox()->setFocus();
  // With the old text selected, typing replaces it and Enter repeats it.
  FFindDlg->TextBox()->lineEdit()->selectAll();
}

// Printing, preview and both exports start from DisplayedTable, so they all give the rows as
// filtered and sorted, whatever is collapsed.
void TGridFrame::PrintActn() { PrintGrid(this, DisplayedTable(), FTitle); }
void TGridFrame::PreviewActn() { PrintPreviewGrid(this, DisplayedTable(), FTitle); }
void TGridFrame::ExportActn() { ExportGrid(this, DisplayedTable()); }
void TGridFrame::ExcelActn() { ExportGridXLSX(this, DisplayedTable()); }

}  // namespace vyro
