// Delimited text files (.csv, .tsv and the text export's .txt) read as a
// table: the delimiter, quoting, encoding and header row guessed from the
// first lines, each field typed from all of its values, and the table built
// in the shape an opened QVD file has (dictionaries with stored symbols, a
// bit-packed index table), so that the rest of the program sees no
// difference.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KelTypes.h"

namespace vyro {

class TQvdFile;

enum class TCsvEncoding : std::uint8_t { Guess, Utf8, Utf16LE, Utf16BE, Windows1252 };
// "utf-8", "utf-16le", "utf-16be", "windows-1252" ("guess" for Guess).
const char* CsvEncodingName(TCsvEncoding e);
// Those names in any case, and "utf8", "utf16le", "utf16be", "cp1252",
// "latin1"; nothing for any other.
std::optional<TCsvEncoding> CsvEncodingFromName(std::string_view Name);

// What the user fixed; everything left unset is guessed.
struct TCsvOptions {
  char Delimiter = 0;  // ',', ';', '\t' or '|'; 0: guessed
  std::optional<bool> Header;
  TCsvEncoding Encoding = TCsvEncoding::Guess;
  bool operator==(const TCsvOptions&) const = default;
};

// The guess (with the options applied) and the first records split by it.
struct TCsvGuess {
  char Delimiter = ',';
  bool Header = true;
  TCsvEncoding Encoding = TCsvEncoding::Utf8;
  // The first records as texts, the header line first when there is one.
  std::vector<std::vector<std::string>> Rows;
};

// .csv, .tsv or .txt, in any case.
bool IsCsvFileName(std::string_view FileName);
// The start of a file holds delimited text: no zero byte unless it is
// UTF-16 with a byte order mark.
bool LooksLikeDelimitedText(std::string_view Head);

// Reads at most the first 64 KiB. Raises EReader when the file cannot be read.
TCsvGuess GuessCsv(const std::string& FileName, const TCsvOptions& Options,
                   std::size_t MaxRows = 50);

// Bytes read so far and the file's size; may raise to stop the read.
using TCsvProgress = std::function<void(std::int64_t Done, std::int64_t Total)>;

struct TCsvTable {
  TCArray Records;  // q.RecordByteSize() bytes per record, as a QVD index table
  std::int64_t Rows = 0;
  bool RowsLeftOut = false;  // MaxRows stopped the read before the end
  TCsvGuess Guess;
};

// Reads the whole file (at most MaxRows records when MaxRows >= 0) into q:
// one field per column, named by the header row (or @1, @2, ... without
// one), each field's dictionary with its stored symbols, number format and
// tags, the bit layout of the records; the records come back packed by that
// layout. A record with the wrong number of fields or a quote that is never
// closed raises EReader naming the line; q is then left to be thrown away.
TCsvTable ReadCsvTable(const std::string& FileName, const TCsvOptions& Options, TQvdFile& q,
                       std::int64_t MaxRows = -1, const TCsvProgress& Progress = {});

}  // namespace vyro
