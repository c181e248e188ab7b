/*
 * Stores texts in the order they are added, packed into columns, and finds them through an
 * open-addressing hash index of positions. Additions go through ColumnsForAppend, which first
 * makes the columns this dictionary's own and cuts them to FCount entries. AddStringToTree indexes
 * its entry at once; the array additions leave that to UpdateTree or RebuildTree, and until then
 * IndexOf does not see them. A text added twice keeps both entries, but the index names one.
 */
#include "KelBinaryTree.h"

#include <algorithm>
#include <utility>

namespace vyro {

// ------------------------------------------------------------------ columns

void TTreeColumns::Append(std::string_view S) {
  // The reserve comes here, not in Reserve: a field whose positions are all
  // computed never needs the column.
  if (RecordIds.capacity() == 0 && Ends.capacity() > Size())
    RecordIds.reserve(Ends.capacity() - Implicit);
  AppendText(S);
  RecordIds.push_back(-1);
}

// At is left out while it can be computed: all entries so far must be computed, the form the same
// and NextImplicitId equal to At. After the first explicit entry, later positions are stored as
// well.
void TTreeColumns::AppendStored(std::string_view S, std::int32_t At, std::uint8_t Type) {
  const TStoredForm f = Type == 4   ? TStoredForm::Texts
                        : Type == 1 ? TStoredForm::Ints
                                    : TStoredForm::None;
  if (Implicit == Size() && f != TStoredForm::None) {
    // The first entry sets the form on trial; it is taken back below if At does not fit.
    if (Implicit == 0) Form = f;
    if (Form == f && NextImplicitId() == At) {
      AppendText(S);
      ++Implicit;
      return;
    }
    if (Implicit == 0) Form = TStoredForm::None;
  }
  Append(S);
  RecordIds.back() = At;
}

void TTreeColumns::SetRecordId(std::size_t i, std::int32_t v) {
  if (i < Implicit) {
    if (RecordIdOf(i) == v) return;
    // An entry leaves the computed run: every position becomes explicit.
    std::vector<std::int32_t> ids(Size());
    // Filled before Implicit and Form are reset, while they still describe the computed run.
    for (std::size_t k = 0; k < Size(); ++k) ids[k] = RecordIdOf(k);
    RecordIds = std::move(ids);
    Implicit = 0;
    Form = TStoredForm::None;
  }
  RecordIds[i - Implicit] = v;
}

// The caller must settle the position itself, by raising Implicit or pushing to RecordIds. Ends
// keeps the low 32 bits: an end of 4294967300 is stored as 4, and Wraps notes the entry at which
// the high part rises.
void TTreeColumns::AppendText(std::string_view S) {
  const std::size_t i = Ends.size();
  Text.append(S);
  const std::uint64_t end = Text.size();
  // An end that crosses a 4 GiB line starts a new high part from this entry.
  for (std::uint64_t line = (static_cast<std::uint64_t>(Wraps.size()) + 1) << 32; end >= line;
       line += std::uint64_t{1} << 32)
    Wraps.push_back(i);
  Ends.push_back(static_cast<std::uint32_t>(end));
  Counts.push_back(0);
  if ((i & 63) == 0) Marks.push_back(0);
}

void TTreeColumns::Reserve(std::size_t n, std::size_t TextBytes) {
  Ends.reserve(n);
  Counts.reserve(n);
  Marks.reserve((n + 63) / 64);
  if (TextBytes > Text.size()) Text.reserve(TextBytes);
}

void TTreeColumns::ShrinkToFit() {
  Text.shrink_to_fit();
  Ends.shrink_to_fit();
  Wraps.shrink_to_fit();
  RecordIds.shrink_to_fit();
  Counts.shrink_to_fit();
  Marks.shrink_to_fit();
}

// ------------------------------------------------------------------ the dictionary

TKelBinaryTree::TKelBinaryTree() = default;

TKelBinaryTree::~TKelBinaryTree() = default;

TKelBinaryTree::TKelBinaryTree(TKelBinaryTree&& o) noexcept
    : FCount(std::exchange(o.FCount, 0)),
      data(std::move(o.data)),
      OwnsData(o.OwnsData),
      FTreeNeedsRebilding(std::exchange(o.FTreeNeedsRebilding, false)),
      FSlots(std::move(o.FSlots)),
      FUsed(std::exchange(o.FUsed, 0)),
      FIndexed(std::exchange(o.FIndexed, 0)) {
  // ColumnsForAppend dereferences FCols without a test, so the source gets fresh records and can
  // be filled again.
  o.data = TTreeRecords();
  o.FSlots.clear();
}

TKelBinaryTree& TKelBinaryTree::operator=(TKelBinaryTree&& o) noexcept {
  if (this != &o) {
    FSlots = std::move(o.FSlots);
    FUsed = std::exchange(o.FUsed, 0);
    FIndexed = std::exchange(o.FIndexed, 0);
    data = std::move(o.data);
    FCount = std::exchange(o.FCount, 0);
    OwnsData = o.OwnsData;
    FTreeNeedsRebilding = std::exchange(o.FTreeNeedsRebilding, false);
    o.data = TTreeRecords();
    o.FSlots.clear();
  }
  return *this;
}

std::int32_t TKelBinaryTree::AddStringToArray(std::string_view S) {
  ColumnsForAppend().Append(S);
  FTreeNeedsRebilding = true;
  return FCount++;
}

TTreeColumns& TKelBinaryTree::ColumnsForAppend() {
  TTreeColumns& c = *data.FCols;
  const auto n = static_cast<std::size_t>(std::max(FCount, 0));
  if (data.FCols.use_count() > 1) {
    // Columns lent to (or borrowed from) another dictionary stay as they
    // are for it: this one goes on with a copy of its own entries.
    auto own = std::make_shared<TTreeColumns>();
    const std::size_t keep = std::min(n, c.Size());
    own->Reserve(keep + 1, keep == 0 ? 0 : static_cast<std::size_t>(c.End(keep - 1)));
    own->Form = c.Form;
    for (std::size_t i = 0; i < keep; ++i) {
      // The computed run leads the columns, so it is copied first and stays computed in the copy.
      if (i < c.Implicit) {
        own->AppendText(c.TextOf(i));
        ++own->Implicit;
      } else {
        own->Append(c.TextOf(i));
        own->RecordIds.back() = c.RecordIdOf(i);
      }
      own->Counts[i] = c.Counts[i];
      if (c.Marks[i >> 6] & (std::uint64_t{1} << (i & 63)))
        own->Marks[i >> 6] |= std::uint64_t{1} << (i & 63);
    }
    data.FCols = std::move(own);
    FCount = static_cast<std::int32_t>(keep);
  } else if (c.Size() > n) {
    // The entry always goes to position FCount.
    c.Ends.resize(n);
    while (!c.Wraps.empty() && c.Wraps.back() >= n) c.Wraps.pop_back();
    c.Text.resize(n == 0 ? 0 : static_cast<std::size_t>(c.End(n - 1)));
    // With Implicit 4 and n 10, six explicit positions stay; with n 3 the run itself is cut to 3.
    if (n >= c.Implicit) {
      c.RecordIds.resize(n - c.Implicit);
    } else {
      c.Implicit = n;
      c.RecordIds.clear();
    }
    c.Counts.resize(n);
    c.Marks.resize((n + 63) / 64);
    // Clears the marks of dropped entries, because AppendText adds a zero word only at multiples
    // of 64. For n = 70 the mask is 63, which keeps entries 64 to 69 in the second word.
    if (n & 63) c.Marks.back() &= (std::uint64_t{1} << (n & 63)) - 1;
  }
  return *data.FCols;
}

std::int32_t TKelBinaryTree::AddStoredToArray(std::string_view S, std::int32_t At,
                                              std::uint8_t Type) {
  ColumnsForAppend().AppendStored(S, At, Type);
  FTreeNeedsRebilding = true;
  return FCount++;
}

std::int32_t TKelBinaryTree::AddStringToTree(std::string_view S) {
  // Asked before the append: FIndexed may advance only if no earlier entry still waits for the
  // index.
  const bool complete = FIndexed == FCount;
  const std::int32_t i = AddStringToArray(S);
  Insert(static_cast<std::uint32_t>(i));
  if (complete) FIndexed = FCount;
  return i;
}

// Returns the slot holding s, or the empty one where it belongs. The table size must be a power of
// two, and without an empty slot a search for an unknown text would not end.
std::size_t TKelBinaryTree::Find(std::string_view s, std::uint32_t h) const {
  const std::size_t mask = FSlots.size() - 1;
  const TTreeColumns& c = *data.FCols;
  for (std::size_t k = h & mask;; k = (k + 1) & mask) {
    const TSlot& slot = FSlots[k];
    if (slot.Pos == 0 || (slot.Hash == h && c.TextOf(slot.Pos - 1) == s)) return k;
  }
}

void TKelBinaryTree::GrowIndex(std::size_t n) {
  // Keeps the table at most half full: 8 texts fit in 16 slots, 9 need 32.
  if (FSlots.size() >= 2 * n && !FSlots.empty()) return;
  std::size_t size = 16;
  while (size < 2 * n) size *= 2;
  std::vector<TSlot> old;
  old.swap(FSlots);
  FSlots.assign(size, TSlot{});
  const std::size_t mask = size - 1;
  for (const TSlot& slot : old) {
    if (slot.Pos == 0) continue;
    // The stored hash is enough to place the slot anew; the texts are neither read nor compared.
    std::size_t k = slot.Hash & mask;
    while (FSlots[k].Pos != 0) k = (k + 1) & mask;
    FSlots[k] = slot;
  }
}

// Returns false when the text is already indexed and leaves the position held there in place.
bool TKelBinaryTree::Insert(std::uint32_t Pos) {
  GrowIndex(FUsed + 1);
  const std::string_view s = data.FCols->TextOf(Pos);
  const std::uint32_t h = HashOf(s);
  const std::size_t k = Find(s, h);
  if (FSlots[k].Pos != 0) return false;
  // Positions are stored plus one, because 0 marks an empty slot.
  FSlots[k] = {h, Pos + 1};
  ++FUsed;
  return true;
}

bool TKelBinaryTree::AddToTree(const TTreeRecord& APtr) {
  // The index names entries by their place in the array.
  const std::int64_t pos = APtr.ID;
  if (pos < 0 || pos >= static_cast<std::int64_t>(data.size()) || !(data[pos] == APtr))
    return false;
  return Insert(static_cast<std::uint32_t>(pos));
}

std::int32_t TKelBinaryTree::IndexOf(std::string_view StrValue) const {
  // Before the first insert there may be no slots at all, and Find needs some.
  if (FUsed == 0) return -1;
  const TSlot& slot = FSlots[Find(StrValue, HashOf(StrValue))];
  return slot.Pos == 0 ? -1 : static_cast<std::int32_t>(slot.Pos - 1);
}

void TKelBinaryTree::RebuildTree() {
  FSlots.clear();
  FUsed = 0;
  GrowIndex(static_cast<std::size_t>(FCount));
  // Ascending order makes the first of several equal texts the one IndexOf returns.
  for (std::int32_t i = 0; i < FCount; ++i) Insert(static_cast<std::uint32_t>(i));
  FIndexed = FCount;
}

void TKelBinaryTree::UpdateTree() {
  // Entries were dropped after being indexed, so slots may name positions past the end; only a
  // full rebuild removes them.
  if (FIndexed > FCount) {
    RebuildTree();
    return;
  }
  GrowIndex(static_cast<std::size_t>(FCount));
  for (std::int32_t i = FIndexed; i < FCount; ++i) Insert(static_cast<std::uint32_t>(i));
  FIndexed = FCount;
}

void TKelBinaryTree::ResetDATA() {
  // The swap releases the memory, which clear would keep.
  std::vector<TSlot>().swap(FSlots);
  FUsed = 0;
  FIndexed = 0;
  data = TTreeRecords();
  FCount = 0;
  FTreeNeedsRebilding = false;
}

void TKelBinaryTree::UnMark() {
  std::vector<std::uint64_t>& m = data.FCols->Marks;
  std::fill(m.begin(), m.end(), 0);
}

void TKelBinaryTree::Reserve(std::size_t n, std::size_t TextBytes) {
  data.FCols->Reserve(n, TextBytes);
}

void TKelBinaryTree::ShrinkToFit() { data.FCols->ShrinkToFit(); }

}  // namespace vyro
