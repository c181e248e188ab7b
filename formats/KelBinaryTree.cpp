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
      FIndex(std::move(o.FIndex)),
      FBlocks(std::move(o.FBlocks)),
      FBlockSize(std::exchange(o.FBlockSize, 0)),
      FBlockUsed(std::exchange(o.FBlockUsed, 0)) {
  o.data.clear();
  o.FIndex.clear();
  o.FBlocks.clear();
}

TKelBinaryTree& TKelBinaryTree::operator=(TKelBinaryTree&& o) noexcept {
  if (this != &o) {
    FIndex = std::move(o.FIndex);
    data = std::move(o.data);
    FBlocks = std::move(o.FBlocks);
    FCount = std::exchange(o.FCount, 0);
    OwnsData = o.OwnsData;
    FTreeNeedsRebilding = std::exchange(o.FTreeNeedsRebilding, false);
    FBlockSize = std::exchange(o.FBlockSize, 0);
    FBlockUsed = std::exchange(o.FBlockUsed, 0);
    o.data.clear();
    o.FIndex.clear();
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
  const std::int32_t i = AddStringToArray(S);
  AddToTree(data[i]);
  return i;
}

bool TKelBinaryTree::AddToTree(TTreeRecordPtr APtr) {
  if (!APtr) return false;
  return FIndex.insert(APtr).second;
}

std::int32_t TKelBinaryTree::IndexOf(std::string_view StrValue) const {
  const auto it = FIndex.find(StrValue);
  return it == FIndex.end() ? -1 : (*it)->ID;
}

void TKelBinaryTree::RebuildTree() {
  FIndex.clear();
  FIndex.reserve(static_cast<std::size_t>(FCount));
  for (std::int32_t i = 0; i < FCount; ++i) FIndex.insert(data[i]);
}

void TKelBinaryTree::ResetDATA() {
  FIndex.clear();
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
