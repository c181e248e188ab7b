// Parquet: row groups of about a million rows, one column chunk per field,
// each a dictionary page and one data page of dictionary indices. The
// document already holds its values that way, a symbol table per field and
// a symbol index per cell, so the rows are never turned into values: a row
// group's dictionary is the symbols its rows use, in the order they first
// appear, and the data page is their indices, run-length encoded or bit
// packed. The file metadata is in Thrift's compact protocol.
#include <zstd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "ExportSink.h"
#include "ExportValues.h"
#include "FileSys.h"

namespace vyro {

namespace {

// The fastest of zstd's regular levels. The pages are already packed as dictionary indices.
constexpr int kZstdLevel = 1;

// Physical types, encodings and the rest of the format's numbers.
enum : std::int32_t { kInt32 = 1, kInt64 = 2, kDouble = 5, kByteArray = 6 };
// Dictionary pages are written as kPlain, levels as kRle, and data pages that have a dictionary as
// kRleDictionary.
enum : std::int32_t { kPlain = 0, kRle = 3, kRleDictionary = 8 };
enum : std::int32_t { kDataPage = 0, kDictionaryPage = 2 };
enum : std::int32_t { kUncompressed = 0, kZstd = 6 };
// Converted types, the older way to annotate a column; SchemaLeaf writes them beside the logical
// type so that readers of either kind understand it.
enum : std::int32_t { kUtf8 = 0, kConvertedDate = 6, kTimestampMillis = 9, kInt64Converted = 18 };

// Thrift's compact protocol, as far as the file metadata needs it.
class TThriftWriter {
 public:
  std::string& Out() { return FOut; }

  // The second argument of Field is the compact protocol's type code: 5 for i32 here, 6 for i64, 3
  // for a byte, 8 for binary, 9 for a list and 12 for a struct.
  void I32(std::int16_t Id, std::int32_t v) {
    Field(Id, 5);
    Varint(Zigzag(v));
  }
  void I64(std::int16_t Id, std::int64_t v) {
    Field(Id, 6);
    Varint(Zigzag(v));
  }
  void Byte(std::int16_t Id, std::int8_t v) {
    Field(Id, 3);
    FOut += static_cast<char>(v);
  }
  // A boolean field has no value byte: the type code itself says true (1) or false (2).
  void Bool(std::int16_t Id, bool v) { Field(Id, v ? 1 : 2); }
  void Binary(std::int16_t Id, std::string_view v) {
    Field(Id, 8);
    BinaryValue(v);
  }
  void BeginStruct(std::int16_t Id) {
    Field(Id, 12);
    BeginElement();
  }
  void EndStruct() { EndElement(); }
  // A list's header; its elements follow, structs between BeginElement and
  // EndElement.
  void BeginList(std::int16_t Id, std::uint8_t ElementType, std::size_t Count) {
    Field(Id, 9);
    // Up to 14 elements the count shares a byte with the type: three i32 give 0x35. From 15 on the
    // high half is 0xF and the count follows: twenty structs give 0xFC 0x14. The caller must then
    // write exactly Count elements, as nothing marks a list's end.
    if (Count < 15) {
      FOut += static_cast<char>((Count << 4) | ElementType);
    } else {
      FOut += static_cast<char>(0xF0 | ElementType);
      Varint(Count);
    }
  }
  // Field ids are stored as steps from the previous field of the same struct, so the outer id is
  // put aside and the inner struct counts from 0.
  void BeginElement() {
    FLast.push_back(FField);
    FField = 0;
  }
  // The zero byte is the protocol's stop mark. Restoring the outer id makes the next field's step
  // right again, so Begin and End calls must pair up.
  void EndElement() {
    FOut += '\0';
    FField = FLast.back();
    FLast.pop_back();
  }
  void I32Value(std::int32_t v) { Varint(Zigzag(v)); }
  void BinaryValue(std::string_view v) {
    Varint(v.size());
    FOut.append(v);
  }
  // Ends the outermost struct, which no BeginElement opened, so there is no saved id to take back.
  void Stop() { FOut += '\0'; }

 private:
  // Puts the sign in the lowest bit so that small negative numbers stay short: 0, -1, 1, -2 become
  // 0, 1, 2, 3.
  static std::uint64_t Zigzag(std::int64_t v) {
    return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
  }
  // Seven bits a byte, lowest first, with the high bit set while more follow: 300 gives 0xAC 0x02.
  void Varint(std::uint64_t v) {
    while (v >= 0x80) {
      FOut += static_cast<char>((v & 0x7F) | 0x80);
      v >>= 7;
    }
    FOut += static_cast<char>(v);
  }
  void Field(std::int16_t Id, std::uint8_t Type) {
    // A step of 1 to 15 fits in the header byte: an i32 field 3 after field 1 gives 0x25. A larger
    // or backward step writes the type alone and then the whole id.
    const int delta = Id - FField;
    if (delta > 0 && delta <= 15) {
      FOut += static_cast<char>((delta << 4) | Type);
    } else {
      FOut += static_cast<char>(Type);
      Varint(Zigzag(Id));
    }
    FField = Id;
  }

  std::string FOut;
  std::int16_t FField = 0;
  std::vector<std::int16_t> FLast;
};

// The same byte form as the Thrift writer's, for the run headers inside pages.
void PutVarint(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out += static_cast<char>((v & 0x7F) | 0x80);
    v >>= 7;
  }
  out += static_cast<char>(v);
}

// The RLE / bit-packing hybrid: runs of at least eight equal values as a
// count and the value, everything else bit packed in groups of eight.
void AppendHybrid(std::string& out, const std::uint32_t* v, std::size_t n, int Width) {
  // A repeated value is stored in whole bytes: a width of 9 takes 2.
  const std::size_t valueBytes = static_cast<std::size_t>((Width + 7) / 8);
  // Writes the values from a up to b bit packed, in as many runs as needed. Positions past b are
  // filled with zeros, so only the last call, at the end of the data, may end off a multiple of
  // eight; elsewhere a reader would take the zeros for values.
  auto packed = [&](std::size_t a, std::size_t b) {
    while (a < b) {
      // Short runs keep the header to one byte.
      const std::size_t groups = std::min<std::size_t>((b - a + 7) / 8, 63);
      // The low bit 1 marks a bit-packed run and the rest counts its groups. With 63 groups the
      // header is 127, the largest one-byte varint, and covers 504 values.
      PutVarint(out, (groups << 1) | 1);
      // Values fill the bytes from the lowest bit up: at width 3 the values 1, 2, 3 start with the
      // byte 0xD1. At most 7 bits wait here when up to 32 more arrive, and a group of eight ends
      // on a whole byte, so nothing is left over.
      std::uint64_t acc = 0;
      int bits = 0;
      for (std::size_t k = 0; k < groups * 8; ++k) {
        const std::uint64_t x = a + k < b ? v[a + k] : 0;
        acc |= x << bits;
        bits += Width;
        while (bits >= 8) {
          out += static_cast<char>(acc & 0xFF);
          acc >>= 8;
          bits -= 8;
        }
      }
      a += groups * 8;
    }
  };
  // Values from literal up to i are still unwritten; they wait for a run long enough to part them,
  // or for the end.
  std::size_t literal = 0, i = 0;
  while (i < n) {
    std::size_t j = i + 1;
    while (j < n && v[j] == v[i]) ++j;
    const std::size_t run = j - i;
    if (run >= 8) {
      // The run first completes the literal values' last group.
      const std::size_t pad = (8 - (i - literal) % 8) % 8;
      if (run - pad >= 8) {
        packed(literal, i + pad);
        // The low bit 0 marks a repeated run: 15 values give the header 30.
        PutVarint(out, (run - pad) << 1);
        for (std::size_t k = 0; k < valueBytes; ++k)
          out += static_cast<char>((v[i] >> (8 * k)) & 0xFF);
        literal = j;
      }
    }
    i = j;
  }
  packed(literal, n);
}

// Copies the bytes as they lie in memory, which relies on a little-endian platform.
template <class T>
void PutLe(std::string& out, T v) {
  char b[sizeof(T)];
  std::memcpy(b, &v, sizeof(T));
  out.append(b, sizeof(T));
}

// The smallest width that holds the index Entries - 1, and never 0: 2 entries take 1 bit, 4 take
// 2, 5 take 3 and 257 take 9.
int BitWidth(std::size_t Entries) {
  int w = 1;
  while (w < 32 && (std::size_t{1} << w) < Entries) ++w;
  return w;
}

struct TChunkMeta {
  // -1 means the chunk has no dictionary page. No real offset can be mistaken for it.
  std::int64_t DictionaryOffset = -1, DataOffset = 0;
  // Both sums include the page headers, which are themselves never compressed.
  std::int64_t Uncompressed = 0, Compressed = 0;
  // Values counts the NULLs too; Distinct leaves them out.
  std::int64_t Values = 0, Nulls = 0, Distinct = 0;
  std::string Min, Max;  // plain-encoded; empty when the chunk holds only NULLs
};

// The chunks stand in column order, and Footer relies on that to find each one's kind and name.
struct TRowGroupMeta {
  std::vector<TChunkMeta> Chunks;
  std::int64_t Rows = 0;
};

// Rows collect in FGroup as symbol ids until the group is full. FlushGroup then writes the pages
// column by column and keeps their offsets, sizes and statistics in memory, because Parquet puts
// the metadata at the end, where Close writes it.
class TParquetSink final : public TExportSink {
 public:
  explicit TParquetSink(const TExportSource& S) : FS(S), FFile(S.FileName), FN(S.Names.size()) {
    FFile.KeepBackup(S.BackupStamp);
    FOut = fs::File(FFile.TempName(), fs::OpenMode::CreateTruncate);
    // Goes through Write so that FOffset counts these four bytes: the first page starts at offset
    // 4.
    Write("PAR1", 4);
    // The kinds must be settled before the first group goes out, since its pages are encoded by
    // them and the one schema covers all groups.
    FValues = ScanColumns(*S.DD, S.RowCount);
    for (std::size_t i = 0; i < FN; ++i)
      FKinds.push_back(ChooseValueColumn(*S.DD->FP()[i], FValues[i]).Kind);
    FRemap.resize(FN);
    FSeen.resize(FN);
    if (S.Compress) {
      FZstd = ZSTD_createCCtx();
      if (!FZstd) throw std::bad_alloc();
    }
  }
  ~TParquetSink() override {
    if (FZstd) ZSTD_freeCCtx(FZstd);
  }

  // Missing cells are stored as NULL ids, so that each row takes exactly FN places in FGroup.
  void WriteRow(const TDataRecord& D) override {
    for (std::size_t i = 0; i < FN; ++i) FGroup.push_back(i < D.size() ? D[i] : kQvdNull);
    if (++FGroupRows == FS.RowGroupRows) FlushGroup();
  }

  // Splits the incoming rows at group borders: with 1000 rows a group and 900 waiting, 250 new
  // ones become 100 that fill the group and 150 that start the next. RowGroupRows must be at least
  // 1, or k would stay 0 and the loop would not end.
  void WriteRows(const TDatArray& DD, std::int64_t First, std::int64_t Count) override {
    while (Count > 0) {
      const std::int64_t k = std::min(Count, FS.RowGroupRows - FGroupRows);
      const std::size_t at = FGroup.size();
      FGroup.resize(at + static_cast<std::size_t>(k) * FN);
      DD.GetRows(First, k, FGroup.data() + at);
      FGroupRows += k;
      First += k;
      Count -= k;
      if (FGroupRows == FS.RowGroupRows) FlushGroup();
    }
  }

  // The last, shorter group has to be written before the footer that describes it. A table without
  // rows gets a footer with an empty list of groups.
  void Close() override {
    if (FGroupRows > 0) FlushGroup();
    const std::string footer = Footer();
    Write(footer.data(), footer.size());
    std::string tail;
    // A reader starts from the end of the file: the magic, then this four-byte length, which tells
    // it where the footer begins.
    PutLe<std::uint32_t>(tail, static_cast<std::uint32_t>(footer.size()));
    tail += "PAR1";
    Write(tail.data(), tail.size());
    FOut.Close();
    FFile.Commit();
  }

 private:
  // All output passes here, because the offsets in the metadata are read from FOffset and must
  // match the position in the file.
  void Write(const void* p, std::size_t n) {
    FOut.Write(p, n);
    FOffset += static_cast<std::int64_t>(n);
  }

  // A page: its header, then its body, compressed when the save asks it.
  void WritePage(TChunkMeta& m, std::int32_t Type, const std::string& Body, std::int32_t Values,
                 std::int32_t Encoding) {
    const std::string* stored = &Body;
    if (FZstd) {
      // The bound is zstd's worst case for this size, so compression cannot fail for want of room.
      FPacked.resize(ZSTD_compressBound(Body.size()));
      const std::size_t got = ZSTD_compressCCtx(FZstd, FPacked.data(), FPacked.size(), Body.data(),
                                                Body.size(), kZstdLevel);
      if (ZSTD_isError(got)) throw std::runtime_error(ZSTD_getErrorName(got));
      FPacked.resize(got);
      stored = &FPacked;
    }
    constexpr std::size_t kMaxPage = std::numeric_limits<std::int32_t>::max();
    // The page header stores both sizes as signed 32-bit numbers, so this test comes before the
    // casts below.
    if (Body.size() > kMaxPage || stored->size() > kMaxPage)
      throw ESaveError("Cannot write " + FS.FileName +
                       ": a column's values in one row group pass the 2 GB a Parquet page holds");
    TThriftWriter h;
    h.I32(1, Type);
    h.I32(2, static_cast<std::int32_t>(Body.size()));
    h.I32(3, static_cast<std::int32_t>(stored->size()));
    if (Type == kDataPage) {
      // Field 5 holds a data page's header and field 7 a dictionary page's; the type written first
      // tells the reader which to expect.
      h.BeginStruct(5);
      h.I32(1, Values);
      h.I32(2, Encoding);
      // The encodings of the definition and repetition levels. The format requires both, though a
      // flat column has no repetition levels in its pages.
      h.I32(3, kRle);
      h.I32(4, kRle);
      h.EndStruct();
    } else {
      h.BeginStruct(7);
      h.I32(1, Values);
      h.I32(2, kPlain);
      h.EndStruct();
    }
    h.Stop();
    Write(h.Out().data(), h.Out().size());
    Write(stored->data(), stored->size());
    // Added up, since a chunk has one or two pages and its totals cover them all.
    m.Uncompressed += static_cast<std::int64_t>(h.Out().size() + Body.size());
    m.Compressed += static_cast<std::int64_t>(h.Out().size() + stored->size());
  }

  // The plain encoding of dictionary entry Id of column Col, and the value
  // that orders it.
  struct TEntry {
    // Only the member that fits the column's kind is set. Text is a view, not a copy.
    std::int64_t Int = 0;
    double Real = 0;
    std::string_view Text;
  };
  TEntry EntryOf(std::size_t Col, std::uint32_t Id) const {
    TEntry e;
    const auto col = static_cast<std::int32_t>(Col);
    switch (FKinds[Col]) {
      case TValueKind::Integer:
      case TValueKind::BigInt: {
        const std::string_view t = FS.DD->SymbolText(col, Id);
        // Read from the digits rather than from a double, which would round integers beyond 2^53.
        std::from_chars(t.data(), t.data() + t.size(), e.Int);
        break;
      }
      case TValueKind::Double:
        e.Real = FValues[Col].NumberOf(Id).value_or(0);
        break;
      case TValueKind::Date:
        // Whole days since 1970. Floor drops the time of day toward the earlier day before 1970 as
        // well: 25568.75 gives -1, where a plain cast would give 0.
        e.Int = static_cast<std::int64_t>(
            std::floor(FValues[Col].NumberOf(Id).value_or(kUnixEpochSerial) - kUnixEpochSerial));
        break;
      case TValueKind::Timestamp:
        // Milliseconds since 1970: 25569.5 gives 43200000. Rounded, because a fraction of a day is
        // seldom exact in a double and cutting it off could lose a millisecond.
        e.Int = std::llround(
            (FValues[Col].NumberOf(Id).value_or(kUnixEpochSerial) - kUnixEpochSerial) * 86400000.0);
        break;
      case TValueKind::Text:
        e.Text = FS.DD->SymbolText(col, Id);
        break;
    }
    return e;
  }

  // Dictionary texts need a four-byte length in front, as they follow one another without a
  // separator. The minimum and maximum in the statistics are stored bare, so those calls pass
  // false.
  void AppendPlain(std::string& out, std::size_t Col, const TEntry& e, bool Prefix) const {
    switch (FKinds[Col]) {
      case TValueKind::Date:
        PutLe<std::int32_t>(out, static_cast<std::int32_t>(e.Int));
        break;
      case TValueKind::Double:
        PutLe<double>(out, e.Real);
        break;
      case TValueKind::Text:
        if (Prefix) PutLe<std::uint32_t>(out, static_cast<std::uint32_t>(e.Text.size()));
        out.append(e.Text);
        break;
      default:
        // Integers and timestamps are both eight-byte values.
        PutLe<std::int64_t>(out, e.Int);
        break;
    }
  }

  // Must keep to the order the footer declares for each type, because readers skip row groups by
  // the minimum and maximum found with it.
  bool Less(std::size_t Col, const TEntry& a, const TEntry& b) const {
    switch (FKinds[Col]) {
      case TValueKind::Double:
        return a.Real < b.Real;
      case TValueKind::Text:
        // Byte order, as Parquet orders UTF-8.
        return a.Text < b.Text;
      default:
        return a.Int < b.Int;
    }
  }

  // For each column, one pass over the rows builds the levels, the dictionary and the indices. The
  // dictionary page comes next, then the data page, which is the order Parquet requires.
  void FlushGroup() {
    TRowGroupMeta g;
    g.Rows = FGroupRows;
    const auto rows = static_cast<std::size_t>(FGroupRows);
    std::vector<std::uint32_t> levels(rows), indices;
    std::vector<std::uint32_t> entries;  // the group's dictionary: symbols in first use
    std::string body;
    for (std::size_t c = 0; c < FN; ++c) {
      const std::size_t symbols = FValues[c].Used.size();
      std::vector<std::uint32_t>& remap = FRemap[c];
      std::vector<std::uint32_t>& seen = FSeen[c];
      // True at a column's first group. The tables are then kept for later groups, as long as the
      // number of symbols stays the same.
      if (seen.size() != symbols) {
        seen.assign(symbols, 0);
        remap.assign(symbols, 0);
      }
      // A new number for every column of every group makes all earlier marks stale, so seen need
      // not be cleared each time. Counting starts at 1, so the zeros of a fresh table match
      // nothing.
      ++FGeneration;
      entries.clear();
      indices.clear();
      // A large dictionary's marks are asked of memory a few rows ahead: the
      // rows use its entries in no order.
      constexpr std::size_t kAhead = 16;
      const bool far = symbols >= (1u << 14);
      for (std::size_t r = 0; r < rows; ++r) {
        if (far && r + kAhead < rows) {
          const std::uint32_t next = FGroup[(r + kAhead) * FN + c];
          if (next < symbols) __builtin_prefetch(&seen[next]);
        }
        const std::uint32_t id = FGroup[r * FN + c];
        // A NULL leaves a 0 among the levels and no index, so indices can be shorter than levels.
        if (id >= symbols) {
          levels[r] = 0;
          continue;
        }
        levels[r] = 1;
        // The ids 7, 3, 7, NULL give the entries 7, 3, the indices 0, 1, 0 and the levels 1, 1, 1,
        // 0.
        if (seen[id] != FGeneration) {
          seen[id] = FGeneration;
          remap[id] = static_cast<std::uint32_t>(entries.size());
          entries.push_back(id);
        }
        indices.push_back(remap[id]);
      }
      TChunkMeta m;
      m.Values = FGroupRows;
      m.Nulls = static_cast<std::int64_t>(rows - indices.size());
      m.Distinct = static_cast<std::int64_t>(entries.size());
      // A column with only NULLs in this group gets no dictionary page and no minimum or maximum.
      if (!entries.empty()) {
        m.DictionaryOffset = FOffset;
        body.clear();
        TEntry lo = EntryOf(c, entries[0]), hi = lo;
        const bool texts = FKinds[c] == TValueKind::Integer || FKinds[c] == TValueKind::BigInt ||
                           FKinds[c] == TValueKind::Text;
        const auto col = static_cast<std::int32_t>(c);
        const std::size_t n = entries.size();
        for (std::size_t i = 0; i < n; ++i) {
          // Entries in first use are in no order: their texts (or numbers)
          // are asked for a few entries ahead, as the text exports do.
          if (texts) {
            using P = TDatArray::TPrefetch;
            // The three stages for one entry are asked for 32, 16 and 8 places ahead, so each has
            // time to arrive before the next one builds on it.
            if (i + 2 * kAhead < n) FS.DD->PrefetchSymbol(col, entries[i + 2 * kAhead], P::Slot);
            if (i + kAhead < n) FS.DD->PrefetchSymbol(col, entries[i + kAhead], P::Entry);
            if (i + kAhead / 2 < n) FS.DD->PrefetchSymbol(col, entries[i + kAhead / 2], P::Text);
          } else if (far && i + kAhead < n) {
            FValues[c].Prefetch(entries[i + kAhead]);
          }
          const std::uint32_t id = entries[i];
          const TEntry e = EntryOf(c, id);
          AppendPlain(body, c, e, true);
          // Looking at each dictionary entry once is enough for the extremes: repeated rows cannot
          // change them.
          if (Less(c, e, lo)) lo = e;
          if (Less(c, hi, e)) hi = e;
        }
        AppendPlain(m.Min, c, lo, false);
        AppendPlain(m.Max, c, hi, false);
        WritePage(m, kDictionaryPage, body, static_cast<std::int32_t>(entries.size()), kPlain);
      }
      // Taken only now, since the dictionary page has moved FOffset on.
      m.DataOffset = FOffset;
      // Room for the length of the levels, filled in below once it is known.
      body.assign(4, '\0');
      // Levels are one bit wide. A column without NULLs costs next to nothing: a million ones are
      // a three-byte header and one value byte.
      AppendHybrid(body, levels.data(), rows, 1);
      const auto levelBytes = static_cast<std::uint32_t>(body.size() - 4);
      std::memcpy(body.data(), &levelBytes, 4);
      if (!entries.empty()) {
        const int width = BitWidth(entries.size());
        // The indices carry no length, but their bit width has to stand in front: 300 entries give
        // 9.
        body += static_cast<char>(width);
        AppendHybrid(body, indices.data(), indices.size(), width);
      }
      // The count includes the NULLs. Without a dictionary the body ends after the levels, and the
      // page is marked plain.
      WritePage(m, kDataPage, body, static_cast<std::int32_t>(rows),
                entries.empty() ? kPlain : kRleDictionary);
      g.Chunks.push_back(std::move(m));
    }
    FGroups.push_back(std::move(g));
    // The memory stays reserved for the next group.
    FGroup.clear();
    FGroupRows = 0;
  }

  // Describes one column: its physical type, then what the values mean, twice over, as converted
  // type (field 6) and as logical type (field 10). The physical type must match what AppendPlain
  // writes for the kind.
  void SchemaLeaf(TThriftWriter& t, std::size_t Col) const {
    t.BeginElement();
    const TValueKind k = FKinds[Col];
    const std::int32_t type = k == TValueKind::Date     ? kInt32
                              : k == TValueKind::Double ? kDouble
                              : k == TValueKind::Text   ? kByteArray
                                                        : kInt64;
    t.I32(1, type);
    t.I32(3, 1);  // OPTIONAL: NULLs are rows without a value
    t.Binary(4, FS.Names[Col]);
    switch (k) {
      case TValueKind::Text:
        t.I32(6, kUtf8);
        t.BeginStruct(10);
        // The logical type is a union: the field id alone makes the choice, here 1 for a string,
        // and the struct in it is empty.
        t.BeginStruct(1);
        t.EndStruct();
        t.EndStruct();
        break;
      case TValueKind::Date:
        t.I32(6, kConvertedDate);
        t.BeginStruct(10);
        t.BeginStruct(6);
        t.EndStruct();
        t.EndStruct();
        break;
      case TValueKind::Timestamp:
        t.I32(6, kTimestampMillis);
        t.BeginStruct(10);
        t.BeginStruct(8);
        // Qlik's times are the wall clock of no zone in particular.
        t.Bool(1, false);
        // The unit is a union within the timestamp; its field 1 stands for milliseconds, the scale
        // EntryOf uses.
        t.BeginStruct(2);
        t.BeginStruct(1);
        t.EndStruct();
        t.EndStruct();
        t.EndStruct();
        t.EndStruct();
        break;
      case TValueKind::Integer:
      case TValueKind::BigInt:
        t.I32(6, kInt64Converted);
        t.BeginStruct(10);
        t.BeginStruct(10);
        // 64 bits wide and, by the next field, signed.
        t.Byte(1, 64);
        t.Bool(2, true);
        t.EndStruct();
        t.EndStruct();
        break;
      // A double needs no annotation beyond its physical type.
      case TValueKind::Double:
        break;
    }
    t.EndElement();
  }

  // Can be built only when all groups are flushed, since it repeats their offsets and totals.
  // Within each struct the fields go in rising order of id, which keeps their headers to one byte.
  std::string Footer() const {
    TThriftWriter t;
    t.I32(1, 2);
    // The schema is a flat list whose first element is the root, hence one more than the columns.
    // The root's child count tells the reader that the next FN elements belong to it.
    t.BeginList(2, 12, FN + 1);
    t.BeginElement();
    t.Binary(4, "schema");
    t.I32(5, static_cast<std::int32_t>(FN));
    t.EndElement();
    for (std::size_t c = 0; c < FN; ++c) SchemaLeaf(t, c);
    std::int64_t rows = 0;
    for (const TRowGroupMeta& g : FGroups) rows += g.Rows;
    t.I64(3, rows);
    t.BeginList(4, 12, FGroups.size());
    for (std::size_t gi = 0; gi < FGroups.size(); ++gi) {
      const TRowGroupMeta& g = FGroups[gi];
      std::int64_t uncompressed = 0, compressed = 0;
      t.BeginElement();
      t.BeginList(1, 12, g.Chunks.size());
      for (std::size_t c = 0; c < g.Chunks.size(); ++c) {
        const TChunkMeta& m = g.Chunks[c];
        // The chunk begins with its dictionary page if it has one.
        const std::int64_t start = m.DictionaryOffset >= 0 ? m.DictionaryOffset : m.DataOffset;
        uncompressed += m.Uncompressed;
        compressed += m.Compressed;
        t.BeginElement();
        t.I64(2, start);
        t.BeginStruct(3);
        const TValueKind k = FKinds[c];
        // The same choice as in SchemaLeaf; the two must be changed together.
        t.I32(1, k == TValueKind::Date     ? kInt32
                 : k == TValueKind::Double ? kDouble
                 : k == TValueKind::Text   ? kByteArray
                                           : kInt64);
        if (m.DictionaryOffset >= 0) {
          // The counts 3 and 2 must match the values written after them.
          t.BeginList(2, 5, 3);
          t.I32Value(kPlain);
          t.I32Value(kRle);
          t.I32Value(kRleDictionary);
        } else {
          t.BeginList(2, 5, 2);
          t.I32Value(kPlain);
          t.I32Value(kRle);
        }
        // The path to the column has a single part, as the schema has no nesting.
        t.BeginList(3, 8, 1);
        t.BinaryValue(FS.Names[c]);
        t.I32(4, FZstd ? kZstd : kUncompressed);
        t.I64(5, m.Values);
        t.I64(6, m.Uncompressed);
        t.I64(7, m.Compressed);
        t.I64(9, m.DataOffset);
        if (m.DictionaryOffset >= 0) t.I64(11, m.DictionaryOffset);
        t.BeginStruct(12);
        t.I64(3, m.Nulls);
        t.I64(4, m.Distinct);
        // Left out for a chunk of NULLs: an empty text written here would pass for a real minimum.
        if (m.DictionaryOffset >= 0) {
          t.Binary(5, m.Max);
          t.Binary(6, m.Min);
        }
        t.EndStruct();
        t.EndStruct();
        t.EndElement();
      }
      t.I64(2, uncompressed);
      t.I64(3, g.Rows);
      t.I64(5, g.Chunks.empty() ? 4
                                : (g.Chunks[0].DictionaryOffset >= 0 ? g.Chunks[0].DictionaryOffset
                                                                     : g.Chunks[0].DataOffset));
      t.I64(6, compressed);
      t.Byte(7, static_cast<std::int8_t>(gi & 0x7F));
      t.EndElement();
    }
    t.Binary(6, "Vyro");
    // Every column's statistics are ordered by its type.
    t.BeginList(7, 12, FN);
    // One entry per column and none for the root. Field 1 with an empty struct picks the type's
    // own order, without which readers may ignore the minimum and maximum.
    for (std::size_t c = 0; c < FN; ++c) {
      t.BeginElement();
      t.BeginStruct(1);
      t.EndStruct();
      t.EndElement();
    }
    t.Stop();
    return t.Out();
  }

  static constexpr double kUnixEpochSerial = 25569;  // 1970-01-01 as a day serial

  // The source is read until Close, for names, texts and the group size, so it must outlive the
  // sink.
  const TExportSource& FS;
  // Stands before FOut so that the open file is destroyed first and the owner of its temporary
  // name after it.
  TReplacementFile FFile;
  fs::File FOut;
  std::int64_t FOffset = 0;
  std::size_t FN;
  std::vector<TColumnValues> FValues;
  std::vector<TValueKind> FKinds;
  std::vector<std::uint32_t> FGroup;  // the group's rows, FN symbol ids each
  std::int64_t FGroupRows = 0;
  std::vector<std::vector<std::uint32_t>> FRemap, FSeen;
  std::uint32_t FGeneration = 0;
  std::vector<TRowGroupMeta> FGroups;
  // One context serves all pages. It stays null when compression is off, and both WritePage and
  // Footer take that as the sign for plain storage.
  ZSTD_CCtx* FZstd = nullptr;
  std::string FPacked;
};

}  // namespace

std::unique_ptr<TExportSink> OpenParquetExport(const TExportSource& S) {
  // Readers refuse a schema without a leaf column.
  RefuseTableWithoutFields(S, "a Parquet file");
  return std::make_unique<TParquetSink>(S);
}

}  // namespace vyro
