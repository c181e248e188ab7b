/*
 * Builds small QVX files in memory and loads them through TQvDocument, then checks the resulting
 * table cell by cell. NamedRows produces the record bytes and the header around them, and the
 * tests write the result to a temporary directory, since LoadData takes a path. Where LoadedDoc is
 * used, the document already holds a QVD table, so a load has to replace it or, on failure, leave
 * it intact. The last test does the same with sample files, taking the records read by
 * ReadAllRecords as the expected texts.
 */
#include <gtest/gtest.h>

#include "../formats/QvxFixture.h"
#include "DocTestSupport.h"
#include "QvxLib.h"

using namespace vyro;
using namespace vyro::test;

namespace {

// A counted UTF-8 text with a two-byte length.
std::string Counted(const std::string& t) {
  // The length counts UTF-8 bytes, not characters, and goes low byte first: "k3" becomes 02 00 6B
  // 33. Two bytes hold lengths up to 65,535.
  const auto n = static_cast<unsigned>(t.size());
  return Bytes({static_cast<int>(n & 0xFF), static_cast<int>(n >> 8)}) + t;
}

// Field K: text; field V: text with a NULL flag (1 = NULL, no data).
std::string NamedRows(int rows) {
  std::string recs;
  for (int r = 0; r < rows; ++r) {
    // Keys repeat with period 7 and the V patterns with period 5, so expected values and counts
    // can be computed from the row number alone.
    recs += Bytes({0x1E}) + Counted("k" + std::to_string(r % 7));
    if (r % 5 == 0)
      recs += Bytes({1});
    else if (r % 5 == 1)
      recs += Bytes({0}) + Counted("");
    else
      recs += Bytes({0}) + Counted("v" + std::to_string(r));
  }
  // 0x1E opens each record, and this single 0x1C follows the last one.
  recs += Bytes({0x1C});
  QvxFieldSpec k{"K"}, v{"V"};
  // With this mode a NULL is the flag byte 1 alone. A length after it would be read as the start
  // of the next record.
  v.nulls = "QVX_NULL_FLAG_SUPPRESS_DATA";
  return QvxFile({k, v}, recs);
}

}  // namespace

TEST(DocumentQvx, PartialLoadsOneThousandAndOneRows) {
  struct Case {
    int records;
    bool partial;
    std::int64_t rows;
  };
  // The partial limit is 1,001 rows: 1,500 records are cut to it, while 300 lie below it and all
  // arrive.
  for (const Case& k : {Case{1500, true, 1001}, Case{1500, false, 1500}, Case{300, true, 300}}) {
    SCOPED_TRACE(std::to_string(k.records) + (k.partial ? " partial" : " full"));
    LoadedDoc t(SmallTable());  // a QVD document: the QVX load replaces it
    const std::string path = (t.dir / "rows.qvx").string();
    WriteFileBytes(path, NamedRows(k.records));
    t.doc.SetPartialLoad(k.partial);
    // Set before the load so that the check after it can tell an untouched flag from one the load
    // cleared.
    t.doc.SetModifiedData(true);
    t.doc.LoadData(path);
    TDatArray& dd = t.dd();
    ASSERT_EQ(dd.FieldsCount(), 2);
    ASSERT_EQ(dd.RowCount(), k.rows);
    EXPECT_TRUE(dd.RawBlock().empty());
    EXPECT_EQ(dd.RecordByteSize, 0);
    EXPECT_EQ(t.doc.TableName(), "T");
    EXPECT_EQ(t.doc.LoadModeText(), k.partial ? "Partial Load" : "Full Load");
    EXPECT_TRUE(t.doc.ModifiedData());  // a QVX load leaves it as it was
    EXPECT_EQ(t.doc.StatusInfo().Max, k.rows);
    // The last row proves where the load stopped: for 1,001 rows it is row 1000, and 1000 % 7 = 6
    // gives "k6".
    EXPECT_EQ(dd.GetCellValue(k.rows - 1, 0), "k" + std::to_string((k.rows - 1) % 7));
    // A NULL and an empty text both show empty and count as NULL.
    EXPECT_EQ(dd.GetCellValue(0, 1), "");
    EXPECT_EQ(dd.GetCellValue(1, 1), "");
    EXPECT_EQ(dd.GetCellID(0, 1), kQvdNull);
    EXPECT_EQ(dd.GetCellID(1, 1), kQvdNull);
    // The first term counts rows with r % 5 == 0, the second those with r % 5 == 1, each rounded
    // up. For 1,001 rows that is 201 + 200 = 401.
    EXPECT_EQ(dd.FP()[1]->NumberOfNulls, (k.rows + 4) / 5 + (k.rows + 3) / 5);
    EXPECT_EQ(dd.GetCellValue(2, 1), "v2");
    // Row 3 holds "k3", which recurs at rows 3, 10, 17 and so on; 1,001 rows give 1004 / 7 = 143.
    EXPECT_EQ(dd.GetCellValuesCount(3, 0), static_cast<std::int32_t>((k.rows - 3 + 6) / 7));
  }
}

TEST(DocumentQvx, AnyOtherExtensionIsReadAsQvx) {
  TempDir dir;
  const std::string path = (dir / "table.txt").string();
  WriteFileBytes(path, NamedRows(12));
  TQvDocument doc;
  doc.LoadData(path);
  EXPECT_EQ(doc.DD().RowCount(), 12);
  // Row 8 is neither NULL nor empty, as 8 % 5 = 3, so it carries its own number.
  EXPECT_EQ(doc.DD().GetCellValue(8, 1), "v8");
}

TEST(DocumentQvx, QvxAfterQvdKeepsRowsThroughInsertions) {
  LoadedDoc t(SmallTable());
  const std::string path = (t.dir / "rows.qvx").string();
  WriteFileBytes(path, NamedRows(20));
  t.doc.LoadData(path);
  TDatArray& dd = t.dd();
  Grid want = AllTexts(dd);
  ASSERT_EQ(want.size(), 20u);
  ASSERT_EQ(dd.FieldsCount(), 2);
  dd.InsertRow(5);
  dd.InsertCol(1);
  // The table has 21 rows by now, so index 20 puts the new row before the last one, not after it.
  dd.InsertRow(20);
  // The expected rows still have two texts here; the new column is added to all of them
  // afterwards, the inserted rows included.
  want.insert(want.begin() + 5, std::vector<std::string>{"", ""});
  want.insert(want.begin() + 20, std::vector<std::string>{"", ""});
  for (auto& row : want) row.insert(row.begin() + 1, "");
  EXPECT_EQ(AllTexts(dd), want);
  // Column 1 is the inserted one, so the write must reach it without disturbing K beside it.
  dd.SetCellValue(3, 1, "x");
  EXPECT_EQ(dd.GetCellValue(3, 1), "x");
  EXPECT_EQ(dd.GetCellValue(3, 0), want[3][0]);
}

TEST(DocumentQvx, FailedQvxLoadKeepsTheDocument) {
  LoadedDoc t(SmallTable());
  std::string cut = NamedRows(50);
  // Row 49 ends with the five bytes of Counted("v49") and then 0x1C, six in all, so the cut leaves
  // a flag that promises data with none behind it.
  cut.resize(cut.size() - 6);  // the last record ends mid-way
  const std::string path = (t.dir / "cut.qvx").string();
  WriteFileBytes(path, cut);
  EXPECT_THROW(t.doc.LoadData(path), std::runtime_error);
  EXPECT_FALSE(t.doc.LoadingData());
  EXPECT_EQ(AllTexts(t.dd()), SmallTableTexts());
  EXPECT_EQ(t.doc.TableName(), "Small");
}

TEST(DocumentSamples, EveryGenuineQvxLoadsFullAndPartial) {
  VYRO_REQUIRE_TESTDATA();
  const auto files = SampleFiles("qvx", ".qvx");
  // Without this an empty sample folder would let the test pass with nothing loaded.
  ASSERT_FALSE(files.empty());
  for (const auto& p : files) {
    SCOPED_TRACE(p.filename().string());
    const auto records = ReadAllRecords(p);
    for (bool partial : {false, true}) {
      TQvDocument doc;
      doc.SetPartialLoad(partial);
      doc.LoadData(p.string());
      TDatArray& dd = doc.DD();
      // The full count is expected of the partial load too, so a sample with more than 1,001
      // records would fail here.
      ASSERT_EQ(dd.RowCount(), static_cast<std::int64_t>(records.size()));
      for (std::size_t r = 0; r < records.size(); ++r)
        for (std::size_t c = 0; c < records[r].size(); ++c)
          ASSERT_EQ(dd.GetCellValue(static_cast<std::int64_t>(r), static_cast<std::int32_t>(c)),
                    records[r][c])
              << "row " << r << " col " << c;
      for (const TQvdField* f : dd.FP()) {
        // Each row is either NULL or refers to one dictionary entry, so the NULLs and the entry
        // counts must add up to the row count.
        std::int64_t sum = f->NumberOfNulls;
        for (std::int32_t i = 0; i < f->Values.Count(); ++i)
          sum += f->Values.data[static_cast<std::size_t>(i)]->Count;
        EXPECT_EQ(sum, dd.RowCount()) << f->FieldName;
      }
      EXPECT_NE(doc.XML().find("<QvxTableHeader>"), std::string::npos);
    }
  }
}
