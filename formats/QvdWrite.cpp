// Writing a QVD file: values are collected per record in a values map (four
// bytes per field; not needed by a caller that can give the records again),
// the dictionaries grow meanwhile, and FinishWriting packs the records once
// the bit widths are known. The target is assembled in a
// separate file next to it and only renamed over it when it is complete, so
// that a failed write never costs the user the file they had.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "FileSys.h"
#include "KelFileReader.h"
#include "QVDLib.h"
#include "SaveJournal.h"
#include "keltools.h"

namespace vyro {

namespace {

constexpr std::size_t kIoBlock = 1 << 20;

// The two work files are named after the target with the extension
// replaced (a target that already carries that extension gets it appended).
// The name is only where the search for a free one starts: CreateWorkFile
// never takes a name that a file already has.
std::string WorkFileName(const std::string& target, const std::string& ext) {
  std::size_t slash = target.find_last_of("/\\");
  std::size_t dot = target.find_last_of('.');
  std::string name = (dot == std::string::npos || (slash != std::string::npos && dot < slash))
                         ? target + ext
                         : target.substr(0, dot) + ext;
  if (name == target) name = target + ext;
  return name;
}

void PutU32(TCArray& out, std::uint32_t v) {
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                             static_cast<std::uint8_t>(v >> 16),
                             static_cast<std::uint8_t>(v >> 24)};
  out.insert(out.end(), b, b + 4);
}

void PutDouble(TCArray& out, double d) {
  std::uint64_t v = std::bit_cast<std::uint64_t>(d);
  for (int k = 0; k < 8; ++k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}

void PutText(TCArray& out, const std::string& s) {
  out.insert(out.end(), s.begin(), s.end());
  out.push_back(0);
}

// Buffered appends to a plain file.
class BlockWriter {
 public:
  BlockWriter(const std::string& path, fs::OpenMode mode) : FFile(path, mode) {
    FBuf.reserve(kIoBlock);
    if (mode == fs::OpenMode::AppendExclusive) FFile.Seek(FFile.Size());
  }
  // A file the caller has just created and opened.
  explicit BlockWriter(fs::File&& file) : FFile(std::move(file)) { FBuf.reserve(kIoBlock); }
  void Put(const void* p, std::size_t n) {
    if (FBuf.size() + n > kIoBlock) Flush();
    if (n > kIoBlock) {
      FFile.Write(p, n);
      return;
    }
    const auto* b = static_cast<const std::uint8_t*>(p);
    FBuf.insert(FBuf.end(), b, b + n);
  }
  // Room for n bytes written straight into the buffer.
  std::uint8_t* Reserve(std::size_t n) {
    if (FBuf.size() + n > kIoBlock) Flush();
    std::size_t at = FBuf.size();
    FBuf.resize(at + n);
    return FBuf.data() + at;
  }
  void Flush() {
    if (!FBuf.empty()) FFile.Write(FBuf.data(), FBuf.size());
    FBuf.clear();
  }
  void Close() {
    Flush();
    FFile.Close();
  }

 private:
  fs::File FFile;
  TCArray FBuf;
};

// A failed write names the file the user asked for, not the work file it
// went to (a name the user never gave); the reason, such as a full disk,
// stays as the system gave it.
template <class F>
void WritingTo(const std::string& Target, F&& Step) {
  try {
    Step();
  } catch (const std::system_error& e) {
    // One that names the target already says what became of it (a target
    // another program holds open, say).
    if (std::string_view(e.what()).find("\"" + Target + "\"") != std::string_view::npos) throw;
    throw std::system_error(e.code(), "Cannot write \"" + Target + "\"");
  }
}

}  // namespace

// ------------------------------------------------------------------ values

std::string TQvdFile::VariantText(const Variant& v) {
  if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&v)) return FloatToStrGeneral(*d);
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return {};
}

void TQvdFile::AssignFieldValueString(std::int32_t FieldNo, const std::string& Value) {
  TQvdField& f = Fields.at(static_cast<std::size_t>(FieldNo));
  std::int32_t idx = f.Values.IndexOf(Value);
  if (idx < 0) {
    if (Value.empty())
      f.Bias = -2;  // only a bias of -2 gives a NULL a stored form
    else
      idx = f.Values.AddStringToTree(Value);
  }
  f.CurrentValueIndex = idx < 0 ? kQvdNull : static_cast<std::uint32_t>(idx);
  Indexes.at(static_cast<std::size_t>(FieldNo)) = f.CurrentValueIndex;
}

void TQvdFile::AssignFieldValue(std::int32_t FieldNo, const Variant& Value) {
  AssignFieldValueString(FieldNo, VariantText(Value));
}

namespace {

bool IsPlainAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 128; });
}

bool IsWholeInt32(double d) {
  return std::isfinite(d) && d == std::trunc(d) && d >= std::numeric_limits<std::int32_t>::min() &&
         d <= std::numeric_limits<std::int32_t>::max();
}

}  // namespace

void TQvdFile::AssignFieldValueDual(std::int32_t FieldNo, const std::string& Text,
                                    std::optional<double> Number) {
  TQvdField& f = Fields.at(static_cast<std::size_t>(FieldNo));
  std::int32_t idx = Text.empty() ? -1 : f.Values.IndexOf(Text);
  if (idx < 0 && Text.empty()) f.Bias = -2;  // only a bias of -2 gives a NULL a stored form
  if (idx < 0 && !Text.empty()) idx = AddFieldEntry(f, Text, Number);
  f.CurrentValueIndex = idx < 0 ? kQvdNull : static_cast<std::uint32_t>(idx);
  Indexes.at(static_cast<std::size_t>(FieldNo)) = f.CurrentValueIndex;
}

std::int32_t TQvdFile::AddFieldEntry(TQvdField& f, std::string_view Text,
                                     std::optional<double> Number) {
  TQvdSymbolType type = TQvdSymbolType::Text;
  std::int32_t whole = 0;
  if (Number && IsWholeInt32(*Number)) {
    whole = static_cast<std::int32_t>(*Number);
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, whole).ptr;
    const bool plain = !f.IsDate && Text == std::string_view(digits, end);
    type = plain ? TQvdSymbolType::Int : TQvdSymbolType::DualInt;
  } else if (Number && std::isfinite(*Number)) {
    type = TQvdSymbolType::DualDouble;
  }
  const TQvdSymbolLayout layout = QvdSymbolLayout(QvdSymbolByte(type));
  const std::size_t size = 1 + layout.NumberBytes + (layout.HasText ? Text.size() + 1 : 0);
  f.KeepStoredBytes();
  if (f.ValuesBuffer.size() + size >
      static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    throw std::runtime_error("The values of field " + f.FieldName + " take more than 2 GB");
  const auto at = static_cast<std::int32_t>(f.ValuesBuffer.size());
  TCArray& sym = f.ValuesBuffer;
  sym.push_back(QvdSymbolByte(type));
  if (layout.NumberBytes == 4) PutU32(sym, static_cast<std::uint32_t>(whole));
  if (layout.NumberBytes == 8) PutDouble(sym, *Number);
  if (layout.HasText) {
    sym.insert(sym.end(), Text.begin(), Text.end());
    sym.push_back(0);
  }
  const std::int32_t idx = f.Values.AddStringToTree(Text);
  f.Values.data[static_cast<std::size_t>(idx)]->RecordId = at;
  // The same marks the reader sets for the symbols it meets.
  const std::uint8_t t = QvdSymbolByte(type);
  if (f.Values.Count() == 1) {
    f.FFieldType = t;
    f.FFieldTypeStable = true;
  } else if (t != f.FFieldType) {
    f.FFieldTypeStable = false;
  }
  switch (static_cast<TQvdSymbolType>(t)) {
    case TQvdSymbolType::Int:
      f.Has32bitInteger = true;
      break;
    case TQvdSymbolType::DualInt:
      f.Has32BitIntegerPlusString = true;
      break;
    case TQvdSymbolType::DualDouble:
      f.HasDoublePlusString = true;
      break;
    default:
      f.HasUTF8String = true;
      break;
  }
  return idx;
}

std::string QvdTagsOfValues(const TQvdField& f, bool Dates) {
  const auto n = static_cast<std::int32_t>(std::min<std::size_t>(
      static_cast<std::size_t>(std::max(f.Values.Count(), 0)), f.Values.data.size()));
  if (n == 0) return {};
  bool numbers = true, integers = true, texts = true, ascii = true;
  TCArray scratch;
  for (std::int32_t j = 0; j < n; ++j) {
    const TTreeRecord& e = *f.Values.data[static_cast<std::size_t>(j)];
    const std::uint8_t* stored = nullptr;
    const std::size_t size =
        e.RecordId >= 0 ? f.StoredSymbol(static_cast<std::size_t>(j), stored, scratch) : 0;
    if (size == 0) {
      // A value without stored bytes is written as the field's value type
      // says: a number of a number or date field (0 when its text reads as
      // none), a text otherwise.
      if (f.ValFieldType == TKelFieldType::kftFloat || f.ValFieldType == TKelFieldType::kftDate) {
        const std::string text(e.StrValue);
        double d = 0;
        bool read = false;
        if (f.ValFieldType == TKelFieldType::kftDate) {
          try {
            d = SQLTimeStampToDateTime(StrToDateTimeFmt(text, "YYYY-MM-DD HH:NN:SS.FFF"));
            read = true;
          } catch (const EConvertError&) {
          }
        }
        if (!read && !TryStrToFloat(text, d)) d = 0;
        texts = false;
        integers = integers && d == std::trunc(d);
      } else {
        numbers = false;
        ascii = ascii && IsPlainAscii(e.StrValue);
      }
      continue;
    }
    switch (static_cast<TQvdSymbolType>(stored[0])) {
      case TQvdSymbolType::Int:
      case TQvdSymbolType::DualInt:
        texts = false;
        break;
      case TQvdSymbolType::Text:
        numbers = false;
        ascii = ascii && IsPlainAscii(e.StrValue);
        break;
      default: {
        texts = false;
        double d = 0;
        if (size >= 9) std::memcpy(&d, stored + 1, 8);
        integers = integers && d == std::trunc(d);
        break;
      }
    }
  }
  std::vector<const char*> tags;
  if (numbers) {
    tags.push_back("$numeric");
    if (integers) tags.push_back("$integer");
    if (Dates) tags.push_back("$timestamp");
    if (Dates && integers) tags.push_back("$date");
  } else {
    if (texts && ascii) tags.push_back("$ascii");
    if (texts) tags.push_back("$text");
  }
  std::string out;
  for (const char* t : tags) out += (out.empty() ? "" : ",") + std::string(t);
  return out;
}

void TQvdFile::TagFieldByValues(std::int32_t FieldNo) {
  TQvdField& f = Fields.at(static_cast<std::size_t>(FieldNo));
  f.Tags = QvdTagsOfValues(f, f.IsDate);
  if (f.Values.Count() == 0)
    f.ValFieldType = TKelFieldType::kftUnknown;
  else if (f.Tags.starts_with("$numeric"))
    f.ValFieldType = f.IsDate ? TKelFieldType::kftDate : TKelFieldType::kftFloat;
  else
    f.ValFieldType = TKelFieldType::kftString;
  f.TagsValFieldType = f.ValFieldType;
}

// ------------------------------------------------------------------ records

const std::shared_ptr<TSaveJournal>& TQvdFile::Journal() {
  // The journal lies beside the file a link leads to, with the work files.
  const std::string target = fs::ResolveLinks(FFileName);
  if (!FJournal || FJournal->Target() != target) FJournal = TSaveJournal::Start(target);
  return FJournal;
}

void TQvdFile::StartWriting() {
  // A name the header cannot hold stops the write before any file is made.
  CheckHeaderNames();
  FWriteFileSt.reset();
  // A values map this object made for an earlier start is of no further use.
  RemoveWorkFile(FValuesMapFileName);
  auto map = std::make_unique<fs::File>();
  WritingTo(FFileName, [&] {
    FValuesMapFileName = Journal()->CreateWorkFile(*map, WorkFileName(FFileName, ".qvdvm"));
  });
  FWriteFileSt = std::move(map);
  FValuesMapBuffer.clear();
  FValuesMapBuffer.reserve(kIoBlock);
}

void TQvdFile::WriteRecord() {
  if (!FWriteFileSt) throw std::runtime_error("The values map of " + FFileName + " is not open");
  const std::size_t n = static_cast<std::size_t>(FNumberOfFields) * 4;
  if (FValuesMapBuffer.size() + n > kIoBlock) WritingTo(FFileName, [this] { FlushValuesMap(); });
  const std::size_t at = FValuesMapBuffer.size();
  FValuesMapBuffer.resize(at + n);
  std::uint8_t* p = FValuesMapBuffer.data() + at;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, Indexes.data(), n);
  } else {
    for (std::uint32_t v : Indexes) {
      *p++ = static_cast<std::uint8_t>(v);
      *p++ = static_cast<std::uint8_t>(v >> 8);
      *p++ = static_cast<std::uint8_t>(v >> 16);
      *p++ = static_cast<std::uint8_t>(v >> 24);
    }
  }
}

void TQvdFile::FlushValuesMap() {
  if (FWriteFileSt && !FValuesMapBuffer.empty())
    FWriteFileSt->Write(FValuesMapBuffer.data(), FValuesMapBuffer.size());
  FValuesMapBuffer.clear();
}

void TQvdFile::CloseValuesMap() {
  if (!FWriteFileSt) return;
  FlushValuesMap();
  FWriteFileSt->Close();
  FWriteFileSt.reset();
}

void TQvdFile::Log(const char* Status, const std::string& Text) {
  if (!FWriteToLog) return;
  GLM.Status = Status;
  GLM.MessageText = Text;
  FWriteToLog(GLM);
}

// ------------------------------------------------------------------ symbols

void TQvdFile::AppendSymbol(TCArray& out, const TQvdField& f, const TTreeRecord& e) {
  if (e.RecordId >= 0) {
    // Symbols read from a file are copied as they were stored.
    const std::uint8_t* stored = nullptr;
    const std::size_t n = f.StoredSymbol(static_cast<std::size_t>(e.ID), stored, FSymbolScratch);
    if (n == 0)
      throw std::runtime_error("The stored bytes of value \"" + std::string(e.StrValue) +
                               "\" of field " + f.FieldName + " are incomplete");
    out.insert(out.end(), stored, stored + n);
    return;
  }
  const std::string text(e.StrValue);
  switch (f.ValFieldType) {
    case TKelFieldType::kftFloat: {
      double d = 0;
      if (!TryStrToFloat(text, d)) {
        d = 0;
        Log("E", "Failed to convert value: " + text + " to number for field: " + f.FieldName);
      }
      out.push_back(QvdSymbolByte(TQvdSymbolType::Double));
      PutDouble(out, d);
      return;
    }
    case TKelFieldType::kftDate: {
      double d = 0;
      bool ok = false;
      try {
        d = SQLTimeStampToDateTime(StrToDateTimeFmt(text, "YYYY-MM-DD HH:NN:SS.FFF"));
        ok = true;
      } catch (const EConvertError&) {
      }
      if (!ok && !TryStrToFloat(text, d)) {
        d = 0;
        Log("E", "Failed to convert value: " + text + " to date for field: " + f.FieldName);
      }
      out.push_back(QvdSymbolByte(TQvdSymbolType::Double));
      PutDouble(out, d);
      return;
    }
    default:
      out.push_back(QvdSymbolByte(TQvdSymbolType::Text));
      PutText(out, text);
      return;
  }
}

// ------------------------------------------------------------------ finish

void TQvdFile::FinishWriting() { Finish(nullptr); }

void TQvdFile::FinishWritingFrom(const TRecordSource& Records) { Finish(&Records); }

void TQvdFile::Finish(const TRecordSource* Records) {
  try {
    CloseValuesMap();
    // The header and the reader keep record counts in 32 bits.
    if (NoOfRecords < 0 || NoOfRecords > std::numeric_limits<std::int32_t>::max())
      throw std::runtime_error("Cannot write " + std::to_string(NoOfRecords) +
                               " records: a QVD file holds at most 2147483647");
    if (NoOfRecords > 0 && !Records && FValuesMapFileName.empty())
      throw std::runtime_error("Cannot write the records of " + FFileName +
                               ": StartWriting was not called");
    // A name the header cannot hold stops the write before any file is made.
    CheckHeaderNames();

    // The symbol tables go into the new file right after the header, which
    // holds their places: their sizes are taken first. A field whose entries
    // all have their stored bytes, one after the other in index order (a
    // field read and not changed), is one piece of its ValuesBuffer.
    Log("Information", "Writing list of values");
    std::vector<std::size_t> whole(Fields.size(), std::string::npos);  // start of that piece
    {
      std::int64_t size = 0;
      TCArray sym;
      for (TQvdField& f : Fields) {
        // Only a bias of -2 has a stored form for NULL; any other bias would
        // shift every value read back.
        if (f.Bias != -2) f.Bias = 0;
        f.Offset = size;
        const std::int32_t n = f.Values.Count();
        bool inOrder = true;
        std::size_t next = 0;
        for (std::int32_t j = 0; j < n; ++j) {
          const TTreeRecord& e = *f.Values.data[static_cast<std::size_t>(j)];
          std::size_t bytes = 0;
          const std::uint8_t* stored = nullptr;
          if (e.RecordId >= 0) bytes = f.StoredSymbol(static_cast<std::size_t>(j), stored, sym);
          if (bytes == 0) {
            // Converted here, with what it reports, and again when written.
            sym.clear();
            AppendSymbol(sym, f, e);
            bytes = sym.size();
            inOrder = false;
          } else {
            const auto at = static_cast<std::size_t>(e.RecordId);
            inOrder = inOrder && !f.SymbolsFormed && (j == 0 || at == next);
            next = at + bytes;
          }
          size += static_cast<std::int64_t>(bytes);
        }
        if (size - f.Offset > std::numeric_limits<std::int32_t>::max())
          throw std::runtime_error("The values of field " + f.FieldName + " take more than 2 GB");
        f.FieldLength = static_cast<std::int32_t>(size - f.Offset);
        f.NoOfSymbols = n;
        if (inOrder && n > 0)
          whole[static_cast<std::size_t>(&f - Fields.data())] =
              static_cast<std::size_t>(f.Values.data[0]->RecordId);
      }
      Offset = size;
    }

    Log("Information", "Generating headers");
    const std::string header = XmlHeader();

    TReplacementFile assembly(FFileName, Journal());
    assembly.KeepBackup(BackupStamp);
    {
      BlockWriter st(assembly.TempName(), fs::OpenMode::CreateTruncate);
      st.Put(header.data(), header.size());
      st.Put(&FEndOfHeader, 1);
      // What the conversions had to say was said while the sizes were taken.
      struct Quiet {
        TWriteToLog& log;
        TWriteToLog kept;
        ~Quiet() { log = std::move(kept); }
      } quiet{FWriteToLog, std::move(FWriteToLog)};
      FWriteToLog = nullptr;
      TCArray sym;
      for (std::size_t fi = 0; fi < Fields.size(); ++fi) {
        TQvdField& f = Fields[fi];
        if (FWriteProgress)
          FWriteProgress("Writing: " + f.FieldName, static_cast<std::int32_t>(fi),
                         static_cast<std::int32_t>(Fields.size()));
        if (whole[fi] != std::string::npos) {
          st.Put(f.ValuesBuffer.data() + whole[fi], static_cast<std::size_t>(f.FieldLength));
          continue;
        }
        std::int64_t written = 0;
        const std::int32_t n = f.Values.Count();
        for (std::int32_t j = 0; j < n; ++j) {
          sym.clear();
          AppendSymbol(sym, f, *f.Values.data[static_cast<std::size_t>(j)]);
          st.Put(sym.data(), sym.size());
          written += static_cast<std::int64_t>(sym.size());
        }
        if (written != f.FieldLength)
          throw std::logic_error("The values of field " + f.FieldName +
                                 " changed their size while they were written");
      }
      st.Close();
    }

    if (NoOfRecords > 0) PackRecords(assembly.TempName(), Records);

    assembly.Commit();
  } catch (...) {
    FReadImportFile.reset();
    RemoveWorkFile(FValuesMapFileName);
    FJournal.reset();
    WritingTo(FFileName, [] { throw; });
  }
  DeleteWorkFiles();
  if (NoOfRecords > 0) Log("Information", "Done writing data");
}

void TQvdFile::PackRecords(const std::string& Target, const TRecordSource* Records) {
  const std::size_t nf = static_cast<std::size_t>(FNumberOfFields);
  const std::size_t recSize = static_cast<std::size_t>(FRecordByteSize);
  const std::int64_t records = NoOfRecords;

  struct Layout {
    std::uint64_t limit;  // stored values must stay below
    std::uint32_t add;
    bool nullable;
    std::uint32_t count;
    // The record is put together in 64-bit words: the field starts in word
    // `word` at bit `wshift` and may run into the next one.
    std::size_t word;
    unsigned wshift;
    bool spills;
  };
  std::vector<Layout> lay(nf);
  for (std::size_t i = 0; i < nf; ++i) {
    const TQvdField& f = Fields[i];
    if (f.BitOffset < 0 || f.BitWidth < 0 || f.BitWidth > 56 ||
        static_cast<std::size_t>(f.BitOffset + f.BitWidth) > recSize * 8)
      throw std::runtime_error("Field " + f.FieldName + " does not fit the record");
    Layout& l = lay[i];
    l.limit = std::uint64_t{1} << f.BitWidth;
    l.nullable = f.Bias == -2;
    l.add = l.nullable ? 2 : 0;
    l.count = static_cast<std::uint32_t>(f.Values.Count());
    l.word = static_cast<std::size_t>(f.BitOffset) / 64;
    l.wshift = static_cast<unsigned>(f.BitOffset % 64);
    l.spills = l.wshift + static_cast<unsigned>(f.BitWidth) > 64;
  }
  std::vector<std::uint64_t> words((recSize + 7) / 8 + 1);

  if (!Records)
    FReadImportFile =
        std::make_unique<TkelFileReader>(FValuesMapFileName, static_cast<std::int32_t>(kIoBlock));
  BlockWriter out(Target, fs::OpenMode::AppendExclusive);
  Log("Information", "Writing data");

  const std::size_t perBlock = nf == 0 ? kIoBlock : std::max<std::size_t>(1, kIoBlock / (nf * 4));
  FRecordLongBuffer.resize(perBlock * nf);
  std::int64_t r = 0;
  while (r < records) {
    // Records fit in 32 bits here (FinishWriting checked).
    if (FWriteProgress)
      FWriteProgress("Writing Data", static_cast<std::int32_t>(r),
                     static_cast<std::int32_t>(records));
    const std::size_t batch =
        static_cast<std::size_t>(std::min<std::int64_t>(records - r, perBlock));
    if (Records) {
      if (nf > 0) (*Records)(r, batch, FRecordLongBuffer.data());
    } else {
      const std::int64_t want = static_cast<std::int64_t>(batch * nf * 4);
      if (want > 0 && FReadImportFile->Read(FRecordLongBuffer.data(), want) != want)
        throw EReader("Read error");
      if constexpr (std::endian::native != std::endian::little)
        for (auto& v : FRecordLongBuffer)
          v = (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
    }
    std::uint8_t* const recs = out.Reserve(batch * recSize);
    for (std::size_t b = 0; b < batch; ++b, ++r) {
      std::fill(words.begin(), words.end(), 0);
      const std::uint32_t* idx = FRecordLongBuffer.data() + b * nf;
      for (std::size_t i = 0; i < nf; ++i) {
        const Layout& l = lay[i];
        std::uint64_t stored;
        if (idx[i] == kQvdNull) {
          if (!l.nullable)
            throw std::runtime_error("Record " + std::to_string(r + 1) + " has a NULL in field " +
                                     Fields[i].FieldName + ", whose bias has no NULL form");
          stored = 0;
        } else {
          if (idx[i] >= l.count)
            throw std::runtime_error("Record " + std::to_string(r + 1) + " refers to value " +
                                     std::to_string(idx[i]) + " of field " + Fields[i].FieldName +
                                     ", which has " + std::to_string(l.count) + " values");
          stored = std::uint64_t{idx[i]} + l.add;
        }
        if (stored >= l.limit)
          throw std::runtime_error("Field " + Fields[i].FieldName +
                                   " is too narrow for its values");
        words[l.word] |= stored << l.wshift;
        if (l.spills) words[l.word + 1] |= stored >> (64 - l.wshift);
      }
      std::uint8_t* rec = recs + b * recSize;
      if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(rec, words.data(), recSize);
      } else {
        for (std::size_t k = 0; k < recSize; ++k)
          rec[k] = static_cast<std::uint8_t>(words[k / 8] >> (8 * (k % 8)));
      }
    }
  }
  out.Close();
  FReadImportFile.reset();
}

// ------------------------------------------------------------------ editing

namespace {

// The new symbol's bytes for kind k, converted before anything is appended.
TCArray EncodeEditedSymbol(std::uint8_t kind, const TQvdField& f, const std::string& t,
                           TKelFieldType& newType) {
  TCArray out;
  auto number = [&]() -> double {
    if (f.IsDate) {
      newType = TKelFieldType::kftDate;
      return SQLTimeStampToDateTime(StrToDateTimeFmt(t, "YYYY-MM-DD HH:NN:SS.FFF"));
    }
    newType = TKelFieldType::kftFloat;
    return StrToFloat(t);
  };
  out.push_back(kind);
  switch (kind) {
    case 1:
      PutU32(out, static_cast<std::uint32_t>(StrToInt(t)));
      break;
    case 2:
      PutDouble(out, number());
      break;
    case 5: {
      std::int32_t i = 0;
      if (f.IsDate && !TryStrToInt(t, i)) {
        // A date field's dual integers are whole days shown as dates: a
        // date text is read as one, and one with a time of day becomes a
        // dual real.
        const double d = number();
        if (d != std::trunc(d) || d < std::numeric_limits<std::int32_t>::min() ||
            d > std::numeric_limits<std::int32_t>::max()) {
          out[0] = 6;
          PutDouble(out, d);
          PutText(out, t);
          break;
        }
        i = static_cast<std::int32_t>(d);
      } else {
        i = StrToInt(t);
      }
      PutU32(out, static_cast<std::uint32_t>(i));
      PutText(out, t);
      break;
    }
    case 6:
      PutDouble(out, number());
      PutText(out, t);
      break;
    default:
      PutText(out, t);
      break;
  }
  return out;
}

}  // namespace

void TQvdFile::EditFieldValue(std::int32_t FieldNo, std::int32_t OldValue, const Variant& NewValue,
                              bool AsText) {
  TQvdField& f = Fields.at(static_cast<std::size_t>(FieldNo));
  const std::string t = VariantText(NewValue);
  if (t.empty()) {
    f.CurrentValueIndex = kQvdNull;
    Indexes.at(static_cast<std::size_t>(FieldNo)) = kQvdNull;
    return;
  }
  // What an edit appends goes after the field's stored bytes, which it
  // then needs as they are.
  f.KeepStoredBytes();
  if (OldValue >= 0 && static_cast<std::size_t>(OldValue) >= f.ValuesBuffer.size())
    throw std::runtime_error("Value position " + std::to_string(OldValue) + " lies outside field " +
                             f.FieldName);

  std::int32_t idx = -1;
  if (OldValue == -2) idx = f.Values.AddStringToTree(t);
  // The index is kept complete once built: only entries appended since the
  // last edit (by a reader) are indexed here, not the whole dictionary again.
  f.Values.UpdateTree();
  bool found = false;
  if (OldValue != -2) {
    idx = f.Values.IndexOf(t);
    found = idx >= 0;
  }
  if (found) {
    if (f.NumberOfUnusedValues > 0 && f.Values.data[static_cast<std::size_t>(idx)]->Count == 0)
      --f.NumberOfUnusedValues;
  } else {
    std::uint8_t kind = OldValue >= 0 ? f.ValuesBuffer[static_cast<std::size_t>(OldValue)] : 4;
    if (AsText) kind = 4;
    // An unknown stored kind is treated like a cell without stored bytes:
    // the field's flags decide.
    if (!AsText && kind != 1 && kind != 2 && kind != 5 && kind != 6) {
      if (f.HasDoublePlusString)
        kind = 6;
      else if (f.Has32BitIntegerPlusString || f.Has32BitIntegerPlusDate)
        kind = 6;
      else if (f.HasDouble || f.HasDoublePlusDate)
        kind = 2;
      else if (f.Has32bitInteger)
        kind = 1;
      else
        kind = 4;
    }
    TKelFieldType newType = f.ValFieldType;
    const TCArray sym = EncodeEditedSymbol(kind, f, t, newType);
    if (f.ValuesBuffer.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
      throw std::runtime_error("The values of field " + f.FieldName + " take more than 2 GB");
    const auto p = static_cast<std::int32_t>(f.ValuesBuffer.size());
    f.ValuesBuffer.insert(f.ValuesBuffer.end(), sym.begin(), sym.end());
    f.ValFieldType = newType;
    if (OldValue != -2) idx = f.Values.AddStringToTree(t);
    const TTreeRecord e = f.Values.data[static_cast<std::size_t>(idx)];
    e.RecordId = p;
    e.Count = 0;
  }
  ++f.Values.data[static_cast<std::size_t>(idx)]->Count;
  f.CurrentValueIndex = static_cast<std::uint32_t>(idx);
  Indexes.at(static_cast<std::size_t>(FieldNo)) = f.CurrentValueIndex;
}

bool TQvdFile::ChangeFieldType(std::int32_t, std::int32_t) { return false; }

}  // namespace vyro
