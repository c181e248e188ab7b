/*
 * Answers the grid's questions about rows, cells and headers from the document and passes its
 * edits back to the document. A row number from the view counts from the top of the window:
 * ModelRow adds that top and then follows the filter's row map, so the document is asked by table
 * row. Anything that can change the count of rows must leave the window's top clamped to the new
 * count before the views read again. While frozen, shape, field names and cell contents come from
 * a snapshot instead, and edits are refused.
 */
#include "QvTableModel.h"

#include <QPainter>
#include <QPixmap>

#include <QBrush>
#include <QColor>
#include <QLocale>
#include <QMessageBox>

#include <exception>
#include <limits>

#include "MessageBoxes.h"
#include "QvDocument.h"
#include "StatusPanel.h"
#include "keltools.h"

namespace vyro {

namespace {

// The size is passed along, so a text with a zero byte inside is not cut there.
QString Q(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

int LeadingSpaces(const QString& t) {
  int n = 0;
  while (n < t.size() && t[n] == u' ') ++n;
  return n;
}

// A text of nothing but spaces counts in full at both ends: three spaces give 3 leading and 3
// trailing.
int TrailingSpaces(const QString& t) {
  int n = 0;
  while (n < t.size() && t[t.size() - 1 - n] == u' ') ++n;
  return n;
}

}  // namespace

QString CellHint(const QString& FieldName, const QString& Text, const QString& DataType) {
  // Cell texts are data, not markup: a value like "<b>" shows as written.
  // The hint shows the start of a long value (its length is given below): a
  // megabyte on one line would make a window wider than any screen.
  const QString v = BoundedLine(Text).toHtmlEscaped();
  // Length and space counts are taken from the whole Text, not from the shortened v. The length
  // counts UTF-16 units, so a character stored as a surrogate pair adds 2.
  return QStringLiteral("<b>Field Name: %1</b>").arg(FieldName.toHtmlEscaped()) +
         QStringLiteral("<hr><b>Value:</b> ") + v + QStringLiteral("<br/>") +
         QStringLiteral("<b>Type:</b> ") + DataType.toHtmlEscaped() + QStringLiteral("<br/>") +
         QStringLiteral("<b>Length:</b> ") + QString::number(Text.size()) +
         QStringLiteral("<br/>") + QStringLiteral("<b>Leading Spaces:</b> ") +
         QString::number(LeadingSpaces(Text)) + QStringLiteral("<br/>") +
         QStringLiteral("<b>Trailing Spaces:</b> ") + QString::number(TrailingSpaces(Text));
}

QString FormatThousands(qint64 Value) { return Q(FormatCount(Value)); }

// Only a reference to the document is kept, so the document must outlive the model.
TQvTableModel::TQvTableModel(TQvDocument& Doc, QObject* Parent)
    : QAbstractTableModel(Parent), FDoc(Doc) {}

// The table on screen stays readable while a load fills new objects on a
// worker; only a save borrows parts of it (the stored symbol bytes behind
// hints and cell descriptions), and nothing may change it while either runs.
bool TQvTableModel::Editable() const { return !FFrozen && !FDoc.Busy(); }

namespace {
// Row in the upper 32 bits, column in the lower: row 2, column 3 gives 0x200000003. The casts to
// quint32 keep a sign from spreading into the other half.
quint64 CellKey(int Row, int Col) {
  return (static_cast<quint64>(static_cast<quint32>(Row)) << 32) | static_cast<quint32>(Col);
}
}  // namespace

// Takes the snapshot through the model's own methods, which answer from the document only while
// FFrozen is false, so the flag is set last. The model must not be frozen already: columnCount
// would then count the names just cleared.
void TQvTableModel::Freeze(int Top, int Left, int Bottom, int Right) {
  FFrozenRows = rowCount();
  FFrozenTotal = Rows();
  FFrozenNames.clear();
  for (int c = 0; c < columnCount(); ++c)
    FFrozenNames << headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
  FFrozenCells.clear();
  // The bounds are inclusive window places and are clipped to the grid: rows -2 to 3 and columns 0
  // to 1 keep eight cells, rows 0 to 3.
  for (int r = std::max(Top, 0); r <= Bottom && r < FFrozenRows; ++r)
    for (int c = std::max(Left, 0); c <= Right && c < FFrozenNames.size(); ++c) {
      const QModelIndex i = index(r, c);
      FFrozenCells.insert(CellKey(r, c), {data(i, Qt::DisplayRole), data(i, Qt::TextAlignmentRole),
                                          data(i, Qt::BackgroundRole)});
    }
  FFrozen = true;
}

// Emits no signal, so the views learn what the command changed only from a later reset or data
// change.
void TQvTableModel::Thaw() {
  FFrozen = false;
  FFrozenCells.clear();
  FFrozenNames.clear();
}

// An empty row map means a filter that matches nothing, 0 rows; a null one means no filter, and
// the table's count holds.
std::int64_t TQvTableModel::Rows() const {
  if (FFrozen) return FFrozenTotal;
  const auto* map = FDoc.RowMap();
  return map ? static_cast<std::int64_t>(map->size()) : FDoc.DD().RowCount();
}

int TQvTableModel::rowCount(const QModelIndex& Parent) const {
  // Qt asks flat models to report no children under a valid index.
  if (Parent.isValid()) return 0;
  if (FFrozen) return FFrozenRows;
  // The minimum is taken in 64 bits, so a count beyond int is cut to the window before it is
  // narrowed.
  return static_cast<int>(std::min<std::int64_t>(Rows(), FWindowRows));
}

// With 2,500,000 rows and a window of 1,000,000 the top stays within 0 to 1,500,000. The inner max
// gives 0 for a table shorter than the window, as std::clamp needs an upper bound not below the
// lower.
void TQvTableModel::ClampWindow() {
  FTop = std::clamp<std::int64_t>(FTop, 0, std::max<std::int64_t>(Rows() - FWindowRows, 0));
}

void TQvTableModel::SetWindowRows(int Rows) {
  beginResetModel();
  FWindowRows = std::max(Rows, 1);
  ClampWindow();
  endResetModel();
}

void TQvTableModel::RefreshTexts() {
  const int rows = rowCount(), cols = columnCount();
  if (rows > 0 && cols > 0) emit dataChanged(index(0, 0), index(rows - 1, cols - 1));
}

void TQvTableModel::SetWindowTop(std::int64_t Top, int First, int Last) {
  // A still picture shows the rows it was taken of.
  if (FFrozen) return;
  const std::int64_t was = FTop;
  FTop = Top;
  ClampWindow();
  // Compared after clamping, so scrolling on at either end repaints nothing.
  if (FTop == was) return;
  const int rows = rowCount(), cols = columnCount();
  if (rows == 0) return;
  // A range of cells repaints the viewport as a whole; the header reads its
  // numbers again at paint time.
  if (cols > 0) emit dataChanged(index(0, 0), index(rows - 1, cols - 1));
  First = std::clamp(First, 0, rows - 1);
  // In a window of 100 rows, First 90 and Last 120 report 90 to 99.
  Last = Last < 0 ? rows - 1 : std::clamp(Last, First, rows - 1);
  emit headerDataChanged(Qt::Vertical, First, Last);
}

int TQvTableModel::columnCount(const QModelIndex& Parent) const {
  if (Parent.isValid()) return 0;
  if (FFrozen) return static_cast<int>(FFrozenNames.size());
  return static_cast<int>(FDoc.DD().FP().size());
}

QVariant TQvTableModel::data(const QModelIndex& Index, int Role) const {
  if (!Index.isValid()) return {};
  if (FFrozen) {
    const auto it = FFrozenCells.constFind(CellKey(Index.row(), Index.column()));
    // Cells outside the frozen block were not kept and show empty.
    if (it == FFrozenCells.constEnd()) return {};
    switch (Role) {
      case Qt::DisplayRole:
        return it->Text;
      case Qt::TextAlignmentRole:
        return it->Alignment;
      case Qt::BackgroundRole:
        return it->Background;
      case Qt::ForegroundRole:
        // Live cells have a background only when marked, so a kept background is enough to bring
        // back the white text.
        return it->Background.isValid() ? QVariant(QBrush(Qt::white)) : QVariant();
      default:
        return {};
    }
  }
  const TDatArray& dd = FDoc.DD();
  // This check must come before ModelRow, which indexes the row map without a bounds check.
  if (Index.row() >= rowCount()) return {};
  const std::int64_t r = ModelRow(Index.row());
  const int c = Index.column();
  // The row map can still name a row the table no longer has; such a cell shows empty.
  if (c >= static_cast<int>(dd.FP().size()) || r >= dd.RowCount()) return {};
  switch (Role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      return Q(FDoc.DisplayText(r, c));
    case Qt::TextAlignmentRole:
      switch (FDoc.CellKind(r, c)) {
        case TCellKind::Date:
          return QVariant::fromValue(Qt::AlignCenter);
        case TCellKind::Number:
          return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        case TCellKind::Text:
          break;
      }
      return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::BackgroundRole:
      if (dd.GetCellValueMarked(r, c)) return QBrush(QColor(0, 128, 0));
      return {};
    // Black text is hard to read on the marks' dark green.
    case Qt::ForegroundRole:
      if (dd.GetCellValueMarked(r, c)) return QBrush(Qt::white);
      return {};
    case Qt::ToolTipRole:
      if (FDoc.SavingData()) return {};
      return CellHint(Q(FDoc.FieldName(c)), Q(FDoc.DisplayText(r, c)), Q(dd.GetDataType(r, c)));
    case Qt::StatusTipRole:
      if (FDoc.SavingData()) return {};
      return Q(FDoc.CellMetaData(r, c));
    default:
      return {};
  }
}

QVariant TQvTableModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (Orientation == Qt::Vertical) {
    if (Role == Qt::DisplayRole) {
      if (Section < 0 || Section >= rowCount()) return {};
      // A filter's rows keep the table's numbers.
      return FormatThousands(ModelRow(Section) + 1);
    }
    if (Role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignCenter);
    return {};
  }
  if (Section < 0 || Section >= columnCount()) return {};
  if (FFrozen && (Role == Qt::DisplayRole || Role == Qt::EditRole)) return FFrozenNames[Section];
  if (Role == Qt::DisplayRole || Role == Qt::EditRole) return Q(FDoc.FieldName(Section));
  if (Role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignCenter);
  // FFiltered may be shorter than the columns, or empty; columns past its end count as unfiltered.
  if (Role == Qt::DecorationRole && FFilterShown) {
    // The drop-down mark of the filter: an arrow, filled on a filtered column.
    const bool on = Section < static_cast<int>(FFiltered.size()) &&
                    FFiltered[static_cast<std::size_t>(Section)];
    QPixmap pm(12, 12);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(60, 60, 60));
    p.setBrush(on ? QColor(0, 102, 204) : QColor(255, 255, 255));
    const QPointF tri[3] = {{1.5, 3.5}, {10.5, 3.5}, {6, 9.5}};
    p.drawPolygon(tri, 3);
    return pm;
  }
  return {};
}

void TQvTableModel::SetRowMap(std::optional<std::vector<std::int64_t>> Rows) {
  beginResetModel();
  FDoc.SetRowMap(std::move(Rows));
  // Clamped after the new map is in place, because Rows counts through it.
  ClampWindow();
  endResetModel();
}

void TQvTableModel::SetFilterMarks(bool Shown, std::vector<bool> Filtered) {
  FFilterShown = Shown;
  FFiltered = std::move(Filtered);
  if (columnCount() > 0) emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

Qt::ItemFlags TQvTableModel::flags(const QModelIndex& Index) const {
  if (!Index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
  if (Editable()) f |= Qt::ItemIsEditable;
  return f;
}

bool TQvTableModel::setData(const QModelIndex& Index, const QVariant& Value, int Role) {
  if (!Index.isValid() || Role != Qt::EditRole || !Editable()) return false;
  if (Index.column() >= columnCount() || Index.row() >= rowCount()) return false;
  try {
    // A text the document refuses arrives as an exception. It is shown and ends here, since Qt
    // does not support exceptions passing through its event handling, and Edited is not emitted.
    FDoc.SetCellText(ModelRow(Index.row()), Index.column(), Value.toString().toStdString());
  } catch (const std::exception& e) {
    ShowError(ErrorParent, QString::fromUtf8(e.what()));
    return false;
  }
  // A dictionary edit can change what other rows of the column show.
  emit dataChanged(index(0, Index.column()), index(rowCount() - 1, Index.column()));
  emit Edited();
  return true;
}

bool TQvTableModel::setHeaderData(int Section, Qt::Orientation Orientation, const QVariant& Value,
                                  int Role) {
  if (Orientation != Qt::Horizontal || Role != Qt::EditRole || !Editable()) return false;
  if (Section < 0 || Section >= columnCount()) return false;
  FDoc.RenameField(Section, Value.toString().toStdString());
  emit headerDataChanged(Qt::Horizontal, Section, Section);
  emit Edited();
  return true;
}

bool TQvTableModel::MoveColumn(int From, int To) {
  if (!Editable()) return false;
  const int n = columnCount();
  // Refused moves return before the reset, which would cost the views their selection.
  if (From < 0 || From >= n || To < 0 || To >= n || From == To) return false;
  beginResetModel();
  FDoc.MoveColumn(From, To);
  endResetModel();
  emit Edited();
  return true;
}

void TQvTableModel::AppendRow() {
  if (!Editable()) return;
  const int n = rowCount();
  // With room left, the window holds every row, so the new one belongs at place n and a plain
  // insertion keeps the view's selection.
  if (n < FWindowRows) {
    beginInsertRows(QModelIndex(), n, n);
    FDoc.AppendRow();
    endInsertRows();
  } else {
    // A full window keeps its size and moves down onto the new row.
    FDoc.AppendRow();
    // The window's row count is unchanged, so no insertion is announced: a full window of
    // 1,000,000 over 1,000,001 rows moves its top to 1.
    SetWindowTop(Rows() - n);
  }
  emit Edited();
}

// Each call needs its EndSwap; DropRowMap and HomeWindow belong between the two.
void TQvTableModel::BeginSwap() { beginResetModel(); }

void TQvTableModel::EndSwap() {
  ClampWindow();
  endResetModel();
}

void TQvTableModel::Reset() {
  beginResetModel();
  ClampWindow();
  endResetModel();
}

}  // namespace vyro
