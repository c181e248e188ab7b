#include "DatArray.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <numeric>

#include "QvdBits.h"
#include "keltools.h"

namespace vyro {

// ====================================================================== row store

void TRowStore::Resize(std::int64_t n) {
  if (n < 0) n = 0;
  if (!FRef.empty()) {
    for (std::int64_t r = n; r < FSize; ++r) Release(FRef[static_cast<std::size_t>(r)]);
    FRef.resize(static_cast<std::size_t>(n), 0);
  }
  FSize = n;
}

std::vector<std::uint32_t>& TRowStore::Ensure(std::int64_t r) {
  if (FRef.empty()) FRef.assign(static_cast<std::size_t>(FSize), 0);
  std::uint32_t& k = FRef[static_cast<std::size_t>(r)];
  if (!k) {
    if (!FFree.empty()) {
      k = FFree.back();
      FFree.pop_back();
    } else {
      FPool.emplace_back();
      k = static_cast<std::uint32_t>(FPool.size());
    }
  }
  return FPool[k - 1];
}

void TRowStore::Release(std::uint32_t k) {
  if (!k) return;
  std::vector<std::uint32_t>().swap(FPool[k - 1]);
  FFree.push_back(k);
}

void TRowStore::Insert(std::int64_t at) {
  if (!FRef.empty()) FRef.insert(FRef.begin() + at, 0);
  ++FSize;
}

void TRowStore::Erase(std::int64_t from, std::int64_t count) {
  if (!FRef.empty()) {
    for (std::int64_t r = from; r < from + count; ++r) Release(FRef[static_cast<std::size_t>(r)]);
    FRef.erase(FRef.begin() + from, FRef.begin() + from + count);
  }
  FSize -= count;
}

void TRowStore::Swap(std::int64_t a, std::int64_t b) {
  if (FRef.empty()) return;
  std::swap(FRef[static_cast<std::size_t>(a)], FRef[static_cast<std::size_t>(b)]);
}

void TRowStore::Clear() {
  FSize = 0;
  std::vector<std::uint32_t>().swap(FRef);
  std::vector<std::vector<std::uint32_t>>().swap(FPool);
  std::vector<std::uint32_t>().swap(FFree);
}

// ====================================================================== life cycle

TDatArray::TDatArray() = default;

TDatArray::~TDatArray() {
  // Figures nobody will read are not worth a pass that has not started; one
  // that has must end before the table goes.
  Settle(FCountPass, false);
  Settle(FLengthPass, false);
}

void TDatArray::SetQVD(TQvdFile* Value) {
  WaitForStatistics();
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
    FRawSymbols[i] = FQVD->Fields[i].Values.Count();
  }
  RefreshFieldMap();
  FFieldsCount = FQVD->NumberOfFields();
  RecordByteSize = FQVD->RecordByteSize();
}

void TDatArray::SetRowCount(std::int64_t v) {
  WaitForStatistics();
  if (v < 0) v = 0;
  FData.Resize(v);
  if (v < FRawRows) {
    FRawRows = v;
    FAData.resize(static_cast<std::size_t>(v * RecordByteSize));
  }
}

void TDatArray::SetRawBlock(TCArray&& block, std::int64_t rows) {
  WaitForStatistics();
  if (rows < 0 || static_cast<std::int64_t>(block.size()) != rows * RecordByteSize)
    throw std::invalid_argument("The raw block does not hold whole records");
  FAData = std::move(block);
  FRawRows = rows;
  if (FData.Size() < rows) FData.Resize(rows);
}

void TDatArray::RefreshFieldMap() {
  FPV.resize(FFPPosV.size());
  for (std::size_t i = 0; i < FFPPosV.size(); ++i)
    FPV[i] = &FQVD->Fields[static_cast<std::size_t>(FFPPosV[i])];
}

// ====================================================================== cells

std::uint32_t TDatArray::DecodeRaw(std::int64_t Row, const TQvdField& f) const {
  std::int64_t symbols = f.Values.Count();
  const auto id = static_cast<std::size_t>(f.ID);
  if (id < FRawSymbols.size()) symbols = std::min(symbols, FRawSymbols[id]);
  // Rows past the raw block (appended to a loaded table) have no stored bytes.
  if (Row >= FRawRows) return kQvdNull;
  if (f.BitWidth == 0) return symbols > 0 ? 0 : kQvdNull;
  const std::uint8_t* rec = FAData.data() + Row * RecordByteSize;
  const std::uint32_t stored =
      QvdExtractBits(rec, static_cast<std::size_t>(RecordByteSize), f.BitOffset, f.BitWidth);
  const std::int64_t idx = QvdSymbolIndex(stored, f.Bias, symbols);
  return idx < 0 ? kQvdNull : static_cast<std::uint32_t>(idx);
}

std::uint32_t TDatArray::GetCellID(std::int64_t Row, std::int32_t Col) const {
  const TQvdField& f = *FPV[static_cast<std::size_t>(Col)];
  if (const auto* b = FData.Row(Row)) {
    const auto id = static_cast<std::size_t>(f.ID);
    return id < b->size() ? (*b)[id] : kQvdNull;
  }
  return DecodeRaw(Row, f);
}

const TTreeRecord* TDatArray::Entry(const TQvdField& f, std::uint32_t id) const {
  if (id == kQvdNull || static_cast<std::int64_t>(id) >= f.Values.Count()) return nullptr;
  return f.Values.data[id];
}

std::string TDatArray::GetCellValue(std::int64_t Row, std::int32_t Col) const {
  const TTreeRecord* e = Entry(*FPV[static_cast<std::size_t>(Col)], GetCellID(Row, Col));
  return e ? e->StrValue : std::string();
}

std::string TDatArray::GetCellValueD(const TDataRecord& D, std::int32_t Col) const {
  if (Col < 0 || static_cast<std::size_t>(Col) >= D.size() ||
      static_cast<std::size_t>(Col) >= FPV.size())
    return {};
  const TTreeRecord* e =
      Entry(*FPV[static_cast<std::size_t>(Col)], D[static_cast<std::size_t>(Col)]);
  return e ? e->StrValue : std::string();
}

std::int32_t TDatArray::GetCellValueID(std::int64_t Row, std::int32_t Col) const {
  const TTreeRecord* e = Entry(*FPV[static_cast<std::size_t>(Col)], GetCellID(Row, Col));
  return e ? e->RecordId : -1;
}

std::int32_t TDatArray::GetCellValuesCount(std::int64_t Row, std::int32_t Col) {
  WaitForStatistics();
  const TQvdField& f = *FPV[static_cast<std::size_t>(Col)];
  if (f.Values.Count() == 0) return 0;
  const TTreeRecord* e = Entry(f, GetCellID(Row, Col));
  return e ? e->Count : f.NumberOfNulls;
}

bool TDatArray::GetCellValueMarked(std::int64_t Row, std::int32_t Col) const {
  const TTreeRecord* e = Entry(*FPV[static_cast<std::size_t>(Col)], GetCellID(Row, Col));
  return e && e->Selected;
}

bool TDatArray::GetRowMarked(std::int64_t Row) const {
  for (std::size_t c = 0; c < FPV.size(); ++c)
    if (GetCellValueMarked(Row, static_cast<std::int32_t>(c))) return true;
  return false;
}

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

std::vector<std::uint32_t>& TDatArray::RowBuffer(std::int64_t Row) {
  const bool fresh = FData.Row(Row) == nullptr;
  std::vector<std::uint32_t>& b = FData.Ensure(Row);
  const std::size_t width = FQVD->Fields.size();
  if (fresh) {
    // Every field, shown or not, keeps the value it had in the raw block.
    b.resize(width);
    for (std::size_t i = 0; i < width; ++i) {
      const TQvdField& f = FQVD->Fields[i];
      b[static_cast<std::size_t>(f.ID) < width ? static_cast<std::size_t>(f.ID) : i] =
          DecodeRaw(Row, f);
    }
  } else if (b.size() < width) {
    b.resize(width, kQvdNull);
  }
  return b;
}

void TDatArray::SetData(std::int64_t Index, const TDataRecord& Value) {
  WaitForStatistics();
  if (Index < 0) return;
  if (Index >= RowCount()) FData.Resize(Index + 1);
  std::vector<std::uint32_t>& b = RowBuffer(Index);
  for (std::size_t i = 0; i < FPV.size() && i < Value.size(); ++i) {
    const auto id = static_cast<std::size_t>(FPV[i]->ID);
    if (id < b.size()) b[id] = Value[i];
  }
}

void TDatArray::ReleaseValue(TQvdField& f, std::uint32_t id) {
  if (id == kQvdNull || static_cast<std::int64_t>(id) >= f.Values.Count()) {
    if (f.NumberOfNulls > 0) --f.NumberOfNulls;
    return;
  }
  TTreeRecord& e = *f.Values.data[id];
  if (e.Count > 0 && --e.Count == 0) ++f.NumberOfUnusedValues;
}

void TDatArray::SetCellValue(std::int64_t Row, std::int32_t Col, const std::string& Value) {
  WaitForStatistics();
  TDataRecord d = GetData(Row);
  RefreshFieldMap();
  TQvdField& f = *FPV[static_cast<std::size_t>(Col)];
  const std::size_t c = static_cast<std::size_t>(Col);

  if (f.Values.Count() == 0 && !Value.empty()) {
    f.IsDate = f.HasUTF8String = f.Has32BitIntegerPlusString = f.HasDoublePlusString = false;
    f.Has32BitIntegerPlusDate = f.Has32bitInteger = f.HasDoublePlusDate = f.HasDouble = false;
    std::int32_t i32 = 0;
    double dbl = 0;
    const bool isInt = TryStrToInt(Value, i32);
    bool isDate = false;
    if (!isInt) {
      try {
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
  const bool wasNull = Entry(f, old) == nullptr;
  if (!Value.empty() && Value != GetCellValue(Row, Col)) {
    const std::int32_t oldValue =
        (f.Values.Count() > 0 || f.BitWidth != 0) ? GetCellValueID(Row, Col) : -2;
    FQVD->EditFieldValue(f.ID, oldValue, TQvdFile::Variant(Value));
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
    std::snprintf(buf, sizeof buf, "%.7E", v);
    std::string s = buf;
    const auto e = s.find('E');
    std::string mant = s.substr(0, e);
    if (mant.find('.') != std::string::npos) {
      while (mant.back() == '0') mant.pop_back();
      if (mant.back() == '.') mant.pop_back();
    }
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

std::string TDatArray::GetMetaData(std::int64_t Row, std::int32_t Col) const {
  const TQvdField& f = *FPV[static_cast<std::size_t>(Col)];
  const TTreeRecord* e = Entry(f, GetCellID(Row, Col));
  if (!e) return "Null";
  std::string text;
  const std::int64_t p = e->RecordId;
  const std::int64_t size = static_cast<std::int64_t>(f.ValuesBuffer.size());
  if (p >= 0 && p < size) {
    const std::uint8_t* b = f.ValuesBuffer.data() + p;
    const std::string& v = e->StrValue;
    switch (b[0]) {
      case 1:
        text = "32 bit Integer: " + v;
        break;
      case 4:
        text = "String: " + v;
        break;
      case 5:
        text = "32 bit Integer+String: " + v;
        if (size - p >= 5) {
          std::uint32_t u = 0;
          for (int k = 4; k >= 1; --k) u = (u << 8) | b[k];
          text += " / " + std::to_string(static_cast<std::int32_t>(u));
        }
        break;
      case 6:
        text = "Double+String: " + v;
        if (size - p >= 9) {
          std::uint64_t u = 0;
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

std::string TDatArray::GetDataType(std::int64_t Row, std::int32_t Col) const {
  const TQvdField& f = *FPV[static_cast<std::size_t>(Col)];
  const TTreeRecord* e = Entry(f, GetCellID(Row, Col));
  if (!e) return "Null";
  std::string text;
  const std::int64_t p = e->RecordId;
  if (p >= 0 && p < static_cast<std::int64_t>(f.ValuesBuffer.size())) {
    switch (static_cast<TQvdSymbolType>(f.ValuesBuffer[static_cast<std::size_t>(p)])) {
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

void TDatArray::InsertRow(std::int64_t Value) {
  WaitForStatistics();
  const std::int64_t n = RowCount();
  Value = std::clamp<std::int64_t>(Value, 0, n);
  FData.Insert(Value);
  if (Value < FRawRows && RecordByteSize > 0) {
    // Raw rows stay aligned with their row numbers; the new row's raw bytes
    // are never read because it gets a buffer below.
    const std::size_t rbs = static_cast<std::size_t>(RecordByteSize);
    FAData.resize(FAData.size() + rbs);
    std::uint8_t* base = FAData.data();
    std::memmove(base + (Value + 1) * RecordByteSize, base + Value * RecordByteSize,
                 static_cast<std::size_t>((FRawRows - Value) * RecordByteSize));
    std::memset(base + Value * RecordByteSize, 0xFF, rbs);
  }
  if (Value < FRawRows) ++FRawRows;
  for (TQvdField* f : FPV) ++f->NumberOfNulls;
  // Every field of the new row is NULL, hidden ones included: it has no
  // stored bytes to take them from.
  FData.Ensure(Value).assign(FQVD->Fields.size(), kQvdNull);
  SetData(Value, TDataRecord(static_cast<std::size_t>(std::max(FFieldsCount, 0)), kQvdNull));
}

void TDatArray::DeleteRows(std::int64_t FromIndex, std::int64_t RecordsToDelete) {
  WaitForStatistics();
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
  if (FromIndex < FRawRows) {
    const std::int64_t rawEnd = std::min(FromIndex + RecordsToDelete, FRawRows);
    if (RecordByteSize > 0)
      FAData.erase(FAData.begin() + FromIndex * RecordByteSize,
                   FAData.begin() + rawEnd * RecordByteSize);
    FRawRows -= rawEnd - FromIndex;
  }
}

void TDatArray::DeleteMarked() {
  WaitForStatistics();
  const std::int64_t n = RowCount();
  if (n == 0) return;
  // One pass that keeps the unmarked rows in order: deleting row by row
  // would move the rest of a large table once for every marked row.
  std::vector<std::size_t> markedCols;
  for (std::size_t c = 0; c < FPV.size(); ++c) {
    const TKelBinaryTree& t = FPV[c]->Values;
    for (std::int32_t i = 0; i < t.Count(); ++i)
      if (t.data[static_cast<std::size_t>(i)]->Selected) {
        markedCols.push_back(c);
        break;
      }
  }
  if (markedCols.empty()) return;
  std::int64_t w = 0;
  std::vector<std::int64_t> keep;
  for (std::int64_t r = 0; r < n; ++r) {
    bool marked = false;
    for (std::size_t c : markedCols)
      if (GetCellValueMarked(r, static_cast<std::int32_t>(c))) {
        marked = true;
        break;
      }
    if (marked) {
      for (std::size_t c = 0; c < FPV.size(); ++c)
        ReleaseValue(*FPV[c], GetCellID(r, static_cast<std::int32_t>(c)));
    } else {
      keep.push_back(r);
    }
  }
  if (static_cast<std::int64_t>(keep.size()) == n) return;
  // Raw bytes first (kept raw rows are a prefix-preserving subsequence).
  std::int64_t rawKept = 0;
  for (std::int64_t r : keep) {
    if (r >= FRawRows) break;
    if (RecordByteSize > 0 && rawKept != r)
      std::memmove(FAData.data() + rawKept * RecordByteSize, FAData.data() + r * RecordByteSize,
                   static_cast<std::size_t>(RecordByteSize));
    ++rawKept;
  }
  // Rows with buffers move with their rows: swap each kept row down into place.
  for (std::int64_t r : keep) {
    if (w != r) FData.Swap(w, r);
    ++w;
  }
  FData.Resize(w);
  FRawRows = rawKept;
  FAData.resize(static_cast<std::size_t>(rawKept * RecordByteSize));
}

// ====================================================================== columns

void TDatArray::InsertCol(std::int32_t Value) {
  WaitForStatistics();
  const std::int64_t oldRbs = RecordByteSize;
  const std::int64_t rows = RowCount();
  Value = std::clamp<std::int32_t>(Value, 0, static_cast<std::int32_t>(FFPPosV.size()));
  const std::int32_t pos = static_cast<std::int32_t>(FQVD->Fields.size());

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
  FRawSymbols.resize(FQVD->Fields.size(), 0);

  if (FRawRows > 0) {
    const std::int64_t newRbs = oldRbs + 4;
    FAData.resize(static_cast<std::size_t>(FRawRows * newRbs));
    std::uint8_t* base = FAData.data();
    for (std::int64_t r = FRawRows - 1; r >= 0; --r) {
      if (oldRbs > 0)
        std::memmove(base + r * newRbs, base + r * oldRbs, static_cast<std::size_t>(oldRbs));
      std::memset(base + r * newRbs + oldRbs, 0xFF, 4);
    }
  }
  const std::size_t width = FQVD->Fields.size();
  FData.ForEachBuffer([&](std::vector<std::uint32_t>& b) {
    b.resize(width, kQvdNull);
    b.back() = kQvdNull;
  });
  RecordByteSize = oldRbs + 4;
  ++FFieldsCount;
  FFPPosV.insert(FFPPosV.begin() + Value, pos);
  RefreshFieldMap();
}

void TDatArray::DeleteCols(std::int32_t FromIndex, std::int32_t ColumnsToDelete) {
  WaitForStatistics();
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
  WaitForStatistics();
  const std::int64_t n = RowCount();
  if (n < 2) return;
  const TQvdField& f = *FPV[static_cast<std::size_t>(Col)];
  // Each entry's place in the UTF-16 ordinal order of the texts, so that rows
  // compare by two integers; NULL and empty texts share the lowest place.
  const auto cnt = static_cast<std::size_t>(f.Values.Count());
  std::vector<std::uint32_t> order(cnt);
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return CompareUtf16Ordinal(f.Values.data[a]->StrValue, f.Values.data[b]->StrValue) < 0;
  });
  std::vector<std::uint32_t> rank(cnt);
  std::uint32_t r = 0;
  for (std::size_t k = 0; k < cnt; ++k) {
    const std::string& t = f.Values.data[order[k]]->StrValue;
    if (k > 0 && CompareUtf16Ordinal(f.Values.data[order[k - 1]]->StrValue, t) != 0) ++r;
    if (k == 0 && !t.empty()) r = 1;
    rank[order[k]] = t.empty() ? 0 : r;
  }
  std::vector<std::uint32_t> keys(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i) {
    const std::uint32_t id = GetCellID(i, Col);
    keys[static_cast<std::size_t>(i)] = id < cnt ? rank[id] : 0;
  }
  auto exchange = [&](std::int64_t a, std::int64_t b) {
    RowBuffer(a);
    RowBuffer(b);
    FData.Swap(a, b);
    std::swap(keys[static_cast<std::size_t>(a)], keys[static_cast<std::size_t>(b)]);
  };
  // Quicksort with the middle pivot; the smaller side recurses and the larger
  // one loops, so the depth stays logarithmic whatever the data.
  auto qs = [&](auto&& self, std::int64_t L, std::int64_t R) -> void {
    while (L < R) {
      const std::uint32_t pivot = keys[static_cast<std::size_t>((L + R) / 2)];
      std::int64_t I = L, J = R;
      do {
        while (keys[static_cast<std::size_t>(I)] < pivot) ++I;
        while (keys[static_cast<std::size_t>(J)] > pivot) --J;
        if (I <= J) {
          exchange(I, J);
          ++I;
          --J;
        }
      } while (I <= J);
      if (J - L < R - I) {
        if (L < J) self(self, L, J);
        L = I;
      } else {
        if (I < R) self(self, I, R);
        R = J;
      }
    }
  };
  qs(qs, 0, n - 1);
}

void TDatArray::UnMarkAll() {
  if (!FMarked) return;
  for (TQvdField* f : FPV) f->Values.UnMark();
  FMarked = false;
}

// ====================================================================== statistics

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
  void Run() {
    try {
      Work();
    } catch (...) {
      // Out of memory in a statistics pass leaves the old figures; the
      // document itself is unharmed.
    }
    {
      std::lock_guard lock(M);
      Done = true;
    }
    Finished.notify_all();
  }
  void AwaitDone() {
    std::unique_lock lock(M);
    Finished.wait(lock, [this] { return Done; });
  }
  bool IsDone() {
    std::lock_guard lock(M);
    return Done;
  }
};

std::shared_ptr<TDatArray::TPass> TDatArray::StartPass(void (TDatArray::*Work)()) {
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

void TDatArray::Settle(std::shared_ptr<TPass>& Pass, bool RunUnclaimed) {
  if (!Pass) return;
  if (!Pass->Claim())
    Pass->AwaitDone();
  else if (RunUnclaimed)
    Pass->Run();
  Pass.reset();
}

void TDatArray::WaitForStatistics() {
  Settle(FCountPass);
  Settle(FLengthPass);
}

bool TDatArray::StatisticsRunning() const {
  for (const auto* pass : {&FCountPass, &FLengthPass})
    if (*pass && !(*pass)->IsDone()) return true;
  return false;
}

void TDatArray::CountValues() {
  if (!FQVD) return;
  Settle(FCountPass);
  FCountPass = StartPass(&TDatArray::DoCountValues);
}

void TDatArray::CalculateLength() {
  if (!FQVD) return;
  Settle(FLengthPass);
  FLengthPass = StartPass(&TDatArray::DoCalculateLength);
}

void TDatArray::DoCountValues() {
  const std::int64_t n = RowCount();
  const bool anyBuffers = FData.HasBuffers();
  std::vector<std::int32_t> counts;
  for (TQvdField* fp : FPV) {
    TQvdField& f = *fp;
    const std::int64_t cnt = f.Values.Count();
    counts.assign(static_cast<std::size_t>(cnt), 0);
    std::int64_t nulls = 0;
    const auto id = static_cast<std::size_t>(f.ID);
    auto add = [&](std::uint32_t v) {
      if (v == kQvdNull || v >= cnt)
        ++nulls;
      else
        ++counts[v];
    };
    for (std::int64_t r = 0; r < n; ++r) {
      const auto* b = anyBuffers ? FData.Row(r) : nullptr;
      add(b ? (id < b->size() ? (*b)[id] : kQvdNull) : DecodeRaw(r, f));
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

void TDatArray::DoCalculateLength() {
  for (TQvdField& f : FQVD->Fields) {
    std::size_t m = Utf16Length(f.FieldName);
    for (std::int32_t i = 0; i < f.Values.Count(); ++i)
      m = std::max(m, Utf16Length(f.Values.data[static_cast<std::size_t>(i)]->StrValue));
    f.FieldMaxLength = static_cast<std::int32_t>(std::min<std::size_t>(m, 0x7FFFFFFF));
  }
}

}  // namespace vyro
