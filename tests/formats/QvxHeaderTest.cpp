/*
 * Checks the header of QVX files in both directions: XmlHeader turns the members of a TQVXFile
 * into text, SetXmlHeader fills the members from text, and ReadHeader does so from a file on disk.
 * Generated text is compared literally and then parsed back, hand-written fragments show which
 * defaults survive absent or malformed elements, and sample files show what real writers produce.
 * The time separator in the header comes from the global format settings, so the fixture sets
 * these before a test and puts them back after it.
 */
#include <gtest/gtest.h>

#include "QvxFixture.h"
#include "QvxLib.h"
#include "TestSupport.h"
#include "keltools.h"

using namespace vyro;
using namespace vyro::test;

namespace {

class QvxHeader : public ::testing::Test {
 protected:
  void SetUp() override { SetFormatSettings(EnglishFormatSettings(), 2024); }
  // Some tests change the time separator in the global settings. Without this it would carry over
  // to whatever test runs next in the same process.
  void TearDown() override { SetFormatSettings(EnglishFormatSettings(), 2024); }
};

// Builds the expected value for CreateUtcTime. The time defaults to midnight, so Serial(2019, 3,
// 7) stands for a date alone.
double Serial(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  TDateTimeParts p;
  p.Year = y, p.Month = mo, p.Day = d, p.Hour = h, p.Minute = mi, p.Second = s;
  return EncodeDateTime(p);
}

// Compares the whole text, so element order, CR LF line ends, escaping and the values of untouched
// members are all fixed here. A change to any of them in XmlHeader has to be made in this literal
// too.
TEST_F(QvxHeader, GeneratedTextLineByLine) {
  TQVXFile q;
  q.CreateUtcTime = Serial(2019, 3, 7, 8, 9, 10);
  q.TableName = "Sales & <Returns>";
  q.BlockSize = 7;
  q.SetNumberOfFields(1);
  q.Fields[0].FieldName = "a<b&c";
  // FType is the display format and lands in the Type element inside FieldFormat. The storage type
  // is a separate member, left at its default here, and gives the outer QVX_TEXT.
  q.Fields[0].FType = TqvFieldAttrType::qvFAT_INTERVAL;
  q.Fields[0].Fmt = "hh:mm";
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
      "<QvxTableHeader>\r\n"
      "<MajorVersion>1</MajorVersion>\r\n"
      "<MinorVersion>0</MinorVersion>\r\n"
      "<CreateUtcTime>2019-03-07 08:09:10</CreateUtcTime>\r\n"
      "<TableName>Sales &amp; &lt;Returns&gt;</TableName>\r\n"
      "<UsesSeparatorByte>true</UsesSeparatorByte>\r\n"
      "<BlockSize>7</BlockSize>\r\n"
      "<Fields>\r\n"
      "<QvxFieldHeader>\r\n"
      "<FieldName>a&lt;b&amp;c</FieldName>\r\n"
      "<Type>QVX_TEXT</Type>\r\n"
      "<Extent>QVX_COUNTED</Extent>\r\n"
      "<NullRepresentation>QVX_NULL_NEVER</NullRepresentation>\r\n"
      "<LittleEndian>false</LittleEndian>\r\n"
      "<CodePage>65001</CodePage>\r\n"
      "<ByteWidth>2</ByteWidth>\r\n"
      "<FixPointDecimals>0</FixPointDecimals>\r\n"
      "<FieldFormat>\r\n"
      "<Type>INTERVAL</Type>\r\n"
      "<nDec>0</nDec>\r\n"
      "<UseThou>0</UseThou>\r\n"
      "<Fmt>hh:mm</Fmt>\r\n"
      "<Dec></Dec>\r\n"
      "<Thou></Thou>\r\n"
      "</FieldFormat>\r\n"
      "<BigEndian>false</BigEndian>\r\n"
      "</QvxFieldHeader>\r\n"
      "</Fields>\r\n"
      "</QvxTableHeader>\r\n";
  EXPECT_EQ(q.XmlHeader(), expected);

  TFormatSettings fs = EnglishFormatSettings();
  fs.TimeSeparator = '.';
  SetFormatSettings(fs, 2024);
  // The same object now gives 08.09.10 instead of 08:09:10: the separator is looked up when the
  // text is generated, not when the time is set.
  EXPECT_NE(q.XmlHeader().find("<CreateUtcTime>2019-03-07 08.09.10</CreateUtcTime>"),
            std::string::npos);
}

// Sets members to values that differ from their defaults, so that one lost on the way shows up as
// a default in b. It runs once per time separator, because writing and parsing must agree on the
// current one.
TEST_F(QvxHeader, GenerateThenParseRestoresEveryMember) {
  for (char timeSeparator : {':', '.'}) {
    TFormatSettings fs = EnglishFormatSettings();
    fs.TimeSeparator = timeSeparator;
    SetFormatSettings(fs, 2024);
    TQVXFile a;
    a.MajorVersion = "2";
    a.MinorVersion = "5";
    // Adds 0.4 of a second, a day being 86400 seconds. The header text holds whole seconds only,
    // so the time that comes back is 23:59:58 exactly.
    a.CreateUtcTime = Serial(2021, 12, 31, 23, 59, 58) + 0.4 / 86400;
    a.TableName = "T & <U>";
    a.UsesSeparatorByte = false;
    a.BlockSize = 4096;
    a.SetNumberOfFields(3);
    a.Fields[0].FieldName = "with\ttab";
    // A closing tag inside a name would end the field early if it were written unescaped. The name
    // also holds an entity as plain text, which must come back as the five characters &amp; and
    // not as a single ampersand.
    a.Fields[1].FieldName = "</QvxFieldHeader>&amp;";
    a.Fields[1].FieldType = TqvFieldType::qvQVX_PACKED_BCD;
    a.Fields[1].Extent = TqvFieldExtent::qvQVX_FIX;
    a.Fields[1].NullRepresentation =
        TqvFieldNullRepresentation::qvQVX_NULL_FLAG_WITH_UNDEFINED_DATA;
    // Both this and BigEndian are set to true, a pair that contradicts itself, to show that the
    // two flags are stored and read separately and neither is derived from the other.
    a.Fields[1].LittleEndian = true;
    a.Fields[1].CodePage = 1252;
    a.Fields[1].ByteWidth = 18;
    a.Fields[1].FixPointDecimals = 4;
    a.Fields[1].FType = TqvFieldAttrType::qvFAT_MONEY;
    a.Fields[1].nDec = 2;
    a.Fields[1].UseThou = 1;
    a.Fields[1].Fmt = "#,##0.00 <EUR>";
    a.Fields[1].Dec = ",";
    a.Fields[1].Thou = ".";
    a.Fields[1].BigEndian = true;
    // The name holds two-byte UTF-8 characters, which must pass through generation and parse
    // unchanged. The storage members of this field stay at their defaults.
    a.Fields[2].FieldName = "\xC3\xA9t\xC3\xA9";
    a.Fields[2].FType = TqvFieldAttrType::qvFAT_TIMESTAMP;

    TQVXFile b;
    b.SetXmlHeader(a.XmlHeader());
    EXPECT_EQ(b.MajorVersion, "2");
    EXPECT_EQ(b.MinorVersion, "5");
    EXPECT_DOUBLE_EQ(b.CreateUtcTime, Serial(2021, 12, 31, 23, 59, 58));
    EXPECT_EQ(b.TableName, a.TableName);
    EXPECT_FALSE(b.UsesSeparatorByte);
    EXPECT_EQ(b.BlockSize, 4096);
    ASSERT_EQ(b.NumberOfFields(), 3);
    ASSERT_EQ(b.Fields.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      const TQwField &x = a.Fields[i], &y = b.Fields[i];
      EXPECT_EQ(y.FieldName, x.FieldName);
      EXPECT_EQ(y.FieldType, x.FieldType);
      // Compared with the name of the type and not with x.FTypeName, because a never sets that
      // member; the parse fills it from the Type element.
      EXPECT_EQ(y.FTypeName, QvxFieldTypeName(x.FieldType));
      EXPECT_EQ(y.Extent, x.Extent);
      EXPECT_EQ(y.NullRepresentation, x.NullRepresentation);
      EXPECT_EQ(y.LittleEndian, x.LittleEndian);
      EXPECT_EQ(y.CodePage, x.CodePage);
      EXPECT_EQ(y.ByteWidth, x.ByteWidth);
      EXPECT_EQ(y.FixPointDecimals, x.FixPointDecimals);
      EXPECT_EQ(y.FType, x.FType);
      EXPECT_EQ(y.nDec, x.nDec);
      EXPECT_EQ(y.UseThou, x.UseThou);
      EXPECT_EQ(y.Fmt, x.Fmt);
      EXPECT_EQ(y.Dec, x.Dec);
      EXPECT_EQ(y.Thou, x.Thou);
      EXPECT_EQ(y.BigEndian, x.BigEndian);
    }
  }
}

// Follows one object through three calls in order, each check relying on the state left by the
// call before: dual form on, dual form off, then a new field count.
TEST_F(QvxHeader, DefaultsAndDualForm) {
  TQVXFile q;
  q.SetNumberOfFields(2);
  q.Fields[0].FieldName = "x";
  q.Fields[0].FType = TqvFieldAttrType::qvFAT_DATE;
  q.SetDualType(true);
  EXPECT_TRUE(q.DualType());
  for (const auto& f : q.Fields) {
    EXPECT_EQ(f.FieldType, TqvFieldType::qvQVX_QV_DUAL);
    EXPECT_EQ(f.Extent, TqvFieldExtent::qvQVX_QV_SPECIAL);
    EXPECT_EQ(f.NullRepresentation, TqvFieldNullRepresentation::qvQVX_NULL_NEVER);
    EXPECT_EQ(f.ByteWidth, 0);
    // Field 0 had the DATE format before the call, so the switch to dual form also clears the
    // display format. The field name is kept, as checked below.
    EXPECT_EQ(f.FType, TqvFieldAttrType::qvFAT_UNKNOWN);
    EXPECT_TRUE(f.BigEndian);
    EXPECT_TRUE(f.DualType);
  }
  EXPECT_EQ(q.Fields[0].FieldName, "x");
  q.SetDualType(false);
  EXPECT_FALSE(q.Fields[0].DualType);
  // Switching off clears the DualType flag but does not bring back the earlier storage type. Only
  // a new field count gives text fields again.
  EXPECT_EQ(q.Fields[0].FieldType, TqvFieldType::qvQVX_QV_DUAL);
  // A new field count resets every descriptor, the old ones too.
  q.SetNumberOfFields(3);
  for (const auto& f : q.Fields) {
    EXPECT_EQ(f.FieldName, "");
    EXPECT_EQ(f.FieldType, TqvFieldType::qvQVX_TEXT);
    EXPECT_EQ(f.Extent, TqvFieldExtent::qvQVX_COUNTED);
    EXPECT_EQ(f.ByteWidth, 2);
    EXPECT_EQ(f.CodePage, 65001);
    EXPECT_FALSE(f.DualType);
  }
}

// Header texts that genuine writers and damaged files produce.
TEST_F(QvxHeader, ParseKeepsDefaultsForAbsentOrMalformedElementsAndGoesOn) {
  // Wraps the elements of one field and adds nothing, so whatever a case leaves out is truly
  // absent from the text.
  auto field = [](const std::string& inner) {
    return "<QvxFieldHeader>" + inner + "</QvxFieldHeader>";
  };
  // A sound field placed after a faulty one: if its values arrive, the parse went on past the
  // fault.
  const std::string second =
      field("<FieldName>second</FieldName><Type>QVX_SIGNED_INTEGER</Type><ByteWidth>8</ByteWidth>");
  struct Case {
    const char* what;
    std::string xml;
    std::size_t fields;
    // Runs only after the field count has been asserted, so the checks can index Fields up to the
    // count given in the case.
    std::function<void(const TQVXFile&)> check;
  };
  const std::vector<Case> cases = {
      {"no CodePage, no LittleEndian",
       "<Fields>" +
           field("<FieldName>a</FieldName><Type>QVX_TEXT</Type><Extent>QVX_ZERO_TERMINATED</"
                 "Extent><BigEndian>true</BigEndian><ByteWidth>0</ByteWidth>") +
           second + "</Fields>",
       2,
       [](const TQVXFile& q) {
         EXPECT_EQ(q.Fields[0].CodePage, 65001);
         EXPECT_EQ(q.Fields[0].Extent, TqvFieldExtent::qvQVX_ZERO_TERMINATED);
         EXPECT_TRUE(q.Fields[0].BigEndian);
         // A width of 0 that is written out replaces the default of 2; only an absent or malformed
         // element leaves the default.
         EXPECT_EQ(q.Fields[0].ByteWidth, 0);
         EXPECT_EQ(q.Fields[1].FieldName, "second");
         EXPECT_EQ(q.Fields[1].FieldType, TqvFieldType::qvQVX_SIGNED_INTEGER);
         EXPECT_EQ(q.Fields[1].ByteWidth, 8);
       }},
      {"malformed ByteWidth and Boolean",
       "<UsesSeparatorByte>maybe</UsesSeparatorByte><BlockSize>x</BlockSize><Fields>" +
           field("<FieldName>a</FieldName><ByteWidth>4x</ByteWidth><BigEndian>yes</"
                 "BigEndian><CodePage>1200</CodePage>") +
           second + "</Fields>",
       2,
       [](const TQVXFile& q) {
         EXPECT_TRUE(q.UsesSeparatorByte);
         EXPECT_EQ(q.BlockSize, 0);
         // The text 4x is not read as 4: a number with trailing characters counts as malformed and
         // the default of 2 stays.
         EXPECT_EQ(q.Fields[0].ByteWidth, 2);
         EXPECT_FALSE(q.Fields[0].BigEndian);
         // This element follows two malformed ones in the same field and is still read.
         EXPECT_EQ(q.Fields[0].CodePage, 1200);
         EXPECT_EQ(q.Fields[1].FieldName, "second");
       }},
      {"Booleans as numbers and in any case",
       "<UsesSeparatorByte>0</UsesSeparatorByte><Fields>" +
           field("<LittleEndian>TRUE</LittleEndian><BigEndian> 1 </BigEndian>") + "</Fields>",
       1,
       [](const TQVXFile& q) {
         EXPECT_FALSE(q.UsesSeparatorByte);
         EXPECT_TRUE(q.Fields[0].LittleEndian);
         // Blanks around the value are ignored, and 1 counts as true just as TRUE does.
         EXPECT_TRUE(q.Fields[0].BigEndian);
       }},
      {"no Fields element", "<TableName>t</TableName>", 0,
       [](const TQVXFile& q) { EXPECT_EQ(q.TableName, "t"); }},
      {"empty Fields element", "<Fields>  </Fields>", 0, [](const TQVXFile&) {}},
      {"no UsesSeparatorByte", "<Fields>" + second + "</Fields>", 1,
       [](const TQVXFile& q) {
         EXPECT_TRUE(q.UsesSeparatorByte);
         EXPECT_EQ(q.Fields[0].ByteWidth, 8);
       }},
      {"first field without FieldFormat",
       "<Fields>" + field("<FieldName>a</FieldName><Type>QVX_IEEE_REAL</Type>") +
           field("<FieldName>b</FieldName><Type>QVX_BLOB</Type><FieldFormat><Type>DATE</"
                 "Type><Fmt>D&amp;M</Fmt></FieldFormat>") +
           "</Fields>",
       2,
       [](const TQVXFile& q) {
         EXPECT_EQ(q.Fields[0].FieldType, TqvFieldType::qvQVX_IEEE_REAL);
         // The only FieldFormat belongs to the second field. The search for it must stop at the
         // end of the first field, or DATE would turn up here.
         EXPECT_EQ(q.Fields[0].FType, TqvFieldAttrType::qvFAT_UNKNOWN);
         EXPECT_EQ(q.Fields[1].FieldType, TqvFieldType::qvQVX_BLOB);
         EXPECT_EQ(q.Fields[1].FType, TqvFieldAttrType::qvFAT_DATE);
         EXPECT_EQ(q.Fields[1].Fmt, "D&M");
       }},
      {"storage type in the wrong case", "<Fields>" + field("<Type>qvx_blob</Type>") + "</Fields>",
       1,
       [](const TQVXFile& q) {
         // Storage type names must match in case, unlike tags and Booleans. An unknown name leaves
         // the default type, while FTypeName keeps the text as it was written.
         EXPECT_EQ(q.Fields[0].FieldType, TqvFieldType::qvQVX_TEXT);
         EXPECT_EQ(q.Fields[0].FTypeName, "qvx_blob");
       }},
      {"format type only inside FieldFormat",
       "<Fields>" + field("<FieldFormat><Type>MONEY</Type></FieldFormat>") + "</Fields>", 1,
       [](const TQVXFile& q) {
         // Both levels use an element called Type. With no outer one, the inner MONEY must not be
         // taken for the storage type, so FTypeName stays empty.
         EXPECT_EQ(q.Fields[0].FieldType, TqvFieldType::qvQVX_TEXT);
         EXPECT_EQ(q.Fields[0].FTypeName, "");
         EXPECT_EQ(q.Fields[0].FType, TqvFieldAttrType::qvFAT_MONEY);
       }},
      {"entities in names",
       "<TableName>A &amp; B &#233;</TableName><Fields>" +
           field("<FieldName>&lt;x&gt;</FieldName>") + "</Fields>",
       1,
       [](const TQVXFile& q) {
         // The character reference 233 is an e with an acute accent and comes out as its two UTF-8
         // bytes, C3 A9.
         EXPECT_EQ(q.TableName, "A & B \xC3\xA9");
         EXPECT_EQ(q.Fields[0].FieldName, "<x>");
       }},
      {"tags in another case",
       "<fields><qvxfieldheader><fieldname>lc</fieldname></QVXFIELDHEADER></FIELDS>", 1,
       [](const TQVXFile& q) { EXPECT_EQ(q.Fields[0].FieldName, "lc"); }},
      {"ISO time stamp keeps its date", "<CreateUtcTime>2019-03-07T10:20:30</CreateUtcTime>", 0,
       [](const TQVXFile& q) { EXPECT_DOUBLE_EQ(q.CreateUtcTime, Serial(2019, 3, 7)); }},
      {"time stamp that does not read",
       "<CreateUtcTime>07/03/2019 10:20</CreateUtcTime><TableName>after</TableName>", 0,
       [](const TQVXFile& q) {
         // A time stamp that is present but does not read leaves the earlier value in place,
         // whereas an absent one sets it to 0. The table name after it is still read.
         EXPECT_DOUBLE_EQ(q.CreateUtcTime, 123.5);
         EXPECT_EQ(q.TableName, "after");
       }},
      {"no time stamp", "<TableName>x</TableName>", 0,
       [](const TQVXFile& q) { EXPECT_DOUBLE_EQ(q.CreateUtcTime, 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TQVXFile q;
    // A marker value no case writes in its header, which tells a time left alone (123.5) from one
    // that was reset (0) or read.
    q.CreateUtcTime = 123.5;
    q.SetXmlHeader("<QvxTableHeader>" + c.xml + "</QvxTableHeader>");
    ASSERT_EQ(q.Fields.size(), c.fields);
    EXPECT_EQ(q.NumberOfFields(), static_cast<std::int32_t>(c.fields));
    c.check(q);
  }
}

// Parses the same three fields with StrictHeaderParse on and off. The second lacks LittleEndian,
// which ends the strict parse there without an error; the lenient one passes over the gap.
TEST_F(QvxHeader, StrictEditionEndsTheParseAtAMissingEndiannessFlag) {
  const std::string both =
      "<QvxFieldHeader><FieldName>a</FieldName><Type>QVX_IEEE_REAL</Type><LittleEndian>false</"
      "LittleEndian>"
      "<BigEndian>true</BigEndian><ByteWidth>8</ByteWidth></QvxFieldHeader>";
  const std::string onlyBig =
      "<QvxFieldHeader><FieldName>b</FieldName><Type>QVX_SIGNED_INTEGER</Type><BigEndian>false</"
      "BigEndian>"
      "<ByteWidth>4</ByteWidth></QvxFieldHeader>";
  const std::string third =
      "<QvxFieldHeader><FieldName>c</FieldName><Type>QVX_BLOB</Type></QvxFieldHeader>";
  const std::string xml =
      "<QvxTableHeader><Fields>" + both + onlyBig + third + "</Fields></QvxTableHeader>";

  TQVXFile strict;
  strict.StrictHeaderParse = true;
  strict.SetXmlHeader(xml);
  // All three descriptors exist although the parse stops in the second, so the number of fields
  // does not depend on how far their contents were read.
  ASSERT_EQ(strict.Fields.size(), 3u);
  EXPECT_TRUE(strict.Fields[0].BigEndian);
  EXPECT_EQ(strict.Fields[0].ByteWidth, 8);
  // Read up to the flags, then nothing more.
  EXPECT_EQ(strict.Fields[1].FieldName, "b");
  EXPECT_EQ(strict.Fields[1].FieldType, TqvFieldType::qvQVX_SIGNED_INTEGER);
  // The header says 4, but ByteWidth comes after the flags, so the strict parse never gets to it
  // and the default of 2 remains.
  EXPECT_EQ(strict.Fields[1].ByteWidth, 2);
  EXPECT_EQ(strict.Fields[2].FieldName, "");
  EXPECT_EQ(strict.Fields[2].FieldType, TqvFieldType::qvQVX_TEXT);

  TQVXFile lenient;
  // StrictHeaderParse is left untouched here, so this also shows that the lenient parse is the
  // default.
  lenient.SetXmlHeader(xml);
  EXPECT_EQ(lenient.Fields[1].ByteWidth, 4);
  EXPECT_EQ(lenient.Fields[2].FieldName, "c");
  EXPECT_EQ(lenient.Fields[2].FieldType, TqvFieldType::qvQVX_BLOB);
}

// Expected values belong to particular sample files, down to the field positions, so replacing a
// sample means revising its block.
TEST_F(QvxHeader, GenuineHeaders) {
  VYRO_REQUIRE_TESTDATA();
  {
    TQVXFile q;
    q.FileName = (TestDataDir() / "qvx" / "nodeqvx_expressor_bcd.qvx").string();
    q.ReadHeader();
    EXPECT_EQ(q.TableName, "test");
    EXPECT_EQ(q.BlockSize, 0);
    EXPECT_DOUBLE_EQ(q.CreateUtcTime, Serial(2012, 3, 6, 19, 22, 15));
    ASSERT_EQ(q.Fields.size(), 19u);
    const TQwField& cost = q.Fields[14];
    EXPECT_EQ(cost.FieldName, "Cost");
    EXPECT_EQ(cost.FieldType, TqvFieldType::qvQVX_PACKED_BCD);
    EXPECT_EQ(cost.ByteWidth, 18);
    EXPECT_EQ(cost.FixPointDecimals, 4);
    EXPECT_EQ(cost.NullRepresentation, TqvFieldNullRepresentation::qvQVX_NULL_FLAG_SUPPRESS_DATA);
    EXPECT_EQ(q.Fields[2].FType, TqvFieldAttrType::qvFAT_TIMESTAMP);
    EXPECT_EQ(q.Fields[2].Fmt, "YYYY-MM-DD hh:mm:ss.fff");
    EXPECT_EQ(q.Fields[7].ByteWidth, 4);
    EXPECT_EQ(q.Fields[18].FieldName, "ofDaystoShip");
    EXPECT_EQ(q.Fields[18].FieldType, TqvFieldType::qvQVX_SIGNED_INTEGER);
  }
  {
    TQVXFile q;
    q.FileName = (TestDataDir() / "qvx" / "knime_BasicOrders_BigEndian_writer.qvx").string();
    q.ReadHeader();
    EXPECT_EQ(q.TableName, "Basic Orders");
    EXPECT_EQ(q.BlockSize, 1);
    EXPECT_DOUBLE_EQ(q.CreateUtcTime, Serial(2019, 4, 22));
    ASSERT_EQ(q.Fields.size(), 5u);
    EXPECT_EQ(q.Fields[2].FieldName, "qty");
    EXPECT_EQ(q.Fields[2].FieldType, TqvFieldType::qvQVX_UNSIGNED_INTEGER);
    EXPECT_EQ(q.Fields[2].ByteWidth, 4);
    EXPECT_TRUE(q.Fields[2].BigEndian);
    EXPECT_EQ(q.Fields[3].nDec, 2);
    EXPECT_EQ(q.Fields[4].CodePage, 65001);
    EXPECT_EQ(q.Fields[4].Extent, TqvFieldExtent::qvQVX_ZERO_TERMINATED);
  }
  {
    TQVXFile q;
    q.FileName = (TestDataDir() / "qvx" / "nodeqvx_qlikview_11_store.repaired.qvx").string();
    q.ReadHeader();
    ASSERT_EQ(q.Fields.size(), 19u);
    EXPECT_EQ(q.FileXmlHeader.substr(0, 5), "<?xml");
    // The closing tag has 17 characters and CR LF adds two, hence 19. FileXmlHeader therefore
    // keeps the line end after the tag but not the zero byte that ends the header.
    EXPECT_EQ(q.FileXmlHeader.substr(q.FileXmlHeader.size() - 19), "</QvxTableHeader>\r\n");
    // Its header, generated again and parsed, describes the same fields.
    TQVXFile again;
    // Only names and display formats are compared below. The generated text need not equal the
    // file's own header, as long as it describes the same fields.
    again.SetXmlHeader(q.XmlHeader());
    ASSERT_EQ(again.Fields.size(), 19u);
    for (std::size_t i = 0; i < 19; ++i) {
      EXPECT_EQ(again.Fields[i].FieldName, q.Fields[i].FieldName);
      EXPECT_EQ(again.Fields[i].FType, q.Fields[i].FType);
      EXPECT_EQ(again.Fields[i].Fmt, q.Fields[i].Fmt);
    }
  }
}

TEST_F(QvxHeader, FilesThatAreNotQvxOrHaveNoHeaderEnd) {
  TempDir dir;
  struct Case {
    const char* what;
    std::string bytes;
    std::string message;
  };
  // The last case needs an explicit length, since a string built from a plain literal would stop
  // at the embedded zero. The tags take 33 bytes, CR LF two, the three escapes three, and the
  // literal's own terminator makes 39.
  const std::vector<Case> cases = {
      {"empty file", "", "Read error"},
      {"header without its zero byte", "<QvxTableHeader><Fields>",
       "Damaged QVX file: the header has no end"},
      {"not a QVX header", std::string("<QvdTableHeader></QvdTableHeader>\r\n\0\1\2", 39),
       "Not a QVX file: the header has no <QvxTableHeader> element"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto p = dir / "f.qvx";
    WriteFileBytes(p, c.bytes);
    TQVXFile q;
    q.FileName = p.string();
    try {
      q.ReadHeader();
      // Reached only when ReadHeader returns normally. It records the failure and lets the loop go
      // on to the remaining cases.
      ADD_FAILURE() << "no error";
    } catch (const EReader& e) {
      // Compares only the start of the message, so a case can name the fixed part and leave out
      // details that follow it.
      EXPECT_EQ(std::string(e.what()).substr(0, c.message.size()), c.message);
    }
  }
  TQVXFile missing;
  missing.FileName = (dir / "missing.qvx").string();
  // A file that does not exist is no error for ReadHeader: it returns with no fields and position
  // 0. An existing but empty file does raise, as the first case shows, so callers cannot rely on
  // an exception to notice a missing file.
  EXPECT_NO_THROW(missing.ReadHeader());
  EXPECT_TRUE(missing.Fields.empty());
  EXPECT_EQ(missing.SourceFilePosition(), 0);
}

}  // namespace
