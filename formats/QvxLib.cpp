// TQVXFile: the object, its XML table header (generated and parsed) and
// opening a file for reading. Records: QvxRead.cpp and QvxWrite.cpp.
#include "QvxLib.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>

#include "HeaderStructure.h"
#include "keltools.h"

namespace vyro {

namespace {

// An entry's position is its enumerator's ordinal: QvxFieldTypeName indexes the table and
// MatchName casts the index back. This table and the three after it must therefore keep the order
// of their enumerations in QvxLib.h.
constexpr std::array<const char*, 7> kFieldTypeNames = {
    "QVX_SIGNED_INTEGER", "QVX_UNSIGNED_INTEGER", "QVX_IEEE_REAL", "QVX_PACKED_BCD", "QVX_BLOB",
    "QVX_TEXT",           "QVX_QV_DUAL"};
constexpr std::array<const char*, 4> kExtentNames = {"QVX_FIX", "QVX_COUNTED",
                                                     "QVX_ZERO_TERMINATED", "QVX_QV_SPECIAL"};
constexpr std::array<const char*, 4> kNullNames = {"QVX_NULL_NEVER", "QVX_NULL_ZERO_LENGTH",
                                                   "QVX_NULL_FLAG_WITH_UNDEFINED_DATA",
                                                   "QVX_NULL_FLAG_SUPPRESS_DATA"};
constexpr std::array<const char*, 10> kAttrTypeNames = {
    "UNKNOWN", "ASCII", "INTEGER", "REAL", "FIX", "MONEY", "DATE", "TIME", "TIMESTAMP", "INTERVAL"};

const char* const kCRLF = "\r\n";

// Records are read strictly forward; a buffer of 1 KiB would cost one system
// call per KiB of a file that may be tens of GB.
constexpr std::int32_t kReadBufferSize = 64 * 1024;

// Compares with six ASCII characters instead of asking the locale, so bytes of a UTF-8 sequence do
// not count as blanks.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string Trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsSpace(s[b])) ++b;
  while (e > b && IsSpace(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

// Copies the stretches between matches, ignoring case: removing "x" from "aXbxc" gives "abc". The
// test for an empty `what` matters because ParseField passes an empty format block, and an empty
// match would not move `from` forward.
std::string RemoveAllNoCase(std::string_view s, std::string_view what) {
  if (what.empty()) return std::string(s);
  std::string out;
  std::size_t from = 0;
  for (std::size_t at; (at = FindNoCase(s, what, from)) != std::string::npos;
       from = at + what.size())
    out.append(s.substr(from, at - from));
  out.append(s.substr(from));
  return out;
}

// An element counts as present when its opening tag occurs; GetXmlTagValue
// cannot tell an absent element from an empty one.
bool HasElement(const std::string& xml, const std::string& tag) {
  // The tag must stand exactly as <tag>, apart from case. An opening tag with attributes or a
  // self-closed <tag/> counts as absent.
  return FindNoCase(xml, "<" + tag + ">") != std::string::npos;
}

// Keeps absent and empty apart for the callers: <Dec></Dec> gives an empty string, which replaces
// the member's text, while no <Dec> gives nullopt, which leaves it alone.
std::optional<std::string> ElementText(const std::string& xml, const std::string& tag) {
  if (!HasElement(xml, tag)) return std::nullopt;
  return GetXmlTagValue(xml, tag);
}

// Accepts true and false in either case, or an integer: "0" is false, "1" and "-1" are true. Other
// text gives nullopt, so that the caller decides between a default and a refusal.
std::optional<bool> ReadBool(const std::string& raw) {
  const std::string t = Trim(raw);
  const std::string u = UpperAscii(t);
  if (u == "TRUE") return true;
  if (u == "FALSE") return false;
  std::int64_t n = 0;
  if (TryStrToInt64(t, n)) return n != 0;
  return std::nullopt;
}

std::optional<std::int32_t> ReadInt32(const std::string& raw) {
  std::int64_t n = 0;
  // The range is tested in 64 bits before the cast. A value such as 3000000000 is rejected as
  // unreadable and does not wrap to a negative number.
  if (!TryStrToInt64(Trim(raw), n) || n < INT32_MIN || n > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(n);
}

// Returns the enumerator whose ordinal is the matching index, so "QVX_COUNTED" at index 1 becomes
// qvQVX_COUNTED. Blanks around the text are ignored but case counts, unlike in the search for
// tags.
template <typename E, std::size_t N>
std::optional<E> MatchName(const std::array<const char*, N>& names, const std::string& text) {
  const std::string t = Trim(text);
  for (std::size_t i = 0; i < N; ++i)
    if (t == names[i]) return static_cast<E>(i);
  return std::nullopt;
}

// Sets `target` from the element when it is present and reads; otherwise
// the target keeps its value.
void TakeInt(const std::string& xml, const char* tag, std::int32_t& target) {
  if (auto t = ElementText(xml, tag))
    if (auto v = ReadInt32(*t)) target = *v;
}
// Unlike TakeInt, this has no unreadable case: a present element replaces the target, even with an
// empty text. Blanks are kept, as they may belong to a name or a format.
void TakeText(const std::string& xml, const char* tag, std::string& target) {
  if (auto t = ElementText(xml, tag)) target = XmlDecode(*t);
}

// Inserts the value as it stands. Free text has to pass through MarkupText first, as in XmlHeader,
// or a "<" in a field name would break the markup.
std::string Element(const char* tag, const std::string& value) {
  std::string s = "<";
  s += tag;
  s += '>';
  s += value;
  s += "</";
  s += tag;
  s += '>';
  s += kCRLF;
  return s;
}

const char* BoolText(bool b) { return b ? "true" : "false"; }

std::string HeaderTimeText(double serial) {
  TDateTimeParts p;
  // A serial that cannot be decoded is written as day 0, so the header still gets a complete time
  // stamp.
  if (!DecodeDateTime(serial, p)) DecodeDateTime(0, p);
  const char ts = FormatSettings().TimeSeparator;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d%c%02d%c%02d", p.Year, p.Month, p.Day, p.Hour,
                ts, p.Minute, ts, p.Second);
  return buf;
}

}  // namespace

// at() raises std::out_of_range for a value outside the enumeration, for instance one cast from a
// stored byte, instead of reading past the table. The three functions below do the same.
const char* QvxFieldTypeName(TqvFieldType v) {
  return kFieldTypeNames.at(static_cast<std::size_t>(v));
}
const char* QvxFieldExtentName(TqvFieldExtent v) {
  return kExtentNames.at(static_cast<std::size_t>(v));
}
const char* QvxNullRepresentationName(TqvFieldNullRepresentation v) {
  return kNullNames.at(static_cast<std::size_t>(v));
}
const char* QvxFieldAttrTypeName(TqvFieldAttrType v) {
  return kAttrTypeNames.at(static_cast<std::size_t>(v));
}

// Resets storage and display format together, so nothing of an earlier type remains in the written
// header. FieldName, FTypeName, Typed and the scratch values are left as they are.
void TQwField::SetDualForm() {
  FieldType = TqvFieldType::qvQVX_QV_DUAL;
  Extent = TqvFieldExtent::qvQVX_QV_SPECIAL;
  NullRepresentation = TqvFieldNullRepresentation::qvQVX_NULL_NEVER;
  LittleEndian = false;
  CodePage = 65001;
  ByteWidth = 0;
  FixPointDecimals = 0;
  FType = TqvFieldAttrType::qvFAT_UNKNOWN;
  nDec = 0;
  UseThou = 0;
  Fmt.clear();
  Dec.clear();
  Thou.clear();
  BigEndian = true;
  DualType = true;
}

TQVXFile::TQVXFile() : CreateUtcTime(NowDateTime()) {}

// Destroying an object in the middle of writing discards the unfinished output. The body stands
// here because destroying FWriteTarget needs the complete TReplacementFile, which the header only
// forward-declares.
TQVXFile::~TQVXFile() { CloseStreams(); }

// A negative count is taken as 0. FNumberOfFields is a copy of the size of the public vector
// Fields; resizing Fields directly leaves NumberOfFields() behind.
void TQVXFile::SetNumberOfFields(std::int32_t n) {
  if (n < 0) n = 0;
  Fields.assign(static_cast<std::size_t>(n), TQwField{});
  FNumberOfFields = n;
}

// Acts on the descriptors present now, so call it after SetNumberOfFields, whose new descriptors
// start with DualType false. Passing false clears the flags but does not bring back the storage
// types that SetDualForm replaced.
void TQVXFile::SetDualType(bool Value) {
  FDualType = Value;
  for (auto& f : Fields) {
    if (Value)
      f.SetDualForm();
    else
      f.DualType = false;
  }
}

// Builds the text that SetXmlHeader can parse again. Names and formats go through MarkupText;
// numbers, Booleans and enumeration names contain no markup characters. The zero byte that ends a
// header in the file is not part of the result.
std::string TQVXFile::XmlHeader() const {
  std::string h;
  h += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
  h += kCRLF;
  h += "<QvxTableHeader>";
  h += kCRLF;
  h += Element("MajorVersion", MarkupText(MajorVersion, kXmlHeaderText));
  h += Element("MinorVersion", MarkupText(MinorVersion, kXmlHeaderText));
  h += Element("CreateUtcTime", HeaderTimeText(CreateUtcTime));
  h += Element("TableName", MarkupText(TableName, kXmlHeaderText));
  h += Element("UsesSeparatorByte", BoolText(UsesSeparatorByte));
  h += Element("BlockSize", std::to_string(BlockSize));
  h += "<Fields>";
  h += kCRLF;
  for (const auto& f : Fields) {
    h += "<QvxFieldHeader>";
    h += kCRLF;
    h += Element("FieldName", MarkupText(f.FieldName, kXmlHeaderText));
    h += Element("Type", QvxFieldTypeName(f.FieldType));
    h += Element("Extent", QvxFieldExtentName(f.Extent));
    h += Element("NullRepresentation", QvxNullRepresentationName(f.NullRepresentation));
    h += Element("LittleEndian", BoolText(f.LittleEndian));
    h += Element("CodePage", std::to_string(f.CodePage));
    h += Element("ByteWidth", std::to_string(f.ByteWidth));
    h += Element("FixPointDecimals", std::to_string(f.FixPointDecimals));
    // This block holds a second <Type>, the display type, next to the storage <Type> above.
    // ParseField relies on the enclosing <FieldFormat> to tell them apart.
    h += "<FieldFormat>";
    h += kCRLF;
    h += Element("Type", QvxFieldAttrTypeName(f.FType));
    h += Element("nDec", std::to_string(f.nDec));
    h += Element("UseThou", std::to_string(f.UseThou));
    h += Element("Fmt", MarkupText(f.Fmt, kXmlHeaderText));
    h += Element("Dec", MarkupText(f.Dec, kXmlHeaderText));
    h += Element("Thou", MarkupText(f.Thou, kXmlHeaderText));
    h += "</FieldFormat>";
    h += kCRLF;
    h += Element("BigEndian", BoolText(f.BigEndian));
    h += "</QvxFieldHeader>";
    h += kCRLF;
  }
  h += "</Fields>";
  h += kCRLF;
  h += "</QvxTableHeader>";
  h += kCRLF;
  return h;
}

// Genuine writers omit elements (no <CodePage>, no <BlockSize>, no
// <LittleEndian>), so an element that is absent or does not read keeps the
// member's value and the parse goes on; only a header without <Fields> has
// no descriptors.
void TQVXFile::SetXmlHeader(const std::string& Value) {
  TakeText(Value, "MajorVersion", MajorVersion);
  TakeText(Value, "MinorVersion", MinorVersion);
  // An absent time stamp sets 0, whereas one that is present but unreadable keeps the earlier
  // value.
  if (auto t = ElementText(Value, "CreateUtcTime")) {
    try {
      CreateUtcTime = SQLTimeStampToDateTime(StrToDateTimeFmt(*t, "YYYY-MM-DD HH:NN:SS"));
    } catch (const std::exception&) {
      // a time stamp that does not read leaves the previous value
    }
  } else {
    CreateUtcTime = 0;
  }
  TakeText(Value, "TableName", TableName);
  if (auto t = ElementText(Value, "UsesSeparatorByte"))
    if (auto b = ReadBool(*t)) UsesSeparatorByte = *b;
  TakeInt(Value, "BlockSize", BlockSize);

  // Descriptors of a header parsed before must not survive, so the list is emptied and not just
  // left alone.
  if (!HasElement(Value, "Fields")) {
    SetNumberOfFields(0);
    return;
  }
  // Cut at the closing tags themselves rather than at tabs put in their
  // place, so that a tab inside a field name does not split the field.
  const std::string text =
      Trim(RemoveAllNoCase(GetXmlTagValue(Value, "Fields"), "<QvxFieldHeader>"));
  // With the opening tags removed, "A</QvxFieldHeader>B</QvxFieldHeader>" splits into "A", "B" and
  // an empty rest, which is dropped. An empty piece between two fields stays and becomes a default
  // descriptor, so that later fields keep their positions.
  std::vector<std::string> pieces;
  if (!text.empty()) {
    const std::string_view closing = "</QvxFieldHeader>";
    std::size_t from = 0;
    for (std::size_t at; (at = FindNoCase(text, closing, from)) != std::string::npos;
         from = at + closing.size())
      pieces.push_back(Trim(std::string_view(text).substr(from, at - from)));
    pieces.push_back(Trim(std::string_view(text).substr(from)));
    while (!pieces.empty() && pieces.back().empty()) pieces.pop_back();
  }
  // All descriptors are created before the first is parsed. If ParseField ends the parse early,
  // the field count is still that of the header.
  SetNumberOfFields(static_cast<std::int32_t>(pieces.size()));
  for (std::size_t i = 0; i < pieces.size(); ++i)
    if (!ParseField(Fields[i], pieces[i])) return;
}

bool TQVXFile::ParseField(TQwField& f, const std::string& Piece) {
  TakeText(Piece, "FieldName", f.FieldName);
  // The format block has a <Type> of its own: take it aside so that the
  // storage type is not mistaken for it.
  const std::string format = GetXmlTagValue(Piece, "FieldFormat");
  // Removes the content of the format block, not its tags. Without such a block `format` is empty
  // and the piece stays whole.
  const std::string rest = RemoveAllNoCase(Piece, format);
  if (auto t = ElementText(rest, "Type")) {
    // Kept even when the name is unknown; FieldType then stays at its default, QVX_TEXT, and
    // FTypeName still shows what the header said.
    f.FTypeName = *t;
    if (auto v = MatchName<TqvFieldType>(kFieldTypeNames, *t)) f.FieldType = *v;
  }
  if (auto t = ElementText(rest, "Extent"))
    if (auto v = MatchName<TqvFieldExtent>(kExtentNames, *t)) f.Extent = *v;
  if (auto t = ElementText(rest, "NullRepresentation"))
    if (auto v = MatchName<TqvFieldNullRepresentation>(kNullNames, *t)) f.NullRepresentation = *v;

  f.LittleEndian = false;
  f.BigEndian = false;
  for (auto [tag, target] : {std::pair<const char*, bool*>{"LittleEndian", &f.LittleEndian},
                             std::pair<const char*, bool*>{"BigEndian", &f.BigEndian}}) {
    // An absent or unreadable flag stays false in the lenient parse. In the strict one it returns
    // at once, so this field also keeps the defaults of CodePage, ByteWidth and its display
    // format, which are read further down.
    std::optional<bool> b;
    if (auto t = ElementText(rest, tag)) b = ReadBool(*t);
    if (b)
      *target = *b;
    else if (StrictHeaderParse)
      return false;
  }
  TakeInt(rest, "CodePage", f.CodePage);
  TakeInt(rest, "ByteWidth", f.ByteWidth);
  TakeInt(rest, "FixPointDecimals", f.FixPointDecimals);

  if (auto t = ElementText(format, "Type"))
    if (auto v = MatchName<TqvFieldAttrType>(kAttrTypeNames, *t)) f.FType = *v;
  TakeInt(format, "nDec", f.nDec);
  TakeInt(format, "UseThou", f.UseThou);
  TakeText(format, "Fmt", f.Fmt);
  TakeText(format, "Dec", f.Dec);
  TakeText(format, "Thou", f.Thou);
  return true;
}

// Runs in a fixed order: find the zero byte, read the text before it, check it, parse it, then
// place the reader on the first record. SetXmlHeader comes after the checks, so a refused header
// does not change the table's members, though the reader stays open until CloseStreams or the next
// call.
void TQVXFile::ReadHeader() {
  FCurrentRecordNo = 0;
  // Dropping the old reader first means that after a missing file SourceFileOffset gives -1, not a
  // position in the file read before.
  FReadImportFile.reset();
  if (!fs::Exists(NormalizeFileName(FileName))) return;
  FReadImportFile = std::make_unique<TkelFileReader>(FileName, kReadBufferSize);
  TkelFileReader& r = *FReadImportFile;
  if (r.GetSize() == 0) throw EReader("Read error");
  // The set of byte values to search for, holding just the value 0.
  std::bitset<256> zero;
  zero.set(0);
  const std::int64_t length = r.LocateL(zero);
  // Without its zero byte the header is cut off: reading on would show a
  // damaged file as a table without records.
  if (length < 0)
    throw EReader(
        "Damaged QVX file: the header has no end (the file is truncated or not a QVX file)");
  const std::string bytes = r.ReadStr(length);
  // A short read would otherwise pass a partial header on to the parser.
  if (static_cast<std::int64_t>(bytes.size()) != length) throw EReader("Read error");
  FileXmlHeader = SanitizeUtf8(bytes);
  if (!HasElement(FileXmlHeader, "QvxTableHeader"))
    throw EReader("Not a QVX file: the header has no <QvxTableHeader> element");
  // Checks the bytes as read, not the sanitized text, so that a fault's position counts bytes of
  // the file; CheckQvxFile reports that position.
  CheckHeaderStructure(bytes, QvxHeaderGrammar());
  SetXmlHeader(FileXmlHeader);
  // With the zero byte at offset 1500, the header is bytes 0 to 1499 and the records start at
  // 1501.
  r.SetPosition(length + 1);
  r.SetLineTerminator("");
}

std::int32_t TQVXFile::SourceFilePosition() const {
  if (!FReadImportFile) return 0;
  const std::int64_t size = FReadImportFile->GetSize();
  if (size <= 0) return 0;
  // Dividing as double keeps the fraction: position 250 of 1000 gives 0.25 and so 2500. An integer
  // division would give 0 until the end of the file.
  const double frac =
      static_cast<double>(FReadImportFile->GetPosition()) / static_cast<double>(size);
  return static_cast<std::int32_t>(std::clamp(std::lround(frac * 10000.0), 0L, 10000L));
}

std::int64_t TQVXFile::SourceFileOffset() const {
  return FReadImportFile ? FReadImportFile->GetPosition() : -1;
}

// May be called repeatedly, as each step also works on an empty member. Fields, FileXmlHeader and
// the record number remain readable afterwards.
void TQVXFile::CloseStreams() {
  FWriteHeaderStream.clear();
  // clear() alone keeps the capacity; shrink_to_fit asks for the memory back.
  FWriteHeaderStream.shrink_to_fit();
  FWriteFileStream.clear();
  FWriteFileStream.shrink_to_fit();
  FReadImportFile.reset();
  // Not finished: the half-written file must not take the target's place.
  // Closed first, as a file in use cannot be removed everywhere.
  FWriteFileSt.reset();
  FWriteTarget.reset();
  FWriting = false;
}

}  // namespace vyro
