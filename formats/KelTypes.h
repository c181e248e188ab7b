// Shared value, encoding, log and callback types of the format libraries.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vyro {

// Stored as one byte in field descriptors: keep the ordinals.
enum class TKelFieldType : std::uint8_t {
  kftUnknown,
  kftInteger,
  kftFloat,
  kftString,
  kftWideString,
  kftSmallInt,
  kftTinyInt,
  kftDate,
  kftSmallDateTime,
  kftTimeStamp,
  kftBinary,
  kftTime,
};

enum class TKelFileEncoding : std::uint8_t {
  ftAuto,
  ftAsci,
  ftUTF8,
  ftUTF16LSB,
  ftUTF16MSB,
  ftUTF32LSB,
  ftUTF32MSB,
};

// One field value of one record; record readers fill StrValue only.
struct TTrValue {
  std::int32_t FieldID = 0;
  std::string FieldName;
  std::string StrValue;
  bool ValueIsNull = false;
};
using TTrValues = std::vector<TTrValue>;

struct TLogMessage {
  std::string Status;
  std::string ObjectName;
  std::string ObjectType;
  std::string FunctionName;
  std::string FunctionType;
  std::int32_t FieldNo = 0;
  std::string FieldName;
  std::string DataType;
  std::string ValueBefore;
  std::string ValueAfter;
  std::string ExecutionResultType;
  std::string ActionTaken;
  std::string MessageText;
};
using TWriteToLog = std::function<void(const TLogMessage&)>;

using TCArray = std::vector<std::uint8_t>;
using DTCArray = std::vector<TCArray>;
using StringArray = std::vector<std::string>;

// Receives the bytes a stream writer produced so far (the QVX writer's
// stream mode).
using TSaveToStreamEvent = std::function<void(const std::uint8_t* data, std::size_t size)>;

struct TSQLTimeStamp {
  std::int16_t Year = 0;
  std::uint16_t Month = 0;
  std::uint16_t Day = 0;
  std::uint16_t Hour = 0;
  std::uint16_t Minute = 0;
  std::uint16_t Second = 0;
  std::uint32_t Fractions = 0;  // milliseconds when turned into a date-time
  bool operator==(const TSQLTimeStamp&) const = default;
};

}  // namespace vyro
