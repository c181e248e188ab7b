// The value dictionary of one QVD field: entries in symbol-index order (the
// authority) plus a search index that finds the lowest index of a text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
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
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept {
      return std::hash<std::string_view>{}(s);
    }
    std::size_t operator()(const TTreeRecord* p) const noexcept { return (*this)(p->StrValue); }
  };
  struct Eq {
    using is_transparent = void;
    static std::string_view V(std::string_view s) { return s; }
    static std::string_view V(const TTreeRecord* p) { return p->StrValue; }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const noexcept {
      return V(a) == V(b);
    }
  };

  TTreeRecord* NewEntry();
  std::int32_t Append(TTreeRecord* e);

  bool FTreeNeedsRebilding = false;
  std::unordered_set<TTreeRecord*, Hash, Eq> FIndex;
  // Blocks double from a few entries, so that small dictionaries stay small.
  static constexpr std::size_t kFirstBlock = 8;
  static constexpr std::size_t kMaxBlock = 4096;
  std::vector<std::unique_ptr<TTreeRecord[]>> FBlocks;  // entries created here
  std::size_t FBlockSize = 0;                           // slots of the last block
  std::size_t FBlockUsed = 0;                           // used slots of the last block
};

}  // namespace vyro
