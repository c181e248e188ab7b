/*
 * Reads a file through a sliding window of bytes and cuts it into lines of UTF-8 text. The base
 * class holds the window, and the current file position is the window's start plus the index into
 * it; reading, seeking and searching all keep to that. The line reader takes its bytes from there
 * and ends lines at the terminators chosen by SetLineTerminator. StartReading has to run after the
 * terminators, encoding and footer count are set: it picks the routine behind ReadLine, uses it to
 * find where the last line and the footer begin, and returns to the first line.
 */
#include "KelFileReader.h"

#include <algorithm>
#include <cstring>
#include <deque>

#include "keltools.h"

namespace vyro {

// ================================================================ buffered reader

TBufferedFileReader::TBufferedFileReader(const std::string& FileName, std::int32_t BufferSize) {
  if (!FFile.TryOpen(FileName, fs::OpenMode::Read)) throw EFileReader("File open error");
  try {
    FSize = FFile.Size();
  } catch (const std::exception&) {
    throw EFileReader("File error");
  }
  const std::size_t cap = static_cast<std::size_t>(std::max<std::int32_t>(BufferSize, 64));
  // The extra kKeepBack bytes hold data already read, so that the kept tail does not reduce the
  // room for new bytes.
  FBuffer.resize(cap + kKeepBack);
}

TBufferedFileReader::~TBufferedFileReader() = default;

// Loads the next bytes once the window is used up, sliding its last bytes to the front so that a
// short StepBack needs no new read. If a window of 100 bytes from position 0 keeps 10, it then
// starts at 90 and the file is read from 100. Returns false at the end of the file, with the
// position unchanged.
bool TBufferedFileReader::FillBuffer() {
  if (FBufPos < FBufLen) return true;
  const std::size_t keep = std::min(FBufLen, kKeepBack);
  if (keep > 0) std::memmove(FBuffer.data(), FBuffer.data() + FBufLen - keep, keep);
  FBufStart += static_cast<std::int64_t>(FBufLen - keep);
  FBufLen = keep;
  FBufPos = keep;
  std::size_t got;
  try {
    got = FFile.ReadAt(FBufStart + static_cast<std::int64_t>(keep), FBuffer.data() + keep,
                       FBuffer.size() - keep);
  } catch (const std::exception&) {
    throw EReader("Read error");
  }
  FBufLen += got;
  // The file may have grown since it was opened, so the known size follows what was really read.
  FSize = std::max(FSize, FBufStart + static_cast<std::int64_t>(FBufLen));
  return got > 0;
}

// May refill the window, which moves its bytes: take pointers into FBuffer after this call, not
// before.
bool TBufferedFileReader::AtEnd() { return FBufPos >= FBufLen && !FillBuffer(); }

// Stepping back beyond the window empties it through SetPosition, and a step to before the start
// of the file throws.
void TBufferedFileReader::StepBack(std::size_t n) {
  if (FBufPos >= n)
    FBufPos -= n;
  else
    SetPosition(GetPosition() - static_cast<std::int64_t>(n));
}

// Copies what the window holds, then refills it or reads directly, until Size bytes are done or
// the file ends. A failed read throws nothing here, so the caller has to compare the returned
// count with Size.
std::int64_t TBufferedFileReader::ReadFromFile(void* Buffer, std::int64_t Size) {
  if (Size <= 0 || Buffer == nullptr) return 0;
  auto* out = static_cast<std::uint8_t*>(Buffer);
  std::int64_t done = 0;
  try {
    while (done < Size) {
      if (FBufPos >= FBufLen) {
        const std::int64_t rest = Size - done;
        if (rest >= static_cast<std::int64_t>(FBuffer.size())) {
          // Large blocks go straight to the caller's memory.
          const std::int64_t pos = GetPosition();
          const std::size_t got = FFile.ReadAt(pos, out + done, static_cast<std::size_t>(rest));
          // The direct read bypassed the window, so it is emptied and placed just after the bytes
          // delivered; otherwise the next read would return old data.
          FBufStart = pos + static_cast<std::int64_t>(got);
          FBufLen = FBufPos = 0;
          done += static_cast<std::int64_t>(got);
          break;
        }
        if (!FillBuffer()) break;
      }
      const std::size_t n = static_cast<std::size_t>(
          std::min<std::int64_t>(static_cast<std::int64_t>(FBufLen - FBufPos), Size - done));
      std::memcpy(out + done, FBuffer.data() + FBufPos, n);
      FBufPos += n;
      done += static_cast<std::int64_t>(n);
    }
  } catch (const std::exception&) {
    // Reports what was copied; the caller sees the short count.
  }
  return done;
}

// Appends to Out without clearing it, one piece per window load, and consumes the zero byte
// without storing it. At the end of the file it returns false, and Out keeps the text read so far.
bool TBufferedFileReader::ReadToZero(std::string& Out) {
  for (;;) {
    if (AtEnd()) return false;
    const std::uint8_t* b = FBuffer.data() + FBufPos;
    const auto n = FBufLen - FBufPos;
    const void* z = std::memchr(b, 0, n);
    const std::size_t run =
        z ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(z) - b) : n;
    Out.append(reinterpret_cast<const char*>(b), run);
    FBufPos += run;
    if (z) {
      ++FBufPos;
      return true;
    }
  }
}

std::uint8_t TBufferedFileReader::ReadByteFromFile() {
  if (AtEnd()) throw EReader("Read error");
  return FBuffer[FBufPos++];
}

std::uint8_t TBufferedFileReader::PeekByte() {
  if (AtEnd()) throw EReader("Read error");
  return FBuffer[FBufPos];
}

void TBufferedFileReader::Skip(std::int64_t Count) {
  if (Count < 0) throw EReader("Seek error");
  if (Count == 0) return;
  SetPosition(GetPosition() + Count);
}

// Within the window, its end included, only the index moves. Elsewhere the window is emptied and
// the file is not touched until the next read, so a position past the end is accepted here and
// shows up as the end of the file later.
void TBufferedFileReader::SetPosition(std::int64_t Pos) {
  if (Pos >= FBufStart && Pos <= FBufStart + static_cast<std::int64_t>(FBufLen)) {
    FBufPos = static_cast<std::size_t>(Pos - FBufStart);
    return;
  }
  if (Pos < 0) throw EFileReader("File seek error");
  FBufStart = Pos;
  FBufLen = FBufPos = 0;
}

// Asks the file each time instead of returning FSize, so growth since opening is seen.
std::int64_t TBufferedFileReader::GetSize() const {
  try {
    return FFile.Size();
  } catch (const std::exception&) {
    throw EFileReader("File error");
  }
}

// Returns the distance from the current position to the first byte in Set, or -1 if none follows.
// The position does not change.
std::int64_t TBufferedFileReader::LocateL(const std::bitset<256>& Set) {
  // One byte wanted (a zero, a separator): memchr steps over a value of
  // hundreds of megabytes in a fraction of the time of a loop.
  int only = -1;
  if (Set.count() == 1)
    for (int b = 0; b < 256 && only < 0; ++b)
      if (Set[static_cast<std::size_t>(b)]) only = b;
  const auto find = [&](const std::uint8_t* p, std::size_t n) -> std::int64_t {
    if (only >= 0) {
      const void* z = std::memchr(p, only, n);
      return z ? static_cast<const std::uint8_t*>(z) - p : -1;
    }
    for (std::size_t i = 0; i < n; ++i)
      if (Set[p[i]]) return static_cast<std::int64_t>(i);
    return -1;
  };
  if (FBufPos < FBufLen)
    if (const std::int64_t at = find(FBuffer.data() + FBufPos, FBufLen - FBufPos); at >= 0)
      return at;
  // Look further without disturbing the buffer, so the position stays put.
  std::int64_t offset = static_cast<std::int64_t>(FBufLen - FBufPos);
  std::int64_t filePos = FBufStart + static_cast<std::int64_t>(FBufLen);
  std::vector<std::uint8_t> chunk(std::max<std::size_t>(FBuffer.size(), 4096));
  for (;;) {
    std::size_t got;
    try {
      got = FFile.ReadAt(filePos, chunk.data(), chunk.size());
    } catch (const std::exception&) {
      throw EReader("Read error");
    }
    if (got == 0) return -1;
    // offset counts the bytes already searched: with 3 unread bytes in the window and a hit at
    // index 2 of the first chunk, the result is 5.
    if (const std::int64_t at = find(chunk.data(), got); at >= 0) return offset + at;
    offset += static_cast<std::int64_t>(got);
    filePos += static_cast<std::int64_t>(got);
  }
}

// Returns fewer than Count bytes when the file ends first, and an empty string for a count of zero
// or less.
std::string TBufferedFileReader::ReadStr(std::int64_t Count) {
  if (Count <= 0) return {};
  if (Count <= static_cast<std::int64_t>(FBufLen - FBufPos)) {
    std::string s(reinterpret_cast<const char*>(FBuffer.data() + FBufPos),
                  static_cast<std::size_t>(Count));
    FBufPos += static_cast<std::size_t>(Count);
    return s;
  }
  // Never size the result by the request alone: a damaged header may ask for
  // far more than the file holds.
  const std::int64_t avail = std::max<std::int64_t>(0, GetSize() - GetPosition());
  const std::int64_t n = std::min(Count, avail);
  std::string s(static_cast<std::size_t>(n), '\0');
  const std::int64_t got = Read(s.data(), n);
  s.resize(static_cast<std::size_t>(got));
  return s;
}

std::string TBufferedFileReader::GetToEOF() {
  const std::int64_t avail = std::max<std::int64_t>(0, GetSize() - GetPosition());
  return ReadStr(avail);
}

// ================================================================ line reader

TkelFileReader::TkelFileReader(const std::string& FileName, std::int32_t BufferSize)
    : TBufferedFileReader(NormalizeFileName(FileName), BufferSize) {
  // A usable routine before StartReading, so a stray call never hits an
  // empty function.
  ReadLine = [this] { return AnsiToUtf8(ReadRawLine()); };
}

// Turns the comma-separated list into a bit mask, the list of terminators in enum order, and the
// bytes at which ReadRawLine has to stop and look. An unknown item counts as {CR}+{LF}.
void TkelFileReader::SetLineTerminator(const std::string& Value) {
  using E = TReaderEOLType;
  unsigned mask = 0;
  auto add = [&mask](E t) { mask |= 1u << static_cast<unsigned>(t); };
  for (const std::string& item : SplitByDelimiter(Value, ",")) {
    if (item == "{CR}+{LF}")
      add(E::eolCRLF);
    else if (item == "{LF}")
      add(E::eolLF);
    else if (item == "{CR}")
      add(E::eolCR);
    else if (item == "{EOF}")
      add(E::eolEOF);
    else if (item == "{LF}+{CR}")
      add(E::eolLFCR);
    else if (item.empty())
      add(E::eolZERO);
    else
      add(E::eolCRLF);
  }
  // The end of the file always ends a line, so a last line without a terminator is returned, not
  // refused.
  add(E::eolEOF);
  FEolMask = mask;
  FLineTerminator.clear();
  for (unsigned k = 0; k <= static_cast<unsigned>(E::eolZERO); ++k)
    if (mask & (1u << k)) FLineTerminator.push_back(static_cast<E>(k));

  // Only the first byte of a pair has to stop the scan; ReadRawLine checks the second itself.
  const bool cr = Has(E::eolCR) || Has(E::eolCRLF);
  const bool lf = Has(E::eolLF) || Has(E::eolLFCR);
  FNewLineChars.reset();
  if (cr) FNewLineChars.set(13);
  if (lf) FNewLineChars.set(10);
  // Zero is a stop byte only when neither CR nor LF is; beside them it stays part of the line.
  if (!cr && !lf && Has(E::eolZERO) && !Has(E::eolEOFAtEOF)) FNewLineChars.set(0);
  if (Has(E::eolEOFAtEOF)) FNewLineChars.set(26);
  // At most three bytes can be set here (10, 13 and 26), and ReadRawLine compares against just
  // three.
  FStopBytes.clear();
  for (int b = 0; b < 256; ++b)
    if (FNewLineChars[static_cast<std::size_t>(b)]) FStopBytes += static_cast<char>(b);
}

// Returns the bytes of the next line without its terminator and without conversion. When CR and
// CR+LF both end lines, the bytes a CR LF b CR c give the lines a, b and c.
std::string TkelFileReader::ReadRawLine() {
  using E = TReaderEOLType;
  std::string line;
  const std::size_t nStop = FStopBytes.size();
  const auto s0 = static_cast<std::uint8_t>(nStop > 0 ? FStopBytes[0] : 0);
  // Missing stop bytes repeat the one before, so the comparison with three bytes stays correct for
  // two.
  const auto s1 = static_cast<std::uint8_t>(nStop > 1 ? FStopBytes[1] : s0);
  const auto s2 = static_cast<std::uint8_t>(nStop > 2 ? FStopBytes[2] : s1);
  for (;;) {
    // Copy the run up to the next stop byte in one piece per buffer load.
    bool found = false;
    while (!found) {
      if (AtEnd()) break;
      const std::uint8_t* b = FBuffer.data() + FBufPos;
      const std::uint8_t* e = FBuffer.data() + FBufLen;
      const std::uint8_t* hit = e;
      if (nStop == 1) {
        if (const void* h = std::memchr(b, s0, static_cast<std::size_t>(e - b)))
          hit = static_cast<const std::uint8_t*>(h);
      } else if (nStop > 1) {
        hit = b;
        while (hit < e && *hit != s0 && *hit != s1 && *hit != s2) ++hit;
      }
      line.append(reinterpret_cast<const char*>(b), static_cast<std::size_t>(hit - b));
      FBufPos += static_cast<std::size_t>(hit - b);
      found = hit != e;
    }
    if (!found) {
      if (!Has(E::eolEOF)) throw EReader("Read error");
      break;
    }
    const std::uint8_t c = ReadByte();
    bool ended = false;
    // A single LF or CR ends the line at once only if no pair starting with it is also accepted;
    // otherwise the next byte has to be seen first.
    if ((c == 10 && Has(E::eolLF) && !Has(E::eolLFCR)) ||
        (c == 13 && Has(E::eolCR) && !Has(E::eolCRLF)) || (c == 0 && Has(E::eolZERO))) {
      ended = true;
    } else if ((c == 10 && Has(E::eolLFCR)) || (c == 13 && Has(E::eolCRLF))) {
      const bool aloneOk = c == 10 ? Has(E::eolLF) : Has(E::eolCR);
      const std::uint8_t second = c == 10 ? 13 : 10;
      if (AtEnd()) {
        // With no byte left to complete the pair, a lone CR or LF ends the line only if it is
        // accepted by itself; if not, it becomes part of the text.
        ended = aloneOk;
      } else {
        const std::uint8_t d = ReadByte();
        if (d == second) {
          ended = true;
        } else {
          // The byte after is given back because it may start a terminator of its own, as the
          // second CR in CR CR LF does.
          StepBack(1);
          ended = aloneOk;
        }
      }
    }
    if (ended) break;
    // Not a line end here: the byte belongs to the line.
    line += static_cast<char>(c);
  }
  ++FCurrentLine;
  return line;
}

std::string TkelFileReader::ReadLn() { return ReadRawLine(); }

std::string TkelFileReader::ReadLnUTF8() { return SanitizeUtf8(ReadRawLine()); }

// Follows the line-end rules of ReadRawLine on 16-bit units, except that a zero unit never ends a
// line. The units are converted together at the end, so surrogate pairs stay whole.
std::string TkelFileReader::ReadUtf16Line(bool bigEndian) {
  using E = TReaderEOLType;
  auto readUnit = [this, bigEndian](char16_t& u) {
    if (AtEnd()) return false;
    const std::uint8_t a = ReadByte();
    // Half a unit at the end of the file is an error, not the end of a line.
    if (AtEnd()) throw EReader("Read error");
    const std::uint8_t b = ReadByte();
    u = bigEndian ? static_cast<char16_t>((a << 8) | b) : static_cast<char16_t>((b << 8) | a);
    return true;
  };
  std::u16string units;
  for (;;) {
    char16_t u;
    if (!readUnit(u)) {
      if (!Has(E::eolEOF)) throw EReader("Read error");
      break;
    }
    bool ended = false;
    if ((u == 10 && Has(E::eolLF) && !Has(E::eolLFCR)) ||
        (u == 13 && Has(E::eolCR) && !Has(E::eolCRLF))) {
      ended = true;
    } else if ((u == 10 && Has(E::eolLFCR)) || (u == 13 && Has(E::eolCRLF))) {
      const bool aloneOk = u == 10 ? Has(E::eolLF) : Has(E::eolCR);
      const char16_t second = u == 10 ? 13 : 10;
      char16_t d;
      if (!readUnit(d)) {
        ended = aloneOk;
      } else if (d == second) {
        ended = true;
      } else {
        // One unit is two bytes.
        StepBack(2);
        ended = aloneOk;
      }
    }
    if (ended) break;
    units += u;
  }
  ++FCurrentLine;
  return Utf16ToUtf8(units);
}

// Finds where the last n lines begin by reading the tail of the file, starting 64 KB further back
// each time until more than n line ends turn up. It needs ReadLine and the terminators set up, and
// it changes both position and line count.
std::int64_t TkelFileReader::PositionOfLastLines(std::int32_t n, std::int64_t dataStart) {
  const std::int64_t size = GetSize();
  const bool utf16 =
      FEncoding == TKelFileEncoding::ftUTF16LSB || FEncoding == TKelFileEncoding::ftUTF16MSB;
  for (std::int64_t back = 65536;; back += 65536) {
    std::int64_t start = std::max(dataStart, size - back);
    // Keep UTF-16 code units aligned with the first one after the mark.
    if (utf16 && (start - dataStart) % 2 != 0) --start;
    SetPosition(start);
    // Only the last n + 1 line ends are needed.
    std::deque<std::int64_t> ends;
    std::int64_t count = 0;
    while (!AtEnd()) {
      ReadLine();
      ends.push_back(GetPosition());
      if (static_cast<std::int64_t>(ends.size()) > static_cast<std::int64_t>(n) + 1)
        ends.pop_front();
      ++count;
    }
    // The oldest of the n + 1 ends is where the last n lines start: with lines ending at 10, 20
    // and 30 and n = 1, the ends kept are 20 and 30, and the result is 20. A first line cut by the
    // starting point does no harm, since only its end is used.
    if (count > n) return ends.front();
    // The file has no more than n lines. Any position after a read is above 0, so all of them
    // count as last lines.
    if (start <= dataStart) return 0;
  }
}

void TkelFileReader::StartReading() {
  using F = TKelFileEncoding;
  SetPosition(0);
  std::uint8_t b[6] = {};
  const std::int64_t n = Read(b, 6);
  F detected = F::ftAsci;
  std::int64_t markLen = 0;
  if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) detected = F::ftUTF16LSB, markLen = 2;
  if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) detected = F::ftUTF16MSB, markLen = 2;
  if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) detected = F::ftUTF8, markLen = 3;
  // Tested after UTF-16 because this mark begins with the same FF FE; the longer match has to win.
  if (n >= 4 && b[0] == 0xFF && b[1] == 0xFE && b[2] == 0 && b[3] == 0)
    detected = F::ftUTF32LSB, markLen = 4;
  if (n >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 0xFE && b[3] == 0xFF)
    detected = F::ftUTF32MSB, markLen = 4;
  // A set Encoding overrides the detected one, but a mark that was found is still skipped.
  FEncoding = Encoding != F::ftAuto ? Encoding : detected;
  SetPosition(markLen);

  switch (FEncoding) {
    case F::ftUTF8:
      ReadLine = [this] { return ReadLnUTF8(); };
      break;
    case F::ftUTF16LSB:
      ReadLine = [this] { return ReadUtf16Line(false); };
      break;
    case F::ftUTF16MSB:
      ReadLine = [this] { return ReadUtf16Line(true); };
      break;
    default:
      ReadLine = [this] { return AnsiToUtf8(ReadRawLine()); };
      break;
  }

  // Has to follow the switch, since the search reads through ReadLine. The position and line count
  // it disturbs are reset below.
  FLastLinePosition = PositionOfLastLines(1, markLen);
  FFooterPosition = FFooterLines <= 0 ? GetSize() : PositionOfLastLines(FFooterLines, markLen);
  SetPosition(markLen);
  FCurrentLine = 0;
}

// Reads LineNo lines from the current position and returns the last one, or the file's last line
// if there are fewer. The position is restored, but the line count restarts at 0, so the header
// test counts anew.
std::string TkelFileReader::GetLine(std::int64_t LineNo) {
  const std::int64_t start = GetPosition();
  std::string last;
  for (std::int64_t k = 0; k < LineNo && !AtEnd(); ++k) last = ReadLine();
  SetPosition(start);
  FCurrentLine = 0;
  return last;
}

// Asked after a line is read, when FCurrentLine is that line's number counted from 1.
bool TkelFileReader::IsHeaderLine() const { return FCurrentLine <= FHeaderLines; }

bool TkelFileReader::IsFooterLine() const {
  // Strictly greater, because the position is already past the line just read: with a footer
  // starting at 20, the line ending at 20 is data and the next one is footer.
  return FFooterLines > 0 && GetPosition() > FFooterPosition;
}

bool TkelFileReader::IsLastLine() const { return GetPosition() > FLastLinePosition; }

}  // namespace vyro
