// Line-oriented file reader over our own buffered byte reader. Both format
// libraries read every file through it.
#pragma once

#include <bitset>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "FileSys.h"
#include "KelTypes.h"

namespace vyro {

// Read and seek errors; what() is the text the user sees.
class EReader : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// Open, seek and size errors of the file itself.
class EFileReader : public EReader {
 public:
  using EReader::EReader;
};

enum class TReaderEOLType { eolEOF, eolEOFAtEOF, eolCR, eolLF, eolCRLF, eolLFCR, eolZERO };

// The buffered byte reader (the operations the line reader and the format
// libraries rely on).
class TBufferedFileReader {
 public:
  // Raises EFileReader "File open error".
  TBufferedFileReader(const std::string& FileName, std::int32_t BufferSize);
  virtual ~TBufferedFileReader();
  TBufferedFileReader(const TBufferedFileReader&) = delete;
  TBufferedFileReader& operator=(const TBufferedFileReader&) = delete;

  // The buffered bytes are served here; the rest goes to the file. Record
  // readers call these once per value.
  std::int64_t Read(void* Buffer, std::int64_t Size) {  // never raises
    if (Size > 0 && static_cast<std::uint64_t>(Size) <= FBufLen - FBufPos && Buffer) {
      std::memcpy(Buffer, FBuffer.data() + FBufPos, static_cast<std::size_t>(Size));
      FBufPos += static_cast<std::size_t>(Size);
      return Size;
    }
    return ReadFromFile(Buffer, Size);
  }
  std::uint8_t ReadByte() {  // "Read error"
    return FBufPos < FBufLen ? FBuffer[FBufPos++] : ReadByteFromFile();
  }
  std::uint8_t PeekByte();        // "Read error"
  void Skip(std::int64_t Count);  // "Seek error" when negative
  std::int64_t GetPosition() const { return FBufStart + static_cast<std::int64_t>(FBufPos); }
  void SetPosition(std::int64_t Pos);  // "File seek error"
  std::int64_t GetSize() const;        // "File error"
  bool Eof() const {
    return FBufPos >= FBufLen && FBufStart + static_cast<std::int64_t>(FBufLen) >= FSize;
  }
  // Offset from the position of the first byte in Set, or -1; position unchanged.
  std::int64_t LocateL(const std::bitset<256>& Set);
  std::string ReadStr(std::int64_t Count);
  // Appends the bytes up to the next zero byte to Out and steps over the
  // zero; false when the file ends first (Out then holds the bytes to its end).
  bool ReadToZero(std::string& Out);
  std::string GetToEOF();

 protected:
  bool FillBuffer();  // false at end of file
  std::int64_t ReadFromFile(void* Buffer, std::int64_t Size);
  std::uint8_t ReadByteFromFile();
  // true when no byte is left (refills first, so a grown file is seen).
  bool AtEnd();
  // Moves back over bytes just consumed.
  void StepBack(std::size_t n);
  // Bytes kept before the read position when the buffer refills, so that a
  // step back of a byte or two never goes to the file.
  static constexpr std::size_t kKeepBack = 16;

  fs::File FFile;
  std::vector<std::uint8_t> FBuffer;
  std::size_t FBufPos = 0;     // next unread byte in FBuffer
  std::size_t FBufLen = 0;     // valid bytes in FBuffer
  std::int64_t FBufStart = 0;  // file position of FBuffer[0]
  std::int64_t FSize = 0;
};

class TkelFileReader : public TBufferedFileReader {
 public:
  // The name passes through NormalizeFileName.
  TkelFileReader(const std::string& FileName, std::int32_t BufferSize);

  void SetLineTerminator(const std::string& Value);
  std::string ReadLn();      // raw bytes, terminator removed
  std::string ReadLnUTF8();  // the same bytes as UTF-8 (malformed sequences replaced)

  void StartReading();
  std::string GetLine(std::int64_t LineNo);
  bool IsHeaderLine() const;
  bool IsFooterLine() const;
  bool IsLastLine() const;

  std::int32_t CurrentLine() const { return FCurrentLine; }
  std::int32_t HeaderLines() const { return FHeaderLines; }
  void SetHeaderLines(std::int32_t v) { FHeaderLines = v; }
  std::int32_t FooterLines() const { return FFooterLines; }
  void SetFooterLines(std::int32_t v) { FFooterLines = v; }

  TKelFileEncoding FEncoding = TKelFileEncoding::ftAuto;  // in effect after StartReading
  TKelFileEncoding Encoding = TKelFileEncoding::ftAuto;   // chosen by the caller
  std::function<std::string()> ReadLine;                  // chosen by StartReading

 private:
  std::string ReadRawLine();
  std::string ReadUtf16Line(bool bigEndian);
  bool Has(TReaderEOLType t) const { return (FEolMask >> static_cast<unsigned>(t)) & 1u; }
  // Position where the last `n` lines begin (0 when the file has no more).
  std::int64_t PositionOfLastLines(std::int32_t n, std::int64_t dataStart);

  std::int64_t FFooterPosition = 0;
  std::int64_t FLastLinePosition = 0;
  std::int32_t FFooterLines = 0;
  std::int32_t FCurrentLine = 0;
  std::int32_t FHeaderLines = 0;
  std::vector<TReaderEOLType> FLineTerminator;
  std::bitset<256> FNewLineChars;
  std::string FStopBytes;  // FNewLineChars as a list, for the scan
  unsigned FEolMask = 0;   // FLineTerminator as bits, for the per-byte tests
};

}  // namespace vyro
