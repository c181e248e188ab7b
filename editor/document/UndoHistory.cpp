/*
 * Keeps two stacks of entries, the next to undo or redo at the back, under one byte total; Undone
 * and Redone only move an entry across and run no step.
 */
#include "UndoHistory.h"

namespace vyro {

std::size_t TUndoEntry::Bytes() const {
  std::size_t n = sizeof(TUndoEntry) + Name.capacity();
  for (const auto& s : Steps) n += s->Bytes();
  return n;
}

void TUndoHistory::Push(TUndoEntry Entry) {
  // An entry must still report the size it had when pushed, or FBytes drifts.
  for (const TUndoEntry& e : FRedo) FBytes -= e.Bytes();
  FRedo.clear();
  FBytes += Entry.Bytes();
  FUndo.push_back(std::move(Entry));
  Trim();
}

void TUndoHistory::Trim() {
  while (FBytes > FLimit && !FUndo.empty()) {
    FBytes -= FUndo.front().Bytes();
    FUndo.pop_front();
  }
  // Only redo entries left and still too much: they go too, newest last.
  while (FBytes > FLimit && !FRedo.empty()) {
    // The front would be redone last, so the entries left can still be redone in turn.
    FBytes -= FRedo.front().Bytes();
    FRedo.erase(FRedo.begin());
  }
}

const std::string& TUndoHistory::UndoName() const {
  static const std::string none;
  return FUndo.empty() ? none : FUndo.back().Name;
}

const std::string& TUndoHistory::RedoName() const {
  static const std::string none;
  return FRedo.empty() ? none : FRedo.back().Name;
}

// Call only while CanUndo() holds; FBytes stays, as it counts both sides.
void TUndoHistory::Undone() {
  FRedo.push_back(std::move(FUndo.back()));
  FUndo.pop_back();
}

void TUndoHistory::Redone() {
  FUndo.push_back(std::move(FRedo.back()));
  FRedo.pop_back();
}

void TUndoHistory::Clear() {
  FUndo.clear();
  FRedo.clear();
  FBytes = 0;
}

void TUndoHistory::SetLimit(std::size_t Bytes) {
  FLimit = Bytes;
  Trim();
}

}  // namespace vyro
