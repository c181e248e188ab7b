// The grid's model: it holds no texts and asks the document for every text,
// alignment, colour and hint at paint time, and hands every edit back to it.
// Columns are the displayed fields; the header row carries the field names
// and the vertical header the row numbers ("#,##0").
#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "QvDocument.h"

namespace vyro {

// The office-style hint of a cell: a bold title and the notes lines.
QString CellHint(const QString& FieldName, const QString& Text, const QString& DataType);
// Row numbers and counts with the locale's thousands separator.
QString FormatThousands(qint64 Value);

class TQvTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TQvTableModel(TQvDocument& Doc, QObject* Parent = nullptr);

  // A view counts rows and their pixels in int, and its header keeps a
  // record for every row: a million rows take a tenth of a second and 40 MB
  // there, 2,147,483,647 rows would need 16 GB. So the model shows a window
  // of at most this many rows of the grid's rows (the table's, or the
  // filter's row map), starting at WindowTop; the grid moves the window as
  // the user scrolls, and every row stays reachable.
  static constexpr int kWindowRows = 1'000'000;
  // Tests make the window smaller so that windowed tables stay small.
  void SetWindowRows(int Rows);
  int WindowRows() const { return FWindowRows; }
  // Every grid row: the table's rows, or the rows of the filter's row map.
  std::int64_t Rows() const;
  // The grid row shown at the window's first row.
  std::int64_t WindowTop() const { return FTop; }
  // Moves the window (clamped to the rows): the view keeps its rows and
  // repaints, with no reset and no work per row. The header is told of the
  // rows First to Last (all when Last < 0): a header visits each row it is
  // told of, so a view passes the rows in sight and repaints its header.
  void SetWindowTop(std::int64_t Top, int First = 0, int Last = -1);
  // The grid row of a row of the window.
  std::int64_t GridRow(int Row) const { return FTop + Row; }
  // The table row of a grid row.
  std::int64_t TableRow(std::int64_t GridRow) const {
    const auto* map = FDoc.RowMap();
    return map ? (*map)[static_cast<std::size_t>(GridRow)] : GridRow;
  }

  int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& Index, int Role) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;
  bool setData(const QModelIndex& Index, const QVariant& Value, int Role) override;
  bool setHeaderData(int Section, Qt::Orientation Orientation, const QVariant& Value,
                     int Role) override;
  Qt::ItemFlags flags(const QModelIndex& Index) const override;

  // The displayed column From goes to place To; the columns between shift.
  // Nothing may change while a load or save runs.
  bool Editable() const;
  // False when nothing moved (a load or save runs, or a place is out of range).
  bool MoveColumn(int From, int To);
  // A new row of nulls at the end.
  void AppendRow();
  // Around a change of the whole table (the swap at the end of a load).
  void BeginSwap();
  void EndSwap();
  // After the document changed shape.
  void Reset();
  // While a command changes the document on a worker, the grid must not
  // read it: Freeze keeps the shape, the names and what the cells of the
  // given block show, and until Thaw the model answers from that alone
  // (other cells show nothing, and nothing is editable).
  void Freeze(int Top, int Left, int Bottom, int Right);
  void Thaw();
  bool Frozen() const { return FFrozen; }

  // The row map of a filter, which the document keeps: the model rows the
  // grid shows, in order; nullopt shows every row. Row numbers stay the
  // model's.
  void SetRowMap(std::optional<std::vector<std::int64_t>> Rows);
  const std::vector<std::int64_t>* RowMap() const { return FDoc.RowMap(); }
  // Forgets the row map inside a reset the caller runs (BeginSwap, EndSwap).
  void DropRowMap() { FDoc.SetRowMap(std::nullopt); }
  // The window back at the first row, inside a reset the caller runs.
  void HomeWindow() { FTop = 0; }
  // Every cell in the window is asked for its text again (a display option changed).
  void RefreshTexts();
  // The table row of a row of the window.
  std::int64_t ModelRow(int Row) const { return TableRow(GridRow(Row)); }
  // The header's drop-down marks of the filter, and the filtered columns.
  void SetFilterMarks(bool Shown, std::vector<bool> Filtered = {});

  // Where the errors of an edit are shown.
  QWidget* ErrorParent = nullptr;

 signals:
  // An edit, rename, move or added row changed the document.
  void Edited();

 private:
  TQvDocument& FDoc;
  int FWindowRows = kWindowRows;
  std::int64_t FTop = 0;
  // Keeps the window inside the rows after the rows changed.
  void ClampWindow();
  bool FFilterShown = false;
  std::vector<bool> FFiltered;
  bool FFrozen = false;
  int FFrozenRows = 0;
  std::int64_t FFrozenTotal = 0;
  QStringList FFrozenNames;
  struct TFrozenCell {
    QVariant Text, Alignment, Background;
  };
  QHash<quint64, TFrozenCell> FFrozenCells;
};

}  // namespace vyro
