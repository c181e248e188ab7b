#include "QVDLib.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <random>

#include "HeaderStructure.h"
#include "KelFileWriter.h"
#include "QvdBits.h"
#include "keltools.h"

namespace vyro {

namespace {

constexpr const char* kAttrTypeNames[] = {"UNKNOWN", "ASCII", "INTEGER", "REAL",      "FIX",
                                          "MONEY",   "DATE",  "TIME",    "TIMESTAMP", "INTERVAL"};
constexpr std::int32_t kHeaderReaderBuffer = 0x40000;
constexpr std::int64_t kRecordChunk = std::int64_t{1} << 30;
// Bytes of records the record readers take from the file at a time.
constexpr std::int64_t kRecordBlock = std::int64_t{1} << 20;

void Append2(std::string& s, int v) {
  s += static_cast<char>('0' + v / 10 % 10);
  s += static_cast<char>('0' + v % 10);
}

// "YYYY-MM-DD HH:NN:SS[.ZZZ]" with the locale's time separator; empty when
// the serial is no calendar date.
std::string DateTimeText(double serial, bool withMilliseconds) {
  TDateTimeParts p;
  if (!DecodeDateTime(serial, p)) return {};
  const char ts = FormatSettings().TimeSeparator;
  std::string s;
  s.reserve(24);
  Append2(s, p.Year / 100);
  Append2(s, p.Year % 100);
  s += '-';
  Append2(s, p.Month);
  s += '-';
  Append2(s, p.Day);
  s += ' ';
  Append2(s, p.Hour);
  s += ts;
  Append2(s, p.Minute);
  s += ts;
  Append2(s, p.Second);
  if (withMilliseconds) {
    s += '.';
    s += static_cast<char>('0' + p.MilliSecond / 100 % 10);
    Append2(s, p.MilliSecond % 100);
  }
  return s;
}

// The date text of a number when its year is at most 3000 (or, with
// anyYear, any year the calendar holds), else "".
std::string DateTextUpTo3000(double serial, bool anyYear) {
  if (!std::isfinite(serial)) return {};
  TDateTimeParts p;
  if (!DecodeDateTime(serial, p) || (!anyYear && p.Year > 3000)) return {};
  return DateTimeText(serial, true);
}

// Header time stamps; a text that is no valid time leaves `target` alone.
void ParseHeaderTime(const std::string& text, double& target) {
  try {
    target = SQLTimeStampToDateTime(StrToDateTimeFmt(text, "YYYY-MM-DD HH:NN:SS"));
  } catch (const EConvertError&) {
  }
}

// Removes every occurrence of `what` (case-insensitive); with `by` replaces it.
std::string ReplaceAllNoCase(const std::string& s, std::string_view what, std::string_view by) {
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  for (;;) {
    const std::size_t hit = FindNoCase(s, what, pos);
    if (hit == std::string::npos) break;
    out.append(s, pos, hit - pos);
    out += by;
    pos = hit + what.size();
  }
  out.append(s, pos, std::string::npos);
  return out;
}

std::string Trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

std::string Tag(const std::string& xml, const char* name) { return GetXmlTagValue(xml, name); }
std::string TextTag(const std::string& xml, const char* name) {
  return XmlDecode(GetXmlTagValue(xml, name));
}

void Line(std::string& out, std::string_view s) {
  out += s;
  out += "\r\n";
}
void Element(std::string& out, std::string_view name, std::string_view value) {
  out += '<';
  out += name;
  out += '>';
  out += value;
  out += "</";
  out += name;
  out += ">\r\n";
}
void Element(std::string& out, std::string_view name, std::int64_t value) {
  Element(out, name, std::to_string(value));
}

// The inner XML of element `name` when the text has it (also written as
// "<name/>"); nothing when it has not.
std::optional<std::string> OptionalElement(const std::string& xml, const char* name) {
  const std::string open = std::string("<") + name + ">";
  const std::string empty = std::string("<") + name + "/>";
  if (FindNoCase(xml, open) == std::string::npos && FindNoCase(xml, empty) == std::string::npos)
    return std::nullopt;
  return GetXmlTagValue(xml, name);
}

// The pieces of `xml` between each <name> and its </name>, as they stand.
std::vector<std::string> InnerElements(std::string_view xml, std::string_view name) {
  const std::string open = "<" + std::string(name) + ">";
  const std::string close = "</" + std::string(name) + ">";
  std::vector<std::string> out;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t o = FindNoCase(xml, open, pos);
    if (o == std::string_view::npos) break;
    const std::size_t c = FindNoCase(xml, close, o + open.size());
    if (c == std::string_view::npos) break;
    out.emplace_back(xml.substr(o + open.size(), c - o - open.size()));
    pos = c + close.size();
  }
  return out;
}

template <class T>
T ReadLE(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;  // the library is built for little-endian machines only
}

std::string IntText(std::int32_t v) {
  char buf[16];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

// A date field's cell text for a dictionary entry: the entry as a date when
// it reads as a number the calendar holds, else the entry itself.
std::string DateCellText(const TQvdField& f, const std::string& entry, bool anyYear) {
  if (!f.IsDate) return entry;
  double v = 0;
  if (!TryStrToFloat(entry, v)) return entry;
  std::string d = DateTextUpTo3000(v, anyYear);
  return d.empty() ? entry : d;
}

// The stored symbol of entry j of a run in a known form.
void FormSymbol(const TTreeColumns& c, std::size_t j, TCArray& out) {
  const std::string_view t = c.TextOf(j);
  if (c.Form == TStoredForm::Ints) {
    std::int32_t v = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    // The reader put the integer's own decimal form there.
    if (r.ec != std::errc() || r.ptr != t.data() + t.size())
      throw std::logic_error("The text of integer value " + std::to_string(j) +
                             " is not its number");
    out.push_back(QvdSymbolByte(TQvdSymbolType::Int));
    std::uint8_t le[4];
    std::memcpy(le, &v, 4);  // little-endian machines only, as the reader
    out.insert(out.end(), le, le + 4);
  } else {
    out.push_back(QvdSymbolByte(TQvdSymbolType::Text));
    out.insert(out.end(), t.begin(), t.end());
    out.push_back(0);
  }
}

}  // namespace

std::size_t StoredSymbolSize(const TCArray& buf, std::size_t pos) {
  if (pos >= buf.size()) return 0;
  const TQvdSymbolLayout layout = QvdSymbolLayout(buf[pos]);
  const std::size_t fixed = layout.NumberBytes;
  const bool text = layout.HasText;
  std::size_t end = pos + 1 + fixed;
  if (end > buf.size()) return 0;
  if (text) {
    const void* z = std::memchr(buf.data() + end, 0, buf.size() - end);
    if (!z) return 0;
    end = static_cast<std::size_t>(static_cast<const std::uint8_t*>(z) - buf.data()) + 1;
  }
  return end - pos;
}

std::size_t TQvdField::StoredSymbol(std::size_t j, const std::uint8_t*& P, TCArray& Scratch) const {
  const TTreeColumns& c = Values.data.Columns();
  if (j >= c.Size()) return 0;
  if (SymbolsFormed && j < c.Implicit) {
    Scratch.clear();
    FormSymbol(c, j, Scratch);
    P = Scratch.data();
    return Scratch.size();
  }
  const std::int32_t at = c.RecordIdOf(j);
  if (at < 0) return 0;
  const std::size_t n = StoredSymbolSize(ValuesBuffer, static_cast<std::size_t>(at));
  if (n > 0) P = ValuesBuffer.data() + at;
  return n;
}

std::optional<double> TQvdField::EntryNumber(std::size_t j, TCArray& Scratch) const {
  const std::uint8_t* p = nullptr;
  const std::size_t n = StoredSymbol(j, p, Scratch);
  if (n > 0) {
    switch (static_cast<TQvdSymbolType>(p[0])) {
      case TQvdSymbolType::Text:
        return std::nullopt;
      case TQvdSymbolType::Int:
      case TQvdSymbolType::DualInt:
        return n >= 5 ? std::optional<double>(ReadLE<std::int32_t>(p + 1)) : std::nullopt;
      default:
        return n >= 9 ? std::optional<double>(ReadLE<double>(p + 1)) : std::nullopt;
    }
  }
  if (j >= static_cast<std::size_t>(std::max(0, Values.Count()))) return std::nullopt;
  const std::string text(Values.data.Text(j));
  double d = 0;
  if (ValFieldType == TKelFieldType::kftDate) {
    try {
      return SQLTimeStampToDateTime(StrToDateTimeFmt(text, "YYYY-MM-DD HH:NN:SS.FFF"));
    } catch (const EConvertError&) {
    }
  }
  if ((ValFieldType == TKelFieldType::kftFloat || ValFieldType == TKelFieldType::kftDate) &&
      TryStrToFloat(text, d))
    return d;
  return std::nullopt;
}

void TQvdField::KeepStoredBytes() {
  if (!SymbolsFormed) return;
  // The computed places count from the start of the buffer.
  if (!ValuesBuffer.empty())
    throw std::logic_error("Field " + FieldName + " has stored bytes besides its formed ones");
  const TTreeColumns& c = Values.data.Columns();
  const std::size_t n = std::min(c.Implicit, c.Size());
  TCArray bytes;
  bytes.reserve(c.Form == TStoredForm::Ints
                    ? 5 * n
                    : 2 * n + (n == 0 ? 0 : static_cast<std::size_t>(c.End(n - 1))));
  for (std::size_t j = 0; j < n; ++j) FormSymbol(c, j, bytes);
  ValuesBuffer = std::move(bytes);
  SymbolsFormed = false;
}

std::string QvdFieldLayoutProblem(const TQvdField& f, std::int64_t RecordByteSize) {
  const std::string name = Quoted(f.FieldName);
  // Any other bias moves every value to another symbol, or makes the whole
  // column NULL, without a trace in the file.
  if (f.Bias != 0 && f.Bias != kQvdNullBias)
    return "field " + name + " has a Bias of " + std::to_string(f.Bias) +
           "; only 0 and -2 are known";
  if (f.BitWidth < 0 || f.BitWidth > 32)
    return "field " + name + " has a bit width of " + std::to_string(f.BitWidth) +
           " (0 to 32 are possible)";
  if (f.BitOffset < 0)
    return "field " + name + " has a negative bit offset " + std::to_string(f.BitOffset);
  if (f.BitWidth > 0 && RecordByteSize >= 0 &&
      std::int64_t{f.BitOffset} + f.BitWidth > RecordByteSize * 8)
    return "field " + name + ": bits " + std::to_string(f.BitOffset) + " to " +
           std::to_string(std::int64_t{f.BitOffset} + f.BitWidth - 1) +
           " lie outside the record of " + std::to_string(RecordByteSize) + " bytes";
  return {};
}

std::string QvdStoredValueProblem(std::int64_t Record, const TQvdField& f, std::uint32_t Stored,
                                  std::int64_t Symbols) {
  return "record " + std::to_string(Record) + ", field " + Quoted(f.FieldName) + ": stored value " +
         std::to_string(Stored) + " names symbol " + std::to_string(std::int64_t{Stored} + f.Bias) +
         " of only " + std::to_string(Symbols);
}

const char* QvdFieldAttrTypeName(TqvdFieldAttrType t) {
  const auto i = static_cast<std::size_t>(t);
  return i < std::size(kAttrTypeNames) ? kAttrTypeNames[i] : "UNKNOWN";
}

// ====================================================================== life cycle

TQvdFile::TQvdFile() : CreateUtcTime(NowDateTime()) {}

TQvdFile::~TQvdFile() {
  try {
    CloseStreams();
  } catch (...) {
  }
  DeleteWorkFiles();
  try {
    SetNumberOfFields(0);
  } catch (...) {
  }
}

void TQvdFile::SetFileName(const std::string& Value) {
  CloseStreams();
  FFileName = Value;
  // A store written for an earlier file is of no further use.
  RemoveWorkFile(FTmpFileName);
}

void TQvdFile::ReserveTmpFile() {
  // Only the reader that keeps symbol texts out of memory needs a store, so
  // it is named when that reader first runs: opening, writing or renaming an
  // object leaves nothing in the temporary folder.
  if (!FTmpFileName.empty()) return;
  thread_local std::mt19937_64 rng{
      std::random_device{}() ^
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())};
  const std::string dir = fs::TempDir();
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "QVD%08llX.tmp",
                  static_cast<unsigned long long>(rng() & 0xFFFFFFFFull));
    const std::string path = dir + name;
    // Created exclusively: a file that has the name already is someone else's.
    fs::File f;
    if (!f.TryCreateNew(path)) continue;
    FTmpFileName = path;
    return;
  }
  throw EReader("File error: no free name for a temporary store file in " + dir);
}

void TQvdFile::CheckHeaderNames() const {
  for (const TQvdField& f : Fields) {
    const std::string problem = XmlNameProblem("Field", f.FieldName, "a QVD header");
    if (!problem.empty()) throw std::runtime_error(problem);
  }
  const std::string problem = XmlNameProblem("Table name", TableName, "a QVD header");
  if (!problem.empty()) throw std::runtime_error(problem);
}

void TQvdFile::SetNumberOfFields(std::int32_t n) {
  if (n < 0) n = 0;
  for (auto& f : Fields) f.Values.ResetDATA();
  Fields.resize(static_cast<std::size_t>(n));
  Indexes.resize(static_cast<std::size_t>(n));
  for (auto& f : Fields) f.Values = TKelBinaryTree();
  FDateTexts.clear();
  FNumberOfFields = n;
}

void TQvdFile::SetRecordByteSize(std::int64_t v) { FRecordByteSize = v; }

void TQvdFile::CloseStreams() {
  FWriteFileStream.reset();
  FWriteFileSt.reset();
  FReadImportFile.reset();
  FValuesStream.reset();
  DropRecordBlock();
  FCurrentRecordNo = 0;
}

void TQvdFile::RemoveWorkFile(std::string& Name) noexcept {
  if (Name.empty()) return;
  try {
    fs::Remove(Name);
  } catch (...) {
  }
  // Forgotten at once: a file made later under the same name is not ours.
  Name.clear();
}

void TQvdFile::DeleteWorkFiles() {
  // Each name is set only once this object has created the file under it.
  RemoveWorkFile(FValuesMapFileName);
  RemoveWorkFile(FTmpFileName);
  FJournal.reset();
}

TkelFileReader& TQvdFile::Reader() {
  if (!FReadImportFile) throw EReader("Read error: the file's header has not been read");
  return *FReadImportFile;
}

// ====================================================================== header

void TQvdFile::ReadHeader() {
  if (!fs::Exists(FFileName) || fs::IsDirectory(FFileName)) return;
  FReadImportFile.reset();
  DropRecordBlock();
  FDateTexts.clear();
  // A small file needs no buffer larger than itself.
  std::int64_t bufferSize = kHeaderReaderBuffer;
  try {
    bufferSize = std::clamp<std::int64_t>(fs::SizeOf(FFileName) + 1, 4096, kHeaderReaderBuffer);
  } catch (const std::exception&) {
  }
  FReadImportFile =
      std::make_unique<TkelFileReader>(FFileName, static_cast<std::int32_t>(bufferSize));
  TkelFileReader& r = *FReadImportFile;
  r.SetPosition(0);

  // The header is everything before the first zero byte; a file without one
  // ends its header one byte before its end.
  std::string header;
  const std::int64_t chunkSize = std::min<std::int64_t>(bufferSize, 1 << 16);
  const auto chunk = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(chunkSize));
  bool found = false;
  for (;;) {
    const std::int64_t got = r.Read(chunk.get(), chunkSize);
    if (got <= 0) break;
    const void* z = std::memchr(chunk.get(), 0, static_cast<std::size_t>(got));
    if (z) {
      header.append(chunk.get(), static_cast<const char*>(z) - chunk.get());
      found = true;
      break;
    }
    header.append(chunk.get(), static_cast<std::size_t>(got));
  }
  if (!found) {
    if (header.empty()) throw EReader("Read error");
    header.pop_back();
  }
  const std::int64_t n = static_cast<std::int64_t>(header.size());
  FileXmlHeader = header;
  FDataStart = n + 1;

  // Qlik ends every header with this element; without it the header was cut
  // and its values cannot be trusted.
  if (FindNoCase(header, "<QvdTableHeader>") == std::string::npos ||
      FindNoCase(header, "</QvdTableHeader>") == std::string::npos)
    throw EReader(
        "Damaged QVD file: its table header is incomplete (no <QvdTableHeader> ... "
        "</QvdTableHeader>)");
  CheckHeaderStructure(header, QvdHeaderGrammar());
  try {
    SetXmlHeader(header);
  } catch (const EConvertError& e) {
    throw EReader(std::string("Damaged QVD header: ") + e.what());
  }
  // Qlik writes this element empty; a value names a packing of the symbol
  // and index tables that this reader does not know, and would show garbage.
  if (!Trim(Compression).empty())
    throw EHeaderFault(
        "QVD", HeaderPosition(-1, "Compression"),
        "the tables are compressed (\"" +
            (Compression.size() > 40 ? Compression.substr(0, 40) + "..." : Compression) +
            "\"), which this program cannot read");
  r.SetPosition(std::min(FDataStart, r.GetSize()));
}

void TQvdFile::SetXmlHeader(const std::string& ValueIn) {
  QvBuildNo = StrToInt(Tag(ValueIn, "QvBuildNo"));
  CreatorDoc = TextTag(ValueIn, "CreatorDoc");
  ParseHeaderTime(Tag(ValueIn, "CreateUtcTime"), CreateUtcTime);
  ParseHeaderTime(Tag(ValueIn, "SourceCreateUtcTime"), SourceCreateUtcTime);
  ParseHeaderTime(Tag(ValueIn, "SourceFileUtcTime"), SourceFileUtcTime);
  {
    std::int64_t v = 0;
    if (TryStrToInt64(Tag(ValueIn, "SourceFileSize"), v) &&
        v >= std::numeric_limits<std::int32_t>::min() &&
        v <= std::numeric_limits<std::int32_t>::max())
      SourceFileSize = static_cast<std::int32_t>(v);
  }
  ParseHeaderTime(Tag(ValueIn, "StaleUtcTime"), StaleUtcTime);
  TableName = TextTag(ValueIn, "TableName");

  // Field headers are cut at their closing tags. (Cutting at a substitute
  // character would split a field whose name contains that character.)
  {
    const std::string fieldsText = Tag(ValueIn, "Fields");
    std::vector<std::string> pieces;
    std::size_t pos = 0;
    for (;;) {
      const std::size_t hit = FindNoCase(fieldsText, "</QvdFieldHeader>", pos);
      if (hit == std::string::npos) break;
      pieces.push_back(ReplaceAllNoCase(fieldsText.substr(pos, hit - pos), "<QvdFieldHeader>", ""));
      pos = hit + std::strlen("</QvdFieldHeader>");
    }
    SetNumberOfFields(static_cast<std::int32_t>(pieces.size()));
    for (std::size_t i = 0; i < pieces.size(); ++i)
      ParseFieldHeader(static_cast<std::int32_t>(i), pieces[i]);
  }

  // Table-level Offset and Length come after the field headers only.
  const std::size_t endFields = FindNoCase(ValueIn, "</Fields>");
  const std::string rest =
      endFields == std::string::npos ? std::string() : ValueIn.substr(endFields + 9);
  Compression = TextTag(rest, "Compression");
  SetRecordByteSize(StrToInt(Tag(rest, "RecordByteSize")));
  FileRecordByteSize = FRecordByteSize;
  KeepTableElements(rest);
  NoOfRecords = StrToInt(Tag(rest, "NoOfRecords"));
  Offset = StrToInt64(Tag(rest, "Offset"));
  DataLength = StrToInt64(Tag(rest, "Length"));
}

void TQvdFile::ParseFieldHeader(std::int32_t i, const std::string& Text) {
  TQvdField& f = Fields[static_cast<std::size_t>(i)];
  f.FieldName = TextTag(Text, "FieldName");
  f.BitOffset = StrToInt(Tag(Text, "BitOffset"));
  f.BitWidth = StrToInt(Tag(Text, "BitWidth"));
  f.Bias = StrToInt(Tag(Text, "Bias"));

  // Each tag is trimmed, not stripped of every space: a tag of two words
  // keeps its space, and is written back so.
  std::string tags;
  for (const std::string& t : InnerElements(Tag(Text, "Tags"), "String")) {
    const std::string one = Trim(t);
    if (one.empty()) continue;
    if (!tags.empty()) tags += ',';
    tags += one;
  }
  f.Tags = XmlDecode(tags);
  f.IsDate = f.Tags.find("$timestamp") != std::string::npos;

  const std::string type = TextTag(Text, "Type");
  for (std::size_t k = 0; k < std::size(kAttrTypeNames); ++k) {
    if (type == kAttrTypeNames[k]) {
      f.FType = static_cast<TqvdFieldAttrType>(k);
      if (type == "DATE" || type == "TIME" || type == "TIMESTAMP") f.IsDate = true;
      break;
    }
  }
  f.FTypeName = type;

  f.nDec = StrToInt(Tag(Text, "nDec"));
  f.UseThou = StrToInt(Tag(Text, "UseThou"));
  f.Fmt = TextTag(Text, "Fmt");
  f.Dec = TextTag(Text, "Dec");
  f.Thou = TextTag(Text, "Thou");
  f.NoOfSymbols = StrToInt(Tag(Text, "NoOfSymbols"));
  f.Offset = StrToInt64(Tag(Text, "Offset"));
  f.FieldLength = StrToInt(Tag(Text, "Length"));
  f.Comment = TextTag(Text, "Comment");

  // Only a layout the readers accept has a 32-bit window; any other width or
  // offset (refused by CheckRecordLayout) would overflow the arithmetic.
  f.StartByteNo = f.ShiftLeft = f.ShiftRight = 0;
  if (f.BitOffset >= 0 && f.BitWidth >= 0 && f.BitWidth <= 32) {
    f.StartByteNo = f.BitOffset / 8;
    f.ShiftLeft = 32 - f.BitOffset % 8 - f.BitWidth;
    f.ShiftRight = 32 - f.BitWidth;
  }
  f.FileLayout = TQvdBitLayout{f.BitOffset, f.BitWidth, f.Bias};
}

void TQvdFile::KeepTableElements(const std::string& Rest) {
  TableComment = GetXmlTagValue(Rest, "Comment");
  EncryptionInfo = OptionalElement(Rest, "EncryptionInfo");
  TableTags = OptionalElement(Rest, "TableTags");
  ProfilingData = OptionalElement(Rest, "ProfilingData");
  Lineage.clear();
  for (const std::string& e : InnerElements(GetXmlTagValue(Rest, "Lineage"), "LineageInfo"))
    Lineage.push_back(Trim(e));
}

std::int32_t TQvdFile::GetEndOfData() const {
  if (Fields.empty()) return 0;
  for (std::size_t i = Fields.size(); i-- > 0;)
    if (Fields[i].BitOffset > 0) return Fields[i].BitOffset + Fields[i].BitWidth;
  return Fields[0].BitOffset + Fields[0].BitWidth;
}

std::string TQvdFile::FieldHeaderText(std::int32_t i) {
  TQvdField& f = Fields[static_cast<std::size_t>(i)];
  const std::int32_t n = f.Values.Count();
  if (FKeepLayout) {
    f.BitOffset = f.FileLayout->BitOffset;
    f.BitWidth = f.FileLayout->BitWidth;
    f.Bias = f.FileLayout->Bias;
  } else if (i == 0) {
    f.BitOffset = 0;
  } else {
    const TQvdField& prev = Fields[static_cast<std::size_t>(i) - 1];
    f.BitOffset = prev.BitOffset + prev.BitWidth;
  }
  if (FKeepLayout) {
  } else if (n > 0) {
    std::int32_t w = 0;
    while (w < 31 && (std::int64_t{1} << w) < n) ++w;
    f.BitWidth = w + (f.Bias == -2 ? 2 : 0);
  } else {
    f.Bias = -2;
    f.BitWidth = 0;
  }
  if (i == FNumberOfFields - 1 && !FKeepLayout) {
    const std::int64_t bits = std::int64_t{f.BitOffset} + f.BitWidth;
    // A record of fields that each hold one value still takes a byte:
    // readers refuse records of no bytes in a table that has records.
    SetRecordByteSize(std::max<std::int64_t>((bits + 7) / 8, 1));
    // The padding goes to the last field only while it stays within 32 bits:
    // no reader decodes a wider field, and padding may belong to no field.
    const auto widened = static_cast<std::int32_t>(FRecordByteSize * 8 - f.BitOffset);
    f.BitWidth = std::max(f.BitWidth, std::min(widened, 32));
  }

  std::string type = f.FTypeName;
  if (type.empty()) {
    type = f.ValFieldType == TKelFieldType::kftDate    ? "TIMESTAMP"
           : f.ValFieldType == TKelFieldType::kftFloat ? "MONEY"
                                                       : "UNKNOWN";
  }

  std::string out;
  Line(out, "<QvdFieldHeader>");
  Element(out, "FieldName", MarkupText(f.FieldName, kXmlHeaderText));
  Element(out, "BitOffset", f.BitOffset);
  Element(out, "BitWidth", f.BitWidth);
  Element(out, "Bias", f.Bias);
  Line(out, "<NumberFormat>");
  Element(out, "Type", MarkupText(type, kXmlHeaderText));
  Element(out, "nDec", f.nDec);
  Element(out, "UseThou", f.UseThou);
  Element(out, "Fmt", MarkupText(f.Fmt, kXmlHeaderText));
  Element(out, "Dec", MarkupText(f.Dec, kXmlHeaderText));
  Element(out, "Thou", MarkupText(f.Thou, kXmlHeaderText));
  Line(out, "</NumberFormat>");
  Element(out, "NoOfSymbols", n);
  Element(out, "Offset", f.Offset);
  Element(out, "Length", f.FieldLength);
  Element(out, "Comment", MarkupText(f.Comment, kXmlHeaderText));
  Line(out, "<Tags>");
  // Tags read from a file, or made for the values, stay while the values
  // are of the kind they were made for.
  const bool ownTags = f.TagsValFieldType && *f.TagsValFieldType == f.ValFieldType;
  if (ownTags) {
    std::size_t from = 0;
    while (from < f.Tags.size()) {
      const std::size_t comma = std::min(f.Tags.find(',', from), f.Tags.size());
      Element(out, "String",
              MarkupText(std::string_view(f.Tags).substr(from, comma - from), kXmlHeaderText));
      from = comma + 1;
    }
  } else if (f.Values.Count() > 0) {
    // Tags made here describe the values as written: no "$integer" on
    // decimals, no "$ascii" on texts that are not.
    const std::string tags =
        QvdTagsOfValues(f, f.IsDate || f.ValFieldType == TKelFieldType::kftDate);
    std::size_t from = 0;
    while (from < tags.size()) {
      const std::size_t comma = std::min(tags.find(',', from), tags.size());
      Element(out, "String", std::string_view(tags).substr(from, comma - from));
      from = comma + 1;
    }
  } else {
    switch (f.ValFieldType) {
      case TKelFieldType::kftFloat:
        Line(out, "<String>$numeric</String>");
        Line(out, "<String>$integer</String>");
        break;
      case TKelFieldType::kftDate:
        Line(out, "<String>$numeric</String>");
        Line(out, "<String>$integer</String>");
        Line(out, "<String>$timestamp</String>");
        Line(out, "<String>$date</String>");
        break;
      default:
        Line(out, "<String>$ascii</String>");
        Line(out, "<String>$text</String>");
        break;
    }
  }
  Line(out, "</Tags>");
  Line(out, "</QvdFieldHeader>");
  return out;
}

std::string TQvdFile::XmlHeader() {
  std::string out;
  Line(out, R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)");
  Line(out, "<QvdTableHeader>");
  Line(out, "<QvBuildNo>11271</QvBuildNo>");
  Line(out, "<CreatorDoc></CreatorDoc>");
  Element(out, "CreateUtcTime", DateTimeText(CreateUtcTime, false));
  Line(out, "<SourceCreateUtcTime></SourceCreateUtcTime>");
  Line(out, "<SourceFileUtcTime></SourceFileUtcTime>");
  Line(out, "<SourceFileSize>-1</SourceFileSize>");
  Line(out, "<StaleUtcTime></StaleUtcTime>");
  Element(out, "TableName", MarkupText(TableName, kXmlHeaderText));
  Line(out, "<Fields>");
  FKeepLayout = CanKeepFileLayout();
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{FKeepLayout};
  for (std::int32_t i = 0; i < FNumberOfFields; ++i) out += FieldHeaderText(i);
  Line(out, "</Fields>");
  if (FKeepLayout) {
    SetRecordByteSize(FileRecordByteSize);
  } else if (FNumberOfFields > 0) {
    const TQvdField& last = Fields.back();
    SetRecordByteSize(
        std::max<std::int64_t>((std::int64_t{last.BitOffset} + last.BitWidth + 7) / 8, 1));
  } else {
    SetRecordByteSize(NoOfRecords > 0 ? 1 : 0);
  }
  Line(out, "<Compression></Compression>");
  Element(out, "RecordByteSize", FRecordByteSize);
  Element(out, "NoOfRecords", NoOfRecords);
  Element(out, "Offset", Offset);
  Element(out, "Length", NoOfRecords * FRecordByteSize);

  // The lineage read keeps its entries; ours follow, each only once.
  Line(out, "<Lineage>");
  for (const std::string& e : Lineage) {
    Line(out, "<LineageInfo>");
    if (!e.empty()) Line(out, e);
    Line(out, "</LineageInfo>");
  }
  // The one entry a save adds names where the values came from: the file
  // the table was read from, not the file being written.
  if (!LineageSource.empty()) {
    const std::string d = fs::AbsolutePath(LineageSource);
    const bool known = std::any_of(Lineage.begin(), Lineage.end(), [&](const std::string& e) {
      return TextTag(e, "Discriminator") == d && TextTag(e, "Statement").empty();
    });
    if (!known) {
      Line(out, "<LineageInfo>");
      Element(out, "Discriminator", MarkupText(d, kXmlHeaderText));
      Line(out, "<Statement></Statement>");
      Line(out, "</LineageInfo>");
    }
  }
  Line(out, "</Lineage>");
  Element(out, "Comment", TableComment);
  if (EncryptionInfo) Element(out, "EncryptionInfo", *EncryptionInfo);
  if (TableTags) Element(out, "TableTags", *TableTags);
  if (ProfilingData) Element(out, "ProfilingData", *ProfilingData);
  Line(out, "</QvdTableHeader>");
  return out;
}

bool TQvdFile::CanKeepFileLayout() const {
  if (FNumberOfFields <= 0 || FileRecordByteSize < 1) return false;
  std::vector<std::pair<std::int64_t, std::int64_t>> bits;  // [first, end) of each field
  for (const TQvdField& f : Fields) {
    if (!f.FileLayout) return false;
    TQvdField probe;
    probe.FieldName = f.FieldName;
    probe.BitOffset = f.FileLayout->BitOffset;
    probe.BitWidth = f.FileLayout->BitWidth;
    probe.Bias = f.FileLayout->Bias;
    if (!QvdFieldLayoutProblem(probe, FileRecordByteSize).empty()) return false;
    // A NULL (the writer's caller sets Bias -2 for it) needs a bias that
    // stores it; the highest symbol must fit the width.
    const bool nullBias = probe.Bias == kQvdNullBias;
    if (f.Bias == kQvdNullBias && !nullBias) return false;
    const std::int64_t n = f.Values.Count();
    if (n > 0 && (n - 1 + (nullBias ? 2 : 0)) >> probe.BitWidth != 0) return false;
    if (probe.BitWidth > 0) bits.emplace_back(probe.BitOffset, probe.BitOffset + probe.BitWidth);
  }
  std::sort(bits.begin(), bits.end());
  for (std::size_t k = 1; k < bits.size(); ++k)
    if (bits[k].first < bits[k - 1].second) return false;
  return true;
}

void TQvdFile::DescribeFieldAs(TQvdField& d, const TQvdField& s) {
  d.FieldName = s.FieldName;
  d.Comment = s.Comment;
  d.FTypeName = s.FTypeName;
  d.Tags = s.Tags;
  d.TagsValFieldType = s.TagsValFieldType;
  d.ValFieldType = s.ValFieldType;
  d.nDec = s.nDec;
  d.UseThou = s.UseThou;
  d.Fmt = s.Fmt;
  d.Dec = s.Dec;
  d.Thou = s.Thou;
  d.FileLayout = s.FileLayout;
}

void TQvdFile::KeepHeaderOf(const TQvdFile& Source, bool SameFields) {
  TableComment = Source.TableComment;
  EncryptionInfo = Source.EncryptionInfo;
  TableTags = Source.TableTags;
  ProfilingData = Source.ProfilingData;
  Lineage = Source.Lineage;
  LineageSource = Source.FileName();
  FileRecordByteSize = SameFields ? Source.FileRecordByteSize : -1;
}

// ====================================================================== symbols

void TQvdFile::ReadSymbolTable(const TQvdField& f, TCArray& buf) {
  TkelFileReader& r = Reader();
  const std::int64_t size = r.GetSize();
  const std::int64_t start = QvdFilePosition(FDataStart, f.Offset);
  if (f.Offset < 0 || f.FieldLength < 0 || start > size || f.FieldLength > size - start)
    throw EReader("Read error: the symbol table of field " + Quoted(f.FieldName) + " (byte " +
                  std::to_string(start) + ", " + std::to_string(f.FieldLength) +
                  " bytes) lies beyond the end of the file (" + std::to_string(size) + " bytes)");
  if (f.NoOfSymbols < 0)
    throw EReader("Damaged QVD header: field " + Quoted(f.FieldName) +
                  " has a negative number of symbols");
  buf.resize(static_cast<std::size_t>(f.FieldLength));
  DropRecordBlock();
  r.SetPosition(start);
  if (r.Read(buf.data(), f.FieldLength) != f.FieldLength)
    throw EReader(
        CutShort(start + f.FieldLength, "the symbol table of field " + Quoted(f.FieldName)));
}

void TQvdFile::CheckSymbolTableEnd(const TQvdField& f, const std::uint8_t* p,
                                   const std::uint8_t* end) const {
  // Bytes after the last symbol mean that the count or the length is wrong,
  // and with it every symbol's place.
  if (p != end)
    throw EReader(
        "Damaged symbol table of field " + Quoted(f.FieldName) + ": " + std::to_string(end - p) +
        " bytes follow its last symbol (byte " +
        std::to_string(QvdFilePosition(FDataStart, f.Offset) + f.FieldLength - (end - p)) + ")");
}

const std::uint8_t* TQvdFile::DecodeSymbol(TQvdField& f, std::int32_t j, const std::uint8_t* p,
                                           const std::uint8_t* end, std::string& text) {
  auto damaged = [&]() {
    return EReader("Damaged symbol table of field " + Quoted(f.FieldName) + ": symbol " +
                   std::to_string(j) + " runs past the table's length");
  };
  if (p >= end) throw damaged();
  const std::uint8_t t = *p++;
  FFieldType = t;
  const auto type = static_cast<TQvdSymbolType>(t);
  if (j == 0) {
    f.FFieldType = t;
    f.FFieldTypeStable = true;
    f.ValFieldType = f.IsDate                       ? TKelFieldType::kftDate
                     : type == TQvdSymbolType::Text ? TKelFieldType::kftString
                                                    : TKelFieldType::kftFloat;
  } else if (t != f.FFieldType) {
    f.FFieldTypeStable = false;
    if (type == TQvdSymbolType::Text) f.ValFieldType = TKelFieldType::kftString;
  }
  auto takeText = [&]() {
    const void* z = std::memchr(p, 0, static_cast<std::size_t>(end - p));
    if (!z) throw damaged();
    const auto* zp = static_cast<const std::uint8_t*>(z);
    text.assign(reinterpret_cast<const char*>(p), static_cast<std::size_t>(zp - p));
    p = zp + 1;
  };
  switch (type) {
    case TQvdSymbolType::Text:
      f.HasUTF8String = true;
      takeText();
      break;
    case TQvdSymbolType::DualInt:
      f.Has32BitIntegerPlusString = true;
      if (end - p < 4) throw damaged();
      p += 4;
      takeText();
      break;
    case TQvdSymbolType::DualDouble:
      f.HasDoublePlusString = true;
      if (end - p < 8) throw damaged();
      p += 8;
      takeText();
      break;
    case TQvdSymbolType::Int: {
      if (end - p < 4) throw damaged();
      const std::int32_t v = ReadLE<std::int32_t>(p);
      p += 4;
      if (f.IsDate) {
        text = DateTextUpTo3000(v, DatesWithoutYearLimit);
        if (!text.empty())
          f.Has32BitIntegerPlusDate = true;
        else
          text = IntText(v);
      } else {
        f.Has32bitInteger = true;
        text = IntText(v);
      }
      break;
    }
    case TQvdSymbolType::Double:
      if (end - p < 8) throw damaged();
      if (f.IsDate) {
        const double v = ReadLE<double>(p);
        text.clear();
        double rounded = 0;
        if (std::isfinite(v) && TryStrToFloat(FloatToStrGeneral(v), rounded))
          text = DateTextUpTo3000(rounded, DatesWithoutYearLimit);
        if (!text.empty())
          f.HasDoublePlusDate = true;
        else
          text = FloatToStrGeneral(v);
        p += 8;
        break;
      }
      [[fallthrough]];
    default:
      if (end - p < 8) throw damaged();
      f.HasDouble = true;
      text = FloatToStrGeneral(ReadLE<double>(p));
      p += 8;
      break;
  }
  return p;
}

bool TQvdFile::ReadValuesVYRO(const TCallBackProc& UpdateProgress) {
  TkelFileReader& r = Reader();
  FDateTexts.clear();
  std::string text;
  for (std::int32_t i = 0; i < FNumberOfFields; ++i) {
    TQvdField& f = Fields[static_cast<std::size_t>(i)];
    if (UpdateProgress) UpdateProgress("Reading: " + f.FieldName, i, FNumberOfFields - 1);
    if (NoOfRecords <= 0 || (f.NoOfSymbols == 0 && f.FieldLength == 0)) continue;
    ReadSymbolTable(f, f.ValuesBuffer);
    f.SymbolsFormed = false;
    f.Values.OwnsData = true;
    f.Values.ResetDATA();
    // Every symbol takes at least two bytes, so the table's length bounds
    // what the count may reserve.
    // The texts take about as many bytes as the stored symbols; what is
    // reserved beyond them is given back once the table is read.
    f.Values.Reserve(
        std::min<std::size_t>(static_cast<std::size_t>(f.NoOfSymbols), f.ValuesBuffer.size() / 2),
        f.ValuesBuffer.size());
    const std::uint8_t* const base = f.ValuesBuffer.data();
    const std::uint8_t* p = base;
    const std::uint8_t* const end = base + f.ValuesBuffer.size();
    for (std::int32_t j = 0; j < f.NoOfSymbols; ++j) {
      const std::int32_t at = static_cast<std::int32_t>(p - base);
      p = DecodeSymbol(f, j, p, end, text);
      // A date field's integers show as dates: their texts are not their
      // decimal forms.
      const std::uint8_t t = base[at];
      const std::uint8_t form = t == QvdSymbolByte(TQvdSymbolType::Text) ||
                                        (t == QvdSymbolByte(TQvdSymbolType::Int) && !f.IsDate)
                                    ? t
                                    : 0;
      f.Values.AddStoredToArray(text, at, form);
    }
    CheckSymbolTableEnd(f, p, end);
    f.Values.ShrinkToFit();
    // A large field whose symbols only repeat their texts lets go of its
    // bytes; small ones keep them, as they cost little.
    const TTreeColumns& read = f.Values.data.Columns();
    if (read.Implicit == read.Size() && f.ValuesBuffer.size() >= kFormedSymbolsMin) {
      TCArray().swap(f.ValuesBuffer);
      f.SymbolsFormed = true;
    }
  }
  // The tags read belong to the values as read.
  for (TQvdField& f : Fields) f.TagsValFieldType = f.ValFieldType;
  SeekIndexTable(r);
  return true;
}

bool TQvdFile::ReadValues() {
  TkelFileReader& r = Reader();
  FDateTexts.clear();
  std::string text;
  TCArray scratch;
  for (std::int32_t i = 0; i < FNumberOfFields; ++i) {
    TQvdField& f = Fields[static_cast<std::size_t>(i)];
    ReadSymbolTable(f, scratch);
    f.Values.OwnsData = true;
    f.Values.ResetDATA();
    f.Values.Reserve(
        std::min<std::size_t>(static_cast<std::size_t>(f.NoOfSymbols), scratch.size() / 2));
    const std::uint8_t* p = scratch.data();
    const std::uint8_t* const end = p + scratch.size();
    for (std::int32_t j = 0; j < f.NoOfSymbols; ++j) {
      p = DecodeSymbol(f, j, p, end, text);
      f.Values.AddStringToArray(text);
    }
    CheckSymbolTableEnd(f, p, end);
    f.Values.ShrinkToFit();
  }
  SeekIndexTable(r);
  return true;
}

void TQvdFile::SeekIndexTable(TkelFileReader& r) {
  const std::int64_t pos = QvdFilePosition(FDataStart, Offset);
  if (Offset < 0 || pos > r.GetSize())
    throw EReader("Read error: the index table starts at byte " + std::to_string(pos) +
                  ", beyond the end of the file (" + std::to_string(r.GetSize()) + " bytes)");
  DropRecordBlock();
  r.SetPosition(pos);
}

bool TQvdFile::ReadPointers() {
  TkelFileReader& r = Reader();
  FValuesStream.reset();
  ReserveTmpFile();
  {
    fs::File store(FTmpFileName, fs::OpenMode::CreateTruncate);
    std::vector<std::uint8_t> out;
    std::int64_t written = 0;
    auto flush = [&]() {
      store.Write(out.data(), out.size());
      written += static_cast<std::int64_t>(out.size());
      out.clear();
    };
    TCArray scratch;
    std::string text;
    for (std::int32_t i = 0; i < FNumberOfFields; ++i) {
      TQvdField& f = Fields[static_cast<std::size_t>(i)];
      ReadSymbolTable(f, scratch);
      f.PValues.clear();
      f.PValues.reserve(
          std::min<std::size_t>(static_cast<std::size_t>(f.NoOfSymbols), scratch.size() / 2));
      // Symbol texts are formed by the same rules, but the field's flags and
      // value type stay as they were.
      TQvdField probe;
      probe.FieldName = f.FieldName;
      probe.IsDate = f.IsDate;
      const std::uint8_t* p = scratch.data();
      const std::uint8_t* const end = p + scratch.size();
      for (std::int32_t j = 0; j < f.NoOfSymbols; ++j) {
        p = DecodeSymbol(probe, j, p, end, text);
        f.PValues.push_back(written + static_cast<std::int64_t>(out.size()));
        const std::u16string u = Utf8ToUtf16(text);
        const std::uint32_t count = static_cast<std::uint32_t>(u.size());
        const auto* cb = reinterpret_cast<const std::uint8_t*>(&count);
        out.insert(out.end(), cb, cb + 4);
        const auto* ub = reinterpret_cast<const std::uint8_t*>(u.data());
        out.insert(out.end(), ub, ub + u.size() * 2);
        if (out.size() >= (1u << 20)) flush();
      }
      CheckSymbolTableEnd(f, p, end);
    }
    flush();
  }
  SeekIndexTable(r);
  FValuesStream = std::make_unique<fs::File>(FTmpFileName, fs::OpenMode::Read);
  return true;
}

std::string TQvdFile::ReadValue(std::int64_t P) {
  if (!FValuesStream) throw EReader("Read error: the symbol text store is not open");
  const std::int64_t size = FValuesStream->Size();
  std::uint32_t count = 0;
  if (P < 0 || P > size - 4 || FValuesStream->ReadAt(P, &count, 4) != 4)
    throw EReader("Read error");
  if (count == 0) return {};
  if (std::int64_t{count} * 2 > size - P - 4) throw EReader("Read error");
  std::u16string u(count, u'\0');
  if (FValuesStream->ReadAt(P + 4, u.data(), std::size_t{count} * 2) != std::size_t{count} * 2)
    throw EReader("Read error");
  return Utf16ToUtf8(u);
}

// ====================================================================== records

std::int64_t TQvdFile::HeaderPosition(std::int32_t Field, std::string_view Element) const {
  // The same cuts as the parse: the field headers lie between the first
  // <Fields> and the first </Fields>, each ends at its </QvdFieldHeader>;
  // the table's values follow </Fields>.
  const std::string_view h(FileXmlHeader);
  const std::size_t endFields = FindNoCase(h, "</Fields>");
  std::size_t from = 0, to = h.size();
  if (Field >= 0) {
    if (endFields == std::string_view::npos) return 0;
    const std::string_view fields = h.substr(0, endFields);
    const std::size_t open = FindNoCase(fields, "<Fields>");
    if (open == std::string_view::npos) return 0;
    from = open + std::strlen("<Fields>");
    for (std::int32_t k = 0;; ++k) {
      const std::size_t end = FindNoCase(fields, "</QvdFieldHeader>", from);
      if (end == std::string_view::npos) return 0;
      if (k == Field) {
        to = end;
        break;
      }
      from = end + std::strlen("</QvdFieldHeader>");
    }
  } else {
    if (endFields == std::string_view::npos) return 0;
    from = endFields + std::strlen("</Fields>");
  }
  std::string_view piece = h.substr(from, to - from);
  const std::string close = "</" + std::string(Element) + ">";
  const std::size_t c = FindNoCase(piece, close);
  if (c != std::string_view::npos) piece = piece.substr(0, c);
  const std::string open = "<" + std::string(Element) + ">";
  const std::size_t o = FindNoCase(piece, open);
  if (o == std::string_view::npos) return 0;
  return static_cast<std::int64_t>(from + o + open.size());
}

std::vector<TQvdProblem> TQvdFile::RecordLayoutProblems() const {
  std::vector<TQvdProblem> out;
  if (NoOfRecords < 0)
    out.push_back({HeaderPosition(-1, "NoOfRecords"),
                   "negative number of records " + std::to_string(NoOfRecords)});
  if (FRecordByteSize < 0)
    out.push_back({HeaderPosition(-1, "RecordByteSize"),
                   "the record size " + std::to_string(FRecordByteSize) + " is negative"});
  // The index table's length repeats the record count and size; a header
  // that disagrees with itself cannot say which of them to trust.
  std::int64_t length = 0;
  if (NoOfRecords >= 0 && FRecordByteSize >= 0 &&
      (__builtin_mul_overflow(NoOfRecords, FRecordByteSize, &length) || length != DataLength))
    out.push_back({HeaderPosition(-1, "Length"), "the index table's length " +
                                                     std::to_string(DataLength) + " is not " +
                                                     std::to_string(NoOfRecords) + " records of " +
                                                     std::to_string(FRecordByteSize) + " bytes"});
  for (std::size_t i = 0; i < Fields.size(); ++i) {
    const TQvdField& f = Fields[i];
    std::string problem = QvdFieldLayoutProblem(f, FRecordByteSize);
    if (problem.empty()) continue;
    const char* element = f.Bias != 0 && f.Bias != kQvdNullBias                   ? "Bias"
                          : f.BitWidth < 0 || f.BitWidth > 32 || f.BitOffset >= 0 ? "BitWidth"
                                                                                  : "BitOffset";
    out.push_back({HeaderPosition(static_cast<std::int32_t>(i), element), std::move(problem)});
  }
  return out;
}

void TQvdFile::CheckRecordLayout() const {
  const std::vector<TQvdProblem> problems = RecordLayoutProblems();
  if (!problems.empty())
    throw EReader("Damaged QVD header: " + problems.front().Message + " (byte " +
                  std::to_string(problems.front().Position) + ")");
}

void TQvdFile::CheckStoredValues(const std::uint8_t* Data, std::int64_t Records,
                                 std::int64_t FirstRecord) const {
  const std::int64_t rbs = FRecordByteSize;
  if (Records <= 0 || rbs < 0) return;
  // Only a field whose bits can hold a value above its last symbol needs
  // looking at: most fields of a genuine file cannot.
  struct Watch {
    const TQvdField* f;
    std::int64_t maxStored;  // the highest stored value that names a symbol
    std::int64_t symbols;
    std::size_t byte;  // the field's first byte in a record
    unsigned shift;
    std::uint64_t mask;
  };
  std::vector<Watch> watch;
  std::size_t lastByte = 0;
  for (const TQvdField& f : Fields) {
    const std::int64_t symbols = std::max<std::int64_t>(f.NoOfSymbols, 0);
    const std::int64_t maxStored = symbols - 1 - f.Bias;
    const std::uint64_t mask = (std::uint64_t{1} << f.BitWidth) - 1;
    if (static_cast<std::int64_t>(mask) <= maxStored) continue;
    const auto byte = static_cast<std::size_t>(f.BitOffset) / 8;
    watch.push_back({&f, maxStored, symbols, byte, static_cast<unsigned>(f.BitOffset % 8), mask});
    lastByte = std::max(lastByte, byte);
  }
  if (watch.empty()) return;
  auto fail = [&](std::int64_t r, const Watch& w, std::uint32_t stored) {
    const std::int64_t record = FirstRecord + r;
    throw EReader("Damaged QVD file: " + QvdStoredValueProblem(record, *w.f, stored, w.symbols) +
                  " (byte " + std::to_string(QvdFilePosition(FDataStart, Offset) + record * rbs) +
                  ")");
  };
  // Records of no bytes store 0 in every field (all widths are 0 then).
  if (rbs == 0) {
    for (const Watch& w : watch)
      if (w.maxStored < 0) fail(0, w, 0);
    return;
  }
  // Up to record `fast`, every field's eight bytes from its first lie in the
  // block and are read in one piece; the last records go bit by bit.
  const std::int64_t total = Records * rbs;
  const auto reach = static_cast<std::int64_t>(lastByte) + 8;
  const std::int64_t fast = total >= reach ? (total - reach) / rbs + 1 : 0;
  const auto size = static_cast<std::size_t>(rbs);
  for (std::int64_t r = 0; r < Records; ++r) {
    const std::uint8_t* rec = Data + r * rbs;
    for (const Watch& w : watch) {
      std::uint64_t v;
      if (r < fast) {
        std::memcpy(&v, rec + w.byte, 8);  // the library is built for little-endian machines
        v = (v >> w.shift) & w.mask;
      } else {
        v = QvdExtractBits(rec, size, w.f->BitOffset, w.f->BitWidth);
      }
      if (static_cast<std::int64_t>(v) > w.maxStored) fail(r, w, static_cast<std::uint32_t>(v));
    }
  }
}

std::int64_t TQvdFile::IndexTableBytes(std::int64_t records) const {
  CheckRecordLayout();
  const std::int64_t size = FReadImportFile ? FReadImportFile->GetSize() : 0;
  const std::int64_t start = QvdFilePosition(FDataStart, Offset);
  const bool fits = records >= 0 && Offset >= 0 && start <= size &&
                    (FRecordByteSize == 0 || records <= (size - start) / FRecordByteSize);
  if (!fits)
    throw EReader("Read error: the index table (" + std::to_string(records) + " records of " +
                  std::to_string(FRecordByteSize) + " bytes from byte " + std::to_string(start) +
                  ") lies beyond the end of the file (" + std::to_string(size) + " bytes)");
  return records * FRecordByteSize;
}

bool TQvdFile::ReadRecords(TCArray& Buffer, std::int64_t RecordsToRead,
                           const TCallBackProc& UpdateProgress) {
  TkelFileReader& r = Reader();
  const std::int64_t total = IndexTableBytes(RecordsToRead);
  if (static_cast<std::int64_t>(Buffer.size()) < total)
    throw EReader("Read error: the record buffer is smaller than the records requested");
  DropRecordBlock();
  r.SetPosition(QvdFilePosition(FDataStart, Offset));
  // Every stored value must name a symbol or stand for NULL; the records are
  // checked as each chunk comes in, the one cut by a chunk's end with the next.
  std::int64_t checked = 0;
  auto checkUpTo = [&](std::int64_t bytes) {
    const std::int64_t whole = FRecordByteSize > 0 ? bytes / FRecordByteSize : RecordsToRead;
    CheckStoredValues(Buffer.data() + checked * FRecordByteSize, whole - checked, checked);
    checked = whole;
  };
  const std::int64_t chunks = total / kRecordChunk;
  for (std::int64_t k = 1; k <= chunks; ++k) {
    if (UpdateProgress)
      UpdateProgress("Reading Data", static_cast<std::int32_t>(k),
                     static_cast<std::int32_t>(chunks));
    if (r.Read(Buffer.data() + (k - 1) * kRecordChunk, kRecordChunk) != kRecordChunk)
      throw EReader(CutShort(r.GetPosition(), "the records"));
    checkUpTo(k * kRecordChunk);
  }
  const std::int64_t rest = total - chunks * kRecordChunk;
  if (rest > 0 && r.Read(Buffer.data() + chunks * kRecordChunk, rest) != rest)
    throw EReader(CutShort(r.GetPosition(), "the records"));
  checkUpTo(total);
  FCurrentRecordNo += RecordsToRead;
  return true;
}

std::string TQvdFile::CutShort(std::int64_t Position, const std::string& What) const {
  // The header promised these bytes and the file had them when it was
  // opened, or was damaged: either way the reader names where it stopped.
  return "Read error: " + FFileName + " has no more bytes at byte " + std::to_string(Position) +
         ", within " + What +
         " (the file is shorter than its header says, or was cut while being read)";
}

void TQvdFile::DropRecordBlock() {
  FBlock.Reader = nullptr;
  FBlock.Count = FBlock.Next = 0;
  FBlock.Short = false;
}

void TQvdFile::FillRecordBlock(TkelFileReader& r) {
  DropRecordBlock();
  CheckRecordLayout();
  const std::int64_t size = r.GetSize();
  if (FRecordByteSize > size)
    throw EReader("Read error: a record of " + std::to_string(FRecordByteSize) +
                  " bytes is larger than the whole file (" + std::to_string(size) + " bytes)");
  const std::int64_t rbs = FRecordByteSize;
  const std::int64_t left = NoOfRecords - FCurrentRecordNo;
  const std::int64_t want =
      rbs == 0 ? left : std::min(left, std::max<std::int64_t>(1, kRecordBlock / rbs));
  TRecordBlock& b = FBlock;
  b.Bytes.resize(static_cast<std::size_t>(want * rbs));
  const std::int64_t got = want * rbs == 0 ? 0 : r.Read(b.Bytes.data(), want * rbs);
  b.Count = rbs == 0 ? want : got / rbs;
  b.Short = b.Count < want;
  if (b.Count == 0)
    throw EReader(CutShort(r.GetPosition(), "record " + std::to_string(FCurrentRecordNo + 1)));
  // A damaged record further on must not keep the ones before it from being
  // handed out: then each record is checked as it goes.
  try {
    CheckStoredValues(b.Bytes.data(), b.Count, FCurrentRecordNo);
    b.Checked = true;
  } catch (const EReader&) {
    b.Checked = false;
  }
  b.First = FCurrentRecordNo;
  b.Reader = &r;
  b.ReaderEnd = r.GetPosition();
}

const std::uint8_t* TQvdFile::ReadNextRecord() {
  TkelFileReader& r = Reader();
  // Bytes after the index table are no records, even when the file has some.
  if (FCurrentRecordNo >= NoOfRecords)
    throw EReader("Read error: all " + std::to_string(std::max<std::int64_t>(NoOfRecords, 0)) +
                  " records have been read");
  TRecordBlock& b = FBlock;
  const bool current =
      b.Reader == &r && b.ReaderEnd == r.GetPosition() && b.First + b.Next == FCurrentRecordNo;
  if (!current || b.Next >= b.Count) {
    if (current && b.Short)
      throw EReader(CutShort(b.ReaderEnd, "record " + std::to_string(FCurrentRecordNo + 1)));
    FillRecordBlock(r);
  }
  const std::uint8_t* rec = b.Bytes.data() + b.Next * FRecordByteSize;
  if (!b.Checked) CheckStoredValues(rec, 1, FCurrentRecordNo);
  ++b.Next;
  ++FCurrentRecordNo;
  return rec;
}

std::string_view TQvdFile::CellView(std::size_t FieldNo, std::size_t Symbol) {
  const TQvdField& f = Fields[FieldNo];
  const std::string_view entry = f.Values.data.Text(Symbol);
  if (!f.IsDate) return entry;
  // A date field shows each number as a date; the text is formed once per
  // symbol, however many cells use it.
  if (FDateTexts.size() < Fields.size()) FDateTexts.resize(Fields.size());
  TDateTexts& d = FDateTexts[FieldNo];
  if (d.Entries != f.Values.data.data()) {
    d = TDateTexts();
    d.Entries = f.Values.data.data();
  }
  if (d.At.size() <= Symbol) {
    d.At.resize(static_cast<std::size_t>(f.Values.Count()), 0);
    d.Length.resize(d.At.size(), 0);
  }
  std::uint64_t& at = d.At[Symbol];
  if (at == 0) {
    double v = 0;
    std::string text;
    if (TryStrToFloat(std::string(entry), v)) text = DateTextUpTo3000(v, DatesWithoutYearLimit);
    if (text.empty() || text.size() > 255) {
      at = 1;
    } else {
      at = 2 + d.Arena.size();
      d.Length[Symbol] = static_cast<std::uint8_t>(text.size());
      d.Arena += text;
    }
  }
  if (at == 1) return entry;
  return std::string_view(d.Arena).substr(static_cast<std::size_t>(at - 2), d.Length[Symbol]);
}

bool TQvdFile::ReadRecord(TTrValues& Data) {
  const std::uint8_t* rec = ReadNextRecord();
  const auto len = static_cast<std::size_t>(FRecordByteSize);
  const std::size_t n = std::min(Data.size(), Fields.size());
  for (std::size_t i = 0; i < n; ++i) {
    const TQvdField& f = Fields[i];
    const std::int64_t idx =
        QvdSymbolIndex(QvdExtractBits(rec, len, f.BitOffset, f.BitWidth), f.Bias, f.Values.Count());
    if (idx < 0)
      Data[i].StrValue.clear();
    else
      Data[i].StrValue.assign(CellView(i, static_cast<std::size_t>(idx)));
  }
  return FCurrentRecordNo < NoOfRecords;
}

bool TQvdFile::ReadRecordViews(std::vector<std::string_view>& Cells) {
  const std::uint8_t* rec = ReadNextRecord();
  const auto len = static_cast<std::size_t>(FRecordByteSize);
  Cells.resize(Fields.size());
  // What records a little further on will read is asked for now, in steps
  // (the end of the entry's text in the dictionary's column, the text, a
  // date field's formed text): large dictionaries are read in no order, and
  // each step costs a trip to memory that the time for the records in
  // between can hide. Small dictionaries stay in the cache and are left
  // alone.
  constexpr std::int64_t kAhead = 8;
  constexpr std::int32_t kCached = 1 << 14;
  if (FBlock.Next + 2 * kAhead <= FBlock.Count) {
    const std::uint8_t* soon = rec + kAhead / 2 * FRecordByteSize;
    const std::uint8_t* nearer = rec + kAhead * FRecordByteSize;
    const std::uint8_t* further = nearer + kAhead * FRecordByteSize;
    for (std::size_t i = 0; i < Fields.size(); ++i) {
      const TQvdField& f = Fields[i];
      if (f.Values.Count() < kCached) continue;
      const std::int64_t a = QvdSymbolIndex(QvdExtractBits(further, len, f.BitOffset, f.BitWidth),
                                            f.Bias, f.Values.Count());
      if (a >= 0) __builtin_prefetch(&f.Values.data.Columns().Ends[static_cast<std::size_t>(a)]);
      const std::int64_t b = QvdSymbolIndex(QvdExtractBits(nearer, len, f.BitOffset, f.BitWidth),
                                            f.Bias, f.Values.Count());
      if (b >= 0) __builtin_prefetch(f.Values.data.Text(static_cast<std::size_t>(b)).data());
      if (!f.IsDate) continue;
      const std::int64_t c = QvdSymbolIndex(QvdExtractBits(soon, len, f.BitOffset, f.BitWidth),
                                            f.Bias, f.Values.Count());
      if (c >= 0 && i < FDateTexts.size() && static_cast<std::size_t>(c) < FDateTexts[i].At.size())
        __builtin_prefetch(&FDateTexts[i].At[static_cast<std::size_t>(c)]);
    }
  }
  for (std::size_t i = 0; i < Fields.size(); ++i) {
    const TQvdField& f = Fields[i];
    const std::int64_t idx =
        QvdSymbolIndex(QvdExtractBits(rec, len, f.BitOffset, f.BitWidth), f.Bias, f.Values.Count());
    Cells[i] = idx < 0 ? std::string_view() : CellView(i, static_cast<std::size_t>(idx));
  }
  return FCurrentRecordNo < NoOfRecords;
}

bool TQvdFile::ReadBuffer(TCArray& Buffer) {
  const std::uint8_t* rec = ReadNextRecord();
  Buffer.assign(rec, rec + FRecordByteSize);
  return FCurrentRecordNo < NoOfRecords;
}

bool TQvdFile::ReadRecordLess(TTrValues& Data) {
  const std::uint8_t* rec = ReadNextRecord();
  const auto len = static_cast<std::size_t>(FRecordByteSize);
  const std::size_t n = std::min(Data.size(), Fields.size());
  for (std::size_t i = 0; i < n; ++i) {
    const TQvdField& f = Fields[i];
    const std::int64_t idx = QvdSymbolIndex(QvdExtractBits(rec, len, f.BitOffset, f.BitWidth),
                                            f.Bias, static_cast<std::int64_t>(f.PValues.size()));
    if (idx < 0)
      Data[i].StrValue.clear();
    else
      Data[i].StrValue = DateCellText(f, ReadValue(f.PValues[static_cast<std::size_t>(idx)]),
                                      DatesWithoutYearLimit);
  }
  return FCurrentRecordNo < NoOfRecords;
}

}  // namespace vyro
