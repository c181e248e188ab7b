/*
 * Checks how a QVD file's XML header is read into a TQvdFile and generated from it again.
 * ReadHeader takes the header from a named file and SetXmlHeader from a string; both fill the
 * table members and one descriptor per field. XmlHeader goes the other way and also stores the bit
 * layout it works out in the fields, so tests look at offsets and widths only after calling it.
 * Some tests run on sample files from the test data directory, others on small files made by
 * BuildQvd, cut at the zero byte when only the XML is wanted.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "QVDLib.h"
#include "QvdFixture.h"
#include "ScopedEnv.h"
#include "TestSupport.h"
#include "keltools.h"

namespace vyro {
namespace {

using test::BuildQvd;
using test::FixtureField;
using test::SymInt;
using test::SymText;

std::string Sample(const std::string& name) {
  return (test::TestDataDir() / "qvd" / name).string();
}

// Expected header values of one sample file, with the full layout of a single field chosen by
// name.
struct HeaderCase {
  const char* file;
  int fields;
  std::int64_t records;
  std::int64_t recordByteSize;
  int buildNo;
  const char* fieldName;  // one field whose layout is checked
  int bitOffset, bitWidth, bias, symbols;
  const char* typeName;
  const char* tags;
  bool isDate;
};

// The rows cover different situations: a field with Bias -2, a table without records whose record
// size is still 1, a date known by its Type ("BirthDate") and one known only by its tags ("Date",
// whose Type is UNKNOWN).
const HeaderCase kSamples[] = {
    {"qvdfile_tab1_qv7314.qvd", 3, 5, 1, 7314, "NAME", 3, 5, 0, 5, "0", "", false},
    {"qvdfile_tab2_qv7314.qvd", 5, 19, 3, 7314, "PHONE", 13, 5, -2, 18, "0", "", false},
    {"qvd4js_small_Products.qvd", 8, 606, 7, 50504, "ProductName", 29, 9, 0, 504, "UNKNOWN", "",
     false},
    {"qvd4js_medium_Customers.qvd", 13, 18484, 12, 50504, "BirthDate", 18, 14, 0, 8252, "DATE", "",
     true},
    {"qvd4js_large_InternetSales.qvd", 11, 60398, 11, 50504, "ProductKey", 64, 8, 0, 158, "INTEGER",
     "", false},
    {"qvd4js_empty_0rows.qvd", 3, 0, 1, 50689, "Sales", 0, 8, 0, 0, "UNKNOWN", "", false},
    {"qvdutils_AAPL.qvd", 8, 2746, 10, 50640, "Date", 0, 12, 0, 2746, "UNKNOWN",
     "$numeric,$integer,$timestamp,$date", true},
};

TEST(QvdHeader, EverySampleHeaderParses) {
  VYRO_REQUIRE_TESTDATA();
  for (const auto& c : kSamples) {
    SCOPED_TRACE(c.file);
    TQvdFile q;
    q.SetFileName(Sample(c.file));
    q.ReadHeader();
    EXPECT_EQ(q.NumberOfFields(), c.fields);
    ASSERT_EQ(q.Fields.size(), static_cast<std::size_t>(c.fields));
    EXPECT_EQ(q.NoOfRecords, c.records);
    EXPECT_EQ(q.RecordByteSize(), c.recordByteSize);
    // The record block has no padding: 606 records of 7 bytes give 4242.
    EXPECT_EQ(q.DataLength, c.records * c.recordByteSize);
    EXPECT_EQ(q.QvBuildNo, c.buildNo);
    // The one extra byte is the zero that separates the XML from the symbol tables.
    EXPECT_EQ(q.DataStart(), static_cast<std::int64_t>(q.FileXmlHeader.size()) + 1);
    EXPECT_NE(q.FileXmlHeader.find("</QvdTableHeader>"), std::string::npos);
    // The loop has no break, so with a repeated name the last field would be the one checked.
    const TQvdField* f = nullptr;
    for (const auto& x : q.Fields)
      if (x.FieldName == c.fieldName) f = &x;
    // Fatal, since the pointer is dereferenced in the lines below.
    ASSERT_NE(f, nullptr) << c.fieldName;
    EXPECT_EQ(f->BitOffset, c.bitOffset);
    EXPECT_EQ(f->BitWidth, c.bitWidth);
    EXPECT_EQ(f->Bias, c.bias);
    EXPECT_EQ(f->NoOfSymbols, c.symbols);
    EXPECT_EQ(f->FTypeName, c.typeName);
    EXPECT_EQ(f->Tags, c.tags);
    EXPECT_EQ(f->IsDate, c.isDate);
    // The byte holding the field's lowest bit. For "ProductName" at bit 29 that is byte 3, where
    // the field begins at bit 5.
    EXPECT_EQ(f->StartByteNo, c.bitOffset / 8);
    // The shifts cut a field out of a 32-bit word starting at StartByteNo. "ProductName" is 9 bits
    // wide from bit 5: shifting left by 32 - 5 - 9 = 18 pushes out the higher bits, and shifting
    // right by 32 - 9 = 23 drops the lower ones and leaves the value at bit 0.
    EXPECT_EQ(f->ShiftLeft, 32 - c.bitOffset % 8 - c.bitWidth);
    EXPECT_EQ(f->ShiftRight, 32 - c.bitWidth);
  }
}

TEST(QvdHeader, SampleDetails) {
  VYRO_REQUIRE_TESTDATA();
  TQvdFile q;
  q.SetFileName(Sample("qvd4js_large_InternetSales.qvd"));
  q.ReadHeader();
  // Header order is not bit order.
  EXPECT_EQ(q.Fields[0].FieldName, "ProductKey");
  EXPECT_EQ(q.Fields[1].FieldName, "CustomerKey");
  // The second field in the header holds the first bits of the record, while "ProductKey", listed
  // first, sits at bit 64. Code must not derive positions from the order of Fields.
  EXPECT_EQ(q.Fields[1].BitOffset, 0);
  EXPECT_EQ(q.Fields[9].FieldName, "OrderDate");
  EXPECT_EQ(q.Fields[9].FType, TqvdFieldAttrType::qvdFAT_TIMESTAMP);
  EXPECT_TRUE(q.Fields[9].IsDate);
  EXPECT_EQ(q.Fields[6].FType, TqvdFieldAttrType::qvdFAT_MONEY);
  // A width of 0 is legal: such a field takes no room in the record.
  EXPECT_EQ(q.Fields[4].BitWidth, 0);
  EXPECT_EQ(q.TableName, "InternetSales_Fact");
  EXPECT_EQ(q.Offset, 355181);

  TQvdFile old;
  old.SetFileName(Sample("qvdfile_tab1_qv7314.qvd"));
  old.ReadHeader();
  EXPECT_EQ(old.TableName, "tab1");
  EXPECT_EQ(old.Fields[0].Comment, "");
  EXPECT_EQ(old.Fields[0].FType, TqvdFieldAttrType::qvdFAT_UNKNOWN);
  TDateTimeParts p;
  // CreateUtcTime is held as a date number, so it is decoded before its parts can be compared.
  // Fatal on failure, because the parts would then mean nothing.
  ASSERT_TRUE(DecodeDateTime(old.CreateUtcTime, p));
  EXPECT_EQ(p.Year, 2019);
  EXPECT_EQ(p.Month, 7);
  EXPECT_EQ(p.Day, 5);
  EXPECT_EQ(p.Hour, 7);
  EXPECT_EQ(p.Second, 7);
}

// Generating the header of a parsed file and parsing it again gives the
// descriptors the generator fixed.
TEST(QvdHeader, GeneratedHeaderParsesBackToTheSameDescriptors) {
  VYRO_REQUIRE_TESTDATA();
  // Each sample runs twice: once with the layout from the file available to the generator, once
  // with it dropped so that a new one is made.
  for (const auto& c : kSamples)
    for (const bool keep : {true, false}) {
      SCOPED_TRACE(c.file);
      SCOPED_TRACE(keep ? "file layout kept" : "file layout dropped");
      TQvdFile q;
      q.SetFileName(Sample(c.file));
      q.ReadHeader();
      // The generator writes each symbol count from the dictionary, so the values have to be read
      // before the header is generated.
      q.ReadValues();
      // A record size of -1 makes the generator ignore the file's own layout and lay the fields
      // out again.
      if (!keep) q.FileRecordByteSize = -1;
      // Taken before XmlHeader, which may change the layout; compared with the size afterwards
      // when the layout is kept.
      const std::int64_t fileRecordBytes = q.RecordByteSize();
      const std::string xml = q.XmlHeader();
      // Generating stores layout results in the fields, so a second call works from changed input
      // and must still settle on the same text.
      EXPECT_EQ(q.XmlHeader(), xml) << "generating twice gives the same text";

      TQvdFile back;
      back.SetXmlHeader(xml);
      ASSERT_EQ(back.NumberOfFields(), q.NumberOfFields());
      EXPECT_EQ(back.TableName, q.TableName);
      EXPECT_EQ(back.NoOfRecords, q.NoOfRecords);
      EXPECT_EQ(back.RecordByteSize(), q.RecordByteSize());
      EXPECT_EQ(back.Offset, q.Offset);
      EXPECT_EQ(back.DataLength, q.NoOfRecords * q.RecordByteSize());
      // The generator writes its own build number, not the one read from the sample.
      EXPECT_EQ(back.QvBuildNo, 11271);
      EXPECT_EQ(back.SourceFileSize, -1);
      for (std::size_t i = 0; i < q.Fields.size(); ++i) {
        const auto& a = q.Fields[i];
        const auto& b = back.Fields[i];
        SCOPED_TRACE(a.FieldName);
        EXPECT_EQ(b.FieldName, a.FieldName);
        EXPECT_EQ(b.BitOffset, a.BitOffset);
        EXPECT_EQ(b.BitWidth, a.BitWidth);
        EXPECT_EQ(b.Bias, a.Bias);
        // Compared with the number of dictionary entries and not with the count read from the
        // sample, because the entries are what gets written.
        EXPECT_EQ(b.NoOfSymbols, a.Values.Count());
        EXPECT_EQ(b.Offset, a.Offset);
        EXPECT_EQ(b.FieldLength, a.FieldLength);
        EXPECT_EQ(b.FTypeName, a.FTypeName);
        EXPECT_EQ(b.nDec, a.nDec);
        EXPECT_EQ(b.UseThou, a.UseThou);
        EXPECT_EQ(b.Fmt, a.Fmt);
        EXPECT_EQ(b.Dec, a.Dec);
        EXPECT_EQ(b.Thou, a.Thou);
      }
      if (keep) {
        // The values of an unchanged file still fit its own layout, which stays.
        EXPECT_EQ(q.RecordByteSize(), fileRecordBytes);
        // FileLayout keeps what was read from the file, so it shows whether generating moved,
        // widened or rebiased a field.
        for (const TQvdField& f : q.Fields) {
          EXPECT_EQ(f.BitOffset, f.FileLayout->BitOffset) << f.FieldName;
          EXPECT_EQ(f.BitWidth, f.FileLayout->BitWidth) << f.FieldName;
          EXPECT_EQ(f.Bias, f.FileLayout->Bias) << f.FieldName;
        }
      } else {
        // Generated layouts are sequential and the last field ends on the record's end.
        EXPECT_EQ(q.Fields.back().BitOffset + q.Fields.back().BitWidth, q.RecordByteSize() * 8);
      }
    }
}

TEST(QvdHeader, DamagedSampleFailsClearly) {
  VYRO_REQUIRE_TESTDATA();
  TQvdFile q;
  q.SetFileName(Sample("qvd4js_damaged.qvd"));
  try {
    q.ReadHeader();
    FAIL() << "no error";
  } catch (const EReader& e) {
    // Looks for a part of the message only, so the rest of its wording may change.
    EXPECT_NE(std::string(e.what()).find("header is incomplete"), std::string::npos) << e.what();
  }
}

// Names and texts are XML: entities are decoded when read and "&", "<", ">"
// escaped when written, so a name survives a round trip unchanged.
TEST(QvdHeader, EntitiesDecodedWhenParsedAndEscapedWhenGenerated) {
  // BuildQvd inserts names as they are, so the entities must already be encoded here. Both numeric
  // forms occur: decimal 233 is é and hexadecimal 41 is the letter A.
  FixtureField f{"Sales &amp; Returns &lt;net&gt; &#233;&#x41;", 0, 8, 0, {SymText("a")}};
  f.tags = "<String>$ascii</String><String>a&amp;b</String>";
  std::string xml = BuildQvd("P&amp;L &quot;2020&quot;", {f}, 1, {});
  // SetXmlHeader is given the XML alone, without the zero byte and the data behind it.
  xml = xml.substr(0, xml.find('\0'));
  const std::string withComment = "<Comment>x &lt; y</Comment>";
  // The first empty comment belongs to the field, since the table's own comment comes after the
  // fields. The 19 characters are the opening tag's 9 and the closing tag's 10.
  xml.replace(xml.find("<Comment></Comment>"), 19, withComment);

  TQvdFile q;
  q.SetXmlHeader(xml);
  EXPECT_EQ(q.TableName, "P&L \"2020\"");
  // C3 A9 is é in UTF-8. The literal is split because an A directly after \xA9 would be read as
  // another hex digit.
  EXPECT_EQ(q.Fields[0].FieldName,
            "Sales & Returns <net> \xC3\xA9"
            "A");
  EXPECT_EQ(q.Fields[0].Comment, "x < y");
  // The String elements are joined with commas, and entities are decoded inside each tag.
  EXPECT_EQ(q.Fields[0].Tags, "$ascii,a&b");

  q.Fields[0].Values.AddStringToArray("a");
  const std::string out = q.XmlHeader();
  // The é is written as its UTF-8 bytes; only the markup characters become entities again.
  EXPECT_NE(out.find("<FieldName>Sales &amp; Returns &lt;net&gt; \xC3\xA9"
                     "A</FieldName>"),
            std::string::npos)
      << out;
  // Quotation marks stay as they are, since they need no escaping in element text.
  EXPECT_NE(out.find("<TableName>P&amp;L \"2020\"</TableName>"), std::string::npos);
  TQvdFile back;
  back.SetXmlHeader(out);
  EXPECT_EQ(back.TableName, q.TableName);
  EXPECT_EQ(back.Fields[0].FieldName, q.Fields[0].FieldName);
}

TEST(QvdHeader, FieldSplittingEdgeCases) {
  // A name with "|" is an ordinary name.
  {
    // The "|" must not be taken for a separator: there are still two fields, and the second keeps
    // its own offset of 4.
    TQvdFile q;
    std::string xml =
        BuildQvd("t", {{"a|b", 0, 4, 0, {SymInt(1)}}, {"c", 4, 4, 0, {SymInt(2)}}}, 1, {});
    q.SetXmlHeader(xml.substr(0, xml.find('\0')));
    ASSERT_EQ(q.NumberOfFields(), 2);
    EXPECT_EQ(q.Fields[0].FieldName, "a|b");
    EXPECT_EQ(q.Fields[1].BitOffset, 4);
  }
  // No field headers at all.
  {
    // An empty field list is not an error.
    TQvdFile q;
    std::string xml = BuildQvd("t", {}, 0, {});
    q.SetXmlHeader(xml.substr(0, xml.find('\0')));
    EXPECT_EQ(q.NumberOfFields(), 0);
  }
  // Tags in another letter case and the Type text compared exactly.
  {
    // The lower-case "date" is not a known Type, so the field is neither typed nor a date, though
    // its text is kept in FTypeName.
    FixtureField lower{"d", 0, 8, 0, {SymInt(1)}, "date", ""};
    // The element name is matched in either letter case. With Type UNKNOWN, it is the $timestamp
    // tag that makes this field a date.
    FixtureField tagged{"e",
                        0,
                        0,
                        0,
                        {SymInt(1)},
                        "UNKNOWN",
                        "<string>$numeric</string>\r\n<String>$timestamp</String>"};
    // Here the Type alone decides: TIME marks a date field without any tags.
    FixtureField exact{"f", 0, 0, 0, {SymInt(1)}, "TIME", ""};
    TQvdFile q;
    std::string xml = BuildQvd("t", {lower, tagged, exact}, 1, {});
    q.SetXmlHeader(xml.substr(0, xml.find('\0')));
    EXPECT_FALSE(q.Fields[0].IsDate);
    EXPECT_EQ(q.Fields[0].FType, TqvdFieldAttrType::qvdFAT_UNKNOWN);
    EXPECT_EQ(q.Fields[0].FTypeName, "date");
    EXPECT_TRUE(q.Fields[1].IsDate);
    EXPECT_EQ(q.Fields[1].Tags, "$numeric,$timestamp");
    EXPECT_TRUE(q.Fields[2].IsDate);
    EXPECT_EQ(q.Fields[2].FType, TqvdFieldAttrType::qvdFAT_TIME);
  }
}

TEST(QvdHeader, ConversionFailures) {
  std::string good = BuildQvd("t", {{"a", 0, 8, 0, {SymInt(1)}}}, 1, {});
  good = good.substr(0, good.find('\0'));
  // Each row replaces one element of a good header. Removing QvBuildNo altogether reports the
  // empty text, so a missing element reads like an empty one. 2147483648 is one more than a signed
  // 32-bit integer can hold, and 99999999999 is far beyond it.
  struct Case {
    const char* from;
    const char* to;
    const char* message;
  } cases[] = {
      {"<BitWidth>8</BitWidth>", "<BitWidth>x8</BitWidth>", "'x8' is not a valid integer value"},
      {"<QvBuildNo>50504</QvBuildNo>", "", "'' is not a valid integer value"},
      {"<NoOfRecords>0</NoOfRecords>", "<NoOfRecords>2147483648</NoOfRecords>",
       "'2147483648' is not a valid integer value"},
      {"<RecordByteSize>1</RecordByteSize>", "<RecordByteSize>99999999999</RecordByteSize>",
       "'99999999999' is not a valid integer value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    std::string xml = good;
    xml.replace(xml.find(c.from), std::strlen(c.from), c.to);
    TQvdFile q;
    try {
      q.SetXmlHeader(xml);
      FAIL() << "no error";
    } catch (const EConvertError& e) {
      // Parsed from a string, the conversion error arrives unwrapped, so the message is compared
      // in full.
      EXPECT_STREQ(e.what(), c.message);
    }
    // Read from a file, the same text comes as a reader error.
    test::TempDir dir;
    // The zero byte ends the header, so reading gets as far as the conversion instead of failing
    // on an incomplete file.
    test::WriteFileBytes(dir / "t.qvd", xml + std::string(1, '\0'));
    TQvdFile r;
    r.SetFileName((dir / "t.qvd").string());
    try {
      r.ReadHeader();
      FAIL() << "no error";
    } catch (const EReader& e) {
      // The reader error may add text around the conversion message, hence the search for it. An
      // EConvertError escaping ReadHeader would not be caught here and would fail the test.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  // Unparseable dates and sizes are ignored.
  std::string xml = good;
  // Month 13 makes the date unparseable. The replaced text is 19 characters long, and the size
  // element below is 18 up to the end of its -1.
  xml.replace(xml.find("2020-01-02 03:04:05"), 19, "2020-13-02 03:04:05");
  xml.replace(xml.find("<SourceFileSize>-1"), 18, "<SourceFileSize>x");
  TQvdFile q;
  // Values that differ from the header's show that an ignored text leaves the member as it was and
  // does not reset it.
  q.CreateUtcTime = 5;
  q.SourceFileSize = 7;
  q.SetXmlHeader(xml);
  EXPECT_EQ(q.CreateUtcTime, 5);
  EXPECT_EQ(q.SourceFileSize, 7);
  EXPECT_EQ(q.StaleUtcTime, 0);
}

TEST(QvdHeader, FileEdgeCases) {
  test::TempDir dir;
  const std::string full = BuildQvd("t", {{"a", 0, 8, 0, {SymInt(1)}}}, 1, {});
  const std::string header = full.substr(0, full.find('\0'));

  // A missing file has no effect.
  {
    TQvdFile q;
    q.SetFileName((dir / "missing.qvd").string());
    q.ReadHeader();
    EXPECT_EQ(q.NumberOfFields(), 0);
    // Although ReadHeader passes over a missing file silently, ReadValues reports it, so callers
    // cannot take a quiet ReadHeader as proof that the file exists.
    EXPECT_THROW(q.ReadValues(), EReader);
  }
  // An empty file fails while the header is counted.
  {
    test::WriteFileBytes(dir / "empty.qvd", "");
    TQvdFile q;
    q.SetFileName((dir / "empty.qvd").string());
    try {
      q.ReadHeader();
      FAIL();
    } catch (const EReader& e) {
      EXPECT_STREQ(e.what(), "Read error");
    }
  }
  // Without a zero byte the header is every byte but the last and data
  // start is the end of the file.
  {
    // The added newline is the last byte, the one left out, which is why the header read back
    // equals the original exactly.
    test::WriteFileBytes(dir / "nozero.qvd", header + "\n");
    TQvdFile q;
    q.SetFileName((dir / "nozero.qvd").string());
    q.ReadHeader();
    EXPECT_EQ(q.FileXmlHeader, header);
    EXPECT_EQ(q.DataStart(), static_cast<std::int64_t>(header.size()) + 1);
    EXPECT_EQ(q.NumberOfFields(), 1);
  }
}

TEST(QvdHeader, GeneratedLayoutRules) {
  TQvdFile q;
  q.SetNumberOfFields(5);
  q.TableName = "T";
  q.Fields[0].FieldName = "empty";  // no entries: Bias -2, width 0
  q.Fields[1].FieldName = "one";    // one entry: width 0
  q.Fields[1].Values.AddStringToArray("x");
  q.Fields[2].FieldName = "oneNull";  // one entry and NULLs: width 2
  // A Bias of -2 set beforehand tells the generator that the field has NULLs. Entry 0 is then
  // stored as 2 and NULL as 0, which takes two bits even with a single entry.
  q.Fields[2].Bias = -2;
  q.Fields[2].Values.AddStringToArray("x");
  q.Fields[3].FieldName = "five";  // five entries: 3 bits
  // The entry indexes 0 to 4 need three bits.
  for (int i = 0; i < 5; ++i) q.Fields[3].Values.AddStringToArray(std::to_string(i));
  q.Fields[3].ValFieldType = TKelFieldType::kftFloat;
  q.Fields[4].FieldName = "last";  // widened to the byte boundary
  q.Fields[4].Values.AddStringToArray("a");
  // Two entries need one bit, at bit 5. That would end the record at bit 6, so the width grows to
  // 3 to reach bit 8.
  q.Fields[4].Values.AddStringToArray("b");
  q.Fields[4].ValFieldType = TKelFieldType::kftDate;
  q.NoOfRecords = 3;
  const std::string xml = q.XmlHeader();

  // Fields of width 0 sit at offset 0 and do not move the next one. The others follow each other:
  // two bits from 0, three from 2, three from 5, which makes 8 bits or one byte.
  const int offsets[] = {0, 0, 0, 2, 5};
  const int widths[] = {0, 0, 2, 3, 3};
  const int biases[] = {-2, 0, -2, 0, 0};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(q.Fields[i].BitOffset, offsets[i]);
    EXPECT_EQ(q.Fields[i].BitWidth, widths[i]);
    EXPECT_EQ(q.Fields[i].Bias, biases[i]);
  }
  EXPECT_EQ(q.RecordByteSize(), 1);
  // Three records of one byte. Matching up to Lineage picks the table's Length and not that of a
  // field.
  EXPECT_NE(xml.find("<Length>3</Length>\r\n<Lineage>"), std::string::npos);
  EXPECT_NE(xml.find("<QvBuildNo>11271</QvBuildNo>\r\n"), std::string::npos);
  // The float kind of "five" is written as MONEY, and the date kind of "last" as TIMESTAMP with
  // both a timestamp and a date tag.
  EXPECT_NE(xml.find("<Type>MONEY</Type>"), std::string::npos);
  EXPECT_NE(xml.find("<Type>TIMESTAMP</Type>"), std::string::npos);
  EXPECT_NE(xml.find("<String>$timestamp</String>\r\n<String>$date</String>\r\n</Tags>"),
            std::string::npos);
  EXPECT_NE(xml.find("<String>$ascii</String>\r\n<String>$text</String>"), std::string::npos);
  // The closing tag is 17 characters and the line end 2, so nothing follows it. The zero byte is
  // not part of the generated text.
  EXPECT_EQ(xml.rfind("</QvdTableHeader>\r\n"), xml.size() - 19);
  EXPECT_EQ(q.XmlHeader(), xml);
  // The last field starts at bit 5 and is 3 wide, so the data ends at bit 8.
  EXPECT_EQ(q.GetEndOfData(), 8);
}

// Tags read from a file (or made for the values) are written as they are
// while the values keep the kind they had; otherwise they follow the kind.
TEST(QvdHeader, TagsStayWhileTheValuesKeepTheirKind) {
  using K = TKelFieldType;
  // tagsKind is the value kind the tags belong to and kind is what the field holds now; lines is
  // the expected content of the Tags element.
  struct Case {
    const char* name;
    std::string tags;
    std::optional<K> tagsKind;
    K kind;
    std::string lines;
  };
  // The rows include a kept empty list, which must stay empty and not be filled with default tags,
  // and a tag with a space and an ampersand, which must stay one tag. Without a recorded kind, the
  // tags are replaced by those of the current kind.
  const Case cases[] = {
      {"numbers as read", "$numeric,$integer", K::kftFloat, K::kftFloat,
       "<String>$numeric</String>\r\n<String>$integer</String>\r\n"},
      {"numbers edited into texts", "$numeric,$integer", K::kftFloat, K::kftString,
       "<String>$ascii</String>\r\n<String>$text</String>\r\n"},
      {"no tags in the file", "", K::kftString, K::kftString, ""},
      {"a tag of two words and an ampersand", "$key,R&D unit", K::kftString, K::kftString,
       "<String>$key</String>\r\n<String>R&amp;D unit</String>\r\n"},
      {"tags of nobody's making", "$whatever", std::nullopt, K::kftDate,
       "<String>$numeric</String>\r\n<String>$integer</String>\r\n<String>$timestamp</"
       "String>\r\n<String>$date</String>\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TQvdFile q;
    q.SetNumberOfFields(1);
    q.Fields[0].FieldName = "F";
    q.Fields[0].Tags = c.tags;
    q.Fields[0].TagsValFieldType = c.tagsKind;
    q.Fields[0].ValFieldType = c.kind;
    const std::string xml = q.XmlHeader();
    // The surrounding Tags elements are part of the search, so extra or missing lines make it
    // fail.
    EXPECT_NE(xml.find("<Tags>\r\n" + c.lines + "</Tags>"), std::string::npos) << xml;
    TQvdFile back;
    back.SetXmlHeader(xml);
    // An optional without a value equals no kind, so replaced tags are not expected to come back.
    if (c.tagsKind == c.kind) {
      EXPECT_EQ(back.Fields[0].Tags, c.tags);
    }
  }
}

TEST(QvdHeader, CreateUtcTimeWrittenAsHeld) {
  TQvdFile fresh;
  EXPECT_GT(fresh.CreateUtcTime, 43831);  // after 2020
  TQvdFile q;
  q.SetNumberOfFields(1);
  // A time set by the caller must reach the header, not the moment of generating.
  q.CreateUtcTime = EncodeDateTime({2021, 2, 3, 4, 5, 6, 0});
  EXPECT_NE(q.XmlHeader().find("<CreateUtcTime>2021-02-03 04:05:06</CreateUtcTime>"),
            std::string::npos);
}

TEST(QvdHeader, GetEndOfDataUsesLastFieldWithPositiveOffset) {
  TQvdFile q;
  q.SetNumberOfFields(3);
  q.Fields[0].BitOffset = 0;
  q.Fields[0].BitWidth = 7;
  q.Fields[1].BitOffset = 7;
  q.Fields[1].BitWidth = 9;
  q.Fields[2].BitOffset = 0;  // BitWidth 0 fields sit at offset 0
  // Field 2 is passed over because its offset is 0. Field 1 is the last with a positive offset and
  // ends at 7 + 9 = 16.
  EXPECT_EQ(q.GetEndOfData(), 16);
  q.Fields[1].BitOffset = 0;
  // With no positive offset left, the result is 7, the end of field 0, even though field 1 is 9
  // bits wide.
  EXPECT_EQ(q.GetEndOfData(), 7);
}

// Directory order is unspecified, so the callers compare only emptiness, a count or a single name.
std::vector<std::string> FilesIn(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  return names;
}

// The symbol text store is made only for the reader that needs it, lives as
// long as the file name, and leaves nothing behind.
TEST(QvdHeader, TemporaryStoreOnlyForTheReaderThatNeedsIt) {
  // Two directories, so the QVD files themselves never show up when the temporary one is listed.
  test::TempDir files, tmp;
  test::ScopedEnv env("TMPDIR", tmp.path().string().c_str());
  const auto a = (files / "a.qvd").string(), b = (files / "b.qvd").string();
  // The records hold index 1 and then index 0, so the first row reads "two". The zero record is
  // built with a count, because a literal "\0" would turn into an empty string.
  const std::string table = BuildQvd("t", {{"x", 0, 8, 0, {SymText("one"), SymText("two")}}}, 1,
                                     {"\x01", std::string(1, '\0')});
  test::WriteFileBytes(a, table);
  test::WriteFileBytes(b, table);
  std::string first;
  {
    TQvdFile q;
    q.SetFileName(a);
    EXPECT_TRUE(FilesIn(tmp.path()).empty()) << "setting a name creates nothing";
    EXPECT_EQ(q.TmpFileName(), "");
    q.ReadHeader();
    q.ReadValues();
    q.SetFileName(b);
    EXPECT_TRUE(FilesIn(tmp.path()).empty()) << "nor do the other readers";

    q.ReadHeader();
    // ReadPointers is the reader that makes the store, and only from here on does TmpFileName
    // return a name.
    q.ReadPointers();
    first = q.TmpFileName();
    ASSERT_EQ(FilesIn(tmp.path()),
              std::vector<std::string>{std::filesystem::path(first).filename()});
    // Searching backwards from position 0 can only match at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(std::filesystem::path(first).filename().string().rfind("QVD", 0), 0u);
    // One slot for each field of the table.
    TTrValues row(1);
    q.ReadRecordLess(row);
    EXPECT_EQ(row[0].StrValue, "two");
    // Read again for the same name: the same store is written anew.
    q.ReadHeader();
    q.ReadPointers();
    EXPECT_EQ(q.TmpFileName(), first);
    EXPECT_EQ(FilesIn(tmp.path()).size(), 1u);

    // Setting another name removes the store at once, before anything is read from the new file.
    q.SetFileName(a);
    EXPECT_TRUE(FilesIn(tmp.path()).empty()) << "the earlier file's store goes with its name";
    q.ReadHeader();
    q.ReadPointers();
    EXPECT_EQ(FilesIn(tmp.path()).size(), 1u);
  }
  // The block above has ended, so q is destroyed and its store must be gone too.
  EXPECT_TRUE(FilesIn(tmp.path()).empty()) << "nor does the object leave one";
}

TEST(QvdHeader, NumberOfFieldsKeepsMembersAndRenewsDictionaries) {
  TQvdFile q;
  q.SetNumberOfFields(2);
  q.Fields[0].FieldName = "a";
  q.Fields[0].Values.AddStringToArray("x");
  // Even growing the field list empties the existing dictionaries, while other members such as the
  // name stay. Values must therefore be added after the number of fields is final.
  q.SetNumberOfFields(3);
  EXPECT_EQ(q.Fields[0].FieldName, "a");
  EXPECT_EQ(q.Fields[0].Values.Count(), 0);
  // Indexes has one slot per field and is resized together with them.
  EXPECT_EQ(q.Indexes.size(), 3u);
  q.SetNumberOfFields(0);
  EXPECT_TRUE(q.Fields.empty());
}

}  // namespace
}  // namespace vyro
