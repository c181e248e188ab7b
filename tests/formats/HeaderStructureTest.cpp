// Headers whose element structure is broken are refused with the byte of the
// fault by every reader (the full reader, the checker, the thumbnailer's
// first records); headers that only leave elements out still read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FirstRecords.h"
#include "HeaderStructure.h"
#include "QVDLib.h"
#include "QvdCheck.h"
#include "QvdFixture.h"
#include "QvxFixture.h"
#include "QvxLib.h"
#include "TestSupport.h"

namespace vyro {
namespace {

using test::BuildQvd;
using test::FixtureField;
using test::SymInt;
using test::SymText;

// Three fields, two records.
std::string SmallQvd() {
  // A record is 16 bits: A is bit 0, B is bit 1 and C the 14 bits from 2 on. The first record
  // stays zero and uses symbol 0 everywhere; the second sets the lowest bit of each field and so
  // uses symbol 1.
  std::string r0(2, '\0'), r1(2, '\0');
  test::PutBits(r1, 0, 1, 1);
  test::PutBits(r1, 1, 1, 1);
  test::PutBits(r1, 2, 1, 1);
  return BuildQvd("T",
                  {{"A", 0, 1, 0, {SymText("a0"), SymText("a1")}},
                   {"B", 1, 1, 0, {SymInt(10), SymInt(11)}},
                   {"C", 2, 14, 0, {SymText("c0"), SymText("c1")}}},
                  2, {r0, r1});
}

// Byte of the k-th (from 0) occurrence of `what`, or npos.
std::size_t Nth(const std::string& s, const std::string& what, int k) {
  // Each further search starts one byte after the last hit, and npos ends the loop early when
  // there are fewer than k + 1 occurrences.
  std::size_t at = s.find(what);
  while (k-- > 0 && at != std::string::npos) at = s.find(what, at + 1);
  return at;
}

// When the text is missing, the test is marked as failed and the input comes back unchanged, so
// npos never reaches replace.
std::string ReplaceNth(std::string s, const std::string& from, const std::string& to, int k = 0) {
  const std::size_t at = Nth(s, from, k);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

std::string ReplaceAll(std::string s, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text. Otherwise a replacement that contains `from`
  // would be found again without end.
  for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
    s.replace(at, from.size(), to);
  return s;
}

// The header of a file with the rest after it: a second table header goes
// between the first and the zero byte.
std::string WithHeaderTwice(const std::string& file) {
  // The header ends at the first zero byte, and symbols and records follow it. The copy is taken
  // from the root element on, so the XML declaration is not repeated.
  const std::size_t zero = file.find('\0');
  const std::string header = file.substr(0, zero);
  return header + header.substr(header.find("<QvdTableHeader>")) + file.substr(zero);
}

// Describes one changed file and what the readers must say about it. The place is given as a
// search and not as a number, so the expected byte is worked out from the changed text and stays
// right when the fixture's header changes length.
struct TMutation {
  const char* what;
  std::string bytes;
  // Refused: the fault is at the k-th occurrence of `at` (plus `skip`), and
  // the message says `why`. Tolerated: `at` is empty.
  std::string at;
  // Counted from 0 in the changed bytes, not in the good file.
  int k = 0;
  std::size_t skip = 0;
  // Only a part of the reason is given here; the tests look for it inside the full text.
  const char* why = "";
};

// Each row changes one thing in a fresh copy of the good file. First come the refused headers,
// then those that must still read as three fields and two records.
std::vector<TMutation> QvdMutations() {
  const std::string good = SmallQvd();
  // An unclosed element is reported at its own opening tag, not where the missing end is noticed;
  // a repeated one is reported at the second copy. The repeated Type is added as <type> in lower
  // case and still counts as a repeat; its search index is 0 because Nth distinguishes case. For
  // compression the fault lies at the value, 13 bytes after the start of its tag.
  return {
      {"the second field header not closed", ReplaceNth(good, "</QvdFieldHeader>", "", 1),
       "<QvdFieldHeader>", 1, 0, "has no </QvdFieldHeader> before the next <QvdFieldHeader>"},
      {"the last field header not closed", ReplaceNth(good, "</QvdFieldHeader>", "", 2),
       "<QvdFieldHeader>", 2, 0, "has no </QvdFieldHeader> before </Fields>"},
      {"a field header not opened", ReplaceNth(good, "<QvdFieldHeader>", "", 1),
       "</QvdFieldHeader>", 1, 0, "does not close <Fields>"},
      {"a repeated BitWidth", ReplaceNth(good, "</Bias>", "</Bias><BitWidth>3</BitWidth>", 0),
       "<BitWidth>", 1, 0, "a second <BitWidth> in <QvdFieldHeader>"},
      {"a repeated NoOfRecords",
       ReplaceNth(good, "<Comment></Comment>\r\n</QvdTableHeader>",
                  "<NoOfRecords>1</NoOfRecords><Comment></Comment>\r\n</QvdTableHeader>"),
       "<NoOfRecords>", 1, 0, "a second <NoOfRecords> in <QvdTableHeader>"},
      {"a repeated number format Type", ReplaceNth(good, "</Type>", "</Type><type>DATE</type>", 2),
       "<type>", 0, 0, "a second <type> in <NumberFormat>"},
      {"a repeated TableName", ReplaceNth(good, "<Fields>", "<TableName>U</TableName><Fields>"),
       "<TableName>", 1, 0, "a second <TableName>"},
      {"two table headers", WithHeaderTwice(good), "<QvdTableHeader>", 1, 0,
       "a second table header"},
      {"a table header inside the table header",
       ReplaceNth(good, "<Fields>", "<QvdTableHeader><Fields>"), "<QvdTableHeader>", 1, 0,
       "a second table header"},
      {"a value not closed", ReplaceNth(good, "A</FieldName>", "A"), "<FieldName>", 0, 0,
       "has no </FieldName> before </QvdFieldHeader>"},
      {"compressed tables",
       ReplaceNth(good, "<Compression></Compression>", "<Compression>zlib</Compression>"),
       "<Compression>", 0, std::string("<Compression>").size(), "compressed (\"zlib\")"},
      // What Qlik's writers of several versions leave out, or write short.
      {"no comments", ReplaceAll(good, "<Comment></Comment>", ""), ""},
      {"no tags", ReplaceAll(good, "<Tags></Tags>", ""), ""},
      {"empty elements written short", ReplaceAll(good, "<Comment></Comment>", "<Comment/>"), ""},
      {"no creator, source or stale times",
       ReplaceAll(ReplaceAll(ReplaceNth(good, "<CreatorDoc></CreatorDoc>", ""),
                             "<SourceCreateUtcTime></SourceCreateUtcTime>", ""),
                  "<StaleUtcTime></StaleUtcTime>", ""),
       ""},
      {"no Compression element", ReplaceNth(good, "<Compression></Compression>", ""), ""},
      {"a '<' in a name written unescaped", ReplaceNth(good, "A</FieldName>", "A<B</FieldName>"),
       ""},
      {"a lineage with repeated entries",
       ReplaceNth(good, "<Comment></Comment>\r\n</QvdTableHeader>",
                  "<Comment></Comment><Lineage><LineageInfo><Discriminator>x</Discriminator>"
                  "<Statement>LOAD *</Statement></LineageInfo><LineageInfo><Discriminator>y"
                  "</Discriminator><Statement></Statement></LineageInfo></Lineage>\r\n"
                  "</QvdTableHeader>"),
       ""},
  };
}

TEST(HeaderStructure, QvdMutationsThroughEveryReader) {
  test::TempDir dir;
  const auto path = (dir / "t.qvd").string();
  for (const TMutation& m : QvdMutations()) {
    SCOPED_TRACE(m.what);
    test::WriteFileBytes(path, m.bytes);
    // A tolerated change has to pass all three readers with the full content, not merely without
    // an exception.
    if (m.at.empty()) {
      TQvdFile q;
      q.SetFileName(path);
      // Stops the test if the header is refused, as the counts below would then be meaningless.
      ASSERT_NO_THROW(q.ReadHeader());
      EXPECT_EQ(q.NumberOfFields(), 3);
      EXPECT_EQ(q.NoOfRecords, 2);
      EXPECT_TRUE(CheckQvdFile(path).empty());
      EXPECT_EQ(ReadFirstRecords(path, 10).Rows.size(), 2u);
      continue;
    }
    const std::size_t at = Nth(m.bytes, m.at, m.k);
    // A search that finds nothing would turn into a senseless expected position, so the test ends
    // here.
    ASSERT_NE(at, std::string::npos);
    const std::int64_t want = static_cast<std::int64_t>(at + m.skip);
    // The colon closes the number, so that byte 12 is not mistaken for byte 120 in the message.
    const std::string byte = "at byte " + std::to_string(want) + ":";

    TQvdFile q;
    q.SetFileName(path);
    try {
      q.ReadHeader();
      ADD_FAILURE() << "read as " << q.NumberOfFields() << " fields";
    } catch (const EHeaderFault& e) {
      // The position is checked twice, as a number on the exception and as text in the message,
      // because the thumbnailer's reader below is checked by the text only.
      EXPECT_EQ(e.Position, want) << e.what();
      EXPECT_NE(std::string(e.what()).find(byte), std::string::npos) << e.what();
      EXPECT_NE(e.Reason.find(m.why), std::string::npos) << e.what();
    }
    // The checker returns its findings and does not throw. Exactly one is expected: a broken
    // header must not draw further complaints about fields that could not be read.
    const auto problems = CheckQvdFile(path);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].Position, want) << problems[0].Message;
    EXPECT_NE(problems[0].Message.find(m.why), std::string::npos) << problems[0].Message;
    try {
      ReadFirstRecords(path, 10);
      ADD_FAILURE() << "first records read";
    } catch (const EReader& e) {
      // This reader raises a plain EReader, or something derived from it, and the byte in its text
      // shows that it stopped at the same fault.
      EXPECT_NE(std::string(e.what()).find(byte), std::string::npos) << e.what();
    }
  }
}

// A name written unescaped with a '<' keeps it, as the lenient parse did.
TEST(HeaderStructure, AnUnescapedLessThanStaysInTheName) {
  test::TempDir dir;
  const auto path = (dir / "t.qvd").string();
  // The first </FieldName> preceded by an A belongs to field A, so the name read back at index 0
  // is the changed one.
  test::WriteFileBytes(path, ReplaceNth(SmallQvd(), "A</FieldName>", "A<B</FieldName>"));
  TQvdFile q;
  q.SetFileName(path);
  q.ReadHeader();
  EXPECT_EQ(q.Fields[0].FieldName, "A<B");
}

// Does for QVX what the QVD test above does, with two fields and without the checker. The records
// are read to the end here, because a QVX header carries no count to compare with.
TEST(HeaderStructure, QvxMutationsThroughEveryReader) {
  test::TempDir dir;
  const auto path = (dir / "t.qvx").string();
  test::QvxFieldSpec a{.name = "A"}, b{.name = "B"};
  // Two records of two texts with two-byte counts, each behind its separator.
  auto text = [](const std::string& t) { return std::string("\x02\x00", 2) + t; };
  const std::string records =
      "\x1e" + text("a0") + text("b0") + "\x1e" + text("a1") + text("b1") + "\x1c";
  const std::string good = test::QvxFile({a, b}, records);
  {
    // The fixture itself reads, or the cases below prove nothing.
    test::WriteFileBytes(path, good);
    ASSERT_EQ(test::ReadAllRecords(path).size(), 2u);
  }
  const std::size_t zero = good.find('\0');
  // Kept without the zero byte, so that a second table header can be put between it and the rest
  // of the file.
  const std::string header = good.substr(0, zero);
  // The extra ByteWidth goes behind the one of field B. Occurrence 0 belongs to A and 1 to B, so
  // the repeat is number 2.
  const TMutation cases[] = {
      {"the first field header not closed", ReplaceNth(good, "</QvxFieldHeader>", "", 0),
       "<QvxFieldHeader>", 0, 0, "has no </QvxFieldHeader> before the next <QvxFieldHeader>"},
      {"the last field header not closed", ReplaceNth(good, "</QvxFieldHeader>", "", 1),
       "<QvxFieldHeader>", 1, 0, "has no </QvxFieldHeader> before </Fields>"},
      {"a repeated ByteWidth",
       ReplaceNth(good, "</ByteWidth>", "</ByteWidth><ByteWidth>4</ByteWidth>", 1), "<ByteWidth>",
       2, 0, "a second <ByteWidth> in <QvxFieldHeader>"},
      {"a repeated TableName", ReplaceNth(good, "<Fields>", "<TableName>U</TableName><Fields>"),
       "<TableName>", 1, 0, "a second <TableName>"},
      {"two table headers",
       header + header.substr(header.find("<QvxTableHeader>")) + good.substr(zero),
       "<QvxTableHeader>", 1, 0, "a second table header"},
      {"no BlockSize", ReplaceNth(good, "<BlockSize>0</BlockSize>", ""), ""},
      {"no number formats", ReplaceAll(good, "<FieldFormat><Type>UNKNOWN</Type></FieldFormat>", ""),
       ""},
  };
  for (const TMutation& m : cases) {
    SCOPED_TRACE(m.what);
    test::WriteFileBytes(path, m.bytes);
    if (m.at.empty()) {
      // Both readers must still deliver both records, which shows that the defaults for the
      // left-out elements fit the data.
      EXPECT_EQ(test::ReadAllRecords(path).size(), 2u);
      EXPECT_EQ(ReadFirstRecords(path, 10).Rows.size(), 2u);
      continue;
    }
    // No row of this table sets `skip`, so the start of the tag is the expected byte.
    const std::int64_t want = static_cast<std::int64_t>(Nth(m.bytes, m.at, m.k));
    const std::string byte = "at byte " + std::to_string(want) + ":";
    // A new reader for every case, so no fields from an earlier header can remain in it.
    TQVXFile x;
    x.FileName = path;
    try {
      x.ReadHeader();
      ADD_FAILURE() << "read as " << x.Fields.size() << " fields";
    } catch (const EHeaderFault& e) {
      EXPECT_EQ(e.Position, want) << e.what();
      EXPECT_NE(e.Reason.find(m.why), std::string::npos) << e.what();
    }
    // The thumbnailer's reader has to name the same byte, as in the QVD test.
    try {
      ReadFirstRecords(path, 10);
      ADD_FAILURE() << "first records read";
    } catch (const EReader& e) {
      EXPECT_NE(std::string(e.what()).find(byte), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace vyro
