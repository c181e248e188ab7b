/*
 * Walks a QVD file in two passes, first over the symbol tables and then over the packed records,
 * and collects what it finds as positions with messages. TQvdFile parses the header, while the
 * tables are read through a separate file handle, each range being compared with the file's size
 * first. The first pass leaves each field's symbol count in symbolCounts, and the second measures
 * stored values against it, so the order matters. A faulty symbol table does not stop the check,
 * but a header that fails to parse ends it at once.
 */
#include "QvdCheck.h"

#include <algorithm>
#include <cstring>

#include "FileSys.h"
#include "HeaderStructure.h"
#include "QVDLib.h"
#include "QvdBits.h"

namespace vyro {

namespace {

// More reports of one kind in one field tell nothing new.
constexpr int kMaxReportsPerField = 10;

std::string Q(const std::string& name) { return "\"" + name + "\""; }

// Walks a symbol table by the sizes of its symbols. Returns the number of
// whole symbols found before the table's bytes ran out or `want` were seen;
// `bad` gets the offset of a symbol that runs past the end, or -1.
std::int64_t CountSymbols(const std::vector<std::uint8_t>& b, std::int64_t want, std::int64_t& used,
                          std::int64_t& bad) {
  const std::size_t n = b.size();
  std::size_t p = 0;
  std::int64_t count = 0;
  bad = -1;
  // A table holding exactly `want` symbols may still have bytes left, which the caller sees from
  // `used`. For a symbol made of a type byte, no number, "ab" and a zero, p moves from 0 to 4.
  while (count < want && p < n) {
    const std::size_t at = p;
    const std::uint8_t t = b[p++];
    const TQvdSymbolLayout layout = QvdSymbolLayout(t);
    const std::size_t fixed = layout.NumberBytes;
    const bool text = layout.HasText;
    // p never exceeds n, so the subtraction cannot wrap, whereas p + fixed would need its own
    // overflow check. If the type byte was the last one, n - p is 0 and any number bytes are
    // missing.
    if (n - p < fixed) {
      bad = static_cast<std::int64_t>(at);
      break;
    }
    p += fixed;
    if (text) {
      const void* z = std::memchr(b.data() + p, 0, n - p);
      if (!z) {
        bad = static_cast<std::int64_t>(at);
        break;
      }
      p = static_cast<std::size_t>(static_cast<const std::uint8_t*>(z) - b.data()) + 1;
    }
    ++count;
  }
  // After a bad symbol this points past its type byte or number, not at its start; the caller then
  // goes by `bad`.
  used = static_cast<std::int64_t>(p);
  return count;
}

}  // namespace

std::vector<TQvdProblem> CheckQvdFile(const std::string& FileName) {
  std::vector<TQvdProblem> out;
  auto report = [&](std::int64_t pos, std::string msg) { out.push_back({pos, std::move(msg)}); };

  // Opened outside the try below, so a failure here reaches the caller as an exception instead of
  // becoming a report.
  fs::File file(FileName, fs::OpenMode::Read);
  const std::int64_t size = file.Size();

  TQvdFile q;
  q.SetFileName(FileName);
  try {
    q.ReadHeader();
  } catch (const EHeaderFault& e) {
    report(e.Position, "the table header does not parse: " + e.Reason);
    return out;
  } catch (const std::exception& e) {
    report(0, std::string("the table header does not parse: ") + e.what());
    return out;
  }
  const std::int64_t dataStart = q.DataStart();
  {
    std::uint8_t end = 1;
    if (dataStart < 1 || dataStart > size || file.ReadAt(dataStart - 1, &end, 1) != 1 || end != 0)
      report(std::min(dataStart - 1, size), "the table header is not ended by a zero byte");
  }

  // ---------------------------------------------------------------- symbol tables
  std::vector<std::uint8_t> buf;
  std::vector<std::int64_t> symbolCounts(q.Fields.size(), 0);
  for (std::size_t i = 0; i < q.Fields.size(); ++i) {
    const TQvdField& f = q.Fields[i];
    const std::int64_t start = QvdFilePosition(dataStart, f.Offset);
    // Set before the table is examined, so the record pass has a count even for a field whose
    // table is skipped. A negative count becomes 0, which makes any index of 0 or more a problem.
    symbolCounts[i] = std::max<std::int64_t>(f.NoOfSymbols, 0);
    if (f.NoOfSymbols < 0)
      report(q.HeaderPosition(static_cast<std::int32_t>(i), "NoOfSymbols"),
             "field " + Q(f.FieldName) + ": negative number of symbols " +
                 std::to_string(f.NoOfSymbols));
    // The tests run left to right: once start > size is ruled out, size - start cannot be
    // negative. With 1000 bytes and a start of 900, a length of 200 fails because only 100 remain.
    if (f.Offset < 0 || f.FieldLength < 0 || start > size || f.FieldLength > size - start) {
      report(std::clamp<std::int64_t>(start, 0, size),
             "field " + Q(f.FieldName) + ": symbol table of " + std::to_string(f.FieldLength) +
                 " bytes at byte " + std::to_string(start) + " lies outside the file (" +
                 std::to_string(size) + " bytes)");
      continue;
    }
    // Sized only after the range check, so a false length in the header cannot ask for more memory
    // than the file has bytes.
    buf.resize(static_cast<std::size_t>(f.FieldLength));
    if (file.ReadAt(start, buf.data(), buf.size()) != buf.size()) {
      report(start, "field " + Q(f.FieldName) + ": symbol table cannot be read");
      continue;
    }
    std::int64_t used = 0, bad = -1;
    const std::int64_t found = CountSymbols(buf, symbolCounts[i], used, bad);
    if (bad >= 0)
      report(start + bad, "field " + Q(f.FieldName) + ": symbol " + std::to_string(found) +
                              " runs past the symbol table's length of " +
                              std::to_string(f.FieldLength) + " bytes");
    else if (found < symbolCounts[i])
      report(start + used, "field " + Q(f.FieldName) + ": symbol table holds " +
                               std::to_string(found) + " symbols, the header says " +
                               std::to_string(f.NoOfSymbols));
    else if (used != f.FieldLength)
      report(start + used, "field " + Q(f.FieldName) + ": " + std::to_string(f.FieldLength - used) +
                               " bytes follow the last symbol inside the symbol table");
  }

  // ---------------------------------------------------------------- index table
  const std::int64_t rbs = q.RecordByteSize();
  const std::int64_t records = q.NoOfRecords;
  const std::int64_t tableStart = QvdFilePosition(dataStart, q.Offset);
  // layoutOk decides whether records are scanned at all, decodable whether a single field is. A
  // field refused only by QvdFieldLayoutProblem is left out while the others are still checked.
  bool layoutOk = true;
  // The layout by the readers' own rule; a field it refuses is not decoded.
  for (const TQvdProblem& p : q.RecordLayoutProblems()) report(p.Position, p.Message);
  if (records < 0 || rbs < 0) layoutOk = false;
  std::vector<bool> decodable(q.Fields.size());
  for (std::size_t i = 0; i < q.Fields.size(); ++i) {
    decodable[i] = QvdFieldLayoutProblem(q.Fields[i], rbs).empty();
    const TQvdField& f = q.Fields[i];
    if (f.BitWidth < 0 || f.BitWidth > 32 || f.BitOffset < 0) layoutOk = false;
  }
  // Dividing the remaining bytes avoids a product of records and rbs that could overflow. With 100
  // bytes left and 8-byte records, 12 fit and 13 are reported. Later offsets inside the table rely
  // on this.
  if (q.Offset < 0 || tableStart > size) {
    report(std::clamp<std::int64_t>(tableStart, 0, size),
           "the index table starts at byte " + std::to_string(tableStart) + ", outside the file (" +
               std::to_string(size) + " bytes)");
    layoutOk = false;
  } else if (layoutOk && rbs > 0 && records > (size - tableStart) / rbs) {
    report(size, "the index table (" + std::to_string(records) + " records of " +
                     std::to_string(rbs) + " bytes from byte " + std::to_string(tableStart) +
                     ") runs past the end of the file (" + std::to_string(size) + " bytes)");
    layoutOk = false;
  }
  if (!layoutOk || records == 0) return out;

  // Every stored value must name a symbol or stand for NULL (an index below
  // 0). Records of no bytes store 0 in every field.
  std::vector<int> reports(q.Fields.size(), 0);
  std::vector<std::int64_t> extra(q.Fields.size(), 0);
  // Records of no bytes are all alike: the first stands for every one.
  const std::int64_t scanned = rbs == 0 ? 1 : records;
  // Chunks hold whole records, so none is split between two reads: 12-byte records give 87381 per
  // chunk. A record larger than 1 MiB is read on its own.
  const std::int64_t perChunk =
      rbs == 0 ? 1 : std::max<std::int64_t>(1, (std::int64_t{1} << 20) / rbs);
  buf.resize(static_cast<std::size_t>(rbs == 0 ? 1 : perChunk * rbs));
  for (std::int64_t r0 = 0; r0 < scanned; r0 += perChunk) {
    const std::int64_t n = std::min(perChunk, scanned - r0);
    const std::size_t bytes = static_cast<std::size_t>(n * rbs);
    const std::int64_t chunkPos = tableStart + r0 * rbs;
    if (bytes > 0 && file.ReadAt(chunkPos, buf.data(), bytes) != bytes) {
      report(chunkPos, "the index table cannot be read");
      // Leaves without the closing totals, so problems counted in `extra` so far are not reported.
      return out;
    }
    for (std::int64_t r = 0; r < n; ++r) {
      const std::uint8_t* rec = buf.data() + r * rbs;
      for (std::size_t i = 0; i < q.Fields.size(); ++i) {
        if (!decodable[i]) continue;
        const TQvdField& f = q.Fields[i];
        const std::uint32_t s =
            rbs == 0 ? 0
                     : QvdExtractBits(rec, static_cast<std::size_t>(rbs), f.BitOffset, f.BitWidth);
        // Added in 64 bits, since a 32-bit stored value plus the bias may not fit in 32. With a
        // bias of -2 and 3 symbols, stored 0 gives -2 (NULL), 2 gives the first symbol and 5 gives
        // 3, which is reported.
        const std::int64_t idx = std::int64_t{s} + f.Bias;
        if (idx < symbolCounts[i]) continue;  // a symbol, or NULL below 0
        if (reports[i] < kMaxReportsPerField) {
          ++reports[i];
          report(chunkPos + r * rbs, QvdStoredValueProblem(r0 + r, f, s, symbolCounts[i]));
        } else {
          ++extra[i];
        }
        // The scanned record has been reported already, so the rest are added here: 500 empty
        // records give one report and 499 extra.
        if (rbs == 0) extra[i] += records - 1;
      }
    }
  }
  // Totals carry the table's start as position because they belong to no single record. With 25
  // bad values in a field, 10 are listed and 15 counted here.
  for (std::size_t i = 0; i < q.Fields.size(); ++i)
    if (extra[i] > 0)
      report(tableStart, "field " + Q(q.Fields[i].FieldName) + ": " + std::to_string(extra[i]) +
                             " more records with stored values beyond its symbols");
  return out;
}

}  // namespace vyro
