// The value dictionary of one QVD field: entries in symbol-index order (the
// authority) plus a search index that finds the lowest index of a text.
//
// The entries are stored in columns, not one object each: all texts one after
// another in a single arena with the end of each, and the counts, stored-byte
// positions and marks in arrays of their own. A field of millions of values
// thus costs about 12 bytes per value plus its text, and no allocation each.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vyro {

// An entry's mark, one bit of the dictionary's mark column.
class TTreeMark {
 public:
  TTreeMark(std::uint64_t& Word, std::uint64_t Bit) : FWord(&Word), FBit(Bit) {}
  operator bool() const { return (*FWord & FBit) != 0; }
  // Passes over the entries mark them from several threads at once; the
  // entries of one word may belong to different threads.
  const TTreeMark& operator=(bool v) const {
    std::atomic_ref<std::uint64_t> w(*FWord);
    if (v)
      w.fetch_or(FBit, std::memory_order_relaxed);
    else
      w.fetch_and(~FBit, std::memory_order_relaxed);
    return *this;
  }
  const TTreeMark& operator=(const TTreeMark& o) const { return *this = static_cast<bool>(o); }
  TTreeMark(const TTreeMark&) = default;

 private:
  std::uint64_t* FWord;
  std::uint64_t FBit;
};

struct TTreeColumns;

// An entry's stored-byte position, read and written through the columns,
// which compute it for entries laid out one after another in a known form.
class TTreeRecordId {
 public:
  TTreeRecordId(TTreeColumns& Cols, std::size_t I) : FCols(&Cols), FI(I) {}
  inline operator std::int32_t() const;
  inline const TTreeRecordId& operator=(std::int32_t v) const;
  const TTreeRecordId& operator=(const TTreeRecordId& o) const {
    return *this = static_cast<std::int32_t>(o);
  }
  TTreeRecordId(const TTreeRecordId&) = default;

 private:
  TTreeColumns* FCols;
  std::size_t FI;
};

// One entry seen through the columns: its text, and its count, stored-byte
// position and mark by reference. Valid until the dictionary grows or is
// reset, like a reference into a vector. `data[i]->Count` reads as it would
// through a pointer to an entry object.
struct TTreeRecord {
  std::int32_t ID;            // position in the array = symbol index
  std::string_view StrValue;  // the text a cell shows
  TTreeMark Selected;         // marked (search hits, user marks)
  TTreeRecordId RecordId;     // type byte position in the field's ValuesBuffer; -1: none
  std::int32_t& Count;        // cells that use the entry
  const TTreeRecord* operator->() const { return this; }
  TTreeRecord operator*() const { return *this; }
  // The same entry of the same columns.
  friend bool operator==(const TTreeRecord& a, const TTreeRecord& b) {
    return &a.Count == &b.Count;
  }
};

// How the stored symbols of a run of entries lie one after another, so that
// their positions follow from their texts: a plain text symbol is its type
// byte, the text and a zero byte; a 32-bit integer symbol is five bytes and
// its text is the integer's decimal form.
enum class TStoredForm : std::uint8_t { None, Texts, Ints };

// The columns of a dictionary.
struct TTreeColumns {
  std::string Text;  // every entry's text, one after another
  // The low 32 bits of the end of each entry's text in Text; Wraps[k] is the
  // first entry whose end lies at or beyond (k + 1) * 2^32, so that the ends
  // cost 4 bytes each however large the arena grows.
  std::vector<std::uint32_t> Ends;
  std::vector<std::size_t> Wraps;
  // The first Implicit entries are stored in Form, one after another from
  // byte 0, and their positions are computed; RecordIds holds the positions
  // of the entries after them. A table read from a file thus keeps no
  // position for each of its values.
  TStoredForm Form = TStoredForm::None;
  std::size_t Implicit = 0;
  std::vector<std::int32_t> RecordIds;
  std::vector<std::int32_t> Counts;
  std::vector<std::uint64_t> Marks;  // one bit per entry

  std::size_t Size() const { return Ends.size(); }
  std::uint64_t End(std::size_t i) const {
    std::uint64_t high = 0;
    if (!Wraps.empty())
      for (const std::size_t w : Wraps)
        if (w <= i) ++high;
    return (high << 32) | Ends[i];
  }
  std::string_view TextOf(std::size_t i) const {
    const std::uint64_t b = i == 0 ? 0 : End(i - 1);
    return std::string_view(Text.data() + b, static_cast<std::size_t>(End(i) - b));
  }
  std::int32_t RecordIdOf(std::size_t i) const {
    if (i >= Implicit) return RecordIds[i - Implicit];
    if (Form == TStoredForm::Ints) return static_cast<std::int32_t>(5 * i);
    return static_cast<std::int32_t>(2 * i + (i == 0 ? 0 : End(i - 1)));
  }
  void SetRecordId(std::size_t i, std::int32_t v);
  // The position the next entry has when it continues the computed run.
  std::int64_t NextImplicitId() const {
    const std::size_t i = Size();
    return Form == TStoredForm::Ints ? static_cast<std::int64_t>(5 * i)
                                     : static_cast<std::int64_t>(2 * i + Text.size());
  }
  // Appends an entry with no stored bytes (position -1).
  void Append(std::string_view S);
  // Appends the text, count and mark of an entry, not its position.
  void AppendText(std::string_view S);
  // Appends an entry whose stored symbol starts at byte At. Type is the
  // symbol's type byte when S is exactly what the form of that type implies
  // (the stored text, or the decimal form of the stored integer), else 0.
  // The position is computed while every entry so far is and the symbol
  // continues their run.
  void AppendStored(std::string_view S, std::int32_t At, std::uint8_t Type);
  void Reserve(std::size_t n, std::size_t TextBytes);
  void ShrinkToFit();
};

// The entries in index order. Copying it shares the columns: a save lends
// the document's entries to its writer this way, without copying them.
class TTreeRecords {
 public:
  TTreeRecords() : FCols(std::make_shared<TTreeColumns>()) {}
  TTreeRecord operator[](std::size_t i) const {
    TTreeColumns& c = *FCols;
    return TTreeRecord{static_cast<std::int32_t>(i), c.TextOf(i),
                       TTreeMark(c.Marks[i >> 6], std::uint64_t{1} << (i & 63)),
                       TTreeRecordId(c, i), c.Counts[i]};
  }
  std::string_view Text(std::size_t i) const { return FCols->TextOf(i); }
  std::size_t size() const { return FCols->Size(); }
  bool empty() const { return FCols->Size() == 0; }
  // Names the storage: it changes when the dictionary is reset or replaced.
  const void* data() const { return FCols.get(); }
  TTreeColumns& Columns() const { return *FCols; }

 private:
  friend class TKelBinaryTree;
  std::shared_ptr<TTreeColumns> FCols;
};

TTreeRecordId::operator std::int32_t() const { return FCols->RecordIdOf(FI); }
const TTreeRecordId& TTreeRecordId::operator=(std::int32_t v) const {
  FCols->SetRecordId(FI, v);
  return *this;
}

class TKelBinaryTree {
 public:
  TKelBinaryTree();
  ~TKelBinaryTree();
  TKelBinaryTree(TKelBinaryTree&& o) noexcept;
  TKelBinaryTree& operator=(TKelBinaryTree&& o) noexcept;
  TKelBinaryTree(const TKelBinaryTree&) = delete;
  TKelBinaryTree& operator=(const TKelBinaryTree&) = delete;

  std::int32_t Count() const { return FCount; }
  bool TreeNeedsRebilding() const { return FTreeNeedsRebilding; }

  // Appends an entry to the array only; returns its index.
  std::int32_t AddStringToArray(std::string_view S);
  // The same for an entry read with its stored symbol of type byte Type at
  // byte At of the field's stored bytes.
  std::int32_t AddStoredToArray(std::string_view S, std::int32_t At, std::uint8_t Type);
  // Appends, then indexes it unless its text is indexed already.
  std::int32_t AddStringToTree(std::string_view S);
  // false when an entry with an equal text is indexed already.
  bool AddToTree(const TTreeRecord& APtr);
  // Lowest indexed entry with exactly this text, or -1.
  std::int32_t IndexOf(std::string_view StrValue) const;
  // Indexes data[0 .. FCount-1] in order, so that the lowest index wins.
  void RebuildTree();
  // Indexes only the entries appended since the index last covered the
  // array (RebuildTree, or AddStringToTree on a complete index): the same
  // index as RebuildTree, unless data was changed directly.
  void UpdateTree();
  // Every entry of the array has been offered to the index (RebuildTree or
  // UpdateTree ran, and entries came since only through AddStringToTree).
  bool IndexComplete() const { return FIndexed == FCount; }
  // Empties index and array. Columns shared with another dictionary (see
  // TTreeRecords) stay as they are for it.
  void ResetDATA();
  void UnMark();
  // Room for n entries with TextBytes of text without reallocating.
  void Reserve(std::size_t n, std::size_t TextBytes = 0);
  // Gives back the room reserved beyond the entries.
  void ShrinkToFit();

  std::int32_t FCount = 0;
  TTreeRecords data;  // index order; data.size() may exceed FCount
  // Kept for the callers that lend entries; the columns are released when
  // the last dictionary sharing them lets go, whoever made them.
  bool OwnsData = true;

 private:
  bool FTreeNeedsRebilding = false;
  // The search index: open addressing over positions in data, each slot the
  // text's hash and the position + 1 (0: empty), so that millions of
  // entries cost 8 bytes a slot and no allocation each.
  struct TSlot {
    std::uint32_t Hash = 0;
    std::uint32_t Pos = 0;
  };
  static std::uint32_t HashOf(std::string_view s) {
    return static_cast<std::uint32_t>(std::hash<std::string_view>{}(s));
  }
  // The columns the next entry goes to, at position FCount.
  TTreeColumns& ColumnsForAppend();
  // The slot holding the text, or the empty slot where it would go.
  std::size_t Find(std::string_view s, std::uint32_t h) const;
  // Grows the table for n entries at most half full.
  void GrowIndex(std::size_t n);
  bool Insert(std::uint32_t Pos);
  std::vector<TSlot> FSlots;
  std::size_t FUsed = 0;
  // data[0 .. FIndexed - 1] have been offered to the index.
  std::int32_t FIndexed = 0;
};

}  // namespace vyro
