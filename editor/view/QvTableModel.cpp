#include "QvTableModel.h"

#include <QBrush>
#include <QColor>
#include <QLocale>
#include <QMessageBox>

#include <exception>
#include <limits>

#include "MessageBoxes.h"
#include "QvDocument.h"
#include "keltools.h"

namespace vyro {

namespace {

QString Q(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

int LeadingSpaces(const QString& t) {
  int n = 0;
  while (n < t.size() && t[n] == u' ') ++n;
  return n;
}

int TrailingSpaces(const QString& t) {
  int n = 0;
  while (n < t.size() && t[t.size() - 1 - n] == u' ') ++n;
  return n;
}

}  // namespace

QString CellHint(const QString& FieldName, const QString& Text, const QString& DataType) {
  // Cell texts are data, not markup: a value like "<b>" shows as written.
  const QString v = Text.toHtmlEscaped();
  return QStringLiteral("<b>Field Name: %1</b>").arg(FieldName.toHtmlEscaped()) +
         QStringLiteral("<hr><b>Value:</b> ") + v + QStringLiteral("<br/>") +
         QStringLiteral("<b>Type:</b> ") + DataType.toHtmlEscaped() + QStringLiteral("<br/>") +
         QStringLiteral("<b>Length:</b> ") + QString::number(Text.size()) +
         QStringLiteral("<br/>") + QStringLiteral("<b>Leading Spaces:</b> ") +
         QString::number(LeadingSpaces(Text)) + QStringLiteral("<br/>") +
         QStringLiteral("<b>Trailing Spaces:</b> ") + QString::number(TrailingSpaces(Text));
}

QString FormatThousands(qint64 Value) {
  const char sep = FormatSettings().ThousandSeparator;
  QString digits = QString::number(Value < 0 ? -Value : Value);
  for (qsizetype i = digits.size() - 3; i > 0; i -= 3) digits.insert(i, QChar::fromLatin1(sep));
  return Value < 0 ? QStringLiteral("-") + digits : digits;
}

TQvTableModel::TQvTableModel(TQvDocument& Doc, QObject* Parent)
    : QAbstractTableModel(Parent), FDoc(Doc) {}

bool TQvTableModel::Ready() const { return !FDoc.LoadingData(); }

int TQvTableModel::rowCount(const QModelIndex& Parent) const {
  if (Parent.isValid()) return 0;
  const std::int64_t n = FDoc.DD().RowCount();
  // A view counts rows in int; beyond that the grid shows the first ones.
  return static_cast<int>(std::min<std::int64_t>(n, std::numeric_limits<int>::max()));
}

int TQvTableModel::columnCount(const QModelIndex& Parent) const {
  if (Parent.isValid()) return 0;
  return static_cast<int>(FDoc.DD().FP().size());
}

QVariant TQvTableModel::data(const QModelIndex& Index, int Role) const {
  if (!Index.isValid() || !Ready()) return {};
  const TDatArray& dd = FDoc.DD();
  const std::int64_t r = Index.row();
  const int c = Index.column();
  if (c >= static_cast<int>(dd.FP().size()) || r >= dd.RowCount()) return {};
  switch (Role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      return Q(dd.GetCellValue(r, c));
    case Qt::TextAlignmentRole: {
      const TQvdField& f = *dd.FP()[static_cast<size_t>(c)];
      if (f.IsDate) return QVariant::fromValue(Qt::AlignCenter);
      const auto t = f.FFieldType;
      if (t == 1 || t == 2 || t == 5 || t == 6)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
      // The grid's own rule: texts that read as numbers sit on the right.
      double d = 0;
      const std::string text = dd.GetCellValue(r, c);
      if (!text.empty() && TryStrToFloat(text, d))
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
      return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    }
    case Qt::BackgroundRole:
      if (dd.GetCellValueMarked(r, c)) return QBrush(QColor(0, 128, 0));
      return {};
    case Qt::ToolTipRole:
      return CellHint(Q(dd.FP()[static_cast<size_t>(c)]->FieldName), Q(dd.GetCellValue(r, c)),
                      Q(dd.GetDataType(r, c)));
    case Qt::StatusTipRole:
      return Q(dd.GetMetaData(r, c));
    default:
      return {};
  }
}

QVariant TQvTableModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (Orientation == Qt::Vertical) {
    if (Role == Qt::DisplayRole) return FormatThousands(Section + 1);
    if (Role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignCenter);
    return {};
  }
  const TDatArray& dd = FDoc.DD();
  if (Section < 0 || Section >= static_cast<int>(dd.FP().size())) return {};
  if (Role == Qt::DisplayRole || Role == Qt::EditRole)
    return Ready() ? Q(dd.FP()[static_cast<size_t>(Section)]->FieldName) : QVariant();
  if (Role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignCenter);
  return {};
}

Qt::ItemFlags TQvTableModel::flags(const QModelIndex& Index) const {
  if (!Index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
}

bool TQvTableModel::setData(const QModelIndex& Index, const QVariant& Value, int Role) {
  if (!Index.isValid() || Role != Qt::EditRole || !Ready()) return false;
  TDatArray& dd = FDoc.DD();
  if (Index.column() >= static_cast<int>(dd.FP().size()) || Index.row() >= dd.RowCount())
    return false;
  try {
    dd.SetCellValue(Index.row(), Index.column(), Value.toString().toStdString());
  } catch (const std::exception& e) {
    ShowError(ErrorParent, QString::fromUtf8(e.what()));
    return false;
  }
  FDoc.SetModifiedData(true);
  // A dictionary edit can change what other rows of the column show.
  emit dataChanged(index(0, Index.column()), index(rowCount() - 1, Index.column()));
  emit Edited();
  return true;
}

bool TQvTableModel::setHeaderData(int Section, Qt::Orientation Orientation, const QVariant& Value,
                                  int Role) {
  if (Orientation != Qt::Horizontal || Role != Qt::EditRole || !Ready()) return false;
  TDatArray& dd = FDoc.DD();
  if (Section < 0 || Section >= static_cast<int>(dd.FP().size())) return false;
  dd.FP()[static_cast<size_t>(Section)]->FieldName = Value.toString().toStdString();
  FDoc.SetModifiedData(true);
  emit headerDataChanged(Qt::Horizontal, Section, Section);
  emit Edited();
  return true;
}

void TQvTableModel::MoveColumn(int From, int To) {
  if (!Ready()) return;
  auto& order = FDoc.DD().FFPPos();
  const int n = static_cast<int>(order.size());
  if (From < 0 || From >= n || To < 0 || To >= n || From == To) return;
  beginResetModel();
  const std::int32_t moved = order[static_cast<size_t>(From)];
  order.erase(order.begin() + From);
  order.insert(order.begin() + To, moved);
  FDoc.DD().RefreshFieldMap();
  FDoc.SetModifiedData(true);
  endResetModel();
  emit Edited();
}

void TQvTableModel::AppendRow() {
  if (!Ready()) return;
  const int n = rowCount();
  beginInsertRows(QModelIndex(), n, n);
  FDoc.DD().InsertRow(FDoc.DD().RowCount());
  FDoc.SetModifiedData(true);
  endInsertRows();
  emit Edited();
}

void TQvTableModel::Reset() {
  beginResetModel();
  endResetModel();
}

}  // namespace vyro
