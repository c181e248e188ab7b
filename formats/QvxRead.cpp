// TQVXFile: reading records into field texts.
#include <bitset>
#include <cstring>
#include <string_view>

#include "QvxLib.h"
#include "keltools.h"

namespace vyro {

namespace {

const char* const kReadError = "Read error";

std::uint64_t LoadUnsigned(const std::uint8_t* b, std::size_t n, bool bigEndian) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v |= std::uint64_t{b[bigEndian ? n - 1 - i : i]} << (8 * i);
  return v;
}

void ReadExact(TkelFileReader& r, void* buf, std::size_t n) {
  if (r.Read(buf, static_cast<std::int64_t>(n)) != static_cast<std::int64_t>(n))
    throw EReader(kReadError);
}

std::int64_t Remaining(const TkelFileReader& r) { return r.GetSize() - r.GetPosition(); }

// A count or width from the file is checked against what the file still
// holds before anything is allocated for it.
std::string ReadBytes(TkelFileReader& r, std::uint64_t n) {
  if (n > static_cast<std::uint64_t>(std::max<std::int64_t>(Remaining(r), 0)))
    throw EReader(kReadError);
  std::string s = r.ReadStr(static_cast<std::int64_t>(n));
  if (s.size() != n) throw EReader(kReadError);
  return s;
}

// A zero-terminated byte string; one that runs into the end of the file is
// cut off.
std::string ReadZeroTerminated(TkelFileReader& r) {
  const std::int64_t before = r.GetPosition();
  std::string s = r.ReadLn();
  if (r.GetPosition() - before == static_cast<std::int64_t>(s.size())) throw EReader(kReadError);
  return s;
}

// The same as ReadBytes and ReadZeroTerminated, keeping at most Max bytes
// and stepping over the rest.
std::string ReadBytesUpTo(TkelFileReader& r, std::uint64_t n, std::size_t Max) {
  if (n <= Max) return ReadBytes(r, n);
  if (n > static_cast<std::uint64_t>(std::max<std::int64_t>(Remaining(r), 0)))
    throw EReader(kReadError);
  std::string s = ReadBytes(r, Max);
  r.Skip(static_cast<std::int64_t>(n - Max));
  return s;
}

std::string ReadZeroTerminatedUpTo(TkelFileReader& r, std::size_t Max) {
  if (Max == static_cast<std::size_t>(-1)) return ReadZeroTerminated(r);
  std::bitset<256> zero;
  zero.set(0);
  const std::int64_t n = r.LocateL(zero);
  if (n < 0) throw EReader(kReadError);
  std::string s = r.ReadStr(std::min<std::int64_t>(n, static_cast<std::int64_t>(Max)));
  r.Skip(n - static_cast<std::int64_t>(s.size()) + 1);
  return s;
}

bool IsAscii(std::string_view s) {
  const char* p = s.data();
  const char* const end = p + s.size();
  for (; end - p >= 8; p += 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    if (w & 0x8080808080808080u) return false;
  }
  for (; p < end; ++p)
    if (static_cast<unsigned char>(*p) >= 0x80) return false;
  return true;
}

// A zero-terminated string of 16-bit units, returned as its bytes (at most
// Max of them).
std::string ReadZeroTerminated16(TkelFileReader& r, std::size_t Max) {
  std::string s;
  for (;;) {
    std::uint8_t u[2];
    ReadExact(r, u, 2);
    if (u[0] == 0 && u[1] == 0) return s;
    if (s.size() + 2 <= Max) s.append(reinterpret_cast<const char*>(u), 2);
  }
}

// A value cut to Max bytes may end inside a character: that part goes.
void DropCutCharacter(std::string& bytes, bool Utf8, bool Utf16) {
  if (Utf16) {
    bytes.resize(bytes.size() & ~std::size_t{1});
    return;
  }
  if (!Utf8) return;
  const std::size_t n = bytes.size();
  for (std::size_t back = 1; back <= 4 && back <= n; ++back) {
    const auto c = static_cast<unsigned char>(bytes[n - back]);
    if ((c & 0xC0) == 0x80) continue;
    const std::size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (length > back) bytes.resize(n - back);
    return;
  }
}

enum class TextCoding { Utf8, Utf16LE, Utf16BE, Ansi };

TextCoding CodingOf(const TQwField& f) {
  switch (f.CodePage) {
    case 65001:
      return TextCoding::Utf8;
    case 1200:
      return TextCoding::Utf16LE;
    case 1201:
      return TextCoding::Utf16BE;
    default:
      return TextCoding::Ansi;
  }
}

bool IsUtf16(TextCoding c) { return c == TextCoding::Utf16LE || c == TextCoding::Utf16BE; }

std::string DecodeText(const std::string& bytes, TextCoding c) {
  switch (c) {
    case TextCoding::Utf8:
      return SanitizeUtf8(bytes);
    case TextCoding::Ansi:
      return AnsiToUtf8(bytes);
    default:
      break;
  }
  std::u16string units(bytes.size() / 2, u'\0');
  const bool be = c == TextCoding::Utf16BE;
  for (std::size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(
        LoadUnsigned(reinterpret_cast<const std::uint8_t*>(&bytes[2 * i]), 2, be));
  return Utf16ToUtf8(units);
}

// Zero padding at the end of a fixed-width text is not part of it.
void StripPadding(std::string& bytes, TextCoding c) {
  if (IsUtf16(c)) {
    bytes.resize(bytes.size() & ~std::size_t{1});
    while (bytes.size() >= 2 && bytes[bytes.size() - 1] == 0 && bytes[bytes.size() - 2] == 0)
      bytes.resize(bytes.size() - 2);
  } else {
    const std::size_t z = bytes.find('\0');
    if (z != std::string::npos) bytes.resize(z);
  }
}

// Digits of a non-negative number with the decimal point `scale` places
// from the right (a negative scale appends zeros); trailing fractional
// zeros and a needless separator are dropped.
std::string ScaledDecimal(std::string digits, bool negative, std::int32_t scale) {
  const std::size_t nz = digits.find_first_not_of('0');
  digits = nz == std::string::npos ? std::string() : digits.substr(nz);
  if (digits.empty()) return "0";
  std::string text(negative ? "-" : "");
  if (scale <= 0) {
    text += digits;
    text.append(static_cast<std::size_t>(-static_cast<std::int64_t>(scale)), '0');
  } else {
    const auto s = static_cast<std::size_t>(scale);
    if (digits.size() <= s) digits = std::string(s - digits.size() + 1, '0') + digits;
    std::string frac = digits.substr(digits.size() - s);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    text.append(digits, 0, digits.size() - s);
    if (!frac.empty()) {
      text += FormatSettings().DecimalSeparator;
      text += frac;
    }
  }
  return text;
}

// FixPointDecimals comes from the header: a scale beyond any real decimal
// would only size a text of zeros.
void CheckScale(const TQwField& f) {
  if (f.FixPointDecimals < -400 || f.FixPointDecimals > 400)
    throw EReader("Field '" + f.FieldName + "': FixPointDecimals " +
                  std::to_string(f.FixPointDecimals) + " is out of range");
}

std::string IntegerText(std::uint64_t magnitude, bool negative, const TQwField& f) {
  if (f.FixPointDecimals == 0) {
    std::string s(negative && magnitude ? "-" : "");
    s += std::to_string(magnitude);
    return s;
  }
  CheckScale(f);
  return ScaledDecimal(std::to_string(magnitude), negative, f.FixPointDecimals);
}

bool IsDateFormat(TqvFieldAttrType t) {
  return t == TqvFieldAttrType::qvFAT_DATE || t == TqvFieldAttrType::qvFAT_TIME ||
         t == TqvFieldAttrType::qvFAT_TIMESTAMP;
}

std::string HexText(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  s.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}

// The number of a decimal text made with the locale's separator.
std::optional<double> NumberOfText(const std::string& Text) {
  double d = 0;
  if (!TryStrToFloat(Text, d)) return std::nullopt;
  return d;
}

[[noreturn]] void Unreadable(const TQwField& f, const std::string& what) {
  throw EReader("Field '" + f.FieldName + "': " + what + " cannot be read");
}

}  // namespace

std::string QvxDualNumberText(double v, TqvFieldAttrType FType) {
  TDateTimeParts p;
  if (IsDateFormat(FType) && DecodeDateTime(v, p)) {
    const char ts = FormatSettings().TimeSeparator;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d%c%02d%c%02d.%03d", p.Year, p.Month, p.Day,
                  p.Hour, ts, p.Minute, ts, p.Second, p.MilliSecond);
    return buf;
  }
  return FloatToStrGeneral(v);
}

bool TQVXFile::ReadRecord(TTrValues& Data) {
  ++FCurrentRecordNo;
  if (!FReadImportFile) throw EFileReader("File open error");
  TkelFileReader& r = *FReadImportFile;
  if (r.Eof()) {
    // With separator bytes the end mark is part of the format: a file that
    // stops without it was cut, even when the cut fell between two records.
    if (UsesSeparatorByte)
      throw EReader("Damaged QVX file: it ends without its end mark after record " +
                    std::to_string(FCurrentRecordNo - 1));
    return false;
  }
  const std::int64_t start = r.GetPosition();
  if (UsesSeparatorByte) {
    const std::uint8_t first = r.PeekByte();
    if (first == FEndOfFile) return false;
    // Any other byte means the records before it did not end where they
    // were read to end: a value was misread or bytes were changed.
    if (first != FStartOfRecord)
      throw EReader("Damaged QVX file: record " + std::to_string(FCurrentRecordNo - 1) +
                    " does not start with the record separator (byte " + std::to_string(start) +
                    " holds " + std::to_string(first) + ")");
    r.ReadByte();
  }
  if (Data.size() < Fields.size()) Data.resize(Fields.size());
  std::int64_t valueStart = r.GetPosition();
  try {
    for (std::size_t i = 0; i < Fields.size(); ++i) {
      valueStart = r.GetPosition();
      ReadValue(Fields[i], Data[i].StrValue);
    }
  } catch (const EFileReader&) {
    throw;
  } catch (const EReader& e) {
    // A value that runs past the end: the file was cut (perhaps while it was
    // being read), and the reader says which file and where it stopped.
    if (std::string_view(e.what()) != kReadError) throw;
    throw EReader(std::string(kReadError) + ": " + FileName + " has no more bytes at byte " +
                  std::to_string(valueStart) + ", within record " +
                  std::to_string(FCurrentRecordNo - 1) +
                  " (the file ends inside a value, or was cut while being read)");
  }
  // A record that takes no bytes would be delivered again and again.
  if (r.GetPosition() == start)
    throw EReader("Damaged QVX file: the record at byte " + std::to_string(start) +
                  " holds no data");
  return true;
}

void TQVXFile::ReadDualValue(TQwField& f, std::string& Text) {
  TkelFileReader& r = *FReadImportFile;
  const std::uint8_t marker = r.ReadByte();
  std::uint8_t b[8];
  switch (marker) {
    case 0:
      Text.clear();
      return;
    case 1:
    case 5:
      // the integer forms: a 4-byte signed integer, little-endian
      ReadExact(r, b, 4);
      f.ValueNumber = static_cast<std::int32_t>(LoadUnsigned(b, 4, false));
      if (marker == 1) {
        Text = QvxDualNumberText(*f.ValueNumber, f.FType);
        return;
      }
      break;
    case 2:
    case 6: {
      ReadExact(r, b, 8);
      const std::uint64_t bits = LoadUnsigned(b, 8, false);
      double v;
      std::memcpy(&v, &bits, 8);
      f.ValueNumber = v;
      if (marker == 2) {
        Text = QvxDualNumberText(v, f.FType);
        return;
      }
      break;
    }
    case 4:
      break;
    default:
      // Only the markers above exist; reading any other as the start of a
      // text shows a damaged file as if it were good.
      throw EReader("Damaged QVX file: record " + std::to_string(FCurrentRecordNo - 1) +
                    ", field '" + f.FieldName + "': unknown dual marker " + std::to_string(marker) +
                    " (byte " + std::to_string(r.GetPosition() - 1) + ")");
  }
  // Read in place: most texts are plain ASCII and need neither a copy nor a
  // repair.
  std::string& t = f.QVX_TEXTUTF8;
  t.clear();
  if (!r.ReadToZero(t)) throw EReader(kReadError);
  if (!IsAscii(t)) t = SanitizeUtf8(t);
  Text = t;
}

void TQVXFile::ReadValue(TQwField& f, std::string& Text) {
  f.ValueNumber.reset();
  if (f.FieldType == TqvFieldType::qvQVX_QV_DUAL) {
    // A dual value's marker 0 is its null, whatever the header declares.
    ReadDualValue(f, Text);
    return;
  }
  TkelFileReader& r = *FReadImportFile;
  const bool flagged =
      f.NullRepresentation == TqvFieldNullRepresentation::qvQVX_NULL_FLAG_WITH_UNDEFINED_DATA ||
      f.NullRepresentation == TqvFieldNullRepresentation::qvQVX_NULL_FLAG_SUPPRESS_DATA;
  // The flag byte comes first, before any length count.
  bool isNull = false;
  if (flagged) {
    isNull = r.ReadByte() == 1;
    if (isNull &&
        f.NullRepresentation == TqvFieldNullRepresentation::qvQVX_NULL_FLAG_SUPPRESS_DATA) {
      Text.clear();
      return;
    }
  }
  const bool be = f.BigEndian;
  const std::int32_t width = f.ByteWidth;
  std::uint8_t b[8];
  switch (f.FieldType) {
    case TqvFieldType::qvQVX_SIGNED_INTEGER:
    case TqvFieldType::qvQVX_UNSIGNED_INTEGER: {
      if (width < 1 || width > 8) Unreadable(f, "an integer of ByteWidth " + std::to_string(width));
      const auto n = static_cast<std::size_t>(width);
      ReadExact(r, b, n);
      const std::uint64_t raw = LoadUnsigned(b, n, be);
      if (isNull) break;
      if (f.FieldType == TqvFieldType::qvQVX_SIGNED_INTEGER) {
        const std::uint64_t sign = std::uint64_t{1} << (8 * n - 1);
        const std::int64_t v =
            n == 8 ? static_cast<std::int64_t>(raw)
                   : static_cast<std::int64_t>(raw ^ sign) - static_cast<std::int64_t>(sign);
        const std::uint64_t mag =
            v < 0 ? ~static_cast<std::uint64_t>(v) + 1 : static_cast<std::uint64_t>(v);
        Text = IntegerText(mag, v < 0, f);
        f.ValueNumber = f.FixPointDecimals == 0 ? static_cast<double>(v) : NumberOfText(Text);
      } else {
        Text = IntegerText(raw, false, f);
        f.ValueNumber = f.FixPointDecimals == 0 ? static_cast<double>(raw) : NumberOfText(Text);
      }
      return;
    }
    case TqvFieldType::qvQVX_IEEE_REAL: {
      if (width != 4 && width != 8) Unreadable(f, "a real of ByteWidth " + std::to_string(width));
      ReadExact(r, b, static_cast<std::size_t>(width));
      const std::uint64_t raw = LoadUnsigned(b, static_cast<std::size_t>(width), be);
      if (isNull) break;
      double v;
      if (width == 4) {
        const auto bits = static_cast<std::uint32_t>(raw);
        float v4;
        std::memcpy(&v4, &bits, 4);
        v = v4;
      } else {
        std::memcpy(&v, &raw, 8);
      }
      Text = FloatToStrGeneral(v);
      f.ValueNumber = v;
      return;
    }
    case TqvFieldType::qvQVX_PACKED_BCD: {
      if (width < 1) Unreadable(f, "packed decimals of ByteWidth " + std::to_string(width));
      const std::string packed = ReadBytes(r, static_cast<std::uint64_t>(width));
      if (isNull) break;
      CheckScale(f);
      // Two digits a byte; the low nibble of the last byte is the sign
      // (B, D negative; A, C, E, F positive) or, 0-9, one more digit.
      std::string digits;
      digits.reserve(packed.size() * 2);
      bool negative = false;
      for (std::size_t i = 0; i < packed.size(); ++i) {
        const auto byte = static_cast<std::uint8_t>(packed[i]);
        for (int half = 0; half < 2; ++half) {
          const int nib = half == 0 ? byte >> 4 : byte & 15;
          if (nib <= 9) {
            digits += static_cast<char>('0' + nib);
          } else if (i + 1 == packed.size() && half == 1) {
            negative = nib == 0xB || nib == 0xD;
          } else {
            throw EReader("Field '" + f.FieldName + "': invalid packed decimal digit");
          }
        }
      }
      Text = ScaledDecimal(digits, negative, f.FixPointDecimals);
      f.ValueNumber = NumberOfText(Text);
      return;
    }
    case TqvFieldType::qvQVX_BLOB:
    case TqvFieldType::qvQVX_TEXT: {
      const TextCoding coding = CodingOf(f);
      std::string bytes;
      bool zeroLength = false;
      switch (f.Extent) {
        case TqvFieldExtent::qvQVX_FIX:
          if (width < 0) Unreadable(f, "a fixed width of " + std::to_string(width));
          bytes = ReadBytesUpTo(r, static_cast<std::uint64_t>(width), MaxValueBytes);
          if (f.FieldType == TqvFieldType::qvQVX_TEXT) StripPadding(bytes, coding);
          break;
        case TqvFieldExtent::qvQVX_COUNTED: {
          if (width < 1 || width > 8)
            Unreadable(f, "a length count of ByteWidth " + std::to_string(width));
          const auto n = static_cast<std::size_t>(width);
          ReadExact(r, b, n);
          const std::uint64_t length = LoadUnsigned(b, n, be);
          zeroLength = length == 0;
          bytes = ReadBytesUpTo(r, length, MaxValueBytes);
          break;
        }
        case TqvFieldExtent::qvQVX_ZERO_TERMINATED:
          bytes = (f.FieldType == TqvFieldType::qvQVX_TEXT && IsUtf16(coding))
                      ? ReadZeroTerminated16(r, MaxValueBytes)
                      : ReadZeroTerminatedUpTo(r, MaxValueBytes);
          break;
        default:
          Unreadable(f, std::string(QvxFieldTypeName(f.FieldType)) + " with extent QVX_QV_SPECIAL");
      }
      if (isNull || zeroLength) break;
      if (bytes.size() == MaxValueBytes && f.FieldType == TqvFieldType::qvQVX_TEXT)
        DropCutCharacter(bytes, coding == TextCoding::Utf8, IsUtf16(coding));
      if (f.FieldType == TqvFieldType::qvQVX_BLOB) {
        Text = HexText(bytes);
      } else {
        f.QVX_TEXTUTF8 = DecodeText(bytes, coding);
        Text = f.QVX_TEXTUTF8;
      }
      return;
    }
    default:
      Unreadable(f, "storage type " + std::to_string(static_cast<int>(f.FieldType)));
  }
  // null, or a zero-length value
  Text.clear();
}

}  // namespace vyro
