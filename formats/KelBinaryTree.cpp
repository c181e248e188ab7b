#include "KelBinaryTree.h"

#include <algorithm>
#include <utility>

namespace vyro {

TKelBinaryTree::TKelBinaryTree() = default;

TKelBinaryTree::~TKelBinaryTree() { ResetDATA(); }

TKelBinaryTree::TKelBinaryTree(TKelBinaryTree&& o) noexcept
    : FCount(std::exchange(o.FCount, 0)),
      data(std::move(o.data)),
      OwnsData(o.OwnsData),
      FTreeNeedsRebilding(std::exchange(o.FTreeNeedsRebilding, false)),
      FSlots(std::move(o.FSlots)),
      FUsed(std::exchange(o.FUsed, 0)),
      FIndexed(std::exchange(o.FIndexed, 0)),
      FBlocks(std::move(o.FBlocks)),
      FBlockSize(std::exchange(o.FBlockSize, 0)),
      FBlockUsed(std::exchange(o.FBlockUsed, 0)) {
  o.data.clear();
  o.FSlots.clear();
  o.FBlocks.clear();
}

TKelBinaryTree& TKelBinaryTree::operator=(TKelBinaryTree&& o) noexcept {
  if (this != &o) {
    FSlots = std::move(o.FSlots);
    FUsed = std::exchange(o.FUsed, 0);
    FIndexed = std::exchange(o.FIndexed, 0);
    data = std::move(o.data);
    FBlocks = std::move(o.FBlocks);
    FCount = std::exchange(o.FCount, 0);
    OwnsData = o.OwnsData;
    FTreeNeedsRebilding = std::exchange(o.FTreeNeedsRebilding, false);
    FBlockSize = std::exchange(o.FBlockSize, 0);
    FBlockUsed = std::exchange(o.FBlockUsed, 0);
    o.data.clear();
    o.FSlots.clear();
    o.FBlocks.clear();
  }
  return *this;
}

TTreeRecord* TKelBinaryTree::NewEntry() {
  if (FBlockUsed == FBlockSize) {
    FBlockSize = FBlockSize == 0 ? kFirstBlock : std::min(FBlockSize * 2, kMaxBlock);
    FBlocks.push_back(std::make_unique<TTreeRecord[]>(FBlockSize));
    FBlockUsed = 0;
  }
  return &FBlocks.back()[FBlockUsed++];  // fresh from the block, never reused
}

std::int32_t TKelBinaryTree::Append(TTreeRecord* e) {
  e->ID = FCount;
  // The array may hold more slots than entries (someone may have sized it);
  // the entry always goes to slot FCount.
  if (static_cast<std::size_t>(FCount) < data.size())
    data[FCount] = e;
  else
    data.push_back(e);
  FTreeNeedsRebilding = true;
  return FCount++;
}

std::int32_t TKelBinaryTree::AddStringToArray(const std::string& S) {
  TTreeRecord* e = NewEntry();
  e->StrValue = S;
  return Append(e);
}

std::int32_t TKelBinaryTree::AddStringToArray(std::string&& S) {
  TTreeRecord* e = NewEntry();
  e->StrValue = std::move(S);
  return Append(e);
}

std::int32_t TKelBinaryTree::AddStringToTree(const std::string& S) {
  const bool complete = FIndexed == FCount;
  const std::int32_t i = AddStringToArray(S);
  AddToTree(data[i]);
  if (complete) FIndexed = FCount;
  return i;
}

std::size_t TKelBinaryTree::Find(std::string_view s, std::uint32_t h) const {
  const std::size_t mask = FSlots.size() - 1;
  for (std::size_t k = h & mask;; k = (k + 1) & mask) {
    const TSlot& slot = FSlots[k];
    if (slot.Pos == 0 || (slot.Hash == h && data[slot.Pos - 1]->StrValue == s)) return k;
  }
}

void TKelBinaryTree::GrowIndex(std::size_t n) {
  if (FSlots.size() >= 2 * n && !FSlots.empty()) return;
  std::size_t size = 16;
  while (size < 2 * n) size *= 2;
  std::vector<TSlot> old;
  old.swap(FSlots);
  FSlots.assign(size, TSlot{});
  const std::size_t mask = size - 1;
  for (const TSlot& slot : old) {
    if (slot.Pos == 0) continue;
    std::size_t k = slot.Hash & mask;
    while (FSlots[k].Pos != 0) k = (k + 1) & mask;
    FSlots[k] = slot;
  }
}

bool TKelBinaryTree::Insert(std::uint32_t Pos) {
  GrowIndex(FUsed + 1);
  const std::string& s = data[Pos]->StrValue;
  const std::uint32_t h = HashOf(s);
  const std::size_t k = Find(s, h);
  if (FSlots[k].Pos != 0) return false;
  FSlots[k] = {h, Pos + 1};
  ++FUsed;
  return true;
}

bool TKelBinaryTree::AddToTree(TTreeRecordPtr APtr) {
  if (!APtr) return false;
  // The index names entries by their place in the array.
  std::int64_t pos = APtr->ID;
  if (pos < 0 || pos >= static_cast<std::int64_t>(data.size()) || data[pos] != APtr) {
    const auto it = std::find(data.begin(), data.end(), APtr);
    if (it == data.end()) return false;
    pos = it - data.begin();
  }
  return Insert(static_cast<std::uint32_t>(pos));
}

std::int32_t TKelBinaryTree::IndexOf(std::string_view StrValue) const {
  if (FUsed == 0) return -1;
  const TSlot& slot = FSlots[Find(StrValue, HashOf(StrValue))];
  return slot.Pos == 0 ? -1 : data[slot.Pos - 1]->ID;
}

void TKelBinaryTree::RebuildTree() {
  FSlots.clear();
  FUsed = 0;
  GrowIndex(static_cast<std::size_t>(FCount));
  for (std::int32_t i = 0; i < FCount; ++i) Insert(static_cast<std::uint32_t>(i));
  FIndexed = FCount;
}

void TKelBinaryTree::UpdateTree() {
  if (FIndexed > FCount) {
    RebuildTree();
    return;
  }
  GrowIndex(static_cast<std::size_t>(FCount));
  for (std::int32_t i = FIndexed; i < FCount; ++i) Insert(static_cast<std::uint32_t>(i));
  FIndexed = FCount;
}

void TKelBinaryTree::ResetDATA() {
  std::vector<TSlot>().swap(FSlots);
  FUsed = 0;
  FIndexed = 0;
  data.clear();
  data.shrink_to_fit();
  FCount = 0;
  FTreeNeedsRebilding = false;
  if (OwnsData) {
    FBlocks.clear();
    FBlockSize = 0;
    FBlockUsed = 0;
  }
}

void TKelBinaryTree::UnMark() {
  for (std::int32_t i = 0; i < FCount; ++i) data[i]->Selected = false;
}

void TKelBinaryTree::Reserve(std::size_t n) { data.reserve(n); }

}  // namespace vyro
