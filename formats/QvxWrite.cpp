// TQVXFile: writing records, every value in dual form, to a file or to the
// caller in portions.
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "QvxLib.h"
#include "keltools.h"

namespace vyro {

namespace {

// Turns field values into QVX bytes and sends them either to a replacement file or, when
// WriteStream is set, to a callback. TQvxStorageChooser can first scan a column's values and give
// the field a typed storage; other fields must be in dual form. The calls then run WriteHeader, a
// value assignment and WriteRecord for each record, and FinishWriting; the last two throw unless
// FWriting is set. Records collect in one byte buffer, FWriteHeaderStream for the callback or
// FWriteFileStream for the file, which is emptied in portions. The byte layouts mirror what
// ReadValue and ReadDualValue expect.
constexpr std::size_t kFileBufferSize = 64 * 1024;
constexpr std::int64_t kRecordsPerPortion = 2048;

// The real a value stands for; false when it has none (null, non-numeric text).
bool ToReal(const TQvxVariant& v, double& out) {
  // An empty variant counts as 0 and succeeds, so ToFloat gives 0 for it just as ToInteger does,
  // and AppendValue writes it as a numeric 0 in a float or date field.
  if (std::holds_alternative<std::monostate>(v)) {
    out = 0;
    return true;
  }
  if (auto i = std::get_if<std::int64_t>(&v)) {
    out = static_cast<double>(*i);
    return true;
  }
  if (auto d = std::get_if<double>(&v)) {
    out = *d;
    return true;
  }
  if (auto s = std::get_if<std::string>(&v)) return TryStrToFloat(*s, out);
  return false;
}

// An empty variant, or an alternative not tested here, becomes an empty text instead of an error.
std::string VariantText(const TQvxVariant& v) {
  if (auto i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  if (auto d = std::get_if<double>(&v)) return FloatToStrGeneral(*d);
  if (auto s = std::get_if<std::string>(&v)) return *s;
  return std::string();
}

std::int64_t ToInteger(const TQvxVariant& v) {
  if (auto i = std::get_if<std::int64_t>(&v)) return *i;
  if (auto d = std::get_if<double>(&v)) {
    // Rounds in the current floating-point mode; in the default one halves go to the even
    // neighbour, so 2.5 gives 2 and 3.5 gives 4.
    const double r = std::nearbyint(*d);
    // The test must precede the cast, because casting an out-of-range double is undefined. The
    // upper bound is exclusive since 2^63 itself does not fit, and the negated form also refuses
    // NaN, for which both comparisons are false.
    if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0))
      throw EConvertError("'" + FloatToStrGeneral(*d) + "' is not a valid integer value");
    return static_cast<std::int64_t>(r);
  }
  if (auto s = std::get_if<std::string>(&v)) return StrToInt64(*s);
  if (std::holds_alternative<std::monostate>(v)) return 0;
  throw EConvertError("'' is not a valid integer value");
}

double ToFloat(const TQvxVariant& v) {
  if (auto s = std::get_if<std::string>(&v)) return StrToFloat(*s);
  double d = 0;
  if (!ToReal(v, d)) throw EConvertError("'' is not a valid floating point value");
  return d;
}

// Throws instead of wrapping. The upper bound is compared as unsigned so that the maximum of
// uint64_t can be expressed, and only for v > 0, since a negative v would turn into a huge number
// there. For uint8_t, 255 passes while 256 and -1 throw.
template <typename T>
T Narrow(std::int64_t v) {
  if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
      (v > 0 &&
       static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
    throw EConvertError("'" + std::to_string(v) + "' is not a valid integer value");
  return static_cast<T>(v);
}

// An integer of a storage width, refused when it does not fit.
template <typename T1, typename T2, typename T4, typename T8>
TQvxSlot IntegerSlot(std::int32_t ByteWidth, std::int64_t v) {
  switch (ByteWidth) {
    case 1:
      return Narrow<T1>(v);
    case 2:
      return Narrow<T2>(v);
    case 4:
      return Narrow<T4>(v);
    // Any width other than 1, 2 or 4 is held in the 8-byte type.
    default:
      return Narrow<T8>(v);
  }
}

// A value in the storage type of its field: the one place that maps a
// storage type and width to the type of the value.
TQvxSlot StorageSlot(const TQwField& f, const TQvxVariant& Value) {
  switch (f.FieldType) {
    case TqvFieldType::qvQVX_SIGNED_INTEGER:
      return IntegerSlot<std::int8_t, std::int16_t, std::int32_t, std::int64_t>(f.ByteWidth,
                                                                                ToInteger(Value));
    case TqvFieldType::qvQVX_UNSIGNED_INTEGER:
      return IntegerSlot<std::uint8_t, std::uint16_t, std::uint32_t, std::uint64_t>(
          f.ByteWidth, ToInteger(Value));
    case TqvFieldType::qvQVX_IEEE_REAL:
      // A 4-byte real is rounded to float precision here.
      if (f.ByteWidth == 4) return static_cast<float>(ToFloat(Value));
      return ToFloat(Value);
    case TqvFieldType::qvQVX_BLOB:
      return Utf8ToAnsi(VariantText(Value));
    default:
      // Texts and duals keep their text; packed decimals have no writer.
      return std::monostate{};
  }
}

// Days since 1899-12-30 with the time of day cut to whole seconds.
double CutToSeconds(double serial) {
  // The time of day is rounded to milliseconds before the floor, so that a whole second stored a
  // hair too low does not drop to the one before: 999.9999 ms becomes 1000 ms, hence 1 s. The
  // fraction is handled by magnitude and takes its sign back: -1.25 splits into day -1 and 21600
  // s, and returns -1.25.
  const double day = std::trunc(serial);
  const double ms = std::round(std::fabs(serial - day) * 86400000.0);
  const double secs = std::floor(ms / 1000.0);
  return day + (serial < 0 ? -secs : secs) / 86400.0;
}

// Emits the low byte first through shifts, so the result does not depend on the host's byte order
// and matches how the reader loads dual numbers.
void PutReal(std::vector<std::uint8_t>& out, double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, 8);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

// The decimal text of a number that is an integer of 64 bits, or "".
std::string Int64Text(double v) {
  // NaN and infinities fail the range test, and the range must hold before the cast below is
  // defined. 3.0 gives "3", 2.5 gives an empty string.
  if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0) || v != std::trunc(v)) return {};
  return std::to_string(static_cast<std::int64_t>(v));
}

void PutLE(std::vector<std::uint8_t>& out, std::uint64_t v, int Bytes) {
  for (int i = 0; i < Bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

// Number means the reader can rebuild exactly this text from the number alone, so the text need
// not be stored. Date and time types skip the integer shortcut because their numbers read back as
// formatted dates: 45000 with the text "2023-03-15" is Dual, as the rebuilt text would also carry
// a time. Null is never returned, so a caller has to recognise nulls itself.
TQvxValueForm QvxValueFormOf(TqvFieldAttrType FType, std::string_view Text,
                             const std::optional<double>& Number) {
  if (!Number) return TQvxValueForm::Text;
  if (FType != TqvFieldAttrType::qvFAT_DATE && FType != TqvFieldAttrType::qvFAT_TIME &&
      FType != TqvFieldAttrType::qvFAT_TIMESTAMP && IsIntegerText(*Number, Text))
    return TQvxValueForm::Number;
  return QvxDualNumberText(*Number, FType) == Text ? TQvxValueForm::Number : TQvxValueForm::Dual;
}

// Call once per value of the column, before Apply. FInt32, FAllInt and FAllReal can only be
// cleared here, so one value that does not fit rules a storage out for good and the order of
// values does not matter. Number is ignored for the Null and Text forms.
void TQvxStorageChooser::Add(TQvxValueForm Form, std::string_view Text, double Number) {
  switch (Form) {
    case TQvxValueForm::Null:
      FNull = true;
      return;
    case TQvxValueForm::Text:
      FText = true;
      return;
    case TQvxValueForm::Number:
    case TQvxValueForm::Dual:
      break;
  }
  FNumber = true;
  // An integer or real field reads back its numbers' own texts only.
  if (IsIntegerText(Number, Text)) {
    FInt32 = FInt32 && Number >= -2147483648.0 && Number <= 2147483647.0;
    return;
  }
  // What is tested is whether the number's own text equals the given one, not just its value: 2.5
  // shown as "2.50" rules out both integer and real storage, because the reader would show "2.5".
  if (FAllInt) {
    const std::string t = Int64Text(Number);
    FAllInt = !t.empty() && t == Text;
    FInt32 = FInt32 && FAllInt && Number >= -2147483648.0 && Number <= 2147483647.0;
  }
  if (FAllReal) FAllReal = FloatToStrGeneral(Number) == Text;
}

// Takes the narrowest storage that gives back every value added, so integer is tried before real.
// A column without numbers, even one of nulls only, becomes counted text with a 4-byte length;
// numbers mixed with texts, or with texts of their own, become dual.
void TQvxStorageChooser::Apply(TQwField& f) const {
  f.Typed = true;
  f.DualType = false;
  f.CodePage = 65001;
  f.FixPointDecimals = 0;
  f.LittleEndian = true;
  f.BigEndian = false;
  f.NullRepresentation = FNull ? TqvFieldNullRepresentation::qvQVX_NULL_FLAG_SUPPRESS_DATA
                               : TqvFieldNullRepresentation::qvQVX_NULL_NEVER;
  f.Extent = TqvFieldExtent::qvQVX_FIX;
  if (FNumber && !FText && FAllInt) {
    f.FieldType = TqvFieldType::qvQVX_SIGNED_INTEGER;
    f.ByteWidth = FInt32 ? 4 : 8;
  } else if (FNumber && !FText && FAllReal) {
    f.FieldType = TqvFieldType::qvQVX_IEEE_REAL;
    f.ByteWidth = 8;
  } else if (!FNumber) {
    f.FieldType = TqvFieldType::qvQVX_TEXT;
    f.Extent = TqvFieldExtent::qvQVX_COUNTED;
    f.ByteWidth = 4;
  } else {
    f.FieldType = TqvFieldType::qvQVX_QV_DUAL;
    f.Extent = TqvFieldExtent::qvQVX_QV_SPECIAL;
    // A dual value marks null with its own marker 0, so a flag byte in front would shift
    // everything the reader takes after it.
    f.NullRepresentation = TqvFieldNullRepresentation::qvQVX_NULL_NEVER;
    f.ByteWidth = 0;
  }
  f.FTypeName = QvxFieldTypeName(f.FieldType);
}

TQwField& TQVXFile::FieldAt(std::int32_t FieldNo) {
  if (FieldNo < 0 || static_cast<std::size_t>(FieldNo) >= Fields.size())
    throw std::out_of_range("QVX field number " + std::to_string(FieldNo) + " does not exist");
  return Fields[static_cast<std::size_t>(FieldNo)];
}

// Replaces the text only; FieldValue and Slot stay. To pair a number with a formatted text in a
// dual field, call this after AssignFieldValue, which overwrites the text.
void TQVXFile::AssignFieldValue2(std::int32_t FieldNo, const std::string& Value) {
  FieldAt(FieldNo).QVX_TEXTUTF8 = Value;
}

// Conversion failures surface as exceptions, never as a false result, and FieldValue has already
// changed by then. TypedForm and TypedNumber, from which typed fields are written, are not set
// here.
bool TQVXFile::AssignFieldValue(std::int32_t FieldNo, const TQvxVariant& Value) {
  TQwField& f = FieldAt(FieldNo);
  f.FieldValue = Value;
  f.Slot = StorageSlot(f, Value);
  if (f.FieldType == TqvFieldType::qvQVX_QV_DUAL || f.FieldType == TqvFieldType::qvQVX_TEXT)
    f.QVX_TEXTUTF8 = VariantText(Value);
  return true;
}

void TQVXFile::WriteHeader() {
  // The records are written in dual form, or typed in the storage the
  // chooser gave; a header that declared anything else would not describe
  // them.
  for (const auto& f : Fields)
    if (!f.Typed && (f.FieldType != TqvFieldType::qvQVX_QV_DUAL ||
                     f.Extent != TqvFieldExtent::qvQVX_QV_SPECIAL))
      throw std::runtime_error("QVX writer: field '" + f.FieldName + "' is not in dual form");
  // A name the header cannot hold stops the write before any file is made.
  for (const auto& f : Fields) {
    const std::string problem = XmlNameProblem("Field", f.FieldName, "a QVX header");
    if (!problem.empty()) throw std::runtime_error(problem);
  }
  if (const std::string problem = XmlNameProblem("Table name", TableName, "a QVX header");
      !problem.empty())
    throw std::runtime_error(problem);
  // Comes after the checks, so a refused field or table name throws before the streams are
  // touched.
  CloseStreams();
  const std::string header = XmlHeader();
  FWriteHeaderStream.assign(header.begin(), header.end());
  FWriteHeaderStream.push_back(FEndOfHeader);
  FWriting = true;
  // The header goes out as a portion of its own; afterwards the same buffer collects the records.
  if (WriteStream) {
    HandOut();
    FRecordsOut = 0;
    return;
  }
  // The target is replaced only once the new file is complete, so a failed
  // write never destroys the only good copy.
  FWriteTarget = std::make_unique<TReplacementFile>(FileName);
  FWriteTarget->KeepBackup(BackupStamp);
  FWriteFileSt = std::make_unique<fs::File>(FWriteTarget->TempName(), fs::OpenMode::CreateTruncate);
  // WriteRecord tests the size only after a whole record is appended, so the buffer can pass 64
  // KiB; the extra room absorbs a modest overshoot without a reallocation.
  FWriteFileStream.reserve(kFileBufferSize + 4096);
  FWriteFileStream = FWriteHeaderStream;
  FlushFileBuffer();
}

void TQVXFile::AppendTypedValue(const TQwField& f, std::vector<std::uint8_t>& Out) {
  const TQvxValueForm form = f.TypedForm;
  const std::string& t = f.QVX_TEXTUTF8;
  if (f.FieldType == TqvFieldType::qvQVX_QV_DUAL) {
    switch (form) {
      case TQvxValueForm::Null:
        Out.push_back(0);
        return;
      case TQvxValueForm::Number:
        // Marker 2 tells the reader to make the text from the number, so neither text nor
        // terminator may follow.
        Out.push_back(2);
        PutReal(Out, f.TypedNumber);
        return;
      case TQvxValueForm::Dual:
        Out.push_back(f.FNumericMarker);
        PutReal(Out, f.TypedNumber);
        break;
      case TQvxValueForm::Text:
        Out.push_back(f.FTextMarker);
        break;
    }
    // A zero byte would end the text early when read back.
    const std::size_t len = std::min(t.size(), t.find('\0'));
    Out.insert(Out.end(), t.begin(), t.begin() + static_cast<std::ptrdiff_t>(len));
    Out.push_back(f.FZeroTerminator);
    return;
  }
  const bool isNull = form == TQvxValueForm::Null;
  // The flag byte precedes the data, 1 for null. Nothing follows a null because Apply picks the
  // representation that suppresses its data.
  if (f.NullRepresentation != TqvFieldNullRepresentation::qvQVX_NULL_NEVER) {
    Out.push_back(isNull ? 1 : 0);
    if (isNull) return;
  } else if (isNull) {
    throw std::logic_error("QVX writer: a NULL in field '" + f.FieldName +
                           "', which was chosen without one");
  }
  switch (f.FieldType) {
    case TqvFieldType::qvQVX_SIGNED_INTEGER:
      // The cast goes through the signed type because converting a negative double straight to
      // unsigned is undefined. The low bytes then hold two's complement: -2 in 4 bytes is FE FF FF
      // FF, which the reader sign-extends.
      PutLE(Out, static_cast<std::uint64_t>(static_cast<std::int64_t>(f.TypedNumber)), f.ByteWidth);
      return;
    case TqvFieldType::qvQVX_IEEE_REAL:
      PutReal(Out, f.TypedNumber);
      return;
    default: {
      // A value with a number has no place in a text field: the chooser
      // made it dual.
      if (form != TQvxValueForm::Text)
        throw std::logic_error("QVX writer: a number in the text field '" + f.FieldName + "'");
      if (t.size() > 0xFFFFFFFFu)
        throw std::runtime_error("QVX writer: a text of field '" + f.FieldName +
                                 "' is longer than 4 GB");
      // The count has the 4 bytes declared by Apply. As the length is explicit, zero bytes inside
      // the text are kept, unlike in dual form.
      PutLE(Out, t.size(), 4);
      Out.insert(Out.end(), t.begin(), t.end());
      return;
    }
  }
}

void TQVXFile::AppendValue(const TQwField& f, std::vector<std::uint8_t>& Out) const {
  if (f.Typed) {
    AppendTypedValue(f, Out);
    return;
  }
  // A zero byte ends the text when read back; what follows it would be
  // taken for the next value, so the text ends at it here already.
  const std::string& t = f.QVX_TEXTUTF8;
  // Without a zero byte find returns npos, the largest size_t, so min yields the full size; "ab",
  // a zero byte and "cd" give 2.
  const std::size_t len = std::min(t.size(), t.find('\0'));
  double v = 0;
  // Only float and date fields get a number; with any other ValFieldType, or a text that does not
  // parse, the value is written as text alone.
  const bool numeric =
      (f.ValFieldType == TKelFieldType::kftFloat || f.ValFieldType == TKelFieldType::kftDate) &&
      ToReal(f.FieldValue, v);
  if (numeric) {
    Out.push_back(f.FNumericMarker);
    PutReal(Out, f.ValFieldType == TKelFieldType::kftDate ? CutToSeconds(v) : v);
  } else {
    Out.push_back(f.FTextMarker);
  }
  Out.insert(Out.end(), t.begin(), t.begin() + static_cast<std::ptrdiff_t>(len));
  Out.push_back(f.FZeroTerminator);
}

void TQVXFile::WriteRecord() {
  if (!FWriting) throw std::runtime_error("QVX writer: WriteRecord before WriteHeader");
  std::vector<std::uint8_t>& out = WriteStream ? FWriteHeaderStream : FWriteFileStream;
  if (UsesSeparatorByte) out.push_back(FStartOfRecord);
  for (const auto& f : Fields) AppendValue(f, out);
  if (WriteStream) {
    // The count is raised first, so portions leave after records 2048, 4096 and so on, whatever
    // their size in bytes; the file branch goes by bytes instead.
    if (++FRecordsOut % kRecordsPerPortion == 0) HandOut();
  } else if (FWriteFileStream.size() >= kFileBufferSize) {
    FlushFileBuffer();
  }
}

// Must be called even when no record was written: it adds the end mark, without which ReadRecord
// reports a cut file when separator bytes are in use, and sends out what is still buffered.
void TQVXFile::FinishWriting() {
  if (!FWriting) throw std::runtime_error("QVX writer: FinishWriting before WriteHeader");
  if (WriteStream) {
    if (UsesSeparatorByte) FWriteHeaderStream.push_back(FEndOfFile);
    HandOut();
  } else {
    if (UsesSeparatorByte) FWriteFileStream.push_back(FEndOfFile);
    FlushFileBuffer();
    // All bytes must be written and the temporary file closed before Commit puts it in the
    // target's place.
    FWriteFileSt->Flush();
    FWriteFileSt->Close();
    try {
      FWriteTarget->Commit();
    } catch (...) {
      CloseStreams();
      throw;
    }
    FWriteFileSt.reset();
  }
  CloseStreams();
}

void TQVXFile::FlushFileBuffer() {
  if (!FWriteFileStream.empty())
    FWriteFileSt->Write(FWriteFileStream.data(), FWriteFileStream.size());
  FWriteFileStream.clear();
}

// The callback gets a pointer into the buffer, which is cleared right after, so it must use or
// copy the bytes before returning. It may be called with size 0, for instance at the end when no
// separator bytes are used and the last portion has just gone out. Without a callback the bytes
// are dropped.
void TQVXFile::HandOut() {
  if (FonWriteToStream) FonWriteToStream(FWriteHeaderStream.data(), FWriteHeaderStream.size());
  FWriteHeaderStream.clear();
}

}  // namespace vyro
