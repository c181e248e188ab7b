/*
 * Presents a loaded block of bit-packed records as an editable table. A cell is an index into its
 * field's dictionary of values; a row is a handle saying whether it still reads from the raw
 * block, has its own buffer of indexes, or is all NULL, so sorting and moving rows shift handles
 * and not records. Reads go from column to field, then to the row's buffer or the decoded record,
 * then to the dictionary. Edits first settle the background statistics and stop the readers,
 * because those work on the same data without a lock, and keep the use counts of the values in
 * step.
 */
#include "DatArray.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <numeric>

#include "NumberFormat.h"
#include "QvdBits.h"
#include "keltools.h"

namespace vyro {

// ====================================================================== row store

std::size_t TRowStore::TTaken::Bytes() const {
  // Capacities and not sizes, as that is what the vectors hold on the heap. The headers of the
  // three outer vectors are inside sizeof(TTaken); the header of each buffer is added in the loop.
  std::size_t n = sizeof(TTaken) + Places.capacity() * sizeof(std::int64_t) +
                  Handles.capacity() * sizeof(std::uint32_t);
  for (const auto& b : Buffers) n += sizeof b + b.capacity() * sizeof(std::uint32_t);
  return n;
}

// Starts in raw order: FRef stays empty and row r means record r, which costs no memory per row
// until something breaks that order. The store is emptied first, so a refused size leaves it
// empty.
void TRowStore::Reset(std::int64_t Records) {
  Clear();
  // Record numbers share the 32 bits of a handle with the kBuffer flag and the kNoRecord mark, so
  // a table must stay below that mark.
  if (Records >= static_cast<std::int64_t>(kNoRecord))
    throw std::length_error("The table has too many records to be edited");
  FSize = FIdentity = Records;
}

// Writes the implied order out as handles, which the methods that move or edit single rows need.
// With FSize 5 and FIdentity 3 the handles become 0, 1, 2, kNoRecord, kNoRecord. Once handles
// exist, FIdentity no longer describes the rows.
void TRowStore::Materialize() {
  if (!FRef.empty() || FSize == 0) return;
  FRef.resize(static_cast<std::size_t>(FSize));
  for (std::int64_t r = 0; r < FSize; ++r)
    FRef[static_cast<std::size_t>(r)] = r < FIdentity ? static_cast<std::uint32_t>(r) : kNoRecord;
}

// A negative n counts as 0. Growing adds rows without a record, which read as NULL; it makes the
// handles explicit even when the table was in raw order.
void TRowStore::Resize(std::int64_t n) {
  if (n < 0) n = 0;
  if (FRef.empty() && n <= FSize) {
    // Still the raw order: dropping rows at the end needs no handles.
    FIdentity = std::min(FIdentity, n);
  } else {
    Materialize();
    // The buffers of dropped rows go back to the pool before their handles vanish; afterwards
    // nothing would know their slots. The loop is empty when the table grows.
    for (std::int64_t r = n; r < FSize; ++r) Release(FRef[static_cast<std::size_t>(r)]);
    FRef.resize(static_cast<std::size_t>(n), kNoRecord);
  }
  FSize = n;
}

// Freed slots are used again before the pool grows. Growing may move the pool's vectors, so a
// reference to a buffer must not be kept across a call.
std::uint32_t TRowStore::NewSlot() {
  if (!FFree.empty()) {
    const std::uint32_t k = FFree.back();
    FFree.pop_back();
    return k;
  }
  FPool.emplace_back();
  return static_cast<std::uint32_t>(FPool.size() - 1);
}

// Gives the row its own buffer, an empty one if it had none. The handle then no longer tells which
// record the row came from, so a caller that wants the old values must read the record number
// first, as RowBuffer does. The reference holds until the pool next grows.
std::vector<std::uint32_t>& TRowStore::Ensure(std::int64_t r) {
  Materialize();
  std::uint32_t& h = FRef[static_cast<std::size_t>(r)];
  if (!(h & kBuffer)) h = kBuffer | NewSlot();
  return FPool[h & ~kBuffer];
}

// Handles without the kBuffer flag own nothing and are passed over. The swap gives the memory
// back, which clear() would not. The caller must then drop or overwrite the handle, or the slot
// would enter the free list twice.
void TRowStore::Release(std::uint32_t h) {
  if (!(h & kBuffer)) return;
  std::vector<std::uint32_t>().swap(FPool[h & ~kBuffer]);
  FFree.push_back(h & ~kBuffer);
}

// At may be FSize at most. In raw order with FIdentity 3 and FSize 5, two rows inserted at 4 just
// make FSize 7: rows 3 and up are all NULL, so it does not matter between which of them the new
// ones go.
void TRowStore::Insert(std::int64_t at, std::int64_t count) {
  if (count <= 0) return;
  if (FRef.empty() && at >= FIdentity) {
    // Rows of NULLs after the raw ones keep the raw order implicit.
    FSize += count;
    return;
  }
  Materialize();
  FRef.insert(FRef.begin() + at, static_cast<std::size_t>(count), kNoRecord);
  FSize += count;
}

// A range reaching the end of a table in raw order only lowers the two sizes. In the other case
// the range must lie inside the table, as nothing is clamped here.
void TRowStore::Erase(std::int64_t from, std::int64_t count) {
  if (count <= 0) return;
  if (FRef.empty() && from + count >= FSize) {
    FIdentity = std::min(FIdentity, from);
    FSize = from;
    return;
  }
  Materialize();
  for (std::int64_t r = from; r < from + count; ++r) Release(FRef[static_cast<std::size_t>(r)]);
  FRef.erase(FRef.begin() + from, FRef.begin() + from + count);
  FSize -= count;
}

// Cuts out a range and returns what Put needs to restore it: the row numbers, the handles and the
// edited buffers. A buffer handle is renumbered from its pool slot to its place in Buffers, so the
// first edited row taken from slot 7 carries kBuffer | 0.
TRowStore::TTaken TRowStore::Take(std::int64_t from, std::int64_t count) {
  Materialize();
  TTaken t;
  t.Places.resize(static_cast<std::size_t>(count));
  std::iota(t.Places.begin(), t.Places.end(), from);
  t.Handles.assign(FRef.begin() + from, FRef.begin() + from + count);
  for (std::uint32_t& h : t.Handles)
    if (h & kBuffer) {
      // The contents move out before Release frees the slot, and Release runs before h is
      // overwritten, since it needs the pool's slot number.
      t.Buffers.push_back(std::move(FPool[h & ~kBuffer]));
      Release(h);
      h = kBuffer | static_cast<std::uint32_t>(t.Buffers.size() - 1);
    }
  // One move of the handles behind the range, not a pass over every row.
  FRef.erase(FRef.begin() + from, FRef.begin() + from + count);
  FSize -= count;
  return t;
}

// The same for scattered rows, in one pass. Remove needs an entry for each row. The rows that stay
// are packed towards the front in place; w never passes r, so no handle is overwritten before it
// is read.
TRowStore::TTaken TRowStore::Take(const std::vector<bool>& Remove) {
  Materialize();
  TTaken t;
  std::size_t w = 0;
  for (std::size_t r = 0; r < FRef.size(); ++r) {
    std::uint32_t h = FRef[r];
    if (!Remove[r]) {
      FRef[w++] = h;
      continue;
    }
    t.Places.push_back(static_cast<std::int64_t>(r));
    if (h & kBuffer) {
      t.Buffers.push_back(std::move(FPool[h & ~kBuffer]));
      Release(h);
      h = kBuffer | static_cast<std::uint32_t>(t.Buffers.size() - 1);
    }
    t.Handles.push_back(h);
  }
  FRef.resize(w);
  FSize = static_cast<std::int64_t>(w);
  return t;
}

// Undoes Take. Places are the row numbers the rows had before, which are also their numbers in the
// finished table. Taking places 1 and 3 from A B C D leaves A C; here B is met at r = 1 and D at r
// = 3, with A and C filling the rest. The table must have the size and order it had just after the
// Take.
void TRowStore::Put(TTaken&& Rows) {
  if (Rows.Places.empty()) return;
  Materialize();
  const std::size_t total = FRef.size() + Rows.Places.size();
  std::vector<std::uint32_t> ref(total);
  std::size_t src = 0, k = 0;
  for (std::size_t r = 0; r < total; ++r) {
    // This merge relies on ascending places. One smaller than r would never match again, and src
    // would run past the end of FRef.
    if (k < Rows.Places.size() && static_cast<std::size_t>(Rows.Places[k]) == r) {
      std::uint32_t h = Rows.Handles[k++];
      if (h & kBuffer) {
        const std::uint32_t slot = NewSlot();
        FPool[slot] = std::move(Rows.Buffers[h & ~kBuffer]);
        h = kBuffer | slot;
      }
      ref[r] = h;
    } else {
      ref[r] = FRef[src++];
    }
  }
  FRef.swap(ref);
  FSize = static_cast<std::int64_t>(total);
  // The buffers have been moved into the pool, so the emptied Rows cannot be put a second time.
  Rows = TTaken();
}

// Order[i] is the old row that comes to place i. With Order {2, 0, 1} the rows A B C become C A B,
// and Inverse turns C A B back into A B C. Order must name each row once; its length is checked by
// TDatArray::Reorder.
void TRowStore::Permute(const std::vector<std::uint32_t>& Order, bool Inverse) {
  Materialize();
  std::vector<std::uint32_t> ref(FRef.size());
  if (Inverse)
    for (std::size_t i = 0; i < Order.size(); ++i) ref[Order[i]] = FRef[i];
  else
    for (std::size_t i = 0; i < Order.size(); ++i) ref[i] = FRef[Order[i]];
  FRef.swap(ref);
}

// Swapping with temporaries frees the memory, where clear() would keep the capacity of a large
// table.
void TRowStore::Clear() {
  FSize = FIdentity = 0;
  std::vector<std::uint32_t>().swap(FRef);
  std::vector<std::vector<std::uint32_t>>().swap(FPool);
  std::vector<std::uint32_t>().swap(FFree);
}

// ====================================================================== life cycle

TDatArray::TDatArray() = default;

TDatArray::~TDatArray() {
  // Figures nobody will read are not worth a pass that has not started; one
  // that has is told to stop and must end before the table goes.
  StopReaders();
  // Set before the passes are settled, so that a running one ends at its next look. A job still
  // waiting in the executor shares ownership of its pass; it later finds the pass claimed and does
  // not touch the destroyed table.
  FClosing = true;
  Settle(FCountPass, false);
  Settle(FLengthPass, false);
}

// Gives the fields their IDs, which from here on index the file's fields, the row buffers and
// FRawSymbols alike. A null Value leaves a table without columns.
void TDatArray::SetQVD(TQvdFile* Value) {
  Changing();
  FQVD = Value;
  FFPPosV.clear();
  FPV.clear();
  FRawSymbols.clear();
  if (!FQVD) {
    FFieldsCount = 0;
    RecordByteSize = 0;
    return;
  }
  const std::size_t n = FQVD->Fields.size();
  FFPPosV.resize(n);
  FRawSymbols.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    FFPPosV[i] = static_cast<std::int32_t>(i);
    FQVD->Fields[i].ID = static_cast<std::int32_t>(i);
    // The dictionary's size at load. Values added by later edits must not give meaning to an index
    // in the raw block that was out of range then; DecodeRecord relies on this.
    FRawSymbols[i] = FQVD->Fields[i].Values.Count();
  }
  RefreshFieldMap();
  FFieldsCount = FQVD->NumberOfFields();
  RecordByteSize = FQVD->RecordByteSize();
}

void TDatArray::SetRowCount(std::int64_t v) {
  Changing();
  FData.Resize(v);
}

// Needs SetQVD first, because RecordByteSize comes from there. A block of the wrong size is
// refused before the old bytes are replaced. Afterwards row numbers equal record numbers again.
void TDatArray::SetRawBlock(TCArray&& block, std::int64_t rows) {
  Changing();
  if (rows < 0 || static_cast<std::int64_t>(block.size()) != rows * RecordByteSize)
    throw std::invalid_argument("The raw block does not hold whole records");
  FAData = std::move(block);
  FRawRows = rows;
  FData.Reset(rows);
}

// FFPPosV holds the field position behind each shown column and FPV the matching pointer. It must
// run after either FFPPosV or the Fields vector changes, as a growing vector can move its fields
// and leave the pointers dangling.
void TDatArray::RefreshFieldMap() {
  FPV.resize(FFPPosV.size());
  for (std::size_t i = 0; i < FFPPosV.size(); ++i)
    FPV[i] = &FQVD->Fields[static_cast<std::size_t>(FFPPosV[i])];
}

// ====================================================================== cells

std::uint32_t TDatArray::DecodeRaw(std::int64_t Row, const TQvdField& f) const {
  // The row number goes through the row store first: after a sort or a deletion it is no longer
  // the record number.
  return DecodeRecord(FData.Record(Row), f);
}

// Takes a record number and not a row, and gives kQvdNull wherever the record holds no valid
// symbol.
std::uint32_t TDatArray::DecodeRecord(std::int64_t Rec, const TQvdField& f) const {
  std::int64_t symbols = f.Values.Count();
  const auto id = static_cast<std::size_t>(f.ID);
  // Had the field 3 symbols at load and 4 now, a stored index of 3 was NULL then and must stay
  // NULL, so the smaller count applies.
  if (id < FRawSymbols.size()) symbols = std::min(symbols, FRawSymbols[id]);
  // Rows inserted into a loaded table have no stored bytes.
  if (Rec < 0 || Rec >= FRawRows) return kQvdNull;
  // A field of width 0 stores no bits: its records all share symbol 0, or are NULL if the
  // dictionary was empty at load.
  if (f.BitWidth == 0) return symbols > 0 ? 0 : kQvdNull;
  const std::uint8_t* rec = FAData.data() + Rec * RecordByteSize;
  const std::uint32_t stored =
      QvdExtractBits(rec, static_cast<std::size_t>(RecordByteSize), f.BitOffset, f.BitWidth);
  const std::int64_t idx = QvdSymbolIndex(stored, f.Bias, symbols);
  return idx < 0 ? kQvdNull : static_cast<std::uint32_t>(idx);
}

// An edited row is read from its buffer, which is laid out by field ID and not by column. A buffer
// made before the field existed is too short for it, and the cell reads as NULL. Row and Col are
// not checked.
std::uint32_t TDatArray::GetCellID(std::int64_t Row, std::int32_t Col) const {
  const TQvdField& f = *FPV[static_cast<std::size_t>(Col)];
  if (const auto* b = FData.Row(Row)) {
    const auto id = static_cast<std::size_t>(f.ID);
    return id < b->size() ? (*b)[id] : kQvdNull;
  }
  return DecodeRaw(Row, f);
}

// An index past the end of the dictionary counts as NULL, just like kQvdNull, so callers need one
// test for both.
std::optional<TTreeRecord> TDatArray::Entry(const TQvdField& f, std::uint32_t id) const {
  if (id == kQvdNull || static_cast<std::int64_t>(id) >= f.Values.Count()) return std::nullopt;
  return f.Values.data[id];
}

std::string TDatArray::GetCellValue(std::int64_t Row, std::int32_t Col) const {
  const auto e = Entry(*FPV[static_cast<std::size_t>(Col)], GetCellID(Row, Col));
  return e ? std::string((*e)->StrValue) : std::string();
}

std::string_view TDatArray::CellText(std::int64_t Row, std::int32_t Col) const {
  return SymbolText(Col, GetCellID(Row, Col));
}

// D is laid out by column, as GetData makes it, not by field ID like the row buffers. A column
// outside the record or the table gives an empty text.
std::string TDatArray::GetCellValueD(const TDataRecord& D, std::int32_t Col) const {
  if (Col < 0 || static_cast<std::size_t>(Col) >= D.size() ||
      static_cast<std::size_t>(Col) >= FPV.size())
    return {};
  const auto e = Entry(*FPV[static_cast<std::size_t>(Col)], D[static_cast<std::size_t>(Col)]);
  return e ? std::string((*e)->StrValue) : std::string();
}

std::int32_t TDatArray::GetCellValueID(std::int64_t Row, std::int32_t Col) const {
  const auto e = Entry(*FPV[static_cast<std::size_t>(Col)], GetCellID(Row, Col));
  return e ? e->RecordId : -1;
}

// Waits for the counting pass, which writes these very figures. A NULL cell answers with the
// field's number of NULLs, but a field without any values answers 0.
std::int32_t TDatArray::GetCellValuesCount(std::int64_t Row, std::int32_t Col) {
  WaitForStatistics();
  const TQvdField& f = *FPV[static_cast<std::size_t>(Col)];
  if (f.Values.Count() == 0) return 0;
  const auto e = Entry(f, GetCellID(Row, Col));
  return e ? e->Count : f.NumberOfNulls;
}

bool TDatArray::GetCellValueMarked(std::int64_t Row, std::int32_t Col) const {
  const auto e = Entry(*FPV[static_cast<std::size_t>(Col)], GetCellID(Row, Col));
  return e && e->Selected;
}

// Marks sit on dictionary values and not on rows, so a row counts as marked when any shown column
// holds a marked value.
bool TDatArray::GetRowMarked(std::int64_t Row) const {
  for (std::size_t c = 0; c < FPV.size(); ++c)
    if (GetCellValueMarked(Row, static_cast<std::int32_t>(c))) return true;
  return false;
}

// The row's symbols in the order of the shown columns. The width is made at least FFieldsCount,
// with NULLs for what is lacking.
TDataRecord TDatArray::GetData(std::int64_t Index) const {
  TDataRecord d;
  d.reserve(static_cast<std::size_t>(std::max(FFieldsCount, 0)));
  const auto* b = FData.Row(Index);
  for (const TQvdField* f : FPV) {
    if (b) {
      const auto id = static_cast<std::size_t>(f->ID);
      d.push_back(id < b->size() ? (*b)[id] : kQvdNull);
    } else {
      d.push_back(DecodeRaw(Index, *f));
    }
  }
  if (d.size() < static_cast<std::size_t>(std::max(FFieldsCount, 0)))
    d.resize(static_cast<std::size_t>(FFieldsCount), kQvdNull);
  return d;
}

// Fills Out row by row with the values GetCellID would give, faster for long runs. Out needs room
// for Count times the number of columns. Columns, if given, lists shown columns in the wanted
// order; a null pointer means all of them. The range of rows is not checked.
void TDatArray::GetRows(std::int64_t First, std::int64_t Count, std::uint32_t* Out,
                        const std::vector<std::int32_t>* Columns) const {
  // A raw cell in one 8-byte load: from the field's first byte, or, near the
  // end of the record, from the record's last eight bytes; DecodeRecord
  // where the record is shorter or the field does not lie inside it.
  struct TColumn {
    const TQvdField* f;
    std::size_t id, first;
    unsigned shift;
    std::uint64_t mask;
    std::int64_t bias, symbols;
    bool oneLoad;
  };
  const auto rbs = static_cast<std::size_t>(std::max<std::int64_t>(RecordByteSize, 0));
  std::vector<TColumn> cols;
  const std::size_t n = Columns ? Columns->size() : FPV.size();
  cols.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    const TQvdField* f = FPV[Columns ? static_cast<std::size_t>((*Columns)[k]) : k];
    TColumn c{};
    c.f = f;
    c.id = static_cast<std::size_t>(f->ID);
    c.symbols = f->Values.Count();
    if (c.id < FRawSymbols.size()) c.symbols = std::min(c.symbols, FRawSymbols[c.id]);
    c.bias = f->Bias;
    // These tests make sure the eight bytes lie inside the record and hold the whole field; a
    // field that fails one goes through DecodeRecord.
    c.oneLoad = f->BitWidth > 0 && f->BitWidth <= 32 && f->BitOffset >= 0 &&
                std::int64_t{f->BitOffset} + f->BitWidth <= RecordByteSize * 8 && rbs >= 8 &&
                !FAData.empty();
    if (c.oneLoad) {
      // In a 10-byte record, a 10-bit field at bit 70 would start in byte 8, too late for eight
      // bytes. The load starts at byte 2 instead and the shift is 70 - 16 = 54; 54 + 10 = 64 bits
      // just fit.
      c.first = std::min(static_cast<std::size_t>(f->BitOffset) / 8, rbs - 8);
      c.shift = static_cast<unsigned>(static_cast<std::size_t>(f->BitOffset) - c.first * 8);
      // The one is 64 bits wide because a width of 32 is allowed, and shifting a 32-bit one that
      // far is undefined.
      c.mask = (std::uint64_t{1} << f->BitWidth) - 1;
    }
    cols.push_back(c);
  }
  const std::uint8_t* const raw = FAData.data();
  for (std::int64_t r = First; r < First + Count; ++r) {
    if (const auto* b = FData.Row(r)) {
      for (const TColumn& c : cols) *Out++ = c.id < b->size() ? (*b)[c.id] : kQvdNull;
      continue;
    }
    const std::int64_t rec = FData.Record(r);
    const bool inBlock = rec >= 0 && rec < FRawRows;
    const std::uint8_t* p = inBlock ? raw + static_cast<std::size_t>(rec) * rbs : nullptr;
    for (const TColumn& c : cols) {
      if (!inBlock || !c.oneLoad) {
        *Out++ = DecodeRecord(rec, *c.f);
        continue;
      }
      std::uint64_t w = 0;
      // The record's first byte is the lowest. Other machines build the same word from byte 7 down
      // to byte 0.
      if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&w, p + c.first, 8);
      } else {
        for (int k = 7; k >= 0; --k) w = (w << 8) | p[c.first + static_cast<std::size_t>(k)];
      }
      // With a bias of -2 a stored 0 or 1 becomes negative and reads as NULL, while a stored 2 is
      // symbol 0.
      const std::int64_t idx = static_cast<std::int64_t>((w >> c.shift) & c.mask) + c.bias;
      *Out++ = idx < 0 || idx >= c.symbols ? kQvdNull : static_cast<std::uint32_t>(idx);
    }
  }
}

// Returns the row's buffer ready for writing, indexed by field ID and at least as wide as the
// file's fields. The reference must not outlive the next call that makes a buffer.
std::vector<std::uint32_t>& TDatArray::RowBuffer(std::int64_t Row) {
  const bool fresh = FData.Row(Row) == nullptr;
  // Read before Ensure, which replaces the record number in the handle; later there would be
  // nothing left to decode.
  const std::int64_t record = FData.Record(Row);
  std::vector<std::uint32_t>& b = FData.Ensure(Row);
  const std::size_t width = FQVD->Fields.size();
  if (fresh) {
    // Every field, shown or not, keeps the value it had in the raw block.
    b.resize(width);
    for (std::size_t i = 0; i < width; ++i) {
      const TQvdField& f = FQVD->Fields[i];
      b[static_cast<std::size_t>(f.ID) < width ? static_cast<std::size_t>(f.ID) : i] =
          DecodeRecord(record, f);
    }
  } else if (b.size() < width) {
    b.resize(width, kQvdNull);
  }
  return b;
}

// Value is laid out by column; hidden fields keep their symbols. An Index past the end grows the
// table, with NULL rows in between, and a negative one is ignored. The use counts are not moved
// here: SetCellValue does that before it calls.
void TDatArray::SetData(std::int64_t Index, const TDataRecord& Value) {
  Changing();
  if (Index < 0) return;
  if (Index >= RowCount()) FData.Resize(Index + 1);
  std::vector<std::uint32_t>& b = RowBuffer(Index);
  for (std::size_t i = 0; i < FPV.size() && i < Value.size(); ++i) {
    const auto id = static_cast<std::size_t>(FPV[i]->ID);
    if (id < b.size()) b[id] = Value[i];
  }
}

// Takes one use off a value, or off the NULLs. The figures stop at 0. A value whose count falls
// from 1 to 0 stays in the dictionary and is counted as unused.
void TDatArray::ReleaseValue(TQvdField& f, std::uint32_t id) {
  if (id == kQvdNull || static_cast<std::int64_t>(id) >= f.Values.Count()) {
    if (f.NumberOfNulls > 0) --f.NumberOfNulls;
    return;
  }
  const TTreeRecord e = f.Values.data[id];
  if (e.Count > 0 && --e.Count == 0) ++f.NumberOfUnusedValues;
}

// Works on a copy of the row's symbols: finds or adds the symbol for Value, moves the use counts
// from the old symbol to the new, then writes the row back through SetData. An empty Value means
// NULL. The text the cell already has, or an empty one over a NULL, leaves symbol and counts as
// they were, though the row still gets its own buffer.
void TDatArray::SetCellValue(std::int64_t Row, std::int32_t Col, const std::string& Value,
                             bool AsText) {
  Changing();
  TDataRecord d = GetData(Row);
  RefreshFieldMap();
  TQvdField& f = *FPV[static_cast<std::size_t>(Col)];
  const std::size_t c = static_cast<std::size_t>(Col);

  // The first value of an empty field decides its type. "42" makes it an integer, a date of 10
  // characters such as "2024-01-31" a dual, a longer date or "1.5" a double, and anything else a
  // text field. The integer test comes first, so plain digits are not tried as a date.
  if (f.Values.Count() == 0 && !Value.empty()) {
    f.IsDate = f.HasUTF8String = f.Has32BitIntegerPlusString = f.HasDoublePlusString = false;
    f.Has32BitIntegerPlusDate = f.Has32bitInteger = f.HasDoublePlusDate = f.HasDouble = false;
    std::int32_t i32 = 0;
    double dbl = 0;
    const bool isInt = TryStrToInt(Value, i32);
    bool isDate = false;
    if (!isInt) {
      try {
        // Only used as a test: the result is dropped, and the exception means that the text is no
        // date.
        StrToDateTimeFmt(Value, "YYYY-MM-DD HH:NN:SS.FFF");
        isDate = true;
      } catch (const EConvertError&) {
      }
    }
    if (isInt) {
      f.Has32bitInteger = true;
      f.FFieldType = QvdSymbolByte(TQvdSymbolType::Int);
    } else if (isDate) {
      f.IsDate = true;
      if (Value.size() == 10) {
        f.Has32BitIntegerPlusDate = f.Has32BitIntegerPlusString = true;
        f.FFieldType = QvdSymbolByte(TQvdSymbolType::DualDouble);
      } else {
        f.HasDoublePlusDate = f.HasDouble = true;
        f.FFieldType = QvdSymbolByte(TQvdSymbolType::Double);
      }
    } else if (TryStrToFloat(Value, dbl)) {
      f.HasDouble = true;
      f.FFieldType = QvdSymbolByte(TQvdSymbolType::Double);
    } else {
      f.HasUTF8String = true;
    }
  }
  RefreshFieldMap();

  const std::uint32_t old = d[c];
  // Settled before the edit can add a value. Afterwards an index just past the old end of the
  // dictionary would look like a real symbol, and the wrong count would be lowered.
  const bool wasNull = !Entry(f, old).has_value();
  if (!Value.empty() && Value != GetCellValue(Row, Col)) {
    // -2 stands for a field with neither values nor stored bits; its text goes straight to the
    // value editor without a lookup.
    const std::int32_t oldValue =
        (f.Values.Count() > 0 || f.BitWidth != 0) ? GetCellValueID(Row, Col) : -2;
    // A text the dictionary already holds is counted here, without the
    // value editor; the index is built on the field's first edit and kept
    // complete from then on.
    const auto fid = static_cast<std::size_t>(f.ID);
    f.Values.UpdateTree();
    const std::int32_t known = oldValue == -2 ? -1 : f.Values.IndexOf(Value);
    if (known >= 0) {
      const TTreeRecord e = f.Values.data[static_cast<std::size_t>(known)];
      // Must come before the count is raised, as a count of 0 is what tells that the value was
      // unused until now.
      if (f.NumberOfUnusedValues > 0 && e.Count == 0) --f.NumberOfUnusedValues;
      ++e.Count;
      f.CurrentValueIndex = static_cast<std::uint32_t>(known);
      FQVD->Indexes.at(fid) = f.CurrentValueIndex;
    } else {
      // The symbol of the edited value is picked up below from CurrentValueIndex, the same place
      // the other branch fills.
      FQVD->EditFieldValue(f.ID, oldValue, TQvdFile::Variant(Value), AsText);
    }
    ReleaseValue(f, wasNull ? kQvdNull : old);
    d[c] = f.CurrentValueIndex;
    RefreshFieldMap();
  } else if (Value.empty() && !wasNull) {
    ReleaseValue(f, old);
    ++f.NumberOfNulls;
    d[c] = kQvdNull;
  }
  SetData(Row, d);
}

namespace {

// Up to 8 significant digits with 2 decimals; beyond 8 integral digits the
// general scientific form.
std::string FixedTwoDecimals(double v) {
  if (!std::isfinite(v)) return FloatToStrGeneral(v);
  char buf[64];
  if (v != 0 && std::fabs(v) >= 1e8) {
    // 250000000 prints as 2.5000000E+08; the zeros after the 2.5 are cut here, and the exponent is
    // rewritten below, giving 2.5E8.
    std::snprintf(buf, sizeof buf, "%.7E", v);
    std::string s = buf;
    const auto e = s.find('E');
    std::string mant = s.substr(0, e);
    if (mant.find('.') != std::string::npos) {
      while (mant.back() == '0') mant.pop_back();
      if (mant.back() == '.') mant.pop_back();
    }
    // Reading the exponent as a number drops its plus sign and leading zeros: +08 becomes 8.
    int ex = std::stoi(s.substr(e + 1));
    for (char& ch : mant)
      if (ch == '.') ch = FormatSettings().DecimalSeparator;
    return mant + "E" + std::to_string(ex);
  }
  // Rounded to 8 significant digits first, as a fixed form of that precision does.
  std::snprintf(buf, sizeof buf, "%.7e", v);
  const double r = std::strtod(buf, nullptr);
  std::snprintf(buf, sizeof buf, "%.2f", r);
  std::string s = buf;
  for (char& ch : s)
    if (ch == '.') ch = FormatSettings().DecimalSeparator;
  return s;
}

}  // namespace

// Describes a cell by the type byte of its stored symbol, followed by its text and, for a dual,
// the number beside the text. InFieldFormat chooses between the text as shown in the field's
// format and the dictionary's own. A symbol without stored bytes leaves at most the date suffix.
std::string TDatArray::GetMetaData(std::int64_t Row, std::int32_t Col, bool InFieldFormat) const {
  const TQvdField& f = *FPV[static_cast<std::size_t>(Col)];
  const std::uint32_t id = GetCellID(Row, Col);
  const auto e = Entry(f, id);
  if (!e) return "Null";
  std::string text;
  TCArray scratch;
  const std::uint8_t* b = nullptr;
  const auto size =
      static_cast<std::int64_t>(f.StoredSymbol(static_cast<std::size_t>(e->ID), b, scratch));
  if (size > 0) {
    const std::string v =
        InFieldFormat ? FormattedSymbolText(Col, id) : std::string((*e)->StrValue);
    switch (b[0]) {
      case 1:
        text = "32 bit Integer: " + v;
        break;
      case 4:
        text = "String: " + v;
        break;
      case 5:
        text = "32 bit Integer+String: " + v;
        if (size >= 5) {
          std::uint32_t u = 0;
          // The four bytes after the type byte, lowest first: 2A 00 00 00 gives 42. The size test
          // above keeps the loop inside a short symbol.
          for (int k = 4; k >= 1; --k) u = (u << 8) | b[k];
          text += " / " + std::to_string(static_cast<std::int32_t>(u));
        }
        break;
      case 6:
        text = "Double+String: " + v;
        if (size >= 9) {
          std::uint64_t u = 0;
          // The eight bytes are put together as an integer and then reinterpreted, not converted,
          // as a double.
          for (int k = 8; k >= 1; --k) u = (u << 8) | b[k];
          text += " / " + FixedTwoDecimals(std::bit_cast<double>(u));
        }
        break;
      default:
        text = "Double: " + v;
        break;
    }
  }
  if (f.IsDate) text += " (Date)";
  return text;
}

// ====================================================================== numbers in their field's
// format

namespace {

// The date text the readers give a number of a date field.
std::string ReaderDateText(double v) {
  TDateTimeParts p;
  // The empty text tells TextForEdit that the number has no date form.
  if (!DecodeDateTime(v, p)) return {};
  const char ts = FormatSettings().TimeSeparator;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d%c%02d%c%02d.%03d", p.Year, p.Month, p.Day,
                p.Hour, ts, p.Minute, ts, p.Second, p.MilliSecond);
  return buf;
}

// True when a dual's text is only what a reader makes of its number: the
// QVX reader's general or date text, the decimal form of an integer.
bool ReaderTextOf(const TQvdField& f, std::string_view text, double number, bool integer) {
  // For the number 5 the text "5" adds nothing and gives true; "05" or "five" is a text of its own
  // and gives false.
  if (integer ? text == std::to_string(static_cast<std::int64_t>(number))
              : text == FloatToStrGeneral(number))
    return true;
  return f.IsDate && text == ReaderDateText(number);
}

}  // namespace

// The number of a symbol, if showing it in another format loses nothing. Pure texts, duals whose
// text says more than the number, NULL and symbols too short for their type give no number.
std::optional<double> NumberWithoutText(const TQvdField& f, std::uint32_t Symbol) {
  if (Symbol == kQvdNull || static_cast<std::int64_t>(Symbol) >= f.Values.Count())
    return std::nullopt;
  TCArray scratch;
  const std::uint8_t* b = nullptr;
  const std::size_t size = f.StoredSymbol(Symbol, b, scratch);
  if (size == 0) return std::nullopt;
  switch (static_cast<TQvdSymbolType>(b[0])) {
    case TQvdSymbolType::Text:
      return std::nullopt;
    case TQvdSymbolType::Int:
    case TQvdSymbolType::DualInt: {
      if (size < 5) return std::nullopt;
      std::int32_t i = 0;
      // Copied because the bytes after the type byte need not be aligned for an integer.
      std::memcpy(&i, b + 1, 4);
      const auto v = static_cast<double>(i);
      // Plain integers have no text of their own, so the text is compared for duals alone.
      if (b[0] == QvdSymbolByte(TQvdSymbolType::DualInt) &&
          !ReaderTextOf(f, f.Values.data.Text(Symbol), v, true))
        return std::nullopt;
      return v;
    }
    default: {
      // A double, also behind a type byte the readers do not know.
      if (size < 9) return std::nullopt;
      double v = 0;
      std::memcpy(&v, b + 1, 8);
      if (b[0] == QvdSymbolByte(TQvdSymbolType::DualDouble) &&
          !ReaderTextOf(f, f.Values.data.Text(Symbol), v, false))
        return std::nullopt;
      return v;
    }
  }
}

// Falls back to the dictionary's text whenever the format does not apply: the field has no number
// format, the symbol yields no number, or the formatting fails. A symbol outside the dictionary
// gives an empty text.
std::string FormattedValueText(const TQvdField& f, std::uint32_t Symbol) {
  const std::string_view plain = Symbol < static_cast<std::uint64_t>(std::max(f.Values.Count(), 0))
                                     ? f.Values.data.Text(Symbol)
                                     : std::string_view();
  const TNumberFormat fmt = NumberFormatOf(f);
  if (!FormatShowsNumbers(fmt)) return std::string(plain);
  const auto v = NumberWithoutText(f, Symbol);
  if (!v) return std::string(plain);
  auto shown = FormatByNumberFormat(*v, fmt);
  return shown ? std::move(*shown) : std::string(plain);
}

std::optional<double> TDatArray::NumberWithoutText(std::int32_t Col, std::uint32_t Symbol) const {
  if (Col < 0 || static_cast<std::size_t>(Col) >= FPV.size()) return std::nullopt;
  // The qualifier is needed: inside the class the member of the same name hides the free function.
  return vyro::NumberWithoutText(*FPV[static_cast<std::size_t>(Col)], Symbol);
}

bool TDatArray::ColumnShowsNumbers(std::int32_t Col) const {
  if (Col < 0 || static_cast<std::size_t>(Col) >= FPV.size()) return false;
  return FormatShowsNumbers(NumberFormatOf(*FPV[static_cast<std::size_t>(Col)]));
}

std::string TDatArray::FormattedSymbolText(std::int32_t Col, std::uint32_t Symbol) const {
  if (Col < 0 || static_cast<std::size_t>(Col) >= FPV.size()) return {};
  return FormattedValueText(*FPV[static_cast<std::size_t>(Col)], Symbol);
}

std::string TDatArray::FormattedCellTextD(const TDataRecord& D, std::int32_t Col) const {
  if (Col < 0 || static_cast<std::size_t>(Col) >= D.size()) return {};
  return FormattedSymbolText(Col, D[static_cast<std::size_t>(Col)]);
}

// Turns a text typed in the field's number format into the form the editor stores. Where the
// format does not apply or the text does not parse, Text comes back unchanged and is taken
// literally.
std::string TDatArray::TextForEdit(std::int64_t Row, std::int32_t Col,
                                   const std::string& Text) const {
  if (Col < 0 || static_cast<std::size_t>(Col) >= FPV.size()) return Text;
  const TQvdField& f = *FPV[static_cast<std::size_t>(Col)];
  const TNumberFormat fmt = NumberFormatOf(f);
  if (!FormatShowsNumbers(fmt)) return Text;
  const std::uint32_t id = GetCellID(Row, Col);
  if (id != kQvdNull) {
    const auto v = NumberWithoutText(Col, id);
    const auto shown = v ? FormatByNumberFormat(*v, fmt) : std::nullopt;
    // A cell that is not itself shown as a formatted number gets no conversion, even if the field
    // has a number format.
    if (!shown) return Text;
    // What the cell shows, given back unchanged, keeps what it holds (a
    // time's milliseconds that the mask does not show).
    if (*shown == Text) return std::string(SymbolText(Col, id));
  } else if (f.Values.Count() == 0 || !NumberWithoutText(Col, 0)) {
    // A NULL cell has no number to go by, so the field's first symbol speaks for the field: if
    // that is no plain number, or there is none, the text stays.
    return Text;
  }
  const auto number = ParseByNumberFormat(Text, fmt);
  if (!number) return Text;
  if (f.IsDate) {
    // Date fields store the readers' date text; a number without a date form falls back to what
    // was typed.
    std::string d = ReaderDateText(*number);
    return d.empty() ? Text : d;
  }
  return FloatToStrGeneral(*number);
}

// Builds the field's text index if needed, which is why the method is not const. HasIndex tells
// whether the index is complete without building it.
std::int32_t TDatArray::IndexOfText(std::int32_t Col, std::string_view Text) {
  if (Col < 0 || Col >= static_cast<std::int32_t>(FPV.size())) return -1;
  TQvdField& f = *FPV[static_cast<std::size_t>(Col)];
  f.Values.UpdateTree();
  return f.Values.IndexOf(Text);
}

bool TDatArray::HasIndex(std::int32_t Col) const {
  if (Col < 0 || Col >= static_cast<std::int32_t>(FPV.size())) return false;
  return FPV[static_cast<std::size_t>(Col)]->Values.IndexComplete();
}

// The type alone, from the same type byte that GetMetaData reads. An unknown type byte counts as a
// double, as it does in NumberWithoutText.
std::string TDatArray::GetDataType(std::int64_t Row, std::int32_t Col) const {
  const TQvdField& f = *FPV[static_cast<std::size_t>(Col)];
  const auto e = Entry(f, GetCellID(Row, Col));
  if (!e) return "Null";
  std::string text;
  TCArray scratch;
  const std::uint8_t* b = nullptr;
  if (f.StoredSymbol(static_cast<std::size_t>(e->ID), b, scratch) > 0) {
    switch (static_cast<TQvdSymbolType>(b[0])) {
      case TQvdSymbolType::Int:
        text = "32 bit Integer";
        break;
      case TQvdSymbolType::Text:
        text = "String";
        break;
      case TQvdSymbolType::DualInt:
        text = "32 bit Integer+String";
        break;
      case TQvdSymbolType::DualDouble:
        text = "Double+String";
        break;
      default:
        text = "Double";
        break;
    }
  }
  if (f.IsDate) text += " (Date)";
  return text;
}

// ====================================================================== rows

void TDatArray::InsertRow(std::int64_t Value) { InsertRows(Value, 1); }

// At is brought into the table, so a place past the end appends. A Count of 0 or less inserts
// nothing.
void TDatArray::InsertRows(std::int64_t At, std::int64_t Count) {
  Changing();
  if (Count <= 0) return;
  At = std::clamp<std::int64_t>(At, 0, RowCount());
  // A row without stored bytes or buffer reads as NULL in every field,
  // hidden ones included; nothing else moves.
  FData.Insert(At, Count);
  // The counts are kept for the shown fields, as in DoCountValues and ReleaseRows.
  for (TQvdField* f : FPV) f->NumberOfNulls += static_cast<std::int32_t>(Count);
}

// The counterpart of ReleaseValue. The test sees the count before it is raised, so the first use
// takes the value off the unused ones.
void TDatArray::AddValue(TQvdField& f, std::uint32_t id) {
  if (id == kQvdNull || static_cast<std::int64_t>(id) >= f.Values.Count()) {
    ++f.NumberOfNulls;
    return;
  }
  const TTreeRecord e = f.Values.data[id];
  if (e.Count++ == 0 && f.NumberOfUnusedValues > 0) --f.NumberOfUnusedValues;
}

// Takes the rows' values off the use counts, or with Release false adds them. The symbols are read
// from the table, so the rows must be in it: callers run this before a Take and after a Put.
void TDatArray::ReleaseRows(const std::vector<std::int64_t>& Places, bool Release) {
  auto apply = [&](std::int64_t r, bool release) {
    for (std::size_t c = 0; c < FPV.size(); ++c) {
      const std::uint32_t id = GetCellID(r, static_cast<std::int32_t>(c));
      if (release)
        ReleaseValue(*FPV[c], id);
      else
        AddValue(*FPV[c], id);
    }
  };
  const std::size_t n = Places.size();
  std::size_t k = 0;
  try {
    for (; k < n; ++k) {
      // Every 65536 rows. An exception from here stops the work, and it comes before row k is
      // counted, so the handler has exactly the first k rows to undo.
      if ((k & 0xFFFF) == 0) Report(static_cast<std::int64_t>(k), static_cast<std::int64_t>(n));
      apply(Places[k], Release);
    }
  } catch (...) {
    // Stopped: the counters go back to what they were.
    for (std::size_t j = 0; j < k; ++j) apply(Places[j], !Release);
    throw;
  }
}

// In a table of 10 rows, 5 rows from 8 take only rows 8 and 9, and a start at 12 takes the last
// row alone. A negative start becomes 0 with the count unchanged.
TRowStore::TTaken TDatArray::TakeRows(std::int64_t FromIndex, std::int64_t RecordsToDelete) {
  Changing();
  const std::int64_t n = RowCount();
  if (n == 0) return {};
  if (FromIndex >= n) {
    FromIndex = n - 1;
    RecordsToDelete = 1;
  }
  if (FromIndex < 0) FromIndex = 0;
  RecordsToDelete = std::clamp<std::int64_t>(RecordsToDelete, 0, n - FromIndex);
  if (RecordsToDelete == 0) return {};
  std::vector<std::int64_t> places(static_cast<std::size_t>(RecordsToDelete));
  std::iota(places.begin(), places.end(), FromIndex);
  return TakeRowsAt(places);
}

// Places must be ascending, without duplicates and inside the table. The counts are moved first,
// while the symbols can still be read and a stop can still be undone.
TRowStore::TTaken TDatArray::TakeRowsAt(const std::vector<std::int64_t>& Places) {
  Changing();
  if (Places.empty()) return {};
  ReleaseRows(Places, true);
  // Tells a gapless range from its ends: {4, 5, 6} gives 6 - 4 + 1 = 3, its size, so the handles
  // move as one block. {4, 6, 7} gives 4 against 3 and needs the mask.
  if (Places.back() - Places.front() + 1 == static_cast<std::int64_t>(Places.size()))
    return FData.Take(Places.front(), static_cast<std::int64_t>(Places.size()));
  std::vector<bool> remove(static_cast<std::size_t>(RowCount()), false);
  for (std::int64_t r : Places) remove[static_cast<std::size_t>(r)] = true;
  return FData.Take(remove);
}

// Follows the range rules of TakeRows, but frees the edited buffers and keeps nothing for a later
// PutRows. Rows at the end of a table in raw order go without handles being made.
void TDatArray::DeleteRows(std::int64_t FromIndex, std::int64_t RecordsToDelete) {
  Changing();
  const std::int64_t n = RowCount();
  if (n == 0) return;
  if (FromIndex >= n) {
    FromIndex = n - 1;
    RecordsToDelete = 1;
  }
  if (FromIndex < 0) FromIndex = 0;
  RecordsToDelete = std::clamp<std::int64_t>(RecordsToDelete, 0, n - FromIndex);
  if (RecordsToDelete == 0) return;
  for (std::int64_t r = FromIndex; r < FromIndex + RecordsToDelete; ++r)
    for (std::size_t c = 0; c < FPV.size(); ++c)
      ReleaseValue(*FPV[c], GetCellID(r, static_cast<std::int32_t>(c)));
  FData.Erase(FromIndex, RecordsToDelete);
}

void TDatArray::PutRows(TRowStore::TTaken&& Rows) {
  Changing();
  // Copied beforehand because Put leaves Rows empty. The counts follow once the rows can be read
  // in the table again.
  const std::vector<std::int64_t> places = Rows.Places;
  FData.Put(std::move(Rows));
  ReleaseRows(places, false);
}

// Takes out the rows that hold a marked value in any shown column. The columns with a mark are
// found first in the dictionaries, so the pass over the rows looks at those alone. Until
// ReleaseRows nothing has changed, and a stop during the search leaves the table as it was.
TRowStore::TTaken TDatArray::TakeMarked() {
  Changing();
  const std::int64_t n = RowCount();
  std::vector<std::size_t> markedCols;
  for (std::size_t c = 0; c < FPV.size(); ++c) {
    const TKelBinaryTree& t = FPV[c]->Values;
    for (std::int32_t i = 0; i < t.Count(); ++i)
      if (t.data[static_cast<std::size_t>(i)]->Selected) {
        markedCols.push_back(c);
        break;
      }
  }
  if (n == 0 || markedCols.empty()) return {};
  // One pass over the handles: deleting row by row would move the rest of a
  // large table once for every marked row.
  std::vector<bool> remove(static_cast<std::size_t>(n), false);
  std::vector<std::int64_t> places;
  for (std::int64_t r = 0; r < n; ++r) {
    if ((r & 0xFFFF) == 0) Report(r, n);
    for (std::size_t c : markedCols)
      if (GetCellValueMarked(r, static_cast<std::int32_t>(c))) {
        remove[static_cast<std::size_t>(r)] = true;
        places.push_back(r);
        break;
      }
  }
  if (places.empty()) return {};
  ReleaseRows(places, true);
  return FData.Take(remove);
}

void TDatArray::DeleteMarked() { TakeMarked(); }

// FieldPos is a position among the file's fields and not a column, so hidden fields can be read
// too.
std::uint32_t TDatArray::FieldSymbol(std::int64_t Row, std::int32_t FieldPos) const {
  const TQvdField& f = FQVD->Fields[static_cast<std::size_t>(FieldPos)];
  if (const auto* b = FData.Row(Row)) {
    const auto id = static_cast<std::size_t>(f.ID);
    return id < b->size() ? (*b)[id] : kQvdNull;
  }
  return DecodeRaw(Row, f);
}

// Writes one symbol and moves its use counts, for hidden fields as well. An unchanged symbol
// returns early and spares the row a buffer of its own.
void TDatArray::PutFieldSymbol(std::int64_t Row, std::int32_t FieldPos, std::uint32_t Symbol) {
  Changing();
  TQvdField& f = FQVD->Fields[static_cast<std::size_t>(FieldPos)];
  const std::uint32_t old = FieldSymbol(Row, FieldPos);
  if (old == Symbol) return;
  std::vector<std::uint32_t>& b = RowBuffer(Row);
  ReleaseValue(f, old);
  AddValue(f, Symbol);
  b[static_cast<std::size_t>(f.ID)] = Symbol;
}

// ====================================================================== columns

void TDatArray::InsertCol(std::int32_t Value) {
  // Appends a field to the file and shows it at column Value. The raw records grow by four bytes
  // to hold it, and it is NULL in each row.
  Changing();
  const std::int64_t oldRbs = RecordByteSize;
  const std::int64_t rows = RowCount();
  Value = std::clamp<std::int32_t>(Value, 0, static_cast<std::int32_t>(FFPPosV.size()));
  const std::int32_t pos = static_cast<std::int32_t>(FQVD->Fields.size());

  // This can move the other fields in memory, so the pointers in FPV must not be used again before
  // RefreshFieldMap below.
  FQVD->Fields.emplace_back();
  FQVD->Indexes.push_back(kQvdNull);
  TQvdField& f = FQVD->Fields.back();
  f.Values.OwnsData = true;
  f.FieldName = "F" + std::to_string(FFPPosV.size() + 1);
  f.BitWidth = 32;
  f.BitOffset = static_cast<std::int32_t>(oldRbs * 8);
  f.StartByteNo = static_cast<std::int32_t>(oldRbs);
  f.ShiftLeft = f.ShiftRight = 0;
  f.ID = pos;
  f.NumberOfNulls = static_cast<std::int32_t>(rows);
  f.Bias = -2;
  // No symbols at load: raw records keep reading NULL in this field even after edits have filled
  // its dictionary.
  FRawSymbols.resize(FQVD->Fields.size(), 0);

  if (FRawRows > 0) {
    const std::int64_t newRbs = oldRbs + 4;
    FAData.resize(static_cast<std::size_t>(FRawRows * newRbs));
    std::uint8_t* base = FAData.data();
    // Widened in place from the last record to the first. With 6 old bytes, record 1 moves from
    // offset 6 to 10 and covers bytes 10 to 15, where record 2 began at 12; record 2 must have
    // moved on before. Old and new place of one record can overlap too, hence memmove.
    for (std::int64_t r = FRawRows - 1; r >= 0; --r) {
      if (oldRbs > 0)
        std::memmove(base + r * newRbs, base + r * oldRbs, static_cast<std::size_t>(oldRbs));
      // All bits set give 4294967295, and with the bias of -2 that is still far beyond the
      // dictionary, so the cell reads as NULL.
      std::memset(base + r * newRbs + oldRbs, 0xFF, 4);
    }
  }
  const std::size_t width = FQVD->Fields.size();
  // Edited rows do not read the raw bytes. The new field has the highest ID, so its place is the
  // last in each buffer.
  FData.ForEachBuffer([&](std::vector<std::uint32_t>& b) {
    b.resize(width, kQvdNull);
    b.back() = kQvdNull;
  });
  RecordByteSize = oldRbs + 4;
  ++FFieldsCount;
  FFPPosV.insert(FFPPosV.begin() + Value, pos);
  RefreshFieldMap();
}

// Only takes the columns out of view: the fields, their stored bytes and their places in the row
// buffers remain. A request for as many columns as are shown, or more, is ignored, so one always
// stays. Of 5 columns, 4 from column 3 removes just the last two.
void TDatArray::DeleteCols(std::int32_t FromIndex, std::int32_t ColumnsToDelete) {
  Changing();
  const auto shown = static_cast<std::int32_t>(FFPPosV.size());
  if (shown <= 1 || ColumnsToDelete >= shown || ColumnsToDelete <= 0 || FromIndex < 0 ||
      FromIndex >= shown)
    return;
  ColumnsToDelete = std::min(ColumnsToDelete, shown - FromIndex);
  FFPPosV.erase(FFPPosV.begin() + FromIndex, FFPPosV.begin() + FromIndex + ColumnsToDelete);
  RefreshFieldMap();
  FFieldsCount = static_cast<std::int32_t>(FPV.size());
}

// ====================================================================== sort and marks

void TDatArray::Sort(std::int32_t Col) {
  std::vector<std::uint32_t> order = SortOrder(Col);
  if (!order.empty()) Reorder(order, false);
}

// Works out the order without changing the table; the result fits Reorder. The dictionary is
// sorted instead of the rows, each row is then placed by the rank of its value. Fewer than two
// rows or an unknown column give an empty order.
std::vector<std::uint32_t> TDatArray::SortOrder(std::int32_t Col, bool Descending) {
  WaitForStatistics();
  const std::int64_t n = RowCount();
  if (n < 2 || Col < 0 || Col >= static_cast<std::int32_t>(FPV.size())) return {};
  const TQvdField& f = *FPV[static_cast<std::size_t>(Col)];
  // Each entry's place in the UTF-16 ordinal order of the texts; NULL and
  // empty texts share the lowest place, so they come first.
  const auto cnt = static_cast<std::size_t>(f.Values.Count());
  // Each text as a view with its first 8 bytes as one number, so that most
  // comparisons touch neither the entries nor, often, their texts. Without a
  // byte from 0xEE up (characters from U+E000) UTF-8 byte order is UTF-16
  // order; other texts are compared code unit by code unit.
  struct TKey {
    std::uint64_t Prefix;
    std::string_view Text;
    std::uint32_t Id;
    bool Plain;
  };
  std::vector<TKey> sorted(cnt);
  for (std::size_t i = 0; i < cnt; ++i) {
    const std::string_view t = f.Values.data.Text(i);
    std::uint64_t p = 0;
    // The first byte ends up highest, so comparing the numbers compares the bytes. "ab" becomes
    // 0x6162000000000000; a tie, which the zero filling can also cause, is settled by the whole
    // text.
    for (std::size_t k = 0; k < 8; ++k)
      p = (p << 8) | (k < t.size() ? static_cast<unsigned char>(t[k]) : 0u);
    const bool plain = std::none_of(t.begin(), t.end(),
                                    [](char ch) { return static_cast<unsigned char>(ch) >= 0xEE; });
    sorted[i] = {p, t, static_cast<std::uint32_t>(i), plain};
  }
  std::sort(sorted.begin(), sorted.end(), [](const TKey& a, const TKey& b) {
    if (a.Plain && b.Plain) {
      if (a.Prefix != b.Prefix) return a.Prefix < b.Prefix;
      return a.Text < b.Text;
    }
    return CompareUtf16Ordinal(a.Text, b.Text) < 0;
  });
  std::vector<std::uint32_t> byText(cnt);
  for (std::size_t i = 0; i < cnt; ++i) byText[i] = sorted[i].Id;
  // The keys are no longer needed, and their memory is freed before the arrays with an entry per
  // row are made.
  std::vector<TKey>().swap(sorted);
  std::vector<std::uint32_t> rank(cnt);
  std::uint32_t r = 0;
  for (std::size_t k = 0; k < cnt; ++k) {
    const std::string_view t = f.Values.data.Text(byText[k]);
    // Equal texts share a rank, so their rows keep their present order. Sorted texts "", "a", "a",
    // "b" get 0, 1, 1, 2; without the empty one the count starts at 1, since 0 belongs to NULL.
    if (k > 0 && CompareUtf16Ordinal(f.Values.data[byText[k - 1]]->StrValue, t) != 0) ++r;
    if (k == 0 && !t.empty()) r = 1;
    rank[byText[k]] = t.empty() ? 0 : r;
  }
  // A counting sort over the places: stable, and linear in the rows.
  std::vector<std::uint32_t> keys(static_cast<std::size_t>(n));
  // Ranks run from 0 to cnt at most, and the counts are kept one place higher, which makes cnt + 2
  // entries.
  std::vector<std::uint32_t> start(cnt + 2, 0);
  for (std::int64_t i = 0; i < n; ++i) {
    if ((i & 0xFFFF) == 0) Report(i, n);
    const std::uint32_t id = GetCellID(i, Col);
    std::uint32_t k = id < cnt ? rank[id] : 0;
    // Mirrors the ranks, so with r = 2 rank 0 becomes 2 and NULLs go last. Reversing the finished
    // order instead would also reverse rows of equal value.
    if (Descending) k = r - k;
    keys[static_cast<std::size_t>(i)] = k;
    ++start[k + 1];
  }
  // After this start[k] is the number of rows with a smaller key, the first place for key k. Keys
  // 1, 0, 1 give starts 0 and 1 for keys 0 and 1, and the order {1, 0, 2}.
  for (std::size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
  std::vector<std::uint32_t> order(static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < keys.size(); ++i)
    order[start[keys[i]]++] = static_cast<std::uint32_t>(i);
  return order;
}

// Only handles move, so buffers and use counts stay valid. An order of another length than the
// table is ignored.
void TDatArray::Reorder(const std::vector<std::uint32_t>& Order, bool Inverse) {
  Changing();
  if (static_cast<std::int64_t>(Order.size()) != RowCount()) return;
  FData.Permute(Order, Inverse);
}

// Returns the hidden fields' positions in the file, which ShowFields takes to bring them back.
// Unlike DeleteCols it may hide all columns.
std::vector<std::int32_t> TDatArray::HideFields(std::int32_t At, std::int32_t Count) {
  Changing();
  const auto shown = static_cast<std::int32_t>(FFPPosV.size());
  At = std::clamp<std::int32_t>(At, 0, shown);
  Count = std::clamp<std::int32_t>(Count, 0, shown - At);
  std::vector<std::int32_t> gone(FFPPosV.begin() + At, FFPPosV.begin() + At + Count);
  FFPPosV.erase(FFPPosV.begin() + At, FFPPosV.begin() + At + Count);
  RefreshFieldMap();
  FFieldsCount = static_cast<std::int32_t>(FPV.size());
  return gone;
}

// Positions must be valid positions in the file's fields, such as those HideFields returned. They
// are shown in the given order from column At.
void TDatArray::ShowFields(std::int32_t At, const std::vector<std::int32_t>& Positions) {
  Changing();
  At = std::clamp<std::int32_t>(At, 0, static_cast<std::int32_t>(FFPPosV.size()));
  FFPPosV.insert(FFPPosV.begin() + At, Positions.begin(), Positions.end());
  RefreshFieldMap();
  FFieldsCount = static_cast<std::int32_t>(FPV.size());
}

void TDatArray::UnMarkAll() {
  // FMarked spares a pass over the dictionaries when nothing is marked.
  if (!FMarked) return;
  for (TQvdField* f : FPV) f->Values.UnMark();
  FMarked = false;
}

// ====================================================================== readers

// A job for the executor that exactly one caller runs or drops (Claim), and
// that others can wait for: statistics passes and cache readers.
struct TDatArray::TPass {
  std::function<void()> Work;
  std::mutex M;
  std::condition_variable Finished;
  bool Claimed = false;
  bool Done = false;

  // True for the one caller that gets to run (or drop) the pass.
  bool Claim() {
    std::lock_guard lock(M);
    if (Claimed) return false;
    Claimed = true;
    return true;
  }
  // Done is set even when the work throws; otherwise AwaitDone would never return. Whoever calls
  // this must have won Claim.
  void Run() {
    try {
      Work();
    } catch (...) {
      // Out of memory in a statistics pass leaves the old figures, in a
      // reader the cache it was making; the document itself is unharmed.
    }
    {
      std::lock_guard lock(M);
      Done = true;
    }
    Finished.notify_all();
  }
  void AwaitDone() {
    // The condition is tested before the wait and after each wakeup, so a pass that has already
    // ended does not block.
    std::unique_lock lock(M);
    Finished.wait(lock, [this] { return Done; });
  }
  bool IsDone() {
    std::lock_guard lock(M);
    return Done;
  }
};

struct TDatArray::TReader {
  std::atomic<bool> Stop{false};
  TPass Job;
};

// Comes first in the methods that change the table. The passes and readers use the data without a
// lock, so they must have ended before it moves. The generation also moves when an edit then finds
// nothing to do, and more than once when one edit calls another, so it tells a change but does not
// count edits. A reader must not call this: it would wait for itself.
void TDatArray::Changing() {
  WaitForStatistics();
  StopReaders();
  ++FGeneration;
}

// Runs Work in the executor, or before returning if there is none. Work should look at the flag
// often, because an edit waits until it ends.
void TDatArray::StartReader(std::function<void(const std::atomic<bool>&)> Work) {
  auto reader = std::make_shared<TReader>();
  // A plain pointer, as a shared one would let the reader own itself and never be freed. It stays
  // valid because whoever runs the job holds the reader.
  reader->Job.Work = [r = reader.get(), Work = std::move(Work)] { Work(r->Stop); };
  {
    std::lock_guard lock(FReadersM);
    // Finished readers are dropped here, so the list does not grow with each start. The new one is
    // listed before it can run, so that StopReaders finds it.
    std::erase_if(FReaders, [](const std::shared_ptr<TReader>& r) { return r->Job.IsDone(); });
    FReaders.push_back(reader);
  }
  if (FExecutor) {
    try {
      FExecutor([reader] {
        if (reader->Job.Claim()) reader->Job.Run();
      });
      return;
    } catch (...) {
      // An executor that cannot take the job: it runs here below.
    }
  }
  // An executor that threw may still have started the job; Claim makes sure that it runs once.
  if (reader->Job.Claim()) reader->Job.Run();
}

// The list is taken out under the lock, but the waiting is done without it, so that a call that
// needs the lock is not held up by a slow reader.
void TDatArray::StopReaders() {
  std::vector<std::shared_ptr<TReader>> readers;
  {
    std::lock_guard lock(FReadersM);
    readers.swap(FReaders);
  }
  for (const auto& r : readers) {
    r->Stop = true;
    // One not started yet never will; one under way ends at its next look.
    if (r->Job.Claim()) continue;
    r->Job.AwaitDone();
  }
}

// ====================================================================== statistics

std::shared_ptr<TDatArray::TPass> TDatArray::StartPass(void (TDatArray::*Work)()) {
  // Returns the pass while the executor has it, or null once it has already run here, so a kept
  // pointer means there is something to settle.
  auto pass = std::make_shared<TPass>();
  pass->Work = [this, Work] { (this->*Work)(); };
  if (FExecutor) {
    try {
      FExecutor([pass] {
        if (pass->Claim()) pass->Run();
      });
      return pass;
    } catch (...) {
      // An executor that cannot take the job: the pass runs here below,
      // unless the executor got to start it before failing.
    }
  }
  Settle(pass);
  return nullptr;
}

// Leaves Pass null with its work over. A pass already started is waited for. One still queued is
// claimed and run on this thread, which avoids waiting for a busy executor, or is dropped unrun
// when RunUnclaimed is false, as in the destructor.
void TDatArray::Settle(std::shared_ptr<TPass>& Pass, bool RunUnclaimed) {
  if (!Pass) return;
  if (!Pass->Claim())
    Pass->AwaitDone();
  else if (RunUnclaimed)
    Pass->Run();
  Pass.reset();
}

// Must not be reached from inside a pass, which would then wait for its own end.
void TDatArray::WaitForStatistics() {
  Settle(FCountPass);
  Settle(FLengthPass);
}

// Does not wait. A pass that is queued but not yet started counts as running.
bool TDatArray::StatisticsRunning() const {
  for (const auto* pass : {&FCountPass, &FLengthPass})
    if (*pass && !(*pass)->IsDone()) return true;
  return false;
}

void TDatArray::CountValues() {
  if (!FQVD) return;
  // A pass still under way is finished first, as two of them would write the same counts.
  Settle(FCountPass);
  FCountPass = StartPass(&TDatArray::DoCountValues);
}

void TDatArray::CalculateLength() {
  // The counting pass may go on beside this one: the two write different figures.
  if (!FQVD) return;
  Settle(FLengthPass);
  FLengthPass = StartPass(&TDatArray::DoCalculateLength);
}

// Counts field by field into a local array and writes a field's figures only after its last row,
// so a stop leaves that field's old figures whole. The decoding must agree with GetCellID, or
// later edits would move counts that do not match the cells.
void TDatArray::DoCountValues() {
  const std::int64_t n = RowCount();
  const bool anyBuffers = FData.HasBuffers();
  const auto rbs = static_cast<std::size_t>(std::max<std::int64_t>(RecordByteSize, 0));
  // Rows are taken in runs, with a look between runs whether the table is
  // closing.
  constexpr std::int64_t kRun = std::int64_t{1} << 16;
  std::vector<std::int32_t> counts;
  for (TQvdField* fp : FPV) {
    TQvdField& f = *fp;
    const std::int64_t cnt = f.Values.Count();
    counts.assign(static_cast<std::size_t>(cnt), 0);
    std::int64_t nulls = 0;
    const auto id = static_cast<std::size_t>(f.ID);
    std::int64_t symbols = cnt;
    if (id < FRawSymbols.size()) symbols = std::min(symbols, FRawSymbols[id]);
    auto add = [&](std::uint32_t v) {
      // Also catches indexes past the end of the dictionary, which Entry treats as NULL as well.
      if (v == kQvdNull || v >= cnt)
        ++nulls;
      else
        ++counts[v];
    };
    // A raw record's stored value in one 8-byte load: from the field's first
    // byte, or, near the end of the record, from its last eight bytes;
    // DecodeRecord where the record is shorter or the field does not lie
    // inside it.
    const bool oneLoad = f.BitWidth > 0 && f.BitWidth <= 32 && f.BitOffset >= 0 &&
                         std::int64_t{f.BitOffset} + f.BitWidth <= RecordByteSize * 8 && rbs >= 8 &&
                         !FAData.empty();
    const std::size_t first =
        oneLoad ? std::min(static_cast<std::size_t>(f.BitOffset) / 8, rbs - 8) : 0;
    const unsigned shift =
        oneLoad ? static_cast<unsigned>(static_cast<std::size_t>(f.BitOffset) - first * 8) : 0;
    // The clamp keeps the shift defined for an odd width; such a field does not use the mask,
    // since oneLoad is false.
    const std::uint64_t mask = (std::uint64_t{1} << std::clamp(f.BitWidth, 0, 32)) - 1;
    const std::uint8_t* const raw = FAData.data();
    for (std::int64_t from = 0; from < n; from += kRun) {
      // Closing is the one reason to stop; an edit waits for the whole count.
      if (FClosing) return;
      const std::int64_t to = std::min(n, from + kRun);
      for (std::int64_t r = from; r < to; ++r) {
        const auto* b = anyBuffers ? FData.Row(r) : nullptr;
        if (b) {
          add(id < b->size() ? (*b)[id] : kQvdNull);
          continue;
        }
        const std::int64_t rec = FData.Record(r);
        if (!oneLoad || rec < 0 || rec >= FRawRows) {
          add(DecodeRecord(rec, f));
          continue;
        }
        std::uint64_t w;
        std::memcpy(&w, raw + static_cast<std::size_t>(rec) * rbs + first, 8);
        const std::int64_t idx = static_cast<std::int64_t>((w >> shift) & mask) + f.Bias;
        add(idx < 0 || idx >= symbols ? kQvdNull : static_cast<std::uint32_t>(idx));
      }
    }
    f.NumberOfNulls = static_cast<std::int32_t>(nulls);
    // Counted afresh, like every other figure here: the edits since the last
    // count have already moved the old figure.
    std::int32_t unused = 0;
    for (std::int64_t i = 0; i < cnt; ++i) {
      const std::int32_t c = counts[static_cast<std::size_t>(i)];
      f.Values.data[static_cast<std::size_t>(i)]->Count = c;
      if (c == 0) ++unused;
    }
    f.NumberOfUnusedValues = unused;
  }
}

// The longest text in UTF-16 units, hidden fields and unused values included. It starts from the
// field's name, so a field without values is as wide as its heading. The result is capped to fit a
// signed 32-bit number.
void TDatArray::DoCalculateLength() {
  for (TQvdField& f : FQVD->Fields) {
    if (FClosing) return;
    std::size_t m = Utf16Length(f.FieldName);
    for (std::int32_t i = 0; i < f.Values.Count(); ++i)
      m = std::max(m, Utf16Length(f.Values.data[static_cast<std::size_t>(i)]->StrValue));
    f.FieldMaxLength = static_cast<std::int32_t>(std::min<std::size_t>(m, 0x7FFFFFFF));
  }
}

}  // namespace vyro
