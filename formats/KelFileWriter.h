// Buffered text writer for the text exports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FileSys.h"
#include "KelTypes.h"

namespace vyro {

class TKelFileWriter {
 public:
  // Raises std::runtime_error "File Is In Use:" + Filename when another
  // process holds the file; platform errors when it cannot be created.
  TKelFileWriter(const std::string& Filename, bool Append, TKelFileEncoding Encoding);
  ~TKelFileWriter();  // flushes and closes
  TKelFileWriter(const TKelFileWriter&) = delete;
  TKelFileWriter& operator=(const TKelFileWriter&) = delete;

  TKelFileEncoding Encoding() const { return FEncoding; }
  const std::string& NewLine() const { return FNewLine; }
  void SetNewLine(const std::string& v);
  const std::string& Quote() const { return FQuote; }
  void SetQuote(const std::string& v);
  const std::string& Delimiter() const { return FDelimiter; }
  void SetDelimiter(const std::string& v);

  void Write(const std::string& Value);
  void Write(const void* Buffer, std::size_t Count);  // raw bytes
  void WriteBytes(const std::vector<std::uint8_t>& Bytes);
  void WriteLine();
  void WriteLine(const std::string& Value);
  void WriteQD(const std::string& Value);
  void WriteQLine(const std::string& Value);
  void WriteString(const std::string& Value);
  void WriteToLog(const std::string& Status, const std::string& SDateTime,
                  const std::string& LogMessage);
  void WriteToLog(const std::string& Status, const std::string& SDateTime, const std::string& RowNo,
                  const std::string& LogMessage);
  std::int64_t Position() const;
  void SetPosition(std::int64_t Pos);
  void Flush();
  // Flushes and closes, raising any pending write error (the destructor
  // cannot report one).
  void Close();

  // Encodes a text with this writer's encoding.
  std::vector<std::uint8_t> Encode(const std::string& Value) const;

 private:
  TKelFileEncoding FEncoding;
  std::string FNewLine, FQuote, FDelimiter;
  std::vector<std::uint8_t> FBNewLine, FBQuote, FBDelimiter;
  fs::File FStream;
  std::vector<std::uint8_t> FBuffer;
};

}  // namespace vyro
