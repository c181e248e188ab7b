/*
 * Runs TkelFileReader over small temporary files and checks its lines, positions, flags and
 * errors. Two layers are covered: ReadLn and the byte operations work on the file's bytes
 * directly, while StartReading settles the encoding and ReadLine then returns UTF-8. Terminator,
 * encoding, header and footer settings are made before StartReading. Many tests use a 64-byte
 * buffer so that lines, searches and terminators cross a refill.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KelFileReader.h"
#include "TestSupport.h"
#include "keltools.h"

using namespace vyro;
using vyro::test::TempDir;
using vyro::test::WriteFileBytes;

namespace {

// Takes ints because values such as 0xFF would be a narrowing error in a list of char. A list can
// also hold zero bytes, where a string built from a bare literal would end.
std::string Bytes(std::initializer_list<int> bs) {
  std::string s;
  for (int b : bs) s += static_cast<char>(b);
  return s;
}

// Writes `content`, opens it with a small buffer (so lines cross refills)
// and reads every line with ReadLn.
std::vector<std::string> ReadAllLines(const std::string& content, const std::string& terminator,
                                      std::int32_t bufferSize = 64) {
  // Declared before the reader, so the reader is destroyed and its file closed before the folder
  // is removed.
  TempDir dir;
  const auto path = dir / "f.txt";
  WriteFileBytes(path, content);
  TkelFileReader r(path.string(), bufferSize);
  r.SetLineTerminator(terminator);
  std::vector<std::string> lines;
  while (!r.Eof()) lines.push_back(r.ReadLn());
  return lines;
}

}  // namespace

// The cases show that a terminator at the end of the file adds no empty last line, that a pair is
// preferred over its first byte alone, and that bytes of an unlisted terminator stay in the text.
// With the CRLF pair alone, a CR b CR LF is one line which keeps its first CR.
TEST(KelFileReader, LineTerminatorRules) {
  const std::string longRun(1000, 'x');  // crosses several buffer refills
  struct Case {
    const char* name;
    std::string content;
    std::string terminator;
    std::vector<std::string> lines;
  } cases[] = {
      {"zero-terminated", Bytes({'a', 'b', 0, 0, 'c'}), "", {"ab", "", "c"}},
      {"lone CR kept with CRLF only",
       Bytes({'a', 13, 'b', 13, 10}),
       "{CR}+{LF}",
       {Bytes({'a', 13, 'b'})}},
      {"CRLF and LF mixed", "one\ntwo\r\nthree", "{CR}+{LF},{LF}", {"one", "two", "three"}},
      {"EOF only", std::string("a\r\nb\0c", 6), "{EOF}", {std::string("a\r\nb\0c", 6)}},
      {"CR alone", "a\rb\r", "{CR}", {"a", "b"}},
      {"CR with CRLF prefers the pair", "a\r\nb\rc", "{CR}+{LF},{CR}", {"a", "b", "c"}},
      {"LFCR pair", "a\n\rb\nc", "{LF}+{CR}", {"a", "b\nc"}},
      {"unknown item means CRLF", "a\tb\r\nc", "TAB", {"a\tb", "c"}},
      {"zero is no stop byte with LF",
       std::string("a\0b\nc", 5),
       ",{LF}",
       {std::string("a\0b", 3), "c"}},
      {"CR at the very end with CRLF only", "a\r", "{CR}+{LF}", {"a\r"}},
      {"CR at the end, accepted alone", "a\r", "{CR}+{LF},{CR}", {"a"}},
      {"long line across refills", longRun + "\r\n" + longRun, "{CR}+{LF}", {longRun, longRun}},
      {"items are exact", "a\nb", "{lf}", {"a\nb"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadAllLines(c.content, c.terminator), c.lines) << c.name;
}

TEST(KelFileReader, CountsLinesAndEndsAtEof) {
  TempDir dir;
  WriteFileBytes(dir / "z", Bytes({'a', 'b', 0, 0, 'c'}));
  TkelFileReader r((dir / "z").string(), 1024);
  r.SetLineTerminator("");
  EXPECT_EQ(r.ReadLn(), "ab");
  EXPECT_EQ(r.ReadLnUTF8(), "");
  EXPECT_EQ(r.ReadLn(), "c");
  // The empty line between the two zero bytes counts too, and ReadLn and ReadLnUTF8 advance the
  // same counter.
  EXPECT_EQ(r.CurrentLine(), 3);
  EXPECT_TRUE(r.Eof());
  EXPECT_EQ(r.ReadLn(), "");  // past the end the end of the file ends an empty line
}

TEST(KelFileReader, ReadLnUTF8ReplacesMalformedBytes) {
  TempDir dir;
  WriteFileBytes(dir / "u", "caf\xC3\xA9\n\xFF\xFEx\n");
  TkelFileReader r((dir / "u").string(), 1024);
  r.SetLineTerminator("{LF}");
  EXPECT_EQ(r.ReadLnUTF8(), "caf\xC3\xA9");
  // FF and FE are each replaced by their own U+FFFD, so two bad bytes give two marks. The
  // well-formed pair C3 A9 above passes unchanged.
  EXPECT_EQ(r.ReadLnUTF8(), "\xEF\xBF\xBD\xEF\xBF\xBDx");
}

TEST(KelFileReader, ByteOperations) {
  TempDir dir;
  std::string content;
  // Each byte tells its own position up to 250, and then the pattern starts again at 0. Its period
  // of 251 does not divide evenly into 64-byte buffers, so data taken from the wrong buffer would
  // show.
  for (int i = 0; i < 300; ++i) content += static_cast<char>(i % 251);
  WriteFileBytes(dir / "b", content);
  TkelFileReader r((dir / "b").string(), 64);
  EXPECT_EQ(r.GetSize(), 300);
  EXPECT_EQ(r.PeekByte(), 0);
  EXPECT_EQ(r.ReadByte(), 0);
  EXPECT_EQ(r.GetPosition(), 1);
  r.Skip(99);
  EXPECT_EQ(r.GetPosition(), 100);
  EXPECT_EQ(r.ReadByte(), 100);
  std::bitset<256> set;
  set.set(250);
  // The result is a distance from the current position: 101 + 149 = 250, where the byte 250
  // stands. Values end at 250, so the later search for 255 finds nothing and gives -1.
  EXPECT_EQ(r.LocateL(set), 149);  // beyond the buffered bytes, position kept
  EXPECT_EQ(r.GetPosition(), 101);
  set.reset();
  set.set(255);
  EXPECT_EQ(r.LocateL(set), -1);
  // Shows that the failed search, which ran to the end of the file, also left the position at 101.
  EXPECT_EQ(r.ReadStr(3), content.substr(101, 3));
  r.SetPosition(10);
  EXPECT_EQ(r.ReadByte(), 10);
  r.SetPosition(290);
  EXPECT_EQ(r.ReadStr(1000), content.substr(290));  // short at the end, not sized by the request
  EXPECT_TRUE(r.Eof());
  EXPECT_EQ(r.ReadStr(5), "");
  char buf[8];
  EXPECT_EQ(r.Read(buf, 8), 0);
  r.SetPosition(0);
  std::string big(200, '\0');
  EXPECT_EQ(r.Read(big.data(), 200), 200);  // larger than the buffer: read straight through
  EXPECT_EQ(big, content.substr(0, 200));
  EXPECT_EQ(r.ReadByte(), 200);
  EXPECT_EQ(r.GetToEOF(), content.substr(201));
  // A position past the end is accepted and simply counts as the end of the file, whereas a
  // negative one is an error.
  r.SetPosition(5000);
  EXPECT_TRUE(r.Eof());
  EXPECT_EQ(r.Read(buf, 8), 0);
}

TEST(KelFileReader, ErrorsCarryTheirTextAndClass) {
  TempDir dir;
  WriteFileBytes(dir / "one", "x");
  // The EFileReader handler stands first so that such an error is not taken for a plain EReader.
  // The flag says which of the two is expected, and the text must match exactly.
  auto expectError = [](auto&& fn, const char* text, bool fileError) {
    try {
      fn();
      ADD_FAILURE() << "no error for " << text;
    } catch (const EFileReader& e) {
      EXPECT_TRUE(fileError) << text;
      EXPECT_STREQ(e.what(), text);
    } catch (const EReader& e) {
      EXPECT_FALSE(fileError) << text;
      EXPECT_STREQ(e.what(), text);
    }
  };
  expectError([&] { TkelFileReader r((dir / "missing").string(), 64); }, "File open error", true);
  // A folder must fail at opening, like a missing file. Some platforms let a folder be opened for
  // reading and fail only at the first read.
  expectError([&] { TkelFileReader r(dir.path().string(), 64); }, "File open error", true);
  TkelFileReader r((dir / "one").string(), 64);
  // Uses up the file's single byte. At the end ReadByte and PeekByte throw, unlike Read and
  // ReadStr, which return less than was asked for.
  r.ReadByte();
  expectError([&] { r.ReadByte(); }, "Read error", false);
  expectError([&] { r.PeekByte(); }, "Read error", false);
  expectError([&] { r.Skip(-1); }, "Seek error", false);
  expectError([&] { r.SetPosition(-5); }, "File seek error", true);
}

TEST(KelFileReader, NameIsNormalized) {
  TempDir dir;
  WriteFileBytes(dir / "q.txt", "hello");
  // The quotes around the path are not part of the name and must be taken off before the file is
  // opened.
  TkelFileReader r("\"" + (dir / "q.txt").string() + "\"", 64);
  r.SetLineTerminator("{EOF}");
  EXPECT_EQ(r.ReadLn(), "hello");
}

TEST(KelFileReader, LargeZeroTerminatedHeaderReadsWhole) {
  TempDir dir;
  std::string header = "<QvdTableHeader>";
  // Over 3 MiB, so the line spans more than twelve buffers of 262144 bytes. The CR LF pairs inside
  // must not end it.
  while (header.size() < 3u * 1024 * 1024)
    header += "<QvdFieldHeader><FieldName>F</FieldName></QvdFieldHeader>\r\n";
  WriteFileBytes(dir / "h", header + std::string(1, '\0') + "DATA");
  TkelFileReader r((dir / "h").string(), 262144);
  r.SetLineTerminator("");
  EXPECT_EQ(r.ReadLn(), header);
  // The zero byte is consumed but not returned, so the position is one past the header and the
  // next read starts at DATA.
  EXPECT_EQ(r.GetPosition(), static_cast<std::int64_t>(header.size() + 1));
  EXPECT_EQ(r.ReadStr(4), "DATA");
}

// A UTF-32 LE mark begins with the two bytes of the UTF-16 LE mark, so the longer one has to be
// recognized first. In the UTF-16 BE case D83D DE00 is a surrogate pair and becomes one character
// of four UTF-8 bytes.
TEST(KelFileReader, StartReadingDetectsMarks) {
  struct Case {
    const char* name;
    std::string content;
    TKelFileEncoding forced;
    TKelFileEncoding expected;
    std::vector<std::string> lines;
  } cases[] = {
      {"no mark", "a\r\nb", TKelFileEncoding::ftAuto, TKelFileEncoding::ftAsci, {"a", "b"}},
      {"ANSI text",
       "caf\xE9\r\n",
       TKelFileEncoding::ftAuto,
       TKelFileEncoding::ftAsci,
       {"caf\xC3\xA9"}},
      {"UTF-8 mark",
       "\xEF\xBB\xBF"
       "caf\xC3\xA9\r\nx",
       TKelFileEncoding::ftAuto,
       TKelFileEncoding::ftUTF8,
       {"caf\xC3\xA9", "x"}},
      {"UTF-16 LE, last line ends with CR LF",
       Bytes({0xFF, 0xFE, 'a', 0, 0xE9, 0, 13, 0, 10, 0, 'b', 0, 13, 0, 10, 0}),
       TKelFileEncoding::ftAuto,
       TKelFileEncoding::ftUTF16LSB,
       {"a\xC3\xA9", "b"}},
      {"UTF-16 BE",
       Bytes({0xFE, 0xFF, 0, 'a', 0, 13, 0, 10, 0xD8, 0x3D, 0xDE, 0x00}),
       TKelFileEncoding::ftAuto,
       TKelFileEncoding::ftUTF16MSB,
       {"a", "\xF0\x9F\x98\x80"}},
      {"UTF-32 LE mark overrides UTF-16",
       Bytes({0xFF, 0xFE, 0, 0, 'a', '\r', '\n'}),
       TKelFileEncoding::ftAuto,
       TKelFileEncoding::ftUTF32LSB,
       {"a"}},
      {"UTF-32 BE",
       Bytes({0, 0, 0xFE, 0xFF, 'z'}),
       TKelFileEncoding::ftAuto,
       TKelFileEncoding::ftUTF32MSB,
       {"z"}},
      {"caller's choice wins, position after the mark",
       "\xEF\xBB\xBF"
       "caf\xE9",
       TKelFileEncoding::ftAsci,
       TKelFileEncoding::ftAsci,
       {"caf\xC3\xA9"}},
      {"short file", "\xFF", TKelFileEncoding::ftAuto, TKelFileEncoding::ftAsci, {"\xC3\xBF"}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    WriteFileBytes(dir / "s", c.content);
    TkelFileReader r((dir / "s").string(), 64);
    r.SetLineTerminator("{CR}+{LF}");
    // Has to be set before StartReading, which leaves the encoding in use in FEncoding. A forced
    // encoding still skips the mark: the E9 after a UTF-8 mark is then read as a single-byte
    // character.
    r.Encoding = c.forced;
    r.StartReading();
    EXPECT_EQ(r.FEncoding, c.expected) << c.name;
    std::vector<std::string> lines;
    while (!r.Eof()) lines.push_back(r.ReadLine());
    EXPECT_EQ(lines, c.lines) << c.name;
  }
}

TEST(KelFileReader, Utf16OddByteIsAReadError) {
  TempDir dir;
  // The mark and one whole unit are followed by half a unit. The error comes from StartReading
  // already, before a line is asked for.
  WriteFileBytes(dir / "o", Bytes({0xFF, 0xFE, 'a', 0, 'b'}));
  TkelFileReader r((dir / "o").string(), 64);
  r.SetLineTerminator("{CR}+{LF}");
  EXPECT_THROW(r.StartReading(), EReader);
}

TEST(KelFileReader, HeaderFooterAndLastLine) {
  TempDir dir;
  std::string content;
  for (int i = 1; i <= 5; ++i) content += "line" + std::to_string(i) + "\r\n";
  WriteFileBytes(dir / "l", content);
  TkelFileReader r((dir / "l").string(), 64);
  r.SetLineTerminator("{CR}+{LF}");
  r.SetHeaderLines(1);
  r.SetFooterLines(2);
  r.StartReading();
  // Lines are numbered from 1, and a number past the end gives the last line. GetLine leaves the
  // position alone, so the loop below still starts at line1.
  EXPECT_EQ(r.GetLine(3), "line3");
  EXPECT_EQ(r.GetPosition(), 0);
  EXPECT_EQ(r.GetLine(99), "line5");
  std::vector<std::string> kinds;
  while (!r.Eof()) {
    const std::string line = r.ReadLine();
    // The flags describe the line just read, so they are asked after ReadLine. With five lines and
    // a footer of two, line4 and line5 are footer lines, and line5 is also the last.
    kinds.push_back(line + (r.IsHeaderLine() ? " H" : "") + (r.IsFooterLine() ? " F" : "") +
                    (r.IsLastLine() ? " L" : ""));
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"line1 H", "line2", "line3", "line4 F", "line5 F L"}));
}

TEST(KelFileReader, LastLineFoundBeyondTheFirstWindow) {
  // A last line longer than the 64 KiB window forces the search further back.
  TempDir dir;
  const std::string last(70000, 'y');
  // The last line has no terminator, so the only LF lies 70000 bytes before the end, outside the
  // first 65536 bytes searched.
  WriteFileBytes(dir / "w", "first\n" + last);
  TkelFileReader r((dir / "w").string(), 4096);
  r.SetLineTerminator("{LF}");
  r.StartReading();
  EXPECT_EQ(r.ReadLine(), "first");
  EXPECT_FALSE(r.IsLastLine());
  EXPECT_EQ(r.ReadLine(), last);
  EXPECT_TRUE(r.IsLastLine());
  // Being the last line does not make it a footer line, since no footer was set.
  EXPECT_FALSE(r.IsFooterLine());
}

TEST(KelFileReader, TerminatorsSplitAcrossBufferRefills) {
  // Every placement of a pair relative to the buffer's end: the decision
  // that needs the byte after a CR must see it, and a put-back must land.
  for (std::size_t pad = 0; pad < 140; ++pad) {
    // 140 paddings cover more than two 64-byte buffers. With 63 the first CR is the last byte of a
    // buffer, and with 62 the second CR is, so its LF arrives only with the refill.
    const std::string x(pad, 'x');
    EXPECT_EQ(ReadAllLines(x + "\r\r\nz", "{CR}+{LF}"), (std::vector<std::string>{x + "\r", "z"}))
        << pad;
    EXPECT_EQ(ReadAllLines(x + "\r" + "y\r\n", "{CR}+{LF},{LF}"),
              (std::vector<std::string>{x + "\ry"}))
        << pad;
    // The CR alone ends the first line. After y the LF must take the following CR with it as a
    // pair; taking that CR alone would leave the LF in the text.
    EXPECT_EQ(ReadAllLines(x + "\ry\n\r", "{CR},{LF}+{CR}"), (std::vector<std::string>{x, "y"}))
        << pad;
  }
}
