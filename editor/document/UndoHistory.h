// TUndoHistory: the steps a document can take back and do again. Each entry
// is one command as the user sees it (a paste, a sort, a replace of many
// cells) made of steps that know how to reverse themselves, plus the
// document's revision and modified flag on both sides, so that undo brings
// the "unsaved" state back too. Memory is bounded: entries report their
// size, and the oldest are dropped once the total passes the limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace vyro {

class TQvDocument;

class TUndoStep {
 public:
  virtual ~TUndoStep() = default;
  virtual void Undo(TQvDocument& Doc) = 0;
  virtual void Redo(TQvDocument& Doc) = 0;
  // Memory held by the step, for the history's bound.
  virtual std::size_t Bytes() const = 0;
};

struct TUndoEntry {
  std::string Name;
  std::vector<std::unique_ptr<TUndoStep>> Steps;
  bool ModifiedBefore = false;
  bool ModifiedAfter = false;
  std::uint64_t RevisionBefore = 0;
  std::uint64_t RevisionAfter = 0;
  std::size_t Bytes() const;
};

class TUndoHistory {
 public:
  static constexpr std::size_t kDefaultLimit = std::size_t{256} << 20;

  // A new entry ends every redo; entries beyond the limit go, oldest first
  // (an entry larger than the limit on its own is not kept at all).
  void Push(TUndoEntry Entry);
  bool CanUndo() const { return !FUndo.empty(); }
  bool CanRedo() const { return !FRedo.empty(); }
  const std::string& UndoName() const;
  const std::string& RedoName() const;
  // The entry to take back (moved to the redo side) or to do again.
  TUndoEntry* NextUndo() { return FUndo.empty() ? nullptr : &FUndo.back(); }
  TUndoEntry* NextRedo() { return FRedo.empty() ? nullptr : &FRedo.back(); }
  void Undone();
  void Redone();
  void Clear();
  std::size_t Limit() const { return FLimit; }
  void SetLimit(std::size_t Bytes);
  std::size_t Bytes() const { return FBytes; }
  std::size_t UndoCount() const { return FUndo.size(); }

 private:
  void Trim();
  std::deque<TUndoEntry> FUndo;
  std::vector<TUndoEntry> FRedo;
  std::size_t FLimit = kDefaultLimit;
  std::size_t FBytes = 0;  // undo and redo sides together
};

}  // namespace vyro
