/*
 * Checks what TQVXFile writes, by comparing its output with bytes put together by hand and by
 * reading it back. A writer is used in a fixed order: set its properties and fields, call
 * WriteHeader, then for each record assign the field values and call WriteRecord, and end with
 * FinishWriting. The output goes either to a file or in pieces to a callback, and both ways must
 * give the same bytes. Further tests cover the conversion of assigned values to a field's storage
 * type, the replacement of an existing target and calls made out of order.
 */
#include <gtest/gtest.h>

#include "QvxFixture.h"
#include "QvxLib.h"
#include "TestSupport.h"
#include "keltools.h"

using namespace vyro;
using namespace vyro::test;

namespace {

// Holds the folder for the output file and the pieces handed to the callback, and sets the shared
// format settings around each test.
class QvxWrite : public ::testing::Test {
 protected:
  void SetUp() override { SetFormatSettings(EnglishFormatSettings(), 2024); }
  void TearDown() override { SetFormatSettings(EnglishFormatSettings(), 2024); }

  // A writer for `names`, all fields in dual form, to a file or to `handed`.
  void Prepare(TQVXFile& w, const std::vector<std::string>& names, bool separators, bool stream) {
    w.FileName = (dir / "out.qvx").string();
    w.TableName = "T";
    // A fixed time, noon on 2019-03-07, so that separate writers prepared alike give the same
    // header and their output can be compared byte for byte.
    w.CreateUtcTime = 43531.5;
    w.UsesSeparatorByte = separators;
    // Has to come before the loop, which indexes Fields.
    w.SetNumberOfFields(static_cast<std::int32_t>(names.size()));
    for (std::size_t i = 0; i < names.size(); ++i) w.Fields[i].FieldName = names[i];
    w.SetDualType(true);
    if (stream) {
      w.WriteStream = true;
      w.SetonWriteToStream([this](const std::uint8_t* d, std::size_t n) {
        // Copies each piece into a string of its own, so nothing depends on the writer's buffer
        // after the callback returns.
        handed.emplace_back(reinterpret_cast<const char*>(d), n);
      });
    }
  }
  // The whole output of writing `rows` of texts.
  std::string WriteRows(const std::vector<std::vector<std::string>>& rows, bool separators,
                        bool stream) {
    // A test may call this several times, and pieces from an earlier run would otherwise end up in
    // front of the new output.
    handed.clear();
    TQVXFile w;
    Prepare(w, {"a", "b"}, separators, stream);
    w.WriteHeader();
    for (const auto& r : rows) {
      for (std::size_t i = 0; i < r.size(); ++i)
        w.AssignFieldValue2(static_cast<std::int32_t>(i), r[i]);
      w.WriteRecord();
    }
    // Needed before the output is looked at: it writes out what is still held back, and in file
    // mode it puts the finished file in place.
    w.FinishWriting();
    if (!stream) return ReadFileBytes(dir / "out.qvx");
    std::string all;
    for (const auto& h : handed) all += h;
    return all;
  }

  TempDir dir;
  std::vector<std::string> handed;
};

// Covers text beyond ASCII and an empty text both at the start and at the end of a record. An
// empty text is still written as marker 4 and a zero byte, so {"", "b"} becomes 04 00 04 'b' 00.
const std::vector<std::vector<std::string>> kRows = {
    {"x", "\xC3\xA9t\xC3\xA9"}, {"", "b"}, {"long text", ""}};

TEST_F(QvxWrite, ThreeRowsGiveExactlyTheListedBytesInBothModes) {
  for (bool separators : {true, false}) {
    SCOPED_TRACE(separators);
    TQVXFile w;
    Prepare(w, {"a", "b"}, separators, false);
    // This writer serves for its header text alone and writes nothing. One zero byte parts the
    // header from the records.
    std::string expected = w.XmlHeader() + std::string(1, '\0');
    for (const auto& r : kRows) {
      if (separators) expected += '\x1e';
      for (const auto& t : r) expected += "\x04" + t + std::string(1, '\0');
    }
    if (separators) expected += '\x1c';

    EXPECT_EQ(WriteRows(kRows, separators, false), expected);
    EXPECT_EQ(WriteRows(kRows, separators, true), expected);

    TQVXFile r;
    r.FileName = (dir / "out.qvx").string();
    WriteRows(kRows, separators, false);
    r.ReadHeader();
    EXPECT_EQ(r.TableName, "T");
    ASSERT_EQ(r.Fields.size(), 2u);
    EXPECT_EQ(r.Fields[1].FieldName, "b");
    // The texts come back unchanged, including the empty ones, with and without separators.
    EXPECT_EQ(ReadAllRecords(r), kRows);
  }
}

TEST_F(QvxWrite, StreamModeHandsOutAfterTheHeaderEvery2048RecordsAndAtTheEnd) {
  TQVXFile w;
  Prepare(w, {"n"}, true, true);
  std::int32_t written = 0;
  std::string all;
  std::vector<std::int32_t> recordsAtCall;
  // Replaces the callback set by Prepare, to note how many records were complete at each call.
  w.SetonWriteToStream([&](const std::uint8_t* d, std::size_t n) {
    all.append(reinterpret_cast<const char*>(d), n);
    recordsAtCall.push_back(written);
  });
  w.WriteHeader();
  for (; written < 5000;) {
    w.AssignFieldValue2(0, std::to_string(written));
    w.WriteRecord();
    // Counted after WriteRecord returns, so a callback made from within the 2048th call still sees
    // 2047.
    ++written;
  }
  w.FinishWriting();
  // The header comes at 0, full groups during records 2048 and 4096, and the remaining 904 records
  // from FinishWriting at 5000.
  EXPECT_EQ(recordsAtCall, (std::vector<std::int32_t>{0, 2047, 4095, 5000}));

  // Same bytes as file mode.
  TQVXFile f;
  Prepare(f, {"n"}, true, false);
  f.WriteHeader();
  for (int i = 0; i < 5000; ++i) {
    f.AssignFieldValue2(0, std::to_string(i));
    f.WriteRecord();
  }
  f.FinishWriting();
  EXPECT_EQ(ReadFileBytes(dir / "out.qvx"), all);
  const auto rows = ReadAllRecords(dir / "out.qvx");
  ASSERT_EQ(rows.size(), 5000u);
  EXPECT_EQ(rows[4999][0], "4999");
}

TEST_F(QvxWrite, NumericAndDateValues) {
  struct Case {
    const char* what;
    // Set as the field's ValFieldType; kftFloat and kftDate ask for a number in front of the text.
    TKelFieldType kind;
    TQvxVariant value;
    std::string text;
    std::string bytes;  // what the value writes
  };
  // Marker 6 is a real (2) and a text (4), marker 4 a text alone. The number comes from the
  // assigned value and the text from AssignFieldValue2, and the two are not matched: 2.5 is stored
  // beside "2,5". The date is 0.7 seconds past noon and its real is cut back to 43531.5. A value
  // that gives no number, such as "abc" or a null, leaves just the text.
  const std::vector<Case> cases = {
      {"float with its own text", TKelFieldType::kftFloat, 2.5, "2,5",
       "\x06" + Real8(2.5) + "2,5" + std::string(1, '\0')},
      {"date cut to whole seconds", TKelFieldType::kftDate, 43531.5 + 0.7 / 86400,
       "2019-03-07 12:00:00",
       "\x06" + Real8(43531.5) + "2019-03-07 12:00:00" + std::string(1, '\0')},
      {"integer value as float", TKelFieldType::kftFloat, std::int64_t{7}, "7",
       "\x06" + Real8(7) + "7" + std::string(1, '\0')},
      {"numeric text as float", TKelFieldType::kftFloat, std::string("1.25"), "1.25",
       "\x06" + Real8(1.25) + "1.25" + std::string(1, '\0')},
      {"never assigned converts to 0", TKelFieldType::kftFloat, std::monostate{}, "t",
       "\x06" + Real8(0) + "t" + std::string(1, '\0')},
      {"non-numeric text falls back to text", TKelFieldType::kftFloat, std::string("abc"), "abc",
       std::string("\x04"
                   "abc\0",
                   5)},
      {"null falls back to text", TKelFieldType::kftDate, nullptr, "", std::string("\x04\0", 2)},
      {"other kinds write text", TKelFieldType::kftInteger, std::int64_t{5}, "5",
       std::string("\x04"
                   "5\0",
                   3)},
      {"zero byte ends the text", TKelFieldType::kftString, std::string(), std::string("a\0b", 3),
       std::string("\x04"
                   "a\0",
                   3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TQVXFile w;
    Prepare(w, {"v", "next"}, true, false);
    w.WriteHeader();
    w.Fields[0].ValFieldType = c.kind;
    // The monostate case makes no call at all, so the field is written in the state it had before
    // any assignment.
    if (!std::holds_alternative<std::monostate>(c.value)) w.AssignFieldValue(0, c.value);
    w.AssignFieldValue2(0, c.text);
    // A second field with a known value shows that the first one ended where it should, as extra
    // or missing bytes would shift it.
    w.AssignFieldValue2(1, "n");
    w.WriteRecord();
    w.FinishWriting();
    const std::string file = ReadFileBytes(dir / "out.qvx");
    const std::string records = "\x1e" + c.bytes + std::string("\x04n\0\x1c", 4);
    // Without this, the subtraction below would wrap around for a file that is too short.
    ASSERT_GE(file.size(), records.size());
    EXPECT_EQ(file.substr(file.size() - records.size()), records);
    const auto rows = ReadAllRecords(dir / "out.qvx");
    ASSERT_EQ(rows.size(), 1u);
    // When the text has no zero byte, find gives npos and substr returns the whole text.
    EXPECT_EQ(rows[0][0], c.text.substr(0, c.text.find('\0')));
    EXPECT_EQ(rows[0][1], "n");
  }
}

TEST_F(QvxWrite, AssignFieldValueConvertsToTheFieldsSlot) {
  TQVXFile w;
  w.SetNumberOfFields(4);
  w.Fields[0].FieldType = TqvFieldType::qvQVX_SIGNED_INTEGER;
  w.Fields[0].ByteWidth = 1;
  w.Fields[1].FieldType = TqvFieldType::qvQVX_UNSIGNED_INTEGER;
  w.Fields[1].ByteWidth = 8;
  w.Fields[2].FieldType = TqvFieldType::qvQVX_IEEE_REAL;
  w.Fields[2].ByteWidth = 4;
  w.Fields[3].FieldType = TqvFieldType::qvQVX_BLOB;
  EXPECT_TRUE(w.AssignFieldValue(0, std::string("-128")));
  // The slot takes the type that belongs to the field's type and width, here a signed byte,
  // whatever type the value arrived in.
  EXPECT_EQ(w.Fields[0].Slot, TQvxSlot(std::int8_t{-128}));
  EXPECT_TRUE(w.AssignFieldValue(0, 2.5));
  EXPECT_EQ(w.Fields[0].Slot, TQvxSlot(std::int8_t{2}));
  // A signed byte ends at 127, so 128 is refused rather than wrapped to -128.
  EXPECT_THROW(w.AssignFieldValue(0, std::int64_t{128}), EConvertError);
  EXPECT_THROW(w.AssignFieldValue(0, std::string("x")), EConvertError);
  EXPECT_THROW(w.AssignFieldValue(1, std::int64_t{-1}), EConvertError);
  EXPECT_TRUE(w.AssignFieldValue(2, std::string("0.5")));
  EXPECT_EQ(w.Fields[2].Slot, TQvxSlot(0.5f));
  EXPECT_THROW(w.AssignFieldValue(2, std::string("half")), EConvertError);
  EXPECT_TRUE(w.AssignFieldValue(3, std::string("\xC3\xA9")));
  // A blob takes the text as single bytes: the two UTF-8 bytes C3 A9 become the one byte E9.
  EXPECT_EQ(w.Fields[3].Slot, TQvxSlot(std::string("\xE9")));
  // There are four fields, so index 4 is the first one past the end.
  EXPECT_THROW(w.AssignFieldValue(4, std::string()), std::out_of_range);
  EXPECT_THROW(w.AssignFieldValue2(-1, std::string()), std::out_of_range);
}

// Each storage width takes its own integer type: the largest value that fits
// is kept exactly, one past it is refused.
TEST_F(QvxWrite, AssignFieldValueFitsEachIntegerWidth) {
  const struct {
    TqvFieldType type;
    std::int32_t width;
    // The 8-byte unsigned case uses 0 and -1, at the lower limit, because its upper limit does not
    // fit in these signed 64-bit members.
    std::int64_t fits, past;
    TQvxSlot slot;
  } cases[] = {
      {TqvFieldType::qvQVX_SIGNED_INTEGER, 1, -128, -129, std::int8_t{-128}},
      {TqvFieldType::qvQVX_SIGNED_INTEGER, 2, 32767, 32768, std::int16_t{32767}},
      {TqvFieldType::qvQVX_SIGNED_INTEGER, 4, -2147483648LL, -2147483649LL,
       std::int32_t{-2147483647 - 1}},
      {TqvFieldType::qvQVX_UNSIGNED_INTEGER, 1, 255, 256, std::uint8_t{255}},
      {TqvFieldType::qvQVX_UNSIGNED_INTEGER, 2, 65535, 65536, std::uint16_t{65535}},
      {TqvFieldType::qvQVX_UNSIGNED_INTEGER, 4, 4294967295LL, 4294967296LL,
       std::uint32_t{4294967295u}},
      {TqvFieldType::qvQVX_UNSIGNED_INTEGER, 8, 0, -1, std::uint64_t{0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(QvxFieldTypeName(c.type)) + " " + std::to_string(c.width));
    TQVXFile w;
    w.SetNumberOfFields(1);
    w.Fields[0].FieldType = c.type;
    w.Fields[0].ByteWidth = c.width;
    EXPECT_TRUE(w.AssignFieldValue(0, c.fits));
    EXPECT_EQ(w.Fields[0].Slot, c.slot);
    EXPECT_THROW(w.AssignFieldValue(0, c.past), EConvertError);
    // A refused value leaves the slot as it was, so the last good value is still there.
    EXPECT_EQ(w.Fields[0].Slot, c.slot);
  }
  // Kept out of the table because no 64-bit integer lies past this limit to fill the other column.
  // The value goes in as text, which must convert without losing a digit.
  TQVXFile w;
  w.SetNumberOfFields(1);
  w.Fields[0].FieldType = TqvFieldType::qvQVX_SIGNED_INTEGER;
  w.Fields[0].ByteWidth = 8;
  EXPECT_TRUE(w.AssignFieldValue(0, std::string("-9223372036854775808")));
  EXPECT_EQ(w.Fields[0].Slot, TQvxSlot(std::numeric_limits<std::int64_t>::min()));
}

TEST_F(QvxWrite, TheTargetIsReplacedOnlyByAFinishedFile) {
  const auto target = dir / "out.qvx";
  WriteFileBytes(target, std::string(100000, 'o'));
  {
    TQVXFile w;
    Prepare(w, {"a"}, true, false);
    w.WriteHeader();
    // At 6 bytes a record, this makes 120000 bytes, more than the old content, so the output has
    // grown well past a small buffer when the writer is dropped.
    for (int i = 0; i < 20000; ++i) {
      w.AssignFieldValue2(0, "row");
      w.WriteRecord();
    }
    // freed without FinishWriting
  }
  EXPECT_EQ(ReadFileBytes(target), std::string(100000, 'o'));
  // One entry means the abandoned writer left no partial file beside the target.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);

  TQVXFile w;
  Prepare(w, {"a"}, true, false);
  w.WriteHeader();
  w.AssignFieldValue2(0, "new");
  w.WriteRecord();
  w.FinishWriting();
  EXPECT_EQ(ReadAllRecords(target), (std::vector<std::vector<std::string>>{{"new"}}));
  // Still one entry: the new file took the old one's place and nothing was left over.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(QvxWrite, MisuseIsRefused) {
  TQVXFile w;
  Prepare(w, {"a"}, true, false);
  w.SetDualType(false);
  w.Fields[0].FieldType = TqvFieldType::qvQVX_TEXT;
  // A plain text field that is not in dual form cannot be written. The refusal comes before
  // anything is created, as the next check shows.
  EXPECT_THROW(w.WriteHeader(), std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(dir / "out.qvx"));
  TQVXFile v;
  Prepare(v, {"a"}, true, false);
  // Both calls need WriteHeader to have run first.
  EXPECT_THROW(v.WriteRecord(), std::runtime_error);
  EXPECT_THROW(v.FinishWriting(), std::runtime_error);

  TQVXFile bad;
  Prepare(bad, {"a"}, true, false);
  bad.FileName = (dir / "no-such-folder" / "x.qvx").string();
  // Accepts any exception type, since what matters is that a missing folder is reported by
  // WriteHeader and not later.
  EXPECT_ANY_THROW(bad.WriteHeader());
}

}  // namespace
