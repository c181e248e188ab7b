// The LOAD statement and the metadata lists: statement text byte for byte,
// bracketing, the header list order with two lineage entries, and the field
// statistics rows with their formats.
#include <gtest/gtest.h>

#include "DocTestSupport.h"
#include "LoadStatement.h"
#include "Metadata.h"
#include "keltools.h"

using namespace vyro;
using namespace vyro::test;

namespace {

// Fields named as given, owned by the caller.
struct Fields {
  // store owns the fields and fp holds raw pointers into it. The vector gets its full size in the
  // constructor and must not grow afterwards, since a reallocation would leave fp dangling; a copy
  // of the struct would still point into the source's store.
  std::vector<TQvdField> store;
  TFP fp;
  explicit Fields(std::initializer_list<const char*> names) : store(names.size()) {
    std::size_t i = 0;
    for (const char* n : names) store[i++].FieldName = n;
    for (auto& f : store) fp.push_back(&f);
  }
};

// Sets the process-wide locale settings for one test.
struct LocaleScope {
  // Initialised before the constructor body runs, so it captures the settings that were in force
  // before SetFormatSettings replaces them.
  TFormatSettings old = FormatSettings();
  explicit LocaleScope(char dec, char thou) {
    TFormatSettings fs = EnglishFormatSettings();
    fs.DecimalSeparator = dec;
    fs.ThousandSeparator = thou;
    SetFormatSettings(fs);
  }
  // Restoring in the destructor also covers a test that an ASSERT leaves early; otherwise later
  // tests would format with the wrong separators.
  ~LocaleScope() { SetFormatSettings(old); }
};

}  // namespace

TEST(LoadStatement, SevenLinesForTwoFields) {
  Fields f{"A", "B"};
  // A comma follows each field but the last, and the backslashes of the path go into the brackets
  // unchanged.
  EXPECT_EQ(MakeLoadStatement("T", f.fp, "C:\\d\\t.qvd"),
            "[T]:\r\nLOAD \r\n[A],\r\n[B]\r\nFrom \r\n[C:\\d\\t.qvd]\r\n(QVD);\r\n");
}

TEST(LoadStatement, BracketsAndFileKinds) {
  const struct {
    const char* name;
    // Only the missing bracket is added: "[A" gains a closing one, "A]" an opening one, and
    // "[Sales]" is not wrapped twice. A bracket inside the name, as in "a]b", is neither escaped
    // nor removed.
    const char* bracketed;
  } names[] = {{"Sales", "[Sales]"}, {"[Sales]", "[Sales]"},         {"A]", "[A]"},   {"[A", "[A]"},
               {"", "[]"},           {"Net Amount", "[Net Amount]"}, {"a]b", "[a]b]"}};
  for (const auto& c : names) EXPECT_EQ(BracketName(c.name), c.bracketed) << c.name;

  // Without fields the LOAD line is followed directly by the From line, with no blank line or
  // stray comma between them.
  Fields none{};
  const struct {
    const char* file;
    // The extension at the very end of the path picks the format, in any letter case. A folder
    // named "data.qvx" or a further ".bak" does not count, and everything else, the empty name
    // included, gives QVD.
    const char* tail;
  } files[] = {{"", "From \r\n[]\r\n(QVD);\r\n"},
               {"/data/t.qvx", "From \r\n[/data/t.qvx]\r\n(QVX);\r\n"},
               {"/data/T.QvX", "From \r\n[/data/T.QvX]\r\n(QVX);\r\n"},
               {"/data.qvx/t", "From \r\n[/data.qvx/t]\r\n(QVD);\r\n"},
               {"/data/t.qvx.bak", "From \r\n[/data/t.qvx.bak]\r\n(QVD);\r\n"}};
  for (const auto& c : files)
    EXPECT_EQ(MakeLoadStatement("[Sales]", none.fp, c.file),
              std::string("[Sales]:\r\nLOAD \r\n") + c.tail)
        << c.file;
}

TEST(MetadataHeader, OrderOfKeysAndTwoLineageEntries) {
  // Longer than the 255 units at which the lists cut a value.
  const std::string longStatement(300, 's');
  const std::string xml =
      "<QvdTableHeader><QvBuildNo>50504</QvBuildNo><CreatorDoc></CreatorDoc>"
      "<CreateUtcTime>2017-04-19 12:41:55</CreateUtcTime><SourceFileSize>-1</SourceFileSize>"
      "<TableName>Products</TableName><Fields><QvdFieldHeader><FieldName>X</FieldName>"
      "<Comment>field comment</Comment></QvdFieldHeader></Fields><NoOfRecords>606</NoOfRecords>"
      "<Lineage><LineageInfo><Discriminator>DSN=first;</Discriminator><Statement>" +
      longStatement +
      "</Statement></LineageInfo><LineageInfo><Discriminator>DSN=second;</Discriminator>"
      "<Statement>LOAD *</Statement></LineageInfo></Lineage><Comment></Comment>"
      "<MajorVersion>1</MajorVersion></QvdTableHeader>";
  // The list has its own key order: Comment comes before the lineage pairs although the XML has it
  // after them. The empty CreatorDoc yields no entry.
  const auto list = MetadataHeaderList(xml);
  std::vector<std::string> keys, values;
  for (const auto& e : list) {
    keys.push_back(e.Key);
    values.push_back(e.Value);
  }
  // The first <Comment> is the field's: the look-up takes the first match.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"QvBuildNo", "CreateUtcTime", "SourceFileSize", "TableName",
                                      "NoOfRecords", "Comment", "Discriminator", "Statement",
                                      "Discriminator", "Statement", "MajorVersion"}));
  EXPECT_EQ(values[5], "field comment");
  EXPECT_EQ(values[6], "DSN=first;");
  EXPECT_EQ(values[7], std::string(255, 's'));
  EXPECT_EQ(values[8], "DSN=second;");
  EXPECT_EQ(values[9], "LOAD *");
  EXPECT_TRUE(MetadataHeaderList("").empty());

  // The File page's lineage table lists every entry, cut like the list.
  const std::string three =
      "<Lineage><LineageInfo><Discriminator>a</Discriminator><Statement>" + longStatement +
      "</Statement></LineageInfo><LineageInfo><Discriminator>b</Discriminator>"
      "</LineageInfo><LineageInfo><Statement>x &lt; 1</Statement></LineageInfo></Lineage>";
  using Entries = std::vector<std::pair<std::string, std::string>>;
  // An entry that lacks one of the two elements is kept with an empty text in its place, so the
  // pairs stay aligned. Entities are decoded: "x &lt; 1" reads "x < 1".
  EXPECT_EQ(LineageEntries(three),
            (Entries{{"a", std::string(255, 's')}, {"b", ""}, {"", "x < 1"}}));
  EXPECT_TRUE(LineageEntries(xml + "<Lineage></Lineage>").size() == 2);
  // A Lineage element that is never closed gives an empty list, not an error.
  EXPECT_TRUE(LineageEntries("<Lineage>").empty());
}

TEST(MetadataFields, UniquenessDensityAndFormats) {
  Fields f{"Key", "Quarter", "Sparse", "Empty"};
  // Key: 1000 values all used, as many as rows.
  for (int i = 0; i < 1000; ++i) f.store[0].Values.AddStringToArray(std::to_string(i));
  f.store[0].NoOfSymbols = 1000;
  // Quarter: 250 used values and 10 unused ones.
  for (int i = 0; i < 260; ++i) f.store[1].Values.AddStringToArray(std::to_string(i));
  f.store[1].NoOfSymbols = 260;
  f.store[1].NumberOfUnusedValues = 10;
  // Sparse: 3 values, 125 NULLs.
  for (int i = 0; i < 3; ++i) f.store[2].Values.AddStringToArray(std::to_string(i));
  // Density is the share of rows that are not NULL: (1000 - 125) / 1000 = 87.50%.
  f.store[2].NumberOfNulls = 125;
  f.store[2].BitWidth = 2;
  f.store[2].FieldLength = 1234567;
  f.store[2].FTypeName = "INTEGER";
  f.store[2].Comment = "c";
  f.store[2].Tags = "$numeric";
  // No symbols and a NULL in each of the 1000 rows: the lower end of the density range.
  f.store[3].NumberOfNulls = 1000;

  const auto rows = FieldStatistics(f.fp, 1000);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].No, 1);
  // "Unique" replaces the percentage when the used values are as many as the rows, here 1000 of
  // 1000.
  EXPECT_EQ(rows[0].Uniqueness, "Unique");
  EXPECT_EQ(rows[0].Density, "100.00% ");
  // A count of zero is shown as blank, not as "0".
  EXPECT_EQ(FormatGroupedOrBlank(rows[0].NumberOfNulls), "");
  // Unused symbols do not count: 260 - 10 = 250, and 250 / 1000 gives the 25.00% below.
  EXPECT_EQ(rows[1].NumberOfValues, 250);
  EXPECT_EQ(rows[1].Uniqueness, "25.00% ");
  EXPECT_EQ(rows[2].Density, "87.50% ");
  // 3 / 1000. NoOfSymbols was not set for this field, so the 3 comes from the values added to it.
  EXPECT_EQ(rows[2].Uniqueness, "0.30% ");
  EXPECT_EQ(FormatGroupedOrBlank(rows[2].SizeBytes), "1,234,567");
  EXPECT_EQ(rows[2].XmlType, "INTEGER");
  EXPECT_EQ(rows[2].Comments, "c");
  EXPECT_EQ(rows[2].Tags, "$numeric");
  EXPECT_EQ(rows[3].Density, "0.00% ");
  EXPECT_EQ(rows[3].No, 4);

  // No rows: "Unique" only without used symbols, and no division at all.
  const auto empty = FieldStatistics(f.fp, 0);
  // Key still has 1000 used values against 0 rows, so it is blank; Empty has 0 against 0, which
  // matches and reads "Unique".
  EXPECT_EQ(empty[0].Uniqueness, "");
  EXPECT_EQ(empty[0].Density, "");
  EXPECT_EQ(empty[3].Uniqueness, "Unique");
  EXPECT_TRUE(FieldStatistics(TFP{}, 5).empty());

  EXPECT_EQ(TotalRowsText(18484), "Total rows:  18,484");
  // Declared after the checks that expect English separators, because it changes the settings for
  // the rest of the test.
  LocaleScope german(',', '.');
  // The argument is already a percentage and is not multiplied by 100; the trailing blank is part
  // of the text.
  EXPECT_EQ(FormatPercent(1234.5), "1.234,50% ");
  EXPECT_EQ(TotalRowsText(1000000), "Total rows:  1.000.000");
}

TEST(MetadataFields, LongTextsAreCutWithoutSplittingACharacter) {
  EXPECT_EQ(CutToLength(std::string(300, 'a'), 255), std::string(255, 'a'));
  // A letter outside the BMP counts two units and is never halved.
  const std::string smile = "\xF0\x9F\x98\x80";
  // "ab" takes two units and the letter needs two more, so a limit of 3 drops it whole and a limit
  // of 4 keeps it.
  EXPECT_EQ(CutToLength("ab" + smile, 3), "ab");
  EXPECT_EQ(CutToLength("ab" + smile, 4), "ab" + smile);
  // The limit counts UTF-16 units, not bytes: each of these letters has two bytes but one unit, so
  // one whole letter remains.
  EXPECT_EQ(CutToLength("\xC3\xA9\xC3\xA9", 1), "\xC3\xA9");
}

TEST(MetadataSamples, CustomersFile) {
  VYRO_REQUIRE_TESTDATA();
  TQvDocument d;
  const std::string path = (TestDataDir() / "qvd" / "qvd4js_medium_Customers.qvd").string();
  d.LoadData(path);
  const auto rows = FieldStatistics(d.DD().FP(), static_cast<std::int32_t>(d.DD().RowCount()));
  ASSERT_EQ(rows.size(), 13u);
  std::int64_t nulls = 0;
  for (const auto& r : rows) {
    nulls += r.NumberOfNulls;
    EXPECT_FALSE(r.Density.empty());
  }
  EXPECT_EQ(nulls, 36864);  // two fields with Bias -2
  const auto header = MetadataHeaderList(d.XML());
  ASSERT_FALSE(header.empty());
  EXPECT_EQ(header.front().Key, "QvBuildNo");
  EXPECT_EQ(header.front().Value, "50504");
  const std::string st = MakeLoadStatement(d.TableName(), d.DD().FP(), path);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // field lines between this head and the From part are not compared.
  EXPECT_EQ(st.rfind("[" + d.TableName() + "]:\r\nLOAD \r\n", 0), 0u) << st;
  EXPECT_NE(st.find("From \r\n[" + path + "]\r\n(QVD);\r\n"), std::string::npos);
}
