// The value dictionary of one QVD field: entries in symbol-index order (the
// authority) plus a search index that finds the lowest index of a text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vyro {

struct TTreeRecord {
  std::int32_t ID = 0;         // position in the array = symbol index
  std::string StrValue;        // the text a cell shows
  bool Selected = false;       // marked (search hits, user marks)
  std::int32_t RecordId = -1;  // type byte position in the field's ValuesBuffer; -1: none
  std::int32_t Count = 0;      // cells that use the entry
};
using TTreeRecordPtr = TTreeRecord*;
using TTreeRecords = std::vector<TTreeRecordPtr>;

// Entries live in blocks owned by the dictionary that created them, so that
// millions of symbols do not cost one allocation each. A dictionary may also
// hold entries that belong to another one (OwnsData false): a save shares the
// document's entries with its writer without copying them.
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
  std::int32_t AddStringToArray(const std::string& S);
  std::int32_t AddStringToArray(std::string&& S);
  // Appends, then indexes it unless its text is indexed already.
  std::int32_t AddStringToTree(const std::string& S);
  // false when an entry with an equal text is indexed already.
  bool AddToTree(TTreeRecordPtr APtr);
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
  // Empties index and array; entries this dictionary created are released
  // only when OwnsData is set (else they stay valid until destruction).
  void ResetDATA();
  void UnMark();
  // Room for n entries without reallocating the array.
  void Reserve(std::size_t n);

  std::int32_t FCount = 0;
  TTreeRecords data;  // index order; data.size() may exceed FCount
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
  // The slot holding the text, or the empty slot where it would go.
  std::size_t Find(std::string_view s, std::uint32_t h) const;
  // Grows the table for n entries at most half full.
  void GrowIndex(std::size_t n);
  bool Insert(std::uint32_t Pos);
  std::vector<TSlot> FSlots;
  std::size_t FUsed = 0;
  // data[0 .. FIndexed - 1] have been offered to the index.
  std::int32_t FIndexed = 0;
  TTreeRecord* NewEntry();
  std::int32_t Append(TTreeRecord* e);

  // Blocks double from a few entries, so that small dictionaries stay small.
  static constexpr std::size_t kFirstBlock = 8;
  static constexpr std::size_t kMaxBlock = 4096;
  std::vector<std::unique_ptr<TTreeRecord[]>> FBlocks;  // entries created here
  std::size_t FBlockSize = 0;                           // slots of the last block
  std::size_t FBlockUsed = 0;                           // used slots of the last block
};

}  // namespace vyro
