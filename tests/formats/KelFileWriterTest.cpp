/*
 * Checks the bytes that TKelFileWriter leaves on disk for its encodings, quoting, binary calls,
 * append mode and refused opens. A typical test creates a TempDir, writes through a writer in an
 * inner block and, once that block has ended, reads the file back with ReadFileBytes. The order
 * matters, because output is buffered and the file is held while a writer lives. Expected values
 * are raw bytes, so an unwanted byte-order mark or a wrong line end shows up as a difference.
 */
#include <gtest/gtest.h>

#include <string>

#include "KelFileWriter.h"
#include "TestSupport.h"

using namespace vyro;
using vyro::test::ReadFileBytes;
using vyro::test::TempDir;
using vyro::test::WriteFileBytes;

namespace {

// Builds a string from byte values, zeros included. A string literal passed as char* would end at
// its first zero, which UTF-16 output is full of.
std::string Bytes(std::initializer_list<int> bs) {
  std::string s;
  for (int b : bs) s += static_cast<char>(b);
  return s;
}

}  // namespace

TEST(KelFileWriter, EncodesQuotedValuesAndLineEnds) {
  struct Case {
    const char* name;
    TKelFileEncoding enc;
    std::string quote, delimiter;
    std::string expected;
  } cases[] = {
      {"UTF-8", TKelFileEncoding::ftUTF8, "\"", "\t", "\"a\"\t\"b\"\r\n"},
      {"UTF-16 LE", TKelFileEncoding::ftUTF16LSB, "'", ";",
       Bytes({'\'', 0, 'a', 0, '\'', 0, ';', 0, '\'', 0, 'b', 0, '\'', 0, 13, 0, 10, 0})},
      {"UTF-16 BE", TKelFileEncoding::ftUTF16MSB, "", ",",
       Bytes({0, 'a', 0, ',', 0, 'b', 0, 13, 0, 10})},
      {"ASCII", TKelFileEncoding::ftAsci, "\"", ",", "\"a\",\"b\"\r\n"},
      {"auto writes ASCII", TKelFileEncoding::ftAuto, "", "|", "a|b\r\n"},
  };
  // Quotes, delimiters and line ends go through the encoding just like the values. In UTF-16 LE
  // the ';' becomes the two bytes 3B 00, and an empty quote adds nothing.
  for (const auto& c : cases) {
    TempDir dir;
    const auto path = (dir / "out.txt").string();
    {
      TKelFileWriter w(path, false, c.enc);
      EXPECT_EQ(w.NewLine(), "\r\n");
      w.SetQuote(c.quote);
      w.SetDelimiter(c.delimiter);
      // WriteQD ends the value with the delimiter and WriteQLine ends it with the line end, so
      // together they make one complete row.
      w.WriteQD("a");
      w.WriteQLine("b");
    }
    EXPECT_EQ(ReadFileBytes(path), c.expected) << c.name;
  }
}

TEST(KelFileWriter, TextOutsideTheEncodingAndNoEscaping) {
  struct Case {
    TKelFileEncoding enc;
    std::string text;
    std::string expected;
  } cases[] = {
      // One substitute per character, a surrogate pair counting as one.
      {TKelFileEncoding::ftAsci, "Caf\xC3\xA9 \xE4\xB8\xAD\xF0\x9F\x98\x80.", "Caf? ??."},
      {TKelFileEncoding::ftUTF32LSB,
       "\xC3\xBC"
       "ber",
       "?ber"},
      {TKelFileEncoding::ftUTF8, "Caf\xC3\xA9", "Caf\xC3\xA9"},
      {TKelFileEncoding::ftUTF16MSB, "\xF0\x9F\x98\x80", Bytes({0xD8, 0x3D, 0xDE, 0x00})},
      {TKelFileEncoding::ftUTF16LSB, "\xC3\xA9", Bytes({0xE9, 0x00})},
  };
  // The ftUTF32LSB row expects the same one-byte output with '?' as ASCII. The emoji U+1F600
  // becomes the pair D83D DE00 in UTF-16, high byte first for MSB.
  for (const auto& c : cases) {
    TempDir dir;
    const auto path = (dir / "t").string();
    {
      TKelFileWriter w(path, false, c.enc);
      w.Write(c.text);
    }
    EXPECT_EQ(ReadFileBytes(path), c.expected) << c.text;
  }

  TempDir dir;
  const auto path = (dir / "q").string();
  {
    TKelFileWriter w(path, false, TKelFileEncoding::ftUTF8);
    w.SetQuote("\"");
    w.SetDelimiter(",");
    w.SetNewLine("\n");
    // Quotes inside a value are neither doubled nor escaped, and the delimiter and line feed in it
    // also pass through unchanged.
    w.WriteQD("say \"hi\", then\nleave");
    w.WriteLine("raw");
    w.WriteLine();
  }
  EXPECT_EQ(ReadFileBytes(path), "\"say \"hi\", then\nleave\",raw\n\n");
}

TEST(KelFileWriter, BinaryStringsLogLinesAndRawBytes) {
  TempDir dir;
  const auto path = (dir / "b").string();
  {
    TKelFileWriter w(path, false,
                     TKelFileEncoding::ftUTF16MSB);  // WriteString ignores the encoding
    // Each string is a four-byte little-endian count of UTF-16 units followed by the units, also
    // little-endian. "Aé" therefore takes 4 + 4 bytes with a count of 2, and an empty string is
    // just four zero bytes.
    w.WriteString("A\xC3\xA9");
    w.WriteString("");
    w.WriteBytes({0xDE, 0xAD});
    const char raw[] = {1, 2};
    w.Write(raw, 2);
    EXPECT_EQ(w.Position(), 4 + 4 + 4 + 2 + 2);
  }
  EXPECT_EQ(ReadFileBytes(path),
            Bytes({3 - 1, 0, 0, 0, 'A', 0, 0xE9, 0, 0, 0, 0, 0, 0xDE, 0xAD, 1, 2}));

  const auto log = (dir / "log").string();
  {
    TKelFileWriter w(log, false, TKelFileEncoding::ftUTF8);
    w.SetDelimiter("\t");
    w.WriteToLog("OK", "2024-01-02 03:04:05", "Stored \xE2\x82\xAC");
    w.WriteToLog("Error", "2024-01-02 03:04:06", "17", "bad value");
  }
  EXPECT_EQ(ReadFileBytes(log),
            "OK\t2024-01-02 03:04:05\tStored \xE2\x82\xAC\r\nError\t2024-01-02 03:04:06\t17\tbad "
            "value\r\n");
}

TEST(KelFileWriter, AppendKeepsBytesAndCreateTruncates) {
  TempDir dir;
  const auto path = (dir / "a.txt").string();
  WriteFileBytes(path, "old\r\n");
  {
    TKelFileWriter w(path, true, TKelFileEncoding::ftUTF8);
    // In append mode the position starts at the existing size, here three letters plus CR and LF.
    EXPECT_EQ(w.Position(), 5);
    w.WriteLine("new");
  }
  EXPECT_EQ(ReadFileBytes(path), "old\r\nnew\r\n");  // no byte-order mark either way
  {
    TKelFileWriter w(path, false, TKelFileEncoding::ftUTF16LSB);
    w.Write("x");
  }
  EXPECT_EQ(ReadFileBytes(path), Bytes({'x', 0}));
  const auto fresh = (dir / "fresh.txt").string();
  {
    TKelFileWriter w(fresh, true, TKelFileEncoding::ftUTF8);  // append to a missing file creates it
    w.Write("y");
  }
  EXPECT_EQ(ReadFileBytes(fresh), "y");
}

TEST(KelFileWriter, LargeOutputPassesThroughTheBufferInOrder) {
  TempDir dir;
  const auto path = (dir / "big").string();
  std::string expected;
  {
    TKelFileWriter w(path, false, TKelFileEncoding::ftUTF8);
    w.SetDelimiter(",");
    // The numbers and commas come to 168,890 bytes, so the 200,000-byte chunk arrives after much
    // smaller writes and must not overtake any still waiting in the buffer.
    for (int i = 0; i < 30000; ++i) {
      const std::string v = std::to_string(i);
      w.WriteQD(v);
      expected += v + ",";
    }
    const std::string chunk(200000, 'z');  // larger than the buffer
    w.Write(chunk);
    expected += chunk;
    // Closing explicitly before the block ends means the destructor then runs on a closed writer,
    // which must leave the file as it is.
    w.Close();
  }
  EXPECT_EQ(ReadFileBytes(path), expected);
}

TEST(KelFileWriter, FileInUseAndUncreatableFile) {
  TempDir dir;
  const auto path = (dir / "busy.txt").string();
  WriteFileBytes(path, "keep");
  {
    // The holder opens in append mode so that it does not itself empty the file. Only the second
    // writer, which asks to truncate, could destroy "keep".
    TKelFileWriter holder(path, true, TKelFileEncoding::ftUTF8);
    try {
      TKelFileWriter second(path, false, TKelFileEncoding::ftUTF8);
      ADD_FAILURE() << "opened a file in use";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "File Is In Use:" + path);
    }
  }
  EXPECT_EQ(ReadFileBytes(path), "keep");  // the refused writer truncated nothing
  EXPECT_THROW(
      TKelFileWriter((dir / "no/such/folder/x.txt").string(), false, TKelFileEncoding::ftUTF8),
      std::system_error);
}
