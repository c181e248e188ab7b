// TDatArray: the in-memory table of one document. A QVD file's index table is
// kept as read (the raw block) and decoded cell by cell on demand; edited,
// inserted and sorted rows live apart as one symbol index per field. Every
// cell is a symbol index into its field's dictionary in the TQvdFile the
// model refers to (and never owns).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KelTypes.h"
#include "QVDLib.h"

namespace vyro {

// Runs a job somewhere (a thread pool of the caller's choice); the core starts
// no threads of its own. An executor may run the job at once, later, or never.
using TExecutor = std::function<void(std::function<void()>)>;

// The per-row store: one handle per row of the table. A handle names a
// record of the raw block (which never moves once loaded), a buffer of its
// own (one symbol index per field of the QVD object, numbered by the field's
// ID), or neither (a row of NULLs). Inserting, deleting and ordering rows
// thus moves 4 bytes per row whatever the record size, and rows taken out
// can be put back exactly by undo. The handles are only allocated once the
// order differs from the raw block's, so that a freshly opened table of many
// million rows costs nothing per row beyond its raw bytes.
class TRowStore {
 public:
  static constexpr std::uint32_t kNoRecord = 0x7FFFFFFFu;
  static constexpr std::uint32_t kBuffer = 0x80000000u;
  // Rows taken out of the table, with their places before they went.
  struct TTaken {
    std::vector<std::int64_t> Places;  // ascending
    std::vector<std::uint32_t> Handles;
    std::vector<std::vector<std::uint32_t>> Buffers;
    std::size_t Bytes() const;
  };

  std::int64_t Size() const { return FSize; }
  // Rows 0 .. Records - 1 are the raw records in order, without buffers.
  void Reset(std::int64_t Records);
  // New rows are rows of NULLs; dropped rows release their buffers.
  void Resize(std::int64_t n);
  // nullptr when the row has no buffer.
  const std::vector<std::uint32_t>* Row(std::int64_t r) const {
    if (FRef.empty()) return nullptr;
    const std::uint32_t h = FRef[static_cast<std::size_t>(r)];
    return (h & kBuffer) ? &FPool[h & ~kBuffer] : nullptr;
  }
  std::vector<std::uint32_t>* Row(std::int64_t r) {
    return const_cast<std::vector<std::uint32_t>*>(static_cast<const TRowStore*>(this)->Row(r));
  }
  // The raw record of a row without buffer, or -1.
  std::int64_t Record(std::int64_t r) const {
    if (FRef.empty()) return r < FIdentity ? r : -1;
    const std::uint32_t h = FRef[static_cast<std::size_t>(r)];
    return (h & kBuffer) || h == kNoRecord ? -1 : static_cast<std::int64_t>(h);
  }
  // Gives row r a buffer (empty when it is new) and returns it.
  std::vector<std::uint32_t>& Ensure(std::int64_t r);
  // `count` rows of NULLs at `at`; the rows from `at` move down.
  void Insert(std::int64_t at, std::int64_t count = 1);
  void Erase(std::int64_t from, std::int64_t count);
  // Takes out the rows whose flag is set (one flag per row) or a range.
  TTaken Take(const std::vector<bool>& Remove);
  TTaken Take(std::int64_t from, std::int64_t count);
  // Puts taken rows back at their old places.
  void Put(TTaken&& Rows);
  // Row i takes the row that stood at Order[i]; Inverse undoes that.
  void Permute(const std::vector<std::uint32_t>& Order, bool Inverse = false);
  bool HasBuffers() const { return FPool.size() > FFree.size(); }
  template <class Fn>
  void ForEachBuffer(Fn fn) {
    for (std::size_t k = 0; k < FPool.size(); ++k)
      if (!FPool[k].empty()) fn(FPool[k]);
  }
  void Clear();

 private:
  void Materialize();
  std::uint32_t NewSlot();
  void Release(std::uint32_t h);
  std::int64_t FSize = 0;
  std::int64_t FIdentity = 0;       // while FRef is empty: rows below are raw records
  std::vector<std::uint32_t> FRef;  // empty, or one handle per row
  std::vector<std::vector<std::uint32_t>> FPool;
  std::vector<std::uint32_t> FFree;  // released pool slots
};

// Entry Symbol of field f as NumberWithoutText and FormattedSymbolText of
// TDatArray see it, for code that holds fields rather than a table.
std::optional<double> NumberWithoutText(const TQvdField& f, std::uint32_t Symbol);
std::string FormattedValueText(const TQvdField& f, std::uint32_t Symbol);

class TDatArray {
 public:
  TDatArray();
  ~TDatArray();
  TDatArray(const TDatArray&) = delete;
  TDatArray& operator=(const TDatArray&) = delete;

  // ---------------------------------------------------------------- properties
  std::int32_t FieldsCount() const { return FFieldsCount; }
  void SetFieldsCount(std::int32_t v) { FFieldsCount = v; }
  TQvdFile* QVD() const { return FQVD; }
  // Rebuilds the column map: one column per field, in field order.
  void SetQVD(TQvdFile* Value);
  bool Marked() const { return FMarked; }
  void SetMarked(bool v) { FMarked = v; }
  std::int64_t RowCount() const { return FData.Size(); }
  void SetRowCount(std::int64_t v);
  // Display order: field positions in QVD()->Fields. A column move reorders
  // this and then calls RefreshFieldMap.
  std::vector<std::int32_t>& FFPPos() { return FFPPosV; }
  const std::vector<std::int32_t>& FFPPos() const { return FFPPosV; }
  const TFP& FP() const { return FPV; }

  // The raw block: `rows` records of RecordByteSize bytes, as read. The loader
  // hands over the buffer the index table was read into.
  void SetRawBlock(TCArray&& block, std::int64_t rows);
  const TCArray& RawBlock() const { return FAData; }
  std::int64_t RawRows() const { return FRawRows; }
  // True when `row` has a buffer of its own.
  bool RowInStore(std::int64_t row) const { return FData.Row(row) != nullptr; }

  bool ReadingData = false;
  std::int64_t RecordByteSize = 0;
  // Long passes over the rows report here (done, total) between rows, before
  // they change anything or where they can take back what they did; the
  // callee may raise to stop the pass.
  std::function<void(std::int64_t, std::int64_t)> Progress;

  // ---------------------------------------------------------------- cells
  std::uint32_t GetCellID(std::int64_t Row, std::int32_t Col) const;
  std::string GetCellValue(std::int64_t Row, std::int32_t Col) const;
  // The same text without a copy (an empty text for NULL); valid until the
  // dictionary changes.
  std::string_view CellText(std::int64_t Row, std::int32_t Col) const;
  // The text of a column's symbol as GetRows gives it (an empty text for
  // NULL), the text CellText gives for a cell that holds it.
  std::string_view SymbolText(std::int32_t Col, std::uint32_t Symbol) const {
    const TQvdField& f = *FPV[static_cast<std::size_t>(Col)];
    return Symbol < static_cast<std::uint64_t>(f.Values.Count()) ? f.Values.data.Text(Symbol)
                                                                 : std::string_view();
  }
  // Asks memory for what SymbolText will read, one step at a time: the end
  // of the entry's text in the dictionary's column, the end before it when
  // that lies on another cache line, the text. A reader going through many
  // rows asks for the rows a little ahead (ends furthest, texts nearest), so
  // that large dictionaries read in no order cost no wait; dictionaries
  // small enough to stay in the cache are left alone. Always inlined: a
  // function that only reads and prefetches counts for the compiler as one
  // without effects, and a call to it is dropped.
  enum class TPrefetch { Slot, Entry, Text };
  [[gnu::always_inline]] void PrefetchSymbol(std::int32_t Col, std::uint32_t Symbol,
                                             TPrefetch Step) const {
    const TQvdField& f = *FPV[static_cast<std::size_t>(Col)];
    if (f.Values.Count() < (1 << 14) || Symbol >= static_cast<std::uint64_t>(f.Values.Count()))
      return;
    const std::uint32_t* end = &f.Values.data.Columns().Ends[Symbol];
    if (Step == TPrefetch::Slot)
      __builtin_prefetch(end);
    else if (Step == TPrefetch::Entry) {
      if (Symbol > 0 && (reinterpret_cast<std::uintptr_t>(end) & 63) == 0)
        __builtin_prefetch(end - 1);
    } else
      __builtin_prefetch(f.Values.data.Text(Symbol).data());
  }
  std::string GetCellValueD(const TDataRecord& D, std::int32_t Col) const;
  std::int32_t GetCellValueID(std::int64_t Row, std::int32_t Col) const;
  std::int32_t GetCellValuesCount(std::int64_t Row, std::int32_t Col);
  bool GetCellValueMarked(std::int64_t Row, std::int32_t Col) const;
  bool GetRowMarked(std::int64_t Row) const;
  TDataRecord GetData(std::int64_t Index) const;
  // What GetData gives for rows First .. First + Count - 1, one symbol index
  // per column (FP()) each, row after row into Out; with Columns only those
  // columns, in that order.
  void GetRows(std::int64_t First, std::int64_t Count, std::uint32_t* Out,
               const std::vector<std::int32_t>* Columns = nullptr) const;
  void SetData(std::int64_t Index, const TDataRecord& Value);
  // Raises the conversion error of the field's kind; then nothing changed.
  // AsText: a new value becomes a text symbol whatever the field's kind.
  void SetCellValue(std::int64_t Row, std::int32_t Col, const std::string& Value,
                    bool AsText = false);
  // With InFieldFormat the value part shows a number without a text of its
  // own as FormattedSymbolText does.
  std::string GetMetaData(std::int64_t Row, std::int32_t Col, bool InFieldFormat = false) const;

  // ---------------------------------------------------------------- numbers in their field's
  // format The number of a column's symbol when the value has no text of its own: a stored integer
  // or real, or a dual whose text is only the one a reader makes for its number (a QVX number's
  // general text, a date text); nothing for NULL, texts and duals with texts of their own ("007",
  // "2010-01-04", "1.50").
  std::optional<double> NumberWithoutText(std::int32_t Col, std::uint32_t Symbol) const;
  // True when the column's field has a number format that shows numbers its
  // own way (FormatShowsNumbers); only then can a text differ from SymbolText.
  bool ColumnShowsNumbers(std::int32_t Col) const;
  // The text of the symbol as the grid shows it: a number without a text of
  // its own in its field's number format (FormatByNumberFormat), every other
  // value as SymbolText.
  std::string FormattedSymbolText(std::int32_t Col, std::uint32_t Symbol) const;
  std::string FormattedCellText(std::int64_t Row, std::int32_t Col) const {
    return FormattedSymbolText(Col, GetCellID(Row, Col));
  }
  // GetCellValueD in the field's format, for the exports.
  std::string FormattedCellTextD(const TDataRecord& D, std::int32_t Col) const;
  // The text an edit of a cell stores: where the cell shows a number in its
  // field's format (a NULL cell: where the field's values are such numbers)
  // and Text reads by that format, the text the field's numbers have without
  // one (a date text in a date field, else the general number text); the
  // cell's own stored text when Text is what it shows; otherwise Text.
  std::string TextForEdit(std::int64_t Row, std::int32_t Col, const std::string& Text) const;
  // The lowest dictionary entry of the column's field with exactly this
  // text, or -1 (the field's index is built on first use).
  std::int32_t IndexOfText(std::int32_t Col, std::string_view Text);
  // The column's field has its index built.
  bool HasIndex(std::int32_t Col) const;
  std::string GetDataType(std::int64_t Row, std::int32_t Col) const;

  // ---------------------------------------------------------------- rows and columns
  void InsertRow(std::int64_t Value);
  // Count rows of NULLs at At; no other row moves its stored bytes.
  void InsertRows(std::int64_t At, std::int64_t Count);
  void DeleteRows(std::int64_t FromIndex, std::int64_t RecordsToDelete);
  void DeleteMarked();
  // DeleteRows and DeleteMarked that hand the rows out, so that PutRows can
  // bring them back, counters included.
  TRowStore::TTaken TakeRows(std::int64_t FromIndex, std::int64_t RecordsToDelete);
  TRowStore::TTaken TakeMarked();
  // Places ascending.
  TRowStore::TTaken TakeRowsAt(const std::vector<std::int64_t>& Places);
  void PutRows(TRowStore::TTaken&& Rows);
  void InsertCol(std::int32_t Value);
  void DeleteCols(std::int32_t FromIndex, std::int32_t ColumnsToDelete);
  // Takes columns off the display without the last-column rule (for undo);
  // returns their field positions.
  std::vector<std::int32_t> HideFields(std::int32_t At, std::int32_t Count);
  // Shows fields of the QVD object (by position) again from display place At.
  void ShowFields(std::int32_t At, const std::vector<std::int32_t>& Positions);
  // Stable: rows with equal texts keep their order; NULL and empty first.
  void Sort(std::int32_t Col);
  // The order Sort gives (row i takes old row Order[i]); empty when nothing
  // moves. Reorder applies it, or with Inverse takes it back. Descending:
  // the largest text first, NULL and empty last, equal texts still in
  // their order.
  std::vector<std::uint32_t> SortOrder(std::int32_t Col, bool Descending = false);
  void Reorder(const std::vector<std::uint32_t>& Order, bool Inverse);
  // A cell by field position in QVD()->Fields, shown or not; Put keeps the
  // counters true. For undo: symbols stay valid because entries are never
  // removed from a dictionary while the table is open.
  std::uint32_t FieldSymbol(std::int64_t Row, std::int32_t FieldPos) const;
  void PutFieldSymbol(std::int64_t Row, std::int32_t FieldPos, std::uint32_t Symbol);
  void UnMarkAll();
  void RefreshFieldMap();

  // ---------------------------------------------------------------- statistics
  // Each pass is handed to the executor (none: it runs at once, on the
  // calling thread) and writes only the statistics of the fields: value
  // counts, null and unused counts (CountValues), longest texts
  // (CalculateLength). A new pass of a kind first settles the earlier one of
  // that kind; the two kinds touch different figures. Every operation here
  // that reads or changes statistics, dictionaries or rows waits for the
  // passes first; cell texts may be read meanwhile. Other readers of the
  // statistics call WaitForStatistics.
  void CountValues();
  void CalculateLength();
  // Returns once no pass is pending: a pass the executor has not started yet
  // runs here, on the calling thread, so that waiting never depends on the
  // executor having a free thread; one it has started is waited for.
  void WaitForStatistics();
  bool StatisticsRunning() const;
  void SetExecutor(TExecutor Executor) { FExecutor = std::move(Executor); }

  // ---------------------------------------------------------------- readers
  // Counts the changes to rows, cells, columns and dictionaries: whatever is
  // made from the table holds while the count it was made at does.
  std::uint64_t Generation() const { return FGeneration.load(); }
  // Work that reads rows and dictionaries for a cache of its own, on the
  // executor (none: at once, on the calling thread). Every change to the
  // table first sets Stop and waits until Work returns; a job the executor
  // has not started by then never runs, nor after the table has gone.
  // Marks change without the table knowing: Work must not read them.
  void StartReader(std::function<void(const std::atomic<bool>& Stop)> Work);

 private:
  // What every change does first (a change of the generation comes with
  // it, so whoever waits for a reader can tell it was stopped).
  void StopReaders();
  // Before any change of rows, cells, columns or dictionaries.
  void Changing();
  struct TReader;
  std::mutex FReadersM;
  std::vector<std::shared_ptr<TReader>> FReaders;
  std::atomic<std::uint64_t> FGeneration{0};

  void Report(std::int64_t Done, std::int64_t Total) const {
    if (Progress) Progress(Done, Total);
  }
  std::uint32_t DecodeRaw(std::int64_t Row, const TQvdField& f) const;
  std::uint32_t DecodeRecord(std::int64_t Rec, const TQvdField& f) const;
  void AddValue(TQvdField& f, std::uint32_t id);
  // Releases (or adds back) every displayed cell of the rows.
  void ReleaseRows(const std::vector<std::int64_t>& Places, bool Release);
  std::optional<TTreeRecord> Entry(const TQvdField& f, std::uint32_t id) const;
  // Releases one use of a cell's value from the counters.
  void ReleaseValue(TQvdField& f, std::uint32_t id);
  // The row's buffer, filled from the raw block when it is new.
  std::vector<std::uint32_t>& RowBuffer(std::int64_t Row);
  void DoCountValues();
  void DoCalculateLength();
  // One pass handed out: shared with the executor's job, which may outlive
  // the array (it then finds the pass claimed and does nothing).
  struct TPass;
  std::shared_ptr<TPass> StartPass(void (TDatArray::*Work)());
  // Runs the pass here (or, without RunUnclaimed, drops it) when nobody has
  // claimed it, else waits for it; then forgets it.
  static void Settle(std::shared_ptr<TPass>& Pass, bool RunUnclaimed = true);

  std::int32_t FFieldsCount = 0;
  TQvdFile* FQVD = nullptr;
  bool FMarked = false;
  TCArray FAData;
  TRowStore FData;
  std::vector<std::int32_t> FFPPosV;
  TFP FPV;
  std::int64_t FRawRows = 0;
  // Per field (by ID): the dictionary size the raw block was written against.
  // Entries added by edits lie beyond it, so a raw cell that decodes past the
  // file's symbols stays NULL however the dictionary grows.
  std::vector<std::int64_t> FRawSymbols;
  TExecutor FExecutor;
  // Set when the table goes: a pass under way stops at its next check, since
  // nobody will read its figures.
  std::atomic<bool> FClosing{false};
  std::shared_ptr<TPass> FCountPass;
  std::shared_ptr<TPass> FLengthPass;
};

}  // namespace vyro
