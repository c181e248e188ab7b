// TQVXFile: one QVX file - its XML table header, one TQwField descriptor per
// field, reading records into field texts and writing records in dual form.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "FileSys.h"
#include "KelFileReader.h"
#include "KelTypes.h"

namespace vyro {

class TReplacementFile;

// The ordinals of these enumerations are stored; keep their order.
enum class TqvFieldType : std::uint8_t {
  qvQVX_SIGNED_INTEGER,
  qvQVX_UNSIGNED_INTEGER,
  qvQVX_IEEE_REAL,
  qvQVX_PACKED_BCD,
  qvQVX_BLOB,
  qvQVX_TEXT,
  qvQVX_QV_DUAL,
};

enum class TqvFieldExtent : std::uint8_t {
  qvQVX_FIX,
  qvQVX_COUNTED,
  qvQVX_ZERO_TERMINATED,
  qvQVX_QV_SPECIAL,
};

enum class TqvFieldNullRepresentation : std::uint8_t {
  qvQVX_NULL_NEVER,
  qvQVX_NULL_ZERO_LENGTH,
  qvQVX_NULL_FLAG_WITH_UNDEFINED_DATA,
  qvQVX_NULL_FLAG_SUPPRESS_DATA,
};

enum class TqvFieldAttrType : std::uint8_t {
  qvFAT_UNKNOWN,
  qvFAT_ASCII,
  qvFAT_INTEGER,
  qvFAT_REAL,
  qvFAT_FIX,
  qvFAT_MONEY,
  qvFAT_DATE,
  qvFAT_TIME,
  qvFAT_TIMESTAMP,
  qvFAT_INTERVAL,
};

// Header texts of the enumerations ("QVX_TEXT", "QVX_FIX", "UNKNOWN", ...).
const char* QvxFieldTypeName(TqvFieldType v);
const char* QvxFieldExtentName(TqvFieldExtent v);
const char* QvxNullRepresentationName(TqvFieldNullRepresentation v);
const char* QvxFieldAttrTypeName(TqvFieldAttrType v);

// How a typed writer writes one value (AssignFieldTyped): NULL; a text
// without a number; a number alone, whose text is what the number reads
// back as; or the number with its own text.
enum class TQvxValueForm : std::uint8_t { Null, Text, Number, Dual };

// The text a number written alone (dual marker 2) reads back as in a field
// of display format FType: a date-time text for DATE, TIME and TIMESTAMP,
// else the number text.
std::string QvxDualNumberText(double v, TqvFieldAttrType FType);
// Number when Text is what Number alone reads back as in such a field, Dual
// when it is not, Text without a number.
TQvxValueForm QvxValueFormOf(TqvFieldAttrType FType, std::string_view Text,
                             const std::optional<double>& Number);

// A value handed to AssignFieldValue: unassigned, null, integer, real or text.
using TQvxVariant = std::variant<std::monostate, std::nullptr_t, std::int64_t, double, std::string>;
// A value in a storage type: the integers of each width, the reals, a blob's
// bytes.
using TQvxSlot = std::variant<std::monostate, std::int8_t, std::int16_t, std::int32_t, std::int64_t,
                              std::uint8_t, std::uint16_t, std::uint32_t, std::uint64_t, float,
                              double, std::string>;

// One field descriptor. QVX_TEXTUTF8, Slot and TypedNumber are scratch
// space of reading and writing and keep the last value until overwritten.
struct TQwField {
  std::string FieldName;
  TqvFieldType FieldType = TqvFieldType::qvQVX_TEXT;
  TqvFieldExtent Extent = TqvFieldExtent::qvQVX_COUNTED;
  TqvFieldNullRepresentation NullRepresentation = TqvFieldNullRepresentation::qvQVX_NULL_NEVER;
  bool LittleEndian = false;
  std::int32_t CodePage = 65001;
  std::int32_t ByteWidth = 2;
  std::int32_t FixPointDecimals = 0;
  TqvFieldAttrType FType = TqvFieldAttrType::qvFAT_UNKNOWN;
  std::string FTypeName;  // the storage type text exactly as read
  std::int32_t nDec = 0;
  std::int32_t UseThou = 0;
  std::string Fmt;
  std::string Dec;
  std::string Thou;
  bool BigEndian = false;

  std::string QVX_TEXTUTF8;  // UTF-8 text to write, or the last text read
  // What AssignFieldValue made of the value last assigned, in the field's
  // storage type; empty for texts and duals, whose value is QVX_TEXTUTF8.
  TQvxSlot Slot;
  // The number of the typed value to write (AssignFieldTyped).
  double TypedNumber = 0;
  bool DualType = false;
  std::uint8_t FNumericMarker = 6;
  std::uint8_t FTextMarker = 4;
  std::uint8_t FZeroTerminator = 0;
  TQvxVariant FieldValue;
  TKelFieldType ValFieldType = TKelFieldType::kftUnknown;
  // The number behind the value read last, when it has one: integers, reals,
  // packed decimals and duals that carry a number; empty for texts, blobs
  // and nulls. The value's text stays what the reader delivers.
  std::optional<double> ValueNumber;

  // Set by TQvxStorageChooser::Apply: the field's values are written in its
  // storage type (AssignFieldTyped), not in dual form from their texts.
  bool Typed = false;
  TQvxValueForm TypedForm = TQvxValueForm::Null;

  // Turns the descriptor into the form every written value has.
  void SetDualForm();
};

// Chooses the storage of a field written with types from the distinct
// values it is to hold: integers whose texts are their decimal forms as
// QVX_SIGNED_INTEGER, other numbers that read back as their texts as
// QVX_IEEE_REAL, values without numbers as QVX_TEXT, and any mix, or a
// number whose text is its own (a leading zero, "1.50", a date in a field
// without a date format), as QVX_QV_DUAL. NULLs get a null flag except in
// dual fields, whose marker 0 is the null.
class TQvxStorageChooser {
 public:
  void Add(TQvxValueForm Form, std::string_view Text, double Number);
  // Sets storage type, extent, width, null representation and byte order,
  // and marks the field typed; the display format is the caller's.
  void Apply(TQwField& f) const;

 private:
  bool FNull = false, FText = false, FNumber = false;
  bool FAllInt = true, FAllReal = true, FInt32 = true;
};

class TQVXFile {
 public:
  TQVXFile();
  virtual ~TQVXFile();
  TQVXFile(const TQVXFile&) = delete;
  TQVXFile& operator=(const TQVXFile&) = delete;

  // ---------------------------------------------------------------- properties
  std::int32_t NumberOfFields() const { return FNumberOfFields; }
  // Resizes Fields and resets every descriptor, old ones included.
  void SetNumberOfFields(std::int32_t n);
  bool DualType() const { return FDualType; }
  void SetDualType(bool Value);
  // 64-bit: files of tens of GB hold more records than a 32-bit count.
  std::int64_t CurrentRecordNo() const { return FCurrentRecordNo; }
  const TSaveToStreamEvent& onWriteToStream() const { return FonWriteToStream; }
  void SetonWriteToStream(TSaveToStreamEvent v) { FonWriteToStream = std::move(v); }

  // The header text generated from the current members.
  std::string XmlHeader() const;
  // Parses a header text into the members. Never raises: an element that is
  // absent or malformed keeps its previous value.
  void SetXmlHeader(const std::string& Value);

  // ---------------------------------------------------------------- reading
  // Opens FileName and parses its header; the reader stays open just after
  // the header's zero byte. Does nothing when the file does not exist.
  void ReadHeader();
  // Reader position in ten-thousandths of the file size (0..10000).
  std::int32_t SourceFilePosition() const;
  // The reader's byte position (-1 when no file is open).
  std::int64_t SourceFileOffset() const;
  // Fills Data[i].StrValue for every field; false at the end of the data.
  bool ReadRecord(TTrValues& Data);

  // ---------------------------------------------------------------- writing
  void AssignFieldValue2(std::int32_t FieldNo, const std::string& Value);
  bool AssignFieldValue(std::int32_t FieldNo, const TQvxVariant& Value);
  // The value of a typed field (TQvxStorageChooser) for the next record;
  // Number counts for the forms Number and Dual, Text for Text and Dual.
  void AssignFieldTyped(std::int32_t FieldNo, TQvxValueForm Form, std::string_view Text,
                        double Number) {
    TQwField& f = FieldAt(FieldNo);
    f.TypedForm = Form;
    if (Form == TQvxValueForm::Text || Form == TQvxValueForm::Dual) f.QVX_TEXTUTF8.assign(Text);
    f.TypedNumber = Number;
  }
  void WriteHeader();
  void WriteRecord();
  // Ends the data, then puts the file in place of FileName.
  void FinishWriting();

  // Frees the header buffer and the output, and closes the reader. An output
  // file not finished by FinishWriting is discarded.
  void CloseStreams();

  // ---------------------------------------------------------------- table values
  std::string MajorVersion = "1";
  std::string MinorVersion = "0";
  double CreateUtcTime = 0;  // day serial
  std::string TableName;
  // Not empty: the writer keeps the old target as a dated backup
  // (TReplacementFile::KeepBackup).
  std::string BackupStamp;
  bool UsesSeparatorByte = true;
  std::int32_t BlockSize = 0;
  std::string FileName;
  std::vector<TQwField> Fields;
  bool WriteStream = false;
  std::string FileXmlHeader;  // the header text exactly as read
  // The preview library's edition: a field's <LittleEndian> and <BigEndian>
  // must both be present and read as Booleans, otherwise the header parse
  // ends there and the later fields keep their defaults.
  bool StrictHeaderParse = false;
  // The most bytes of one text or blob value kept; the rest is stepped over.
  // The thumbnail draws a few thousand characters of a cell at most, and a
  // value may be hundreds of megabytes.
  std::size_t MaxValueBytes = static_cast<std::size_t>(-1);

 private:
  // false when the strict edition ends the header parse in this field.
  bool ParseField(TQwField& f, const std::string& Piece);
  void ReadValue(TQwField& f, std::string& Text);
  void ReadDualValue(TQwField& f, std::string& Text);
  TQwField& FieldAt(std::int32_t FieldNo);
  void AppendValue(const TQwField& f, std::vector<std::uint8_t>& Out) const;
  static void AppendTypedValue(const TQwField& f, std::vector<std::uint8_t>& Out);
  void FlushFileBuffer();
  void HandOut();

  std::vector<std::uint8_t> FWriteHeaderStream;  // header; in stream mode also pending records
  std::unique_ptr<fs::File> FWriteFileSt;
  std::unique_ptr<TReplacementFile> FWriteTarget;  // takes FileName's place when finished
  std::vector<std::uint8_t> FWriteFileStream;      // buffered output to FWriteFileSt
  bool FWriting = false;
  std::uint8_t FStartOfRecord = 0x1E;
  std::uint8_t FEndOfFile = 0x1C;
  std::uint8_t FEndOfHeader = 0x00;
  std::unique_ptr<TkelFileReader> FReadImportFile;
  std::int64_t FRecordsOut = 0;
  bool FDualType = false;
  TSaveToStreamEvent FonWriteToStream;
  std::int32_t FNumberOfFields = 0;
  std::int64_t FCurrentRecordNo = 0;
};

}  // namespace vyro
