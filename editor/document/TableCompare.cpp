#include "TableCompare.h"

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace vyro {

namespace {

constexpr std::uint32_t kNone = 0x7FFFFFFFu;  // no entry of the other table has the text
constexpr std::uint32_t kKind = 0x80000000u;  // same text, the other kind

// Rows read at a time.
constexpr std::int64_t kBlock = 4096;
// How many rows ahead a slot of the key table is asked for.
constexpr std::int64_t kAhead = 16;

bool EntryIsNumber(const TQvdField& f, std::size_t j, TCArray& Scratch) {
  const TTreeColumns& c = f.Values.data.Columns();
  // Entries of the computed run are all plain texts or all plain integers.
  if (j < c.Implicit) return c.Form == TStoredForm::Ints;
  const std::uint8_t* p = nullptr;
  if (f.StoredSymbol(j, p, Scratch) > 0) return p[0] != QvdSymbolByte(TQvdSymbolType::Text);
  return f.EntryNumber(j, Scratch).has_value();
}

std::uint32_t EntryCount(const TQvdField& f) {
  return static_cast<std::uint32_t>(std::max(0, f.Values.Count()));
}

std::uint64_t Mix(std::uint64_t h, std::uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h * 0xBF58476D1CE4E5B9ull;
}

std::size_t TableSize(std::size_t n) {
  // At most two thirds full, so that a probe ends soon.
  return std::bit_ceil(std::max<std::size_t>(16, n + n / 2 + 1));
}

void AppendQuotedKey(std::string& out, std::string_view s) {
  out += '"';
  for (const char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

}  // namespace

// Entry j of the first table's field stands for entry ToB(j) of the
// second's. Entries before Prefix are the same in both (the usual case for
// two loads of one script: the dictionaries grow in the order values first
// appear), so only the entries after them are held.
struct TTableCompare::TFieldMap {
  std::uint32_t CountA = 0, CountB = 0, Prefix = 0;
  std::vector<std::uint32_t> Rest;
  // Key fields: an entry of the second table whose text an earlier entry
  // has already (a number and a text of one text) -> that earlier entry, so
  // that a key's text has one symbol.
  std::unordered_map<std::uint32_t, std::uint32_t> FirstOfText;

  // kQvdNull for NULL; else an entry of B, with kKind, or kNone.
  std::uint32_t ToB(std::uint32_t a) const {
    if (a >= CountA) return kQvdNull;
    return a < Prefix ? a : Rest[a - Prefix];
  }
  std::uint32_t NormB(std::uint32_t b) const { return b < CountB ? b : kQvdNull; }
  // The one symbol of a key text of B.
  std::uint32_t Canonical(std::uint32_t b) const {
    if (b == kQvdNull || FirstOfText.empty()) return b;
    const auto it = FirstOfText.find(b);
    return it == FirstOfText.end() ? b : it->second;
  }

  // AllOfB: every entry of B is looked up (key fields), not only those
  // after the common run.
  void Build(const TQvdField& a, const TQvdField& b, bool AllOfB) {
    CountA = EntryCount(a);
    CountB = EntryCount(b);
    const TTreeRecords& ta = a.Values.data;
    const TTreeRecords& tb = b.Values.data;
    TCArray scratchA, scratchB;
    const std::uint32_t common = std::min(CountA, CountB);
    while (Prefix < common && ta.Text(Prefix) == tb.Text(Prefix) &&
           EntryIsNumber(a, Prefix, scratchA) == EntryIsNumber(b, Prefix, scratchB))
      ++Prefix;
    if (Prefix == CountA && !AllOfB) return;
    // When one dictionary continues the other, an entry of A after the run
    // can only meet one of B after it; otherwise it may meet any.
    const std::uint32_t from = AllOfB || Prefix < common ? 0 : Prefix;
    std::vector<std::uint32_t> slots(TableSize(CountB - from), 0);
    const std::size_t mask = slots.size() - 1;
    const std::hash<std::string_view> hash;
    for (std::uint32_t j = from; j < CountB; ++j) {
      const std::string_view t = tb.Text(j);
      std::size_t s = hash(t) & mask;
      bool repeated = false;
      for (; slots[s] != 0; s = (s + 1) & mask)
        if (AllOfB && !repeated && tb.Text(slots[s] - 1) == t) {
          FirstOfText.emplace(j, Canonical(slots[s] - 1));
          repeated = true;
        }
      // Kept in the chain all the same: an entry of A takes the one of B of
      // its own kind where there is one.
      slots[s] = j + 1;
    }
    Rest.resize(CountA - Prefix);
    for (std::uint32_t j = Prefix; j < CountA; ++j) {
      const std::string_view t = ta.Text(j);
      const bool numberA = EntryIsNumber(a, j, scratchA);
      std::uint32_t found = kNone;
      for (std::size_t s = hash(t) & mask; slots[s] != 0; s = (s + 1) & mask) {
        const std::uint32_t e = slots[s] - 1;
        if (tb.Text(e) != t) continue;
        if (EntryIsNumber(b, e, scratchB) == numberA) {
          found = e;
          break;
        }
        if (found == kNone) found = e | kKind;
      }
      Rest[j - Prefix] = found;
    }
  }
};

TTableCompare::TTableCompare(const TDatArray& A, const TDatArray& B, TCompareOptions Options)
    : FA(A), FB(B), FOptions(std::move(Options)) {
  auto columnOf = [](const TDatArray& d, const std::string& name) -> std::int32_t {
    for (std::size_t c = 0; c < d.FP().size(); ++c)
      if (d.FP()[c]->FieldName == name) return static_cast<std::int32_t>(c);
    return -1;
  };
  for (const std::string& k : FOptions.Key) {
    const std::int32_t a = columnOf(FA, k), b = columnOf(FB, k);
    if (a < 0 || b < 0)
      throw std::runtime_error("the key field " + k + " is not in " +
                               (a < 0 ? FOptions.NameA : FOptions.NameB));
    if (std::any_of(FKey.begin(), FKey.end(), [&](const TPair& p) { return p.Name == k; }))
      throw std::runtime_error("the key field " + k + " is named twice");
    FKey.push_back({k, a, b});
  }
  if (FOptions.Fields.empty()) {
    for (const TQvdField* f : FA.FP()) {
      const std::int32_t b = columnOf(FB, f->FieldName);
      if (b < 0)
        FOnlyA.push_back(f->FieldName);
      else
        FPairs.push_back({f->FieldName, columnOf(FA, f->FieldName), b});
    }
    for (const TQvdField* f : FB.FP())
      if (columnOf(FA, f->FieldName) < 0) FOnlyB.push_back(f->FieldName);
  } else {
    for (const std::string& name : FOptions.Fields) {
      if (std::any_of(FPairs.begin(), FPairs.end(), [&](const TPair& p) { return p.Name == name; }))
        continue;
      const std::int32_t a = columnOf(FA, name), b = columnOf(FB, name);
      if (a < 0 && b < 0)
        throw std::runtime_error("no field " + name + " in " + FOptions.NameA + " or " +
                                 FOptions.NameB);
      if (b < 0)
        FOnlyA.push_back(name);
      else if (a < 0)
        FOnlyB.push_back(name);
      else
        FPairs.push_back({name, a, b});
    }
  }
  for (const TPair& p : FPairs) {
    FMaps.emplace_back();
    FMaps.back().Build(*FA.FP()[static_cast<std::size_t>(p.A)],
                       *FB.FP()[static_cast<std::size_t>(p.B)], false);
  }
  for (const TPair& p : FKey) {
    FKeyMaps.emplace_back();
    FKeyMaps.back().Build(*FA.FP()[static_cast<std::size_t>(p.A)],
                          *FB.FP()[static_cast<std::size_t>(p.B)], true);
  }
}

TTableCompare::~TTableCompare() = default;

void TTableCompare::Report(std::int64_t Done, std::int64_t Total) const {
  if (FOptions.Progress) FOptions.Progress(Done, Total);
}

bool TTableCompare::IsNull(int Side, std::int64_t Row, const TPair& P) const {
  const TDatArray& d = Side == 0 ? FA : FB;
  const std::int32_t col = Side == 0 ? P.A : P.B;
  const std::uint32_t s = d.GetCellID(Row, col);
  return s == kQvdNull || s >= EntryCount(*d.FP()[static_cast<std::size_t>(col)]);
}

std::string_view TTableCompare::Text(int Side, std::int64_t Row, const TPair& P) const {
  const TDatArray& d = Side == 0 ? FA : FB;
  const std::int32_t col = Side == 0 ? P.A : P.B;
  return d.SymbolText(col, d.GetCellID(Row, col));
}

bool TTableCompare::IsNumber(int Side, std::int64_t Row, const TPair& P) const {
  if (IsNull(Side, Row, P)) return false;
  const TDatArray& d = Side == 0 ? FA : FB;
  const std::int32_t col = Side == 0 ? P.A : P.B;
  TCArray scratch;
  return EntryIsNumber(*d.FP()[static_cast<std::size_t>(col)], d.GetCellID(Row, col), scratch);
}

void TTableCompare::CellChanges(const std::uint32_t* SymA, std::int64_t RowA, std::int64_t RowB,
                                std::vector<TCellChange>& Out) const {
  Out.clear();
  for (std::size_t k = 0; k < FPairs.size(); ++k) {
    const TFieldMap& m = FMaps[k];
    const TPair& p = FPairs[k];
    const std::uint32_t b = m.NormB(FB.GetCellID(RowB, p.B));
    const std::uint32_t a = m.ToB(SymA[k]);
    if (a == b) continue;
    const bool nullA = a == kQvdNull, nullB = b == kQvdNull;
    if (nullA || nullB) {
      Out.push_back({static_cast<std::int32_t>(k), TCellDifference::Value});
      continue;
    }
    // The map holds one entry of B per text; B may have more.
    if (Text(0, RowA, p) != Text(1, RowB, p))
      Out.push_back({static_cast<std::int32_t>(k), TCellDifference::Value});
    else if (IsNumber(0, RowA, p) != IsNumber(1, RowB, p))
      Out.push_back({static_cast<std::int32_t>(k), TCellDifference::Kind});
  }
}

bool TTableCompare::RowsDiffer(const std::uint32_t* SymA, const std::uint32_t* SymB,
                               std::int64_t RowA, std::int64_t RowB) const {
  for (std::size_t k = 0; k < FPairs.size(); ++k)
    if (FMaps[k].ToB(SymA[k]) != FMaps[k].NormB(SymB[k])) {
      std::vector<TCellChange> cells;
      CellChanges(SymA, RowA, RowB, cells);
      return !cells.empty();
    }
  return false;
}

TCompareCounts TTableCompare::Run(TCompareSink& Sink) {
  return FKey.empty() ? RunInOrder(Sink) : RunByKey(Sink);
}

TCompareCounts TTableCompare::RunInOrder(TCompareSink& Sink) {
  TCompareCounts n;
  const std::int64_t rowsA = FA.RowCount(), rowsB = FB.RowCount();
  const std::int64_t both = std::min(rowsA, rowsB);
  std::vector<std::int32_t> colsA, colsB;
  for (const TPair& p : FPairs) colsA.push_back(p.A), colsB.push_back(p.B);
  const std::size_t w = FPairs.size();
  std::vector<std::uint32_t> symA(static_cast<std::size_t>(kBlock) * w),
      symB(static_cast<std::size_t>(kBlock) * w);
  std::vector<TCellChange> cells;
  for (std::int64_t first = 0; first < both; first += kBlock) {
    Report(first, both);
    const std::int64_t count = std::min(kBlock, both - first);
    if (w > 0) {
      FA.GetRows(first, count, symA.data(), &colsA);
      FB.GetRows(first, count, symB.data(), &colsB);
    }
    for (std::int64_t k = 0; k < count; ++k) {
      const std::uint32_t* a = symA.data() + static_cast<std::size_t>(k) * w;
      const std::uint32_t* b = symB.data() + static_cast<std::size_t>(k) * w;
      const std::int64_t r = first + k;
      if (!RowsDiffer(a, b, r, r)) {
        ++n.Same;
        continue;
      }
      CellChanges(a, r, r, cells);
      ++n.Changed;
      Sink.Changed(r, r, cells);
    }
  }
  Report(both, both);
  for (std::int64_t r = both; r < rowsB; ++r, ++n.Added) Sink.Added(r);
  for (std::int64_t r = both; r < rowsA; ++r, ++n.Removed) Sink.Removed(r);
  return n;
}

std::string TTableCompare::KeyDescription(int Side, std::int64_t Row) const {
  std::string out;
  for (const TPair& p : FKey) {
    if (!out.empty()) out += ' ';
    out += p.Name;
    out += '=';
    if (IsNull(Side, Row, p))
      out += "NULL";
    else
      AppendQuotedKey(out, Text(Side, Row, p));
  }
  return out;
}

TCompareCounts TTableCompare::RunByKey(TCompareSink& Sink) {
  const std::int64_t rowsA = FA.RowCount(), rowsB = FB.RowCount();
  if (rowsB >= static_cast<std::int64_t>(kNone))
    throw std::runtime_error(FOptions.NameB + " has too many rows to be matched by a key");
  const std::size_t nk = FKey.size(), w = FPairs.size();
  std::vector<std::int32_t> keyColsB, colsA;
  for (const TPair& p : FKey) keyColsB.push_back(p.B);
  for (const TPair& p : FPairs) colsA.push_back(p.A);
  for (const TPair& p : FKey) colsA.push_back(p.A);
  const std::int64_t total = rowsA + rowsB;

  // The second table's rows by their key: a slot holds the row + 1 in its
  // low bits and, above them, as many bits of the key's hash as are left,
  // so that most slots of other keys are passed without reading their row.
  const unsigned rowBits = static_cast<unsigned>(std::bit_width(static_cast<std::uint64_t>(rowsB)));
  const std::uint32_t rowMask =
      rowBits >= 32 ? 0xFFFFFFFFu : (std::uint32_t{1} << rowBits) - 1;  // row + 1 fits
  // At most four fifths full; any size, a hash taken to it by a multiply,
  // so that the table costs 5 bytes a row, not up to twice that.
  std::vector<std::uint32_t> slots(static_cast<std::size_t>(rowsB + rowsB / 4 + 16), 0);
  const std::uint64_t size = slots.size();
  auto startOf = [size](std::uint64_t h) {
    return static_cast<std::size_t>(((h & 0xFFFFFFFFu) * size) >> 32);
  };
  auto next = [size](std::size_t s) { return s + 1 == size ? 0 : s + 1; };
  auto tagOf = [&](std::uint64_t h) -> std::uint32_t {
    return rowBits >= 32 ? 0 : static_cast<std::uint32_t>(h >> 32) & ~rowMask;
  };
  auto hashOf = [&](const std::uint32_t* keys) {
    std::uint64_t h = 0x243F6A8885A308D3ull;
    for (std::size_t k = 0; k < nk; ++k) h = Mix(h, keys[k]);
    return h == ~std::uint64_t{0} ? 0 : h;  // ~0 marks a row without a key
  };
  std::vector<std::uint32_t> keyB(nk);
  auto keyOfB = [&](std::int64_t row, std::uint32_t* out) {
    for (std::size_t k = 0; k < nk; ++k) {
      const TFieldMap& m = FKeyMaps[k];
      out[k] = m.Canonical(m.NormB(FB.GetCellID(row, FKey[k].B)));
    }
  };
  // The row of B with the key (symbols of B), or -1.
  auto find = [&](const std::uint32_t* keys, std::uint64_t h) -> std::int64_t {
    const std::uint32_t tag = tagOf(h);
    for (std::size_t s = startOf(h); slots[s] != 0; s = next(s)) {
      if ((slots[s] & ~rowMask) != tag) continue;
      const std::int64_t row = static_cast<std::int64_t>(slots[s] & rowMask) - 1;
      keyOfB(row, keyB.data());
      if (std::equal(keyB.begin(), keyB.end(), keys)) return row;
    }
    return -1;
  };
  {
    std::vector<std::uint32_t> block(static_cast<std::size_t>(kBlock) * nk);
    std::vector<std::uint64_t> hashes(static_cast<std::size_t>(kBlock));
    for (std::int64_t first = 0; first < rowsB; first += kBlock) {
      Report(first, total);
      const std::int64_t count = std::min(kBlock, rowsB - first);
      FB.GetRows(first, count, block.data(), &keyColsB);
      for (std::int64_t k = 0; k < count; ++k) {
        std::uint32_t* keys = block.data() + static_cast<std::size_t>(k) * nk;
        for (std::size_t f = 0; f < nk; ++f)
          keys[f] = FKeyMaps[f].Canonical(FKeyMaps[f].NormB(keys[f]));
        hashes[static_cast<std::size_t>(k)] = hashOf(keys);
      }
      for (std::int64_t k = 0; k < count; ++k) {
        // The slots a little ahead are on their way while this one is read.
        if (k + kAhead < count)
          __builtin_prefetch(&slots[startOf(hashes[static_cast<std::size_t>(k + kAhead)])]);
        const std::uint32_t* keys = block.data() + static_cast<std::size_t>(k) * nk;
        const std::uint64_t h = hashes[static_cast<std::size_t>(k)];
        const std::int64_t row = first + k;
        if (const std::int64_t earlier = find(keys, h); earlier >= 0)
          throw std::runtime_error("the key " + KeyDescription(1, row) + " is repeated in " +
                                   FOptions.NameB + " (rows " + std::to_string(earlier + 1) +
                                   " and " + std::to_string(row + 1) + ")");
        std::size_t s = startOf(h);
        while (slots[s] != 0) s = next(s);
        slots[s] = tagOf(h) | static_cast<std::uint32_t>(row + 1);
      }
    }
  }

  // A's key in B's symbols; false when a key text is not in B at all.
  std::vector<std::uint32_t> keyA(nk);
  auto keyOfA = [&](const std::uint32_t* symA, std::uint32_t* out) {
    for (std::size_t k = 0; k < nk; ++k) {
      const TFieldMap& m = FKeyMaps[k];
      const std::uint32_t b = m.ToB(symA[w + k]);
      if (b == kNone) return false;
      out[k] = b == kQvdNull ? b : m.Canonical(b & ~kKind);
    }
    return true;
  };
  std::vector<bool> matchedB(static_cast<std::size_t>(rowsB)),
      changedA(static_cast<std::size_t>(rowsA)), removedA(static_cast<std::size_t>(rowsA));
  // Rows of A whose key B lacks, by a hash of the key's texts: a key
  // repeated among them is found by sorting, after the pass.
  std::vector<std::pair<std::uint64_t, std::int64_t>> unmatched;
  auto textHash = [&](std::int64_t row) {
    std::uint64_t h = 0x13198A2E03707344ull;
    const std::hash<std::string_view> hash;
    for (const TPair& p : FKey)
      h = Mix(h, IsNull(0, row, p) ? 0x5bd1e995u : hash(Text(0, row, p)) | 1u);
    return h;
  };
  std::int64_t repeatedA = -1, firstOfRepeatedA = -1;
  TCompareCounts n;
  if (FOptions.Matches) FOptions.Matches->assign(static_cast<std::size_t>(rowsA), -1);
  {
    const std::size_t wa = w + nk;
    std::vector<std::uint32_t> block(static_cast<std::size_t>(kBlock) * wa);
    std::vector<std::uint32_t> symB(w);
    // Per row of the block: its key in B's symbols and the key's hash, or
    // no hash (kNoKey) when B lacks one of the key's texts.
    constexpr std::uint64_t kNoKey = ~std::uint64_t{0};
    std::vector<std::uint32_t> keys(static_cast<std::size_t>(kBlock) * nk);
    std::vector<std::uint64_t> hashes(static_cast<std::size_t>(kBlock));
    for (std::int64_t first = 0; first < rowsA && repeatedA < 0; first += kBlock) {
      Report(rowsB + first, total);
      const std::int64_t count = std::min(kBlock, rowsA - first);
      FA.GetRows(first, count, block.data(), &colsA);
      for (std::int64_t k = 0; k < count; ++k) {
        std::uint32_t* key = keys.data() + static_cast<std::size_t>(k) * nk;
        hashes[static_cast<std::size_t>(k)] =
            keyOfA(block.data() + static_cast<std::size_t>(k) * wa, key) ? hashOf(key) : kNoKey;
      }
      for (std::int64_t k = 0; k < count; ++k) {
        if (k + kAhead < count && hashes[static_cast<std::size_t>(k + kAhead)] != kNoKey)
          __builtin_prefetch(&slots[startOf(hashes[static_cast<std::size_t>(k + kAhead)])]);
        const std::uint32_t* a = block.data() + static_cast<std::size_t>(k) * wa;
        const std::int64_t row = first + k;
        const std::uint64_t h = hashes[static_cast<std::size_t>(k)];
        const std::int64_t rowB =
            h != kNoKey ? find(keys.data() + static_cast<std::size_t>(k) * nk, h) : -1;
        if (rowB < 0) {
          removedA[static_cast<std::size_t>(row)] = true;
          unmatched.emplace_back(textHash(row), row);
          continue;
        }
        if (matchedB[static_cast<std::size_t>(rowB)]) {
          repeatedA = row;
          break;
        }
        matchedB[static_cast<std::size_t>(rowB)] = true;
        if (FOptions.Matches)
          (*FOptions.Matches)[static_cast<std::size_t>(row)] = static_cast<std::int32_t>(rowB);
        for (std::size_t f = 0; f < w; ++f) symB[f] = FB.GetCellID(rowB, FPairs[f].B);
        if (RowsDiffer(a, symB.data(), row, rowB)) {
          changedA[static_cast<std::size_t>(row)] = true;
          ++n.Changed;
        } else {
          ++n.Same;
        }
      }
    }
  }
  // The first row of A that repeats an earlier one's key.
  std::sort(unmatched.begin(), unmatched.end());
  auto sameKeyA = [&](std::int64_t r1, std::int64_t r2) {
    for (const TPair& p : FKey) {
      const bool n1 = IsNull(0, r1, p), n2 = IsNull(0, r2, p);
      if (n1 != n2 || (!n1 && Text(0, r1, p) != Text(0, r2, p))) return false;
    }
    return true;
  };
  for (std::size_t i = 0; i < unmatched.size();) {
    std::size_t j = i;
    while (j < unmatched.size() && unmatched[j].first == unmatched[i].first) ++j;
    for (std::size_t x = i + 1; x < j; ++x)
      for (std::size_t y = i; y < x; ++y)
        if ((repeatedA < 0 || unmatched[x].second < repeatedA) &&
            sameKeyA(unmatched[y].second, unmatched[x].second)) {
          repeatedA = unmatched[x].second;
          firstOfRepeatedA = unmatched[y].second;
          break;
        }
    i = j;
  }
  if (repeatedA >= 0) {
    if (firstOfRepeatedA < 0)
      for (std::int64_t r = 0; r < repeatedA && firstOfRepeatedA < 0; ++r)
        if (sameKeyA(r, repeatedA)) firstOfRepeatedA = r;
    throw std::runtime_error("the key " + KeyDescription(0, repeatedA) + " is repeated in " +
                             FOptions.NameA + " (rows " + std::to_string(firstOfRepeatedA + 1) +
                             " and " + std::to_string(repeatedA + 1) + ")");
  }
  unmatched.clear();
  unmatched.shrink_to_fit();

  std::vector<std::uint32_t> a(w + nk);
  std::vector<TCellChange> cells;
  for (std::int64_t row = 0; row < rowsA; ++row) {
    if (!changedA[static_cast<std::size_t>(row)]) continue;
    FA.GetRows(row, 1, a.data(), &colsA);
    keyOfA(a.data(), keyA.data());
    const std::int64_t rowB = find(keyA.data(), hashOf(keyA.data()));
    CellChanges(a.data(), row, rowB, cells);
    Sink.Changed(row, rowB, cells);
  }
  for (std::int64_t row = 0; row < rowsB; ++row)
    if (!matchedB[static_cast<std::size_t>(row)]) {
      ++n.Added;
      Sink.Added(row);
    }
  for (std::int64_t row = 0; row < rowsA; ++row)
    if (removedA[static_cast<std::size_t>(row)]) {
      ++n.Removed;
      Sink.Removed(row);
    }
  Report(total, total);
  return n;
}

}  // namespace vyro
