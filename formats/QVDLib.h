// TQvdFile: one QVD file - its XML table header, the value dictionary of each
// field, the symbol tables and the bit-packed index table.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "FileSys.h"
#include "KelBinaryTree.h"
#include "KelFileReader.h"
#include "KelTypes.h"

namespace vyro {

class TKelFileWriter;
class TSaveJournal;

// A field's number format type; the ordinals are stored, keep them.
enum class TqvdFieldAttrType : std::uint8_t {
  qvdFAT_UNKNOWN,
  qvdFAT_ASCII,
  qvdFAT_INTEGER,
  qvdFAT_REAL,
  qvdFAT_FIX,
  qvdFAT_MONEY,
  qvdFAT_DATE,
  qvdFAT_TIME,
  qvdFAT_TIMESTAMP,
  qvdFAT_INTERVAL,
};
// The header text of a number format type ("UNKNOWN" ... "INTERVAL").
const char* QvdFieldAttrTypeName(TqvdFieldAttrType t);

// The byte that starts every symbol of a field's symbol table and tells what
// follows it: a little-endian number, a zero-terminated UTF-8 text, or both.
enum class TQvdSymbolType : std::uint8_t {
  Int = 1,         // 4-byte signed integer
  Double = 2,      // 8-byte IEEE double
  Text = 4,        // text only
  DualInt = 5,     // 4-byte signed integer, then its text
  DualDouble = 6,  // 8-byte IEEE double, then its text
};
constexpr std::uint8_t QvdSymbolByte(TQvdSymbolType t) { return static_cast<std::uint8_t>(t); }

// What follows a symbol's type byte. A byte that names no type is read as a
// double, by the readers and the checker alike.
struct TQvdSymbolLayout {
  std::size_t NumberBytes;
  bool HasText;
};
constexpr TQvdSymbolLayout QvdSymbolLayout(std::uint8_t TypeByte) {
  switch (static_cast<TQvdSymbolType>(TypeByte)) {
    case TQvdSymbolType::Int:
      return {4, false};
    case TQvdSymbolType::Text:
      return {0, true};
    case TQvdSymbolType::DualInt:
      return {4, true};
    case TQvdSymbolType::DualDouble:
      return {8, true};
    case TQvdSymbolType::Double:
      break;
  }
  return {8, false};
}

// One symbol index per field; kQvdNull marks NULL.
using TDataRecord = std::vector<std::uint32_t>;
inline constexpr std::uint32_t kQvdNull = 0xFFFFFFFFu;

// Progress of the readers: (what, step, steps).
using TCallBackProc =
    std::function<void(const std::string& Name, std::int32_t Value, std::int32_t Values)>;

// Where a field's stored values sit in each record.
struct TQvdBitLayout {
  std::int32_t BitOffset = 0;
  std::int32_t BitWidth = 0;
  std::int32_t Bias = 0;
};

// The size from which a field read from a file holds its stored bytes as
// formed from its texts (TQvdField::SymbolsFormed).
inline constexpr std::size_t kFormedSymbolsMin = std::size_t{1} << 20;

// Size of the stored symbol that starts at `pos`, its type byte included;
// 0 when it runs past the end of the buffer.
std::size_t StoredSymbolSize(const TCArray& buf, std::size_t pos);

struct TQvdField {
  std::string FieldName;
  std::int32_t BitOffset = 0;  // bit 0 = least significant bit of the record's first byte
  std::int32_t BitWidth = 0;
  std::int32_t Bias = 0;
  std::int32_t StartByteNo = 0;  // BitOffset div 8
  std::int32_t ShiftLeft = 0;    // 32 - BitOffset mod 8 - BitWidth
  std::int32_t ShiftRight = 0;   // 32 - BitWidth
  std::int32_t NoOfSymbols = 0;
  std::int64_t Offset = 0;  // symbol table start, from data start
  std::int32_t FieldLength = 0;
  std::string Comment;
  std::string Tags;  // "$numeric,$integer"
  bool IsDate = false;
  TqvdFieldAttrType FType = TqvdFieldAttrType::qvdFAT_UNKNOWN;
  std::string FTypeName;
  std::uint8_t FFieldType = 0;  // type byte (TQvdSymbolType) of the first symbol
  bool FFieldTypeStable = false;
  bool HasUTF8String = false;
  bool Has32BitIntegerPlusString = false;
  bool HasDoublePlusString = false;
  bool Has32BitIntegerPlusDate = false;
  bool Has32bitInteger = false;
  bool HasDoublePlusDate = false;
  bool HasDouble = false;
  std::int32_t NumberOfNulls = 0;
  std::int32_t NumberOfUnusedValues = 0;
  std::int32_t FieldMaxLength = 0;
  std::int32_t nDec = 0;
  std::int32_t UseThou = 0;
  std::string Fmt;
  std::string Dec;
  std::string Thou;
  std::vector<std::int32_t> IValues;
  TCArray ValuesBuffer;  // symbol table bytes as read, plus symbols appended by edits
  TKelBinaryTree Values;
  // The stored bytes of the entries whose places the dictionary computes
  // (the first Values.data.Columns().Implicit) are not in ValuesBuffer: they
  // repeat the entries' texts, and are formed from them when needed. Large
  // fields read from a file are held this way; ValuesBuffer is then empty.
  bool SymbolsFormed = false;
  // Puts the formed bytes into ValuesBuffer; called before anything is
  // appended to it.
  void KeepStoredBytes();
  // The stored symbol of entry j (type byte first) and its size; 0 when the
  // entry has none. Formed symbols are put in Scratch.
  std::size_t StoredSymbol(std::size_t j, const std::uint8_t*& P, TCArray& Scratch) const;
  // The number entry j stands for: its stored symbol's number, or for an
  // entry without stored bytes the number the writer would store for its
  // text in a float or date field; nothing for a text.
  std::optional<double> EntryNumber(std::size_t j, TCArray& Scratch) const;
  TKelFieldType ValFieldType = TKelFieldType::kftUnknown;
  std::uint32_t CurrentValueIndex = kQvdNull;
  std::vector<std::int64_t> PValues;  // positions in the symbol text store
  std::int32_t ID = 0;
  // The layout the field has in the file it was read from. A writer keeps
  // it while every field of the table still fits its own, so that a table
  // saved unchanged has the same index table.
  std::optional<TQvdBitLayout> FileLayout;
  // The value type Tags were read or made for. While ValFieldType is still
  // this, Tags are written as they are; otherwise, or when unset, the tags
  // follow ValFieldType.
  std::optional<TKelFieldType> TagsValFieldType;
};
using TPQvdField = TQvdField*;
using TFP = std::vector<TPQvdField>;

// Something wrong in a QVD file: where (a byte position in the file) and what.
struct TQvdProblem {
  std::int64_t Position = 0;
  std::string Message;
};

// The one bias of a field that stores NULL (as the values 0 and 1); 0 is the
// only other one genuine files use.
inline constexpr std::int32_t kQvdNullBias = -2;

// What makes field f unreadable in records of RecordByteSize bytes: a Bias
// other than 0 and -2, a bit width outside 0..32, a negative bit offset, or
// bits outside the record; "" when nothing. The checker and every reader
// judge a layout by this one rule.
std::string QvdFieldLayoutProblem(const TQvdField& f, std::int64_t RecordByteSize);
// The byte in the file that an offset from data start names. A header may
// say any 64-bit offset: a sum beyond the type's range stays at its largest
// value, which lies past the end of every file.
inline std::int64_t QvdFilePosition(std::int64_t DataStart, std::int64_t Offset) {
  std::int64_t pos = 0;
  if (__builtin_add_overflow(DataStart, Offset, &pos)) return Offset > 0 ? INT64_MAX : INT64_MIN;
  return pos;
}
// The text for a stored value that names no symbol of its field.
// The tags Qlik gives a field's values as they are stored (values without
// stored bytes as a save stores them): "$numeric" (with "$integer" when all
// are whole, and with Dates "$timestamp", and "$date" when all are whole)
// when every value is a number, "$text" (with "$ascii" when all are plain
// ASCII) when none is, nothing for a mix or for no values.
std::string QvdTagsOfValues(const TQvdField& f, bool Dates);
std::string QvdStoredValueProblem(std::int64_t Record, const TQvdField& f, std::uint32_t Stored,
                                  std::int64_t Symbols);

class TQvdFile {
 public:
  TQvdFile();
  virtual ~TQvdFile();
  TQvdFile(const TQvdFile&) = delete;
  TQvdFile& operator=(const TQvdFile&) = delete;

  // ---------------------------------------------------------------- properties
  const std::string& FileName() const { return FFileName; }
  // Closes every stream and gives up the temporary store of the earlier file.
  void SetFileName(const std::string& Value);
  std::int32_t NumberOfFields() const { return FNumberOfFields; }
  // Fresh empty dictionaries for all fields; other members of kept fields stay.
  void SetNumberOfFields(std::int32_t n);
  std::int64_t RecordByteSize() const { return FRecordByteSize; }
  void SetRecordByteSize(std::int64_t v);
  std::int64_t CurrentRecordNo() const { return FCurrentRecordNo; }
  const TWriteToLog& WriteToLog() const { return FWriteToLog; }
  void SetWriteToLog(TWriteToLog v) { FWriteToLog = std::move(v); }
  // Progress of FinishWriting: "Writing: " and a field name per symbol table,
  // then "Writing Data" with the records packed so far. The callback may
  // raise to stop the write; the target then stays as it was.
  void SetWriteProgress(TCallBackProc v) { FWriteProgress = std::move(v); }
  // Generates the header of the current state; fixes every field's BitOffset,
  // BitWidth and Bias and the record size on the way.
  std::string XmlHeader();
  // Parses a header text into the table and field state.
  void SetXmlHeader(const std::string& Value);

  std::int64_t DataStart() const { return FDataStart; }
  // The symbol text store ReadPointers writes in the temporary folder; ""
  // until it is first needed.
  const std::string& TmpFileName() const { return FTmpFileName; }

  // ---------------------------------------------------------------- header
  // Reads and parses FileName's header; the reader stays open at data start.
  void ReadHeader();
  std::string FieldHeaderText(std::int32_t i);
  std::int32_t GetEndOfData() const;
  // Byte position in the file of the value of element Element in field
  // Field's header (Field -1: the table's own, after the field headers), as
  // the header parse takes it from FileXmlHeader; 0 when it is not there.
  std::int64_t HeaderPosition(std::int32_t Field, std::string_view Element) const;
  // Every part of the record layout that no record can be read with (a
  // negative record size; each field's QvdFieldLayoutProblem), at the
  // position of the header value concerned.
  std::vector<TQvdProblem> RecordLayoutProblems() const;
  // Raises EReader ("Damaged QVD header: ...") with the first of them. The
  // record readers call it before any record is read.
  void CheckRecordLayout() const;
  // Raises EReader ("Damaged QVD file: ...") at the first of Records records
  // at Data (the first being record FirstRecord of the index table) that
  // stores a value naming no symbol: index = stored value + Bias at or above
  // the field's NoOfSymbols (below 0 is NULL). The layout must have passed
  // CheckRecordLayout.
  void CheckStoredValues(const std::uint8_t* Data, std::int64_t Records,
                         std::int64_t FirstRecord) const;
  void CloseStreams();
  // Removes the work files and the symbol text store this object created
  // (and no file it did not create).
  void DeleteWorkFiles();

  // ---------------------------------------------------------------- symbols
  bool ReadValuesVYRO(const TCallBackProc& UpdateProgress);
  bool ReadValues();
  bool ReadPointers();
  std::string ReadValue(std::int64_t P);

  // ---------------------------------------------------------------- records
  // Bytes of the first RecordsToRead records; raises EReader when the header's
  // layout is impossible or the file does not hold them. Callers size the
  // buffer for ReadRecords with it, never from the header values alone.
  std::int64_t IndexTableBytes(std::int64_t RecordsToRead) const;
  bool ReadRecords(TCArray& Buffer, std::int64_t RecordsToRead,
                   const TCallBackProc& UpdateProgress);
  bool ReadRecord(TTrValues& Data);
  // As ReadRecord, without copying a text: one view per field (empty for
  // NULL) into the dictionaries or into the texts this object made for a date
  // field. The views stay valid until the next read or a change of a
  // dictionary.
  bool ReadRecordViews(std::vector<std::string_view>& Cells);
  bool ReadBuffer(TCArray& Buffer);
  bool ReadRecordLess(TTrValues& Data);

  // ---------------------------------------------------------------- writing and editing
  // A value handed to the writer or the editor: null, an integer, a number
  // or a text. Its text form is what becomes the symbol's text.
  using Variant = std::variant<std::monostate, std::int64_t, double, std::string>;
  static std::string VariantText(const Variant& v);

  // Finds or adds the text in the field's dictionary; an empty text not in
  // it is NULL and switches the field to Bias -2.
  void AssignFieldValueString(std::int32_t FieldNo, const std::string& Value);
  void AssignFieldValue(std::int32_t FieldNo, const Variant& Value);
  // AssignFieldValueString for a value that may carry a number: a new
  // entry gets its symbol bytes at once, so that the number survives a
  // save. An integer whose text is its plain decimal form becomes an
  // integer symbol (outside date fields, whose integers read back as
  // dates); other numbers a dual of the integer or the real and the text;
  // texts a text symbol.
  void AssignFieldValueDual(std::int32_t FieldNo, const std::string& Text,
                            std::optional<double> Number);
  // Appends a new entry of that text to f's dictionary with its stored
  // symbol as AssignFieldValueDual forms it; returns its index. The text must
  // not be in the dictionary yet.
  static std::int32_t AddFieldEntry(TQvdField& f, std::string_view Text,
                                    std::optional<double> Number);
  // Tags and value type of field FieldNo after its values came in through
  // AssignFieldValueDual, as Qlik tags them: $numeric (and $integer, and for
  // date fields $timestamp and $date) when every value has a number, $text
  // (with $ascii when plain ASCII) when none has.
  void TagFieldByValues(std::int32_t FieldNo);
  // The caller guarantees an existing index, or kQvdNull in a field whose
  // Bias will be -2 (checked when the records are packed).
  void AssignFieldValueIndex(std::int32_t FieldNo, std::uint32_t Value) {
    Indexes[static_cast<std::size_t>(FieldNo)] = Value;
  }
  // Makes this writer's field d describe field s of a read document: name,
  // comment, tags, number format, value type and file layout. Dictionary
  // and symbol bytes are the caller's to share.
  static void DescribeFieldAs(TQvdField& d, const TQvdField& s);
  // Carries the table comment, tags, encryption and profiling elements and
  // the lineage of Source over to this writer; with SameFields (every field
  // of Source is written, none added) also the record size of its layout.
  void KeepHeaderOf(const TQvdFile& Source, bool SameFields);
  // Opens the values map next to FileName.
  void StartWriting();
  // Appends Indexes to the values map.
  void WriteRecord();
  // Builds FileName from the values map and the dictionaries. The target is
  // replaced only when the new file is complete; on any error it is left as
  // it was and the work files are removed.
  void FinishWriting();
  // Count records from First on, one symbol index per field each (kQvdNull
  // for NULL), into Out.
  using TRecordSource =
      std::function<void(std::int64_t First, std::size_t Count, std::uint32_t* Out)>;
  // FinishWriting for a caller that can give its NoOfRecords records again
  // when asked: they are packed as Records gives them, and no values map is
  // written or read back. The file is the one FinishWriting makes of the
  // same records.
  void FinishWritingFrom(const TRecordSource& Records);
  // Makes NewValue the value of one cell whose old symbol starts at OldValue
  // in ValuesBuffer (-1: none, -2: the field has no entries yet). The result
  // is in the field's CurrentValueIndex and Indexes[FieldNo]. A failing
  // conversion raises and leaves the dictionary and ValuesBuffer unchanged.
  // AsText: a new symbol is a plain text whatever the field's kind (the
  // user's answer to a text that the kind does not take).
  void EditFieldValue(std::int32_t FieldNo, std::int32_t OldValue, const Variant& NewValue,
                      bool AsText = false);
  bool ChangeFieldType(std::int32_t FieldNo, std::int32_t FieldType);

  // ---------------------------------------------------------------- table values
  std::int32_t FNumberOfFields = 0;
  std::int32_t QvBuildNo = 0;
  std::string CreatorDoc;
  double SourceCreateUtcTime = 0;
  double SourceFileUtcTime = 0;
  std::int32_t SourceFileSize = 0;
  double StaleUtcTime = 0;
  double CreateUtcTime = 0;
  std::string TableName;
  std::string Compression;
  std::int64_t NoOfRecords = 0;
  std::int64_t Offset = 0;  // index table start, from data start
  std::int64_t DataLength = 0;
  std::string FileXmlHeader;  // the header text exactly as read
  // Parts of a header that a writer carries over from the file it was read
  // from (KeepHeaderOf): the inner XML of each element as read. An absent
  // optional element stays absent.
  std::string TableComment;
  std::optional<std::string> EncryptionInfo;
  std::optional<std::string> TableTags;
  std::optional<std::string> ProfilingData;
  std::vector<std::string> Lineage;  // each LineageInfo; the writer appends its own
  // The file the written table's values came from; the writer's lineage
  // entry names it (as an absolute path), none when empty. KeepHeaderOf
  // takes the source's file name.
  std::string LineageSource;
  // Not empty: the writer keeps the old target as a dated backup
  // (TReplacementFile::KeepBackup).
  std::string BackupStamp;
  // The record size of the fields' FileLayout; -1 when there is none to keep.
  std::int64_t FileRecordByteSize = -1;
  // The preview library's edition: date fields show every number the
  // calendar can hold as a date, not only those up to the year 3000.
  bool DatesWithoutYearLimit = false;
  std::vector<TQvdField> Fields;
  TDataRecord Indexes;  // the record being assembled for writing

 private:
  void ParseFieldHeader(std::int32_t i, const std::string& Text);
  // The table's comment, tags, encryption and profiling elements and its
  // lineage, from the header text after the field headers.
  void KeepTableElements(const std::string& Rest);
  // Decodes one symbol of field i from [p, end); returns the position after it.
  const std::uint8_t* DecodeSymbol(TQvdField& f, std::int32_t j, const std::uint8_t* p,
                                   const std::uint8_t* end, std::string& text);
  // Raises when bytes of field f's symbol table [.., end) follow its last symbol at p.
  void CheckSymbolTableEnd(const TQvdField& f, const std::uint8_t* p,
                           const std::uint8_t* end) const;
  // Reads one field's symbol table into `buf`, after checking that the file backs it.
  void ReadSymbolTable(const TQvdField& f, TCArray& buf);
  // The next record's bytes, from the block of records read ahead.
  const std::uint8_t* ReadNextRecord();
  void FillRecordBlock(TkelFileReader& r);
  void DropRecordBlock();
  // The "Read error" of a file that has no bytes at Position, within What:
  // names the file and the byte.
  std::string CutShort(std::int64_t Position, const std::string& What) const;
  void SeekIndexTable(TkelFileReader& r);
  // The text a record reader hands out for symbol `Symbol` of field `FieldNo`.
  std::string_view CellView(std::size_t FieldNo, std::size_t Symbol);
  TkelFileReader& Reader();
  // Names and creates the symbol text store, once per file name.
  void ReserveTmpFile();
  // Removes a work file of this object's own and forgets its name.
  static void RemoveWorkFile(std::string& Name) noexcept;
  // Raises when a field or table name holds a character XML cannot hold.
  void CheckHeaderNames() const;
  // Every field has a FileLayout its values still fit, no two overlap, and
  // FileRecordByteSize holds them all.
  bool CanKeepFileLayout() const;
  bool FKeepLayout = false;  // while a header is generated

  std::unique_ptr<fs::File> FWriteFileSt;            // the file being written
  std::unique_ptr<TKelFileWriter> FWriteFileStream;  // buffered writes to it
  std::uint8_t FFieldType = 0;
  std::unique_ptr<fs::File> FValuesStream;  // reader of the symbol text store
  std::unique_ptr<TkelFileReader> FReadImportFile;
  std::vector<std::uint32_t> FRecordLongBuffer;
  std::int64_t FRecordByteSize = 0;
  std::int64_t FDataStart = 0;
  std::int64_t FCurrentRecordNo = 0;
  std::string FFileName;
  // The work files, each set only once this object has created it.
  std::string FTmpFileName;
  std::string FValuesMapFileName;
  // The journal of the save under way, which names its work files; dropped
  // after them.
  std::shared_ptr<TSaveJournal> FJournal;
  // The journal of a save to FFileName, started when none is under way.
  const std::shared_ptr<TSaveJournal>& Journal();
  std::uint8_t FEndOfHeader = 0;
  TWriteToLog FWriteToLog;
  TCallBackProc FWriteProgress;
  TLogMessage GLM;
  // Records are read a block at a time, so that a record costs no call to the
  // operating system; the block is dropped whenever the reader moves.
  struct TRecordBlock {
    TCArray Bytes;
    const TkelFileReader* Reader = nullptr;
    std::int64_t ReaderEnd = -1;  // the reader's position after the block
    std::int64_t First = 0;       // record number of the block's first record
    std::int64_t Count = 0;       // whole records in the block
    std::int64_t Next = 0;        // the next one to hand out
    bool Checked = false;         // every stored value names a symbol or NULL
    bool Short = false;           // the file ended inside the block
  };
  TRecordBlock FBlock;
  // A date field's cell texts, formed once per symbol: per symbol 0 (not yet),
  // 1 (the entry's own text) or 2 + the position of its text in Arena.
  struct TDateTexts {
    std::vector<std::uint64_t> At;
    std::vector<std::uint8_t> Length;
    std::string Arena;
    const void* Entries = nullptr;  // the dictionary they were formed for
  };
  std::vector<TDateTexts> FDateTexts;

  // ---------------------------------------------------------------- writer state
  void FlushValuesMap();
  void CloseValuesMap();
  void Log(const char* Status, const std::string& Text);
  void AppendSymbol(TCArray& out, const TQvdField& f, const TTreeRecord& e);
  TCArray FSymbolScratch;  // formed symbols on their way out
  // Records null: from the values map.
  void Finish(const TRecordSource* Records);
  // Appends the packed records to Target, the new file being assembled.
  void PackRecords(const std::string& Target, const TRecordSource* Records);
  TCArray FValuesMapBuffer;  // pending bytes of the values map (FWriteFileSt)
};

}  // namespace vyro
