// The field metadata of a cell: the value's make-up, the column's
// statistics and descriptor, and the cells for which there is none.
#include <gtest/gtest.h>

#include "DocTestSupport.h"
#include "FieldProps.h"

using namespace vyro;
using namespace vyro::test;

namespace {

TEST(FieldProps, ValueMakeUp) {
  struct C {
    const char* text;
    std::int64_t length, leading, trailing;
  } cases[] = {
      {"abc  ", 5, 0, 2},
      {"  ", 2, 2, 2},
      {"", 0, 0, 0},
      {"  ab ", 5, 2, 1},
      {"\xC3\xA9t\xC3\xA9", 3, 0, 0},
      {"\xF0\x9F\x98\x80", 2, 0, 0},
  };
  for (const C& c : cases) {
    EXPECT_EQ(TextLength(c.text), c.length) << c.text;
    EXPECT_EQ(LeadingBlanks(c.text), c.leading) << c.text;
    EXPECT_EQ(TrailingBlanks(c.text), c.trailing) << c.text;
  }
}

TEST(FieldProps, UniqnessRoundsToHundredthsHalfToEven) {
  struct C {
    std::int64_t unique, rows;
    char sep;
    const char* text;
  } cases[] = {
      {1, 4, '.', "25%"},     {1, 3, '.', "33.33%"}, {1, 8, '.', "12.5%"},
      {1, 8, ',', "12,5%"},   {5, 5, '.', "100%"},   {1, 800, '.', "0.12%"},
      {3, 800, '.', "0.38%"}, {2, 3, '.', "66.67%"}, {0, 7, '.', "0%"},
  };
  for (const C& c : cases)
    EXPECT_EQ(UniqnessText(c.unique, c.rows, c.sep), c.text) << c.unique << "/" << c.rows;
}

TEST(FieldProps, CellsOfTheSmallTable) {
  LoadedDoc t(SmallTable());
  TFieldProps p;
  // A: x y z x y.
  ASSERT_TRUE(FieldProps(t.doc, 2, 1, p));
  EXPECT_EQ(p.FieldName, "A");
  EXPECT_EQ(p.SelectedValue, "y");
  EXPECT_EQ(p.Length, "1");
  EXPECT_EQ(p.SelectedValueCount, "2");
  EXPECT_EQ(p.DataType, "String");
  EXPECT_EQ(p.UniqueValues, "3");
  EXPECT_EQ(p.NullValues, "0");
  EXPECT_EQ(p.Uniqness, "60%");
  EXPECT_EQ(p.Bitwidth, "2");
  // N: NULL 10 20 NULL 10; a NULL cell counts the column's NULLs.
  ASSERT_TRUE(FieldProps(t.doc, 1, 2, p));
  EXPECT_EQ(p.SelectedValue, "");
  EXPECT_EQ(p.Length, "0");
  EXPECT_EQ(p.DataType, "Null");
  EXPECT_EQ(p.SelectedValueCount, "2");
  EXPECT_EQ(p.NullValues, "2");
  ASSERT_TRUE(FieldProps(t.doc, 3, 2, p));
  EXPECT_EQ(p.SelectedValue, "20");
  EXPECT_EQ(p.DataType, "32 bit Integer");
  EXPECT_EQ(p.SelectedValueCount, "1");
  EXPECT_EQ(p.UniqueValues, "2");
  EXPECT_EQ(p.Uniqness, "40%");
  // With a row map: grid row 1 showing model row 2.
  ASSERT_TRUE(FieldProps(t.doc, 1, 1, p, 2));
  EXPECT_EQ(p.SelectedValue, "z");
}

TEST(FieldProps, RefusedOutsideTheDataCells) {
  LoadedDoc t(SmallTable());
  TFieldProps p;
  p.FieldName = "untouched";
  const std::pair<std::int64_t, std::int32_t> cells[] = {{0, 1}, {1, 0}, {0, 0}, {6, 1}, {1, 7}};
  for (auto [r, c] : cells) EXPECT_FALSE(FieldProps(t.doc, r, c, p)) << r << "," << c;
  EXPECT_EQ(p.FieldName, "untouched");
  // While a load runs.
  auto job = t.doc.BeginLoad(t.path);
  ASSERT_TRUE(t.doc.LoadingData());
  EXPECT_FALSE(FieldProps(t.doc, 1, 1, p));
  t.doc.FinishLoad(std::move(job), std::make_exception_ptr(ECancelled()));
  EXPECT_TRUE(FieldProps(t.doc, 1, 1, p));
  // An empty table.
  t.doc.DD().SetRowCount(0);
  EXPECT_FALSE(FieldProps(t.doc, 1, 1, p));
}

}  // namespace
