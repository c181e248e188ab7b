/*
 * Turns UTF-8 text into bytes of one fixed encoding and gathers them in a memory buffer ahead of
 * the file. Text, raw bytes and separators share that buffer, so mixed calls reach the file in the
 * order they were made. The newline, quote and delimiter are encoded once, when set, and the line,
 * field and log methods place those stored bytes around the values. Bytes leave the buffer when
 * the next write would overfill it, on Flush, on a change of position and on Close, after which a
 * write throws.
 */
#include "KelFileWriter.h"

#include <cstring>
#include <stdexcept>

#include "keltools.h"

namespace vyro {

namespace {
constexpr std::size_t kWriteBufferSize = 65536;
}

// No byte order mark is written here. Quote and delimiter stay empty until they are set, so
// WriteQD adds nothing around the value before that.
TKelFileWriter::TKelFileWriter(const std::string& Filename, bool Append, TKelFileEncoding Encoding)
    : FEncoding(Encoding) {
  if (IsFileInUse(Filename)) throw std::runtime_error("File Is In Use:" + Filename);
  if (Append && fs::Exists(Filename)) {
    FStream = fs::File(Filename, fs::OpenMode::AppendExclusive);
    // New bytes must follow the old ones, and Position then counts from the start of the whole
    // file.
    FStream.Seek(FStream.Size());
  } else {
    FStream = fs::File(Filename, fs::OpenMode::CreateTruncate);
  }
  FBuffer.reserve(kWriteBufferSize);
  SetNewLine("\r\n");
}

TKelFileWriter::~TKelFileWriter() {
  try {
    Close();
  } catch (...) {
    // A destructor cannot report; callers who care call Close().
  }
}

std::vector<std::uint8_t> TKelFileWriter::Encode(const std::string& Value) const {
  std::vector<std::uint8_t> out;
  switch (FEncoding) {
    case TKelFileEncoding::ftUTF8: {
      const std::string clean = SanitizeUtf8(Value);
      out.assign(clean.begin(), clean.end());
      break;
    }
    case TKelFileEncoding::ftUTF16LSB:
    case TKelFileEncoding::ftUTF16MSB: {
      const bool be = FEncoding == TKelFileEncoding::ftUTF16MSB;
      const std::u16string units = Utf8ToUtf16(Value);
      out.reserve(units.size() * 2);
      for (char16_t u : units) {
        const auto hi = static_cast<std::uint8_t>(u >> 8), lo = static_cast<std::uint8_t>(u & 0xFF);
        // The euro sign, U+20AC, goes out as 20 AC in big-endian order and as AC 20 in
        // little-endian order.
        out.push_back(be ? hi : lo);
        out.push_back(be ? lo : hi);
      }
      break;
    }
    default: {
      // 7-bit ASCII: one substitute byte per character it cannot hold.
      const std::u16string units = Utf8ToUtf16(Value);
      out.reserve(units.size());
      for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (u < 0x80) {
          out.push_back(static_cast<std::uint8_t>(u));
        } else {
          out.push_back('?');
          // A high surrogate and its partner are one character: U+1F600 arrives as D83D DE00 and
          // leaves as a single '?'.
          if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size()) ++i;
        }
      }
      break;
    }
  }
  return out;
}

void TKelFileWriter::SetNewLine(const std::string& v) {
  FNewLine = v;
  FBNewLine = Encode(v);
}

void TKelFileWriter::SetQuote(const std::string& v) {
  FQuote = v;
  FBQuote = Encode(v);
}

void TKelFileWriter::SetDelimiter(const std::string& v) {
  FDelimiter = v;
  FBDelimiter = Encode(v);
}

void TKelFileWriter::Write(const void* Buffer, std::size_t Count) {
  if (!FStream.IsOpen()) throw std::runtime_error("File is closed");
  const auto* p = static_cast<const std::uint8_t*>(Buffer);
  // With 65530 bytes held, 10 more cause a flush and then start the emptied buffer. A block of
  // 65536 bytes or more goes straight to the file after that flush, which keeps the earlier bytes
  // ahead of it.
  if (FBuffer.size() + Count > kWriteBufferSize) {
    Flush();
    if (Count >= kWriteBufferSize) {
      FStream.Write(p, Count);
      return;
    }
  }
  FBuffer.insert(FBuffer.end(), p, p + Count);
}

void TKelFileWriter::WriteBytes(const std::vector<std::uint8_t>& Bytes) {
  Write(Bytes.data(), Bytes.size());
}

void TKelFileWriter::Write(const std::string& Value) {
  if (FEncoding == TKelFileEncoding::ftUTF8) {
    // The common case writes straight from the text when it is valid, with
    // no copy made per write.
    if (IsValidUtf8(Value)) {
      Write(Value.data(), Value.size());
      return;
    }
    const std::string clean = SanitizeUtf8(Value);
    Write(clean.data(), clean.size());
    return;
  }
  WriteBytes(Encode(Value));
}

void TKelFileWriter::WriteLine() { WriteBytes(FBNewLine); }

void TKelFileWriter::WriteLine(const std::string& Value) {
  Write(Value);
  WriteBytes(FBNewLine);
}

// Leaves a delimiter behind the value, so the last field of a row belongs to WriteQLine, which
// ends with the newline instead.
void TKelFileWriter::WriteQD(const std::string& Value) {
  WriteBytes(FBQuote);
  Write(Value);
  WriteBytes(FBQuote);
  WriteBytes(FBDelimiter);
}

void TKelFileWriter::WriteQLine(const std::string& Value) {
  WriteBytes(FBQuote);
  Write(Value);
  WriteBytes(FBQuote);
  WriteBytes(FBNewLine);
}

// Binary form, the same whatever the writer's encoding: a four-byte little-endian count of UTF-16
// units, then the units, low byte first. "A" becomes 01 00 00 00 41 00; a surrogate pair counts as
// two.
void TKelFileWriter::WriteString(const std::string& Value) {
  const std::u16string units = Utf8ToUtf16(Value);
  const auto n = static_cast<std::uint32_t>(units.size());
  std::vector<std::uint8_t> out;
  out.reserve(4 + units.size() * 2);
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(n >> (8 * k)));
  for (char16_t u : units) {
    out.push_back(static_cast<std::uint8_t>(u & 0xFF));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  WriteBytes(out);
}

void TKelFileWriter::WriteToLog(const std::string& Status, const std::string& SDateTime,
                                const std::string& LogMessage) {
  Write(Status);
  WriteBytes(FBDelimiter);
  Write(SDateTime);
  WriteBytes(FBDelimiter);
  Write(LogMessage);
  WriteBytes(FBNewLine);
}

void TKelFileWriter::WriteToLog(const std::string& Status, const std::string& SDateTime,
                                const std::string& RowNo, const std::string& LogMessage) {
  Write(Status);
  WriteBytes(FBDelimiter);
  Write(SDateTime);
  WriteBytes(FBDelimiter);
  Write(RowNo);
  WriteBytes(FBDelimiter);
  Write(LogMessage);
  WriteBytes(FBNewLine);
}

// The file's own offset lags behind by what is still buffered, so the two are added.
std::int64_t TKelFileWriter::Position() const {
  return FStream.Tell() + static_cast<std::int64_t>(FBuffer.size());
}

void TKelFileWriter::SetPosition(std::int64_t Pos) {
  // Buffered bytes belong at the old position; moving first would write them at the new one.
  Flush();
  FStream.Seek(Pos);
}

void TKelFileWriter::Flush() {
  if (FBuffer.empty()) return;
  // Cleared first: a failed write must not be repeated by the destructor.
  std::vector<std::uint8_t> pending;
  pending.swap(FBuffer);
  FBuffer.reserve(kWriteBufferSize);
  FStream.Write(pending.data(), pending.size());
}

void TKelFileWriter::Close() {
  if (!FStream.IsOpen()) return;
  try {
    Flush();
  } catch (...) {
    // The file is closed even when the last write fails, so a second Close returns at once and the
    // caller still gets the error.
    FStream.Close();
    throw;
  }
  FStream.Close();
}

}  // namespace vyro
