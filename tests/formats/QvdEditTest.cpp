// Editing a cell: the new symbol's kind follows the old symbol or the
// field's flags, a failing conversion changes nothing, and symbols read from
// the file are never rewritten.
#include <gtest/gtest.h>

#include <bit>
#include <filesystem>

#include "QVDLib.h"
#include "TestSupport.h"
#include "keltools.h"

using namespace vyro;

namespace {

// Takes ints so that byte values above 127, such as 0xFE, can be listed without narrowing errors.
// Zero bytes are kept, which a plain string literal would cut off when converted to a string.
std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s.push_back(static_cast<char>(v));
  return s;
}

// Builds a symbol of the given type byte followed by the eight bytes of the double, lowest byte
// first whatever the host's byte order. Num(2, 1) gives 02, six zero bytes, then F0 3F, because
// 1.0 has the bit pattern 3FF0000000000000.
std::string Num(int type, double d) {
  const auto v = std::bit_cast<std::uint64_t>(d);
  std::string s(1, static_cast<char>(type));
  for (int k = 0; k < 8; ++k) s.push_back(static_cast<char>(v >> (8 * k)));
  return s;
}

// Copies by range, so zero bytes inside the buffer survive and comparisons cover its full length.
std::string Str(const TCArray& a) { return std::string(a.begin(), a.end()); }

// One bit per flag, so a case can combine them: kDblDate | kDate is 32 + 128 = 160.
enum Flag : unsigned {
  kText = 1,
  kIntText = 2,
  kDblText = 4,
  kIntDate = 8,
  kInt = 16,
  kDblDate = 32,
  kDbl = 64,
  kDate = 128,  // IsDate
};

// One field holding one stored symbol (entry 0, text "old", used once).
void OneField(TQvdFile& q, const std::string& stored, unsigned flags) {
  q.SetNumberOfFields(1);
  TQvdField& f = q.Fields[0];
  f.FieldName = "F";
  f.ValuesBuffer.assign(stored.begin(), stored.end());
  const std::int32_t id = f.Values.AddStringToArray("old");
  // AddStringToArray leaves RecordId at -1. It has to be set to the byte position of the symbol in
  // ValuesBuffer, here 0, to tie the entry to its bytes.
  f.Values.data[static_cast<std::size_t>(id)]->RecordId = 0;
  f.Values.data[static_cast<std::size_t>(id)]->Count = 1;
  f.HasUTF8String = flags & kText;
  f.Has32BitIntegerPlusString = flags & kIntText;
  f.HasDoublePlusString = flags & kDblText;
  f.Has32BitIntegerPlusDate = flags & kIntDate;
  f.Has32bitInteger = flags & kInt;
  f.HasDoublePlusDate = flags & kDblDate;
  f.HasDouble = flags & kDbl;
  f.IsDate = flags & kDate;
  // Starting from the string kind lets a test see whether an edit changed the field's kind or left
  // it alone.
  f.ValFieldType = TKelFieldType::kftString;
}

// One row of the edit table. A non-empty error selects the failing path; otherwise appended holds
// the exact bytes that must follow the stored ones.
struct EditCase {
  const char* name;
  std::string stored;  // the field's one symbol
  unsigned flags;
  std::int32_t old;  // the cell's old symbol position (-1: NULL)
  const char* text;
  std::string appended;  // expected new bytes; "" when the edit must fail
  const char* error;
  TKelFieldType type;  // ValFieldType afterwards
};

class QvdEdit : public ::testing::Test {
 protected:
  // The format settings are shared by all tests in the process, and one test replaces them.
  // Setting them before and after each test keeps the results independent of test order.
  void SetUp() override { SetFormatSettings(EnglishFormatSettings(), 2024); }
  void TearDown() override { SetFormatSettings(EnglishFormatSettings(), 2024); }
};

// Each row starts from a fresh one-field file, so no symbol, count or kind carries over from the
// row before.
TEST_F(QvdEdit, NewSymbolKindAndConversion) {
  const std::string text = Bytes({4, 'o', 'l', 'd', 0});
  const std::string i32 = Bytes({1, 5, 0, 0, 0});
  const std::string dual = Bytes({5, 5, 0, 0, 0, 'o', 'l', 'd', 0});
  const auto S = TKelFieldType::kftString;
  const auto F = TKelFieldType::kftFloat;
  const auto D = TKelFieldType::kftDate;
  // Two things are easy to miss in the rows. A NULL cell has no old symbol to copy the kind from,
  // so the flags decide: kIntText still gives a type 6 symbol holding a double, while kInt gives
  // type 1. Dates are day numbers: 43831 is 2020-01-01, so 2020-01-31 is 43831 + 30 = 43861, and
  // noon adds 0.5.
  const EditCase cases[] = {
      {"integer cell", i32, kInt, 0, "12", Bytes({1, 12, 0, 0, 0}), "", S},
      {"negative integer", i32, kInt, 0, "-2", Bytes({1, 0xFE, 0xFF, 0xFF, 0xFF}), "", S},
      {"integer cell, fraction", i32, kInt, 0, "12.5", "", "'12.5' is not a valid integer value",
       S},
      {"dual integer keeps its text", dual, kIntText, 0, "7", Bytes({5, 7, 0, 0, 0, '7', 0}), "",
       S},
      {"double cell", Num(2, 1), kDbl, 0, "2.5", Num(2, 2.5), "", F},
      {"double cell, word", Num(2, 1), kDbl, 0, "abc", "",
       "'abc' is not a valid floating point value", S},
      {"NULL cell, doubles with texts", text, kDblText, -1, "2.5",
       Num(6, 2.5) + Bytes({'2', '.', '5', 0}), "", F},
      {"NULL cell, integers with texts", text, kIntText, -1, "3", Num(6, 3) + Bytes({'3', 0}), "",
       F},
      {"NULL cell, integers", i32, kInt, -1, "9", Bytes({1, 9, 0, 0, 0}), "", S},
      {"text cell, texts only", text, kText, 0, "Ärger", "\x04\xC3\x84rger" + std::string(1, '\0'),
       "", S},
      {"text cell among doubles", text, kText | kDbl, 0, "word", "",
       "'word' is not a valid floating point value", S},
      {"date cell", Num(2, 43831), kDblDate | kDate, 0, "2020-01-31", Num(2, 43861), "", D},
      {"date cell with time", Num(2, 43831), kDblDate | kDate, 0, "2020-01-31 12:00:00.000",
       Num(2, 43861.5), "", D},
      {"dual date cell", Num(6, 43831) + Bytes({'x', 0}), kDblText | kDate, 0, "2020-01-31",
       Num(6, 43861) + "2020-01-31" + std::string(1, '\0'), "", D},
      {"date cell, not a date", Num(2, 43831), kDblDate | kDate, 0, "31/01/2020", "",
       "'31/01/2020' is not a valid date and/or time (format: YYYY-MM-DD HH:NN:SS.FFF)", S},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    TQvdFile q;
    OneField(q, c.stored, c.flags);
    TQvdField& f = q.Fields[0];
    if (*c.error) {
      try {
        q.EditFieldValue(0, c.old, std::string(c.text));
        // A non-fatal failure, so the checks that nothing changed still run when no error was
        // thrown.
        ADD_FAILURE() << "no error";
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), c.error);
      }
      // A failed conversion must leave bytes, entry count and use count as they were, so it has to
      // be detected before anything is appended.
      EXPECT_EQ(Str(f.ValuesBuffer), c.stored);
      EXPECT_EQ(f.Values.Count(), 1);
      EXPECT_EQ(f.Values.data[0]->Count, 1);
    } else {
      q.EditFieldValue(0, c.old, std::string(c.text));
      // Fatal on mismatch, because entry 1 is read below and would not exist.
      ASSERT_EQ(f.Values.Count(), 2);
      EXPECT_EQ(Str(f.ValuesBuffer), c.stored + c.appended);  // old bytes untouched
      EXPECT_EQ(f.CurrentValueIndex, 1u);
      EXPECT_EQ(q.Indexes[0], 1u);
      const TTreeRecord& e = *f.Values.data[1];
      EXPECT_EQ(e.StrValue, c.text);
      // The new symbol starts where the old buffer ended: at 5 for the plain integer, at 9 for the
      // dual with the text "old".
      EXPECT_EQ(e.RecordId, static_cast<std::int32_t>(c.stored.size()));
      EXPECT_EQ(e.Count, 1);
    }
    // Checked on both paths: a failed edit keeps the string kind set by OneField, even where
    // success would have made it float or date.
    EXPECT_EQ(f.ValFieldType, c.type);
  }
}

TEST_F(QvdEdit, NumbersFollowTheLocale) {
  TFormatSettings fs = EnglishFormatSettings();
  // Comma and period take different roles here, so "2,5" has to be read as two and a half for the
  // appended bytes to match.
  fs.DecimalSeparator = ',';
  fs.ThousandSeparator = '.';
  SetFormatSettings(fs, 2024);
  TQvdFile q;
  OneField(q, Num(2, 1), kDbl);
  q.EditFieldValue(0, 0, TQvdFile::Variant{std::string("2,5")});
  EXPECT_EQ(Str(q.Fields[0].ValuesBuffer), Num(2, 1) + Num(2, 2.5));
  // A number handed over as a number takes the locale's text form.
  q.EditFieldValue(0, 0, TQvdFile::Variant{0.75});
  // Index 2, since "old" is entry 0 and "2,5" became entry 1.
  EXPECT_EQ(q.Fields[0].Values.data[2]->StrValue, "0,75");
}

TEST_F(QvdEdit, ExistingTextIsReusedAndCounted) {
  TQvdFile q;
  // Each symbol takes five bytes, so "new" starts at byte 5 and the buffer holds 10. OneField
  // registers only "old"; the second entry is added by hand below.
  OneField(q, Bytes({4, 'o', 'l', 'd', 0, 4, 'n', 'e', 'w', 0}), kText);
  TQvdField& f = q.Fields[0];
  const std::int32_t id = f.Values.AddStringToArray("new");
  f.Values.data[static_cast<std::size_t>(id)]->RecordId = 5;
  f.NumberOfUnusedValues = 1;  // "new" is used by no cell
  q.EditFieldValue(0, 0, std::string("new"));
  EXPECT_EQ(f.CurrentValueIndex, 1u);
  EXPECT_EQ(f.Values.Count(), 2);
  EXPECT_EQ(f.Values.data[1]->Count, 1);
  // The entry's use count goes from 0 to 1, so it leaves the unused ones and the counter drops
  // from 1 to 0.
  EXPECT_EQ(f.NumberOfUnusedValues, 0);
  // Still the original 10 bytes: reusing a text appends no symbol.
  EXPECT_EQ(f.ValuesBuffer.size(), 10u);
  // A second use of a used entry leaves the unused count alone.
  q.EditFieldValue(0, 0, std::string("new"));
  EXPECT_EQ(f.Values.data[1]->Count, 2);
  EXPECT_EQ(f.NumberOfUnusedValues, 0);
}

// A large dictionary keeps answering IndexOf after edits have added entries
// to it, however and whenever its text index is built: the old entries, the
// new ones, a text held twice (the lowest index wins) and a text it lacks.
TEST_F(QvdEdit, MillionEntryDictionaryFindsOldAndNewTextsAfterEdits) {
  constexpr std::int32_t kEntries = 1000000;
  TQvdFile q;
  OneField(q, Bytes({4, 'o', 'l', 'd', 0}), kText);
  TQvdField& f = q.Fields[0];
  // Room for everything the test adds: a million entries, the second "v7" and two edits make
  // 1000003.
  f.Values.Reserve(kEntries + 4);
  // Starts at 1 because "old" is entry 0, which puts the text "v" + i at index i.
  for (std::int32_t i = 1; i < kEntries; ++i) f.Values.AddStringToArray("v" + std::to_string(i));
  f.Values.AddStringToArray("v7");  // a second "v7", at index kEntries
  ASSERT_EQ(f.Values.Count(), kEntries + 1);

  q.EditFieldValue(0, 0, std::string("added one"));
  EXPECT_EQ(f.CurrentValueIndex, static_cast<std::uint32_t>(kEntries + 1));
  q.EditFieldValue(0, 0, std::string("v123456"));  // found, not added
  EXPECT_EQ(f.CurrentValueIndex, 123456u);
  q.EditFieldValue(0, 0, std::string("added two"));
  // Only one past the first added entry, which shows that the edit to "v123456" in between added
  // nothing.
  EXPECT_EQ(f.CurrentValueIndex, static_cast<std::uint32_t>(kEntries + 2));
  ASSERT_EQ(f.Values.Count(), kEntries + 3);

  // "v1000000" is absent because the filling loop stops at 999999. The added texts come after the
  // second "v7", which holds index 1000000.
  const struct {
    std::string text;
    std::int32_t index;
  } cases[] = {{"old", 0},
               {"v1", 1},
               {"v999999", 999999},
               {"v7", 7},
               {"added one", kEntries + 1},
               {"added two", kEntries + 2},
               {"v1000000", -1},
               {"", -1}};
  for (const auto& c : cases) EXPECT_EQ(f.Values.IndexOf(c.text), c.index) << c.text;
  // A stride of 997 samples about a thousand entries spread over the whole dictionary instead of
  // looking up a million.
  for (std::int32_t i = 1; i < kEntries; i += 997)
    ASSERT_EQ(f.Values.IndexOf("v" + std::to_string(i)), i);
  // Every entry still sits at its own index.
  for (std::int32_t i = 0; i < f.Values.Count(); i += 4999)
    ASSERT_EQ(f.Values.data[static_cast<std::size_t>(i)]->ID, i);
}

TEST_F(QvdEdit, FirstValueOfAnEmptyFieldAndEmptyText) {
  TQvdFile q;
  q.SetNumberOfFields(1);
  TQvdField& f = q.Fields[0];
  // There is neither an old symbol nor a flag to follow here, and the value is stored as a plain
  // text symbol of type 4.
  q.EditFieldValue(0, -2, std::string("first"));
  ASSERT_EQ(f.Values.Count(), 1);
  EXPECT_EQ(f.CurrentValueIndex, 0u);
  EXPECT_EQ(f.Values.data[0]->Count, 1);
  EXPECT_EQ(f.Values.data[0]->RecordId, 0);
  EXPECT_EQ(Str(f.ValuesBuffer), Bytes({4, 'f', 'i', 'r', 's', 't', 0}));

  // An empty variant sets the cell to NULL. It adds no entry, and the use count of the old value
  // stays at 1 rather than dropping.
  q.EditFieldValue(0, 0, TQvdFile::Variant{});
  EXPECT_EQ(f.CurrentValueIndex, kQvdNull);
  EXPECT_EQ(q.Indexes[0], kQvdNull);
  EXPECT_EQ(f.Values.Count(), 1);
  EXPECT_EQ(f.Values.data[0]->Count, 1);
}

TEST_F(QvdEdit, OldPositionOutsideTheBufferIsRefused) {
  TQvdFile q;
  OneField(q, Bytes({1, 5, 0, 0, 0}), kInt);
  // The buffer has 5 bytes, so valid positions are 0 to 4 and 5 is the first one outside.
  EXPECT_THROW(q.EditFieldValue(0, 5, std::string("6")), std::runtime_error);
  EXPECT_EQ(q.Fields[0].Values.Count(), 1);
}

// What an edit appends is what a save writes: the symbol table of the saved
// file is the old bytes followed by the edited symbol.
TEST_F(QvdEdit, EditedSymbolsAreSavedAsAppended) {
  // Declared before q, so the directory is destroyed after the file object that writes into it.
  vyro::test::TempDir dir;
  TQvdFile q;
  q.SetFileName((dir / "e.qvd").string());
  q.TableName = "E";
  OneField(q, Bytes({5, 5, 0, 0, 0, 'o', 'l', 'd', 0}), kIntText);
  q.EditFieldValue(0, 0, std::string("42"));
  q.StartWriting();
  // The edited symbol is entry 1, so the three rows refer to the old value once and the new one
  // twice.
  for (std::uint32_t idx : {0u, 1u, 1u}) {
    q.AssignFieldValueIndex(0, idx);
    q.WriteRecord();
  }
  // The record count is set here by the test, before FinishWriting completes the file.
  q.NoOfRecords = 3;
  q.FinishWriting();
  const std::string all = vyro::test::ReadFileBytes(dir / "e.qvd");
  // The first zero byte ends the XML header; symbol tables and records follow it.
  const std::string data = all.substr(all.find('\0') + 1);
  // Nine old bytes, eight for the new dual 42, then one byte per record holding the indexes 0, 1,
  // 1.
  EXPECT_EQ(data, Bytes({5, 5, 0, 0, 0, 'o', 'l', 'd', 0, 5, 42, 0, 0, 0, '4', '2', 0, 0, 1, 1}));
}

}  // namespace
