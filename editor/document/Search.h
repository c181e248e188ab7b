// Search and replace over a document's values. A search tests the text
// against the dictionary entries of one field or of every displayed field
// and marks those that match, which highlights every cell holding one of
// them; the walk then goes from marked cell to marked cell, and a replace
// puts its text into each of them through the cell's validation, as one
// entry of the undo history.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "DatArray.h"
#include "KelBinaryTree.h"
#include "QvDocument.h"

namespace vyro {

enum TReplaceAction { raCancel, raSkip, raReplace, raReplaceAll };

// The whole text against the whole pattern: "*" is any run of characters
// (none included), "?" exactly one character (a UTF-8 sequence), anything
// else itself. An empty text is an ordinary value.
bool MatchesMask(std::string_view Pattern, std::string_view Text);
// Letters a to z upper-cased, nothing else.
std::string UpperAZ(std::string_view Text);
bool HasWildcards(std::string_view Text);

// Body(Begin, End) over [0, Count) in chunks, on the executor's threads and
// the caller's; returns when every chunk is done. Jobs the executor starts
// late find nothing left and do not touch Body.
void ParallelFor(const TExecutor& Executor, std::int64_t Count, std::int64_t Chunk,
                 const std::function<void(std::int64_t, std::int64_t)>& Body);

// Marks the entries of one field that match Text. Exact and case-sensitive:
// the one entry with that text is marked and no other mark changes. Else
// every entry's mark is set to whether it matches (upper-cased a to z when
// not case-sensitive), so earlier marks of the field go. True when this
// marked at least one entry. Exact lookups go through Lookup (the index of
// the field's texts).
bool MarkValues(TKelBinaryTree& Values, std::string_view Text, bool CaseSensitive,
                const TExecutor& Executor,
                const std::function<std::int32_t(std::string_view)>& Lookup,
                std::int32_t* ExactEntry = nullptr);

// The state of searching in one document and its walk, in grid
// coordinates: row 0 is the header, column 0 the row numbers, grid row r
// shows the r-th visible row.
class TQvSearch {
 public:
  explicit TQvSearch(TQvDocument& Doc);
  ~TQvSearch();

  bool FReplace = false;
  bool FEverSearched = false;
  std::string FSearchField = "All";
  std::string FReplaceWIth;
  std::int64_t FFoundY = 0;
  std::int32_t FFoundX = 0;
  std::int64_t FStartY = 1;
  std::int32_t FStartX = 1;
  std::int32_t FEndX = 0;
  TReplaceAction FAction = raCancel;

  // The model rows the grid shows, in order (a filter); null: every row.
  void SetVisibleRows(const std::vector<std::int64_t>* Rows) { FRows = Rows; }
  // A new table: the field choice goes back to "All".
  void Loaded();
  // Marks were set or cleared other than by Mark (the Mark and UnMark
  // commands, undo, redo).
  void MarksChanged() {
    FMarks.clear();
    FMarksKnown = false;
  }
  // Rows of marked cells: per field of the walk, a flag per block of
  // kMarkBlock model rows that holds a marked cell, made on the executor
  // once the marks are taken, so that Repeat Search skips millions of rows
  // without a mark at once. It holds while the table has not changed since
  // (the walk's own replacements keep it: they only touch cells it has
  // passed); until it is made again the walk reads every row.
  static constexpr std::int64_t kMarkBlock = 4096;
  // Starts making the index when marks are there and it is missing or out
  // of date (after edits and commands). Owner thread; nothing while the
  // document is busy.
  void KeepIndex();
  // The index is made and holds for the marks and the table of now.
  bool IndexReady();
  // Selecting a grid cell: the next walk starts there.
  void CellSelected(std::int64_t GridRow, std::int32_t GridCol) {
    FFoundY = GridRow;
    FFoundX = GridCol;
  }

  // The dialog's field box: "All" and the displayed fields in order, and the
  // entry to select (FSearchField, letter case ignored; else 0).
  std::vector<std::string> FieldChoices(int* Selected = nullptr) const;
  // Starts a search or replace from the top (before the dialog shows).
  void Begin();
  // Marks by the dialog's choices; Field is 0 for "All", else the grid
  // column. A single field clears every mark first. Cancel is polled
  // between fields.
  void Mark(const std::string& Text, bool CaseSensitive, std::int32_t Field,
            const std::atomic<bool>* Cancel = nullptr);

  enum class TWalkEnd {
    Found,            // search: stopped at a marked cell
    End,              // nothing left
    Cancelled,        // the user answered Cancel, or Cancel was set
    ReplaceAllAsked,  // the user answered Yes to all: the rest needs no question
  };
  // Asked at each marked cell in replace mode unless FAction is raReplaceAll.
  using TConfirm = std::function<TReplaceAction(std::int64_t GridRow, std::int32_t GridCol)>;
  // A marked cell reached (before it is asked about or replaced).
  using TVisit = std::function<void(std::int64_t GridRow, std::int32_t GridCol)>;
  // The walk. With StopAtReplaceAll, a Yes to all replaces that cell and
  // ends the walk, so that the caller can run the rest elsewhere; the undo
  // entry stays open until a walk ends otherwise. A replacement that does
  // not convert ends the walk with its error: that cell keeps its value and
  // every cell replaced before it keeps the new one.
  TWalkEnd FindNext(const TConfirm& Confirm = {}, const TVisit& Visit = {},
                    bool StopAtReplaceAll = false, const std::atomic<bool>* Cancel = nullptr);
  // The last cell the walk reached (grid coordinates; 0 when none).
  std::int64_t LastY() const { return FLastY; }
  std::int32_t LastX() const { return FLastX; }
  // Cells replaced by the walks of this run.
  std::int64_t Replaced() const { return FReplaced; }
  // Cells of the searched fields that the last Mark found (each marked
  // value counts the cells that hold it).
  std::int64_t Matched() const { return FMatched; }

 private:
  std::int64_t GridRows() const;
  std::int64_t ModelRow(std::int64_t GridRow) const {
    return FRows ? (*FRows)[static_cast<std::size_t>(GridRow - 1)] : GridRow - 1;
  }
  // The first marked cell at or after (Row, Col) in reading order within
  // the walk's columns, or Row > LastRow.
  void NextMarked(std::int64_t& Row, std::int32_t& Col, std::int64_t LastRow,
                  const std::atomic<bool>* Cancel,
                  const std::vector<const std::vector<std::uint8_t>*>* Blocks);
  TWalkEnd Walk(const TConfirm& Confirm, const TVisit& Visit, bool StopAtReplaceAll,
                const std::atomic<bool>* Cancel);
  // Takes the marks of the walk's columns that are not taken yet.
  void Snapshot();
  void EndRun();
  // Clears every mark before a single-field search. When only searches have
  // marked since the table came, only what they marked is cleared; a field
  // whose every entry the coming pass sets (Remarked) is left to it.
  void ClearMarks(const TQvdField* Remarked);
  std::int32_t FExactEntry = -1;

  TQvDocument& FDoc;
  const std::vector<std::int64_t>* FRows = nullptr;
  std::int64_t FLastY = 0;
  std::int32_t FLastX = 0;
  std::int64_t FReplaced = 0;
  std::int64_t FMatched = 0;
  // Per grid column: a mark per dictionary entry, taken once for the field
  // the column shows and kept until the marks change, so that Repeat Search
  // tests one byte per cell and never reads the dictionary again. Empty
  // for a column without marks.
  struct TColumnMarks {
    const TQvdField* Field = nullptr;
    std::shared_ptr<const std::vector<std::uint8_t>> Marks;  // null: none marked
    std::uint32_t Only = 0xFFFFFFFFu;  // the one marked entry, when there is one
  };
  std::vector<TColumnMarks> FMarks;
  struct TMarkIndex;
  // The last index started (made or not).
  std::shared_ptr<TMarkIndex> FIndex;
  // The index when it holds for the walk's columns now, with the block flags
  // of each of them (null for a column without marks); else null.
  std::shared_ptr<TMarkIndex> UsableIndex(
      std::vector<const std::vector<std::uint8_t>*>* Blocks = nullptr);
  void StartIndex();
  std::unique_ptr<TQvDocument::TEditGroup> FGroup;
  // What the searches marked since the marks were last known.
  struct TMarkedBy {
    TQvdField* Field;
    bool Whole;                         // a pass set every entry's mark
    std::vector<std::int32_t> Entries;  // else: the entries exact searches marked
  };
  std::vector<TMarkedBy> FMarkedBy;
  // False when marks may have come from elsewhere (the Mark command, undo):
  // clearing then visits every entry.
  bool FMarksKnown = false;
};

}  // namespace vyro
