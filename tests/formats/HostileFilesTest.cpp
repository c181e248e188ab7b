// The format library against hostile folders and files: work files that
// never take a name that is there, names a header cannot hold, QVD layouts no
// record can be read with, and QVX files without their end mark.
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <random>

#include "FileSys.h"
#include "QVDLib.h"
#include "QvdCheck.h"
#include "QvdFixture.h"
#include "QvxFixture.h"
#include "QvxLib.h"
#include "SaveJournal.h"
#include "TestSupport.h"
#include "keltools.h"

using namespace vyro;
using namespace vyro::test;
namespace stdfs = std::filesystem;

namespace {

// Directory iteration has no fixed order, so the names are sorted to let two listings be compared
// with ==. Links are listed under their own names, dangling ones too, and folders are not entered.
std::vector<std::string> Listing(const stdfs::path& d) {
  std::vector<std::string> names;
  for (const auto& e : stdfs::directory_iterator(d)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// gtest builds a fresh object of this class for each test, so each test starts with its own empty
// folder and with the format settings put back to the same values.
class Hostile : public ::testing::Test {
 protected:
  void SetUp() override { SetFormatSettings(EnglishFormatSettings(), 2024); }
  TempDir dir;
};

// ---------------------------------------------------------------- work files

TEST_F(Hostile, CreateNewNeverOpensWhatIsThere) {
  const auto victim = dir / "victim";
  WriteFileBytes(victim, "the user's data");
  WriteFileBytes(dir / "taken", "taken");
  // An open that follows links would write into victim through the first link and would create the
  // missing target through the second. The checks after the loop look for exactly these two
  // effects.
  stdfs::create_symlink(victim, dir / "link");
  stdfs::create_symlink(dir / "nowhere", dir / "dangling");
  stdfs::create_directory(dir / "folder");
  for (const char* name : {"taken", "link", "dangling", "folder"}) {
    SCOPED_TRACE(name);
    fs::File f;
    // A taken name is an ordinary outcome: the call returns false and leaves the handle closed,
    // whether a file, a link or a folder holds the name.
    EXPECT_FALSE(f.TryCreateNew((dir / name).string()));
    EXPECT_FALSE(f.IsOpen());
  }
  EXPECT_EQ(ReadFileBytes(victim), "the user's data");
  EXPECT_EQ(ReadFileBytes(dir / "taken"), "taken");
  EXPECT_FALSE(stdfs::exists(dir / "nowhere")) << "a dangling link is not followed";

  fs::File f;
  ASSERT_TRUE(f.TryCreateNew((dir / "fresh").string()));
  f.Write("ab", 2);
  f.Close();
  EXPECT_EQ(ReadFileBytes(dir / "fresh"), "ab");
  // A missing folder is reported by an exception and not by false. A caller that tries one number
  // after another must be able to tell the two apart, because no further number would help here.
  EXPECT_THROW(f.TryCreateNew((dir / "no/such/folder/x").string()), std::system_error);

  // The first free name of a series, each created at once.
  fs::File w1, w2;
  // The plain name is taken, so the search goes on to suffix 1. That file exists as soon as the
  // call returns, which is why the second call with the same base name gets suffix 2 while w1 is
  // still in use.
  EXPECT_EQ(fs::CreateWorkFile(w1, (dir / "taken").string()), (dir / "taken1").string());
  EXPECT_EQ(fs::CreateWorkFile(w2, (dir / "taken").string()), (dir / "taken2").string());
  EXPECT_EQ(ReadFileBytes(dir / "taken"), "taken");
  {
    // The inner block ends the work file's life before the checks below. The name link is held by
    // a symbolic link, so link1 is made, and only link1 may go with the object; link and its
    // target must stay.
    TWorkFile work(TSaveJournal::Start((dir / "t").string()), (dir / "link").string());
    EXPECT_EQ(work.Name(), (dir / "link1").string());
    work.Handle().Write("x", 1);
  }
  EXPECT_FALSE(stdfs::exists(dir / "link1")) << "a work file goes with its object";
  EXPECT_TRUE(stdfs::is_symlink(dir / "link"));
  EXPECT_EQ(ReadFileBytes(victim), "the user's data");
}

// Files named like the QVD writer's work files, and links of such names to
// another file, are never opened, changed or removed: not by a write, not by
// a failed write, not by a write that has no records.
TEST_F(Hostile, QvdWriterWorkFilesNeverTakeANameThatIsThere) {
  const auto victim = dir / "victim.txt";
  WriteFileBytes(victim, "the user's data");
  WriteFileBytes(dir / "t.qvdv", "user qvdv");
  WriteFileBytes(dir / "t.qvdvm", "user qvdvm");
  // The plain names and the names with suffix 1 are both occupied, the latter by links to
  // victim.txt. A writer that fell back to suffix 1 without testing it would write the user's text
  // over through the link.
  stdfs::create_symlink(victim, dir / "t.qvdvm1");
  stdfs::create_symlink(victim, dir / "t.qvdv1");
  stdfs::create_symlink(victim, dir / "t.qvd.vyrotmp");
  // Taken before the first write, this holds just the user's entries. Adding t.qvd to it gives the
  // listing expected after each of the three writes, so a leftover work file or a removed user
  // file shows up as a difference.
  const std::vector<std::string> before = Listing(dir.path());
  // Reading victim.txt alone would not notice a link that was deleted or replaced by a regular
  // file, so the links are also tested for still being links.
  auto same = [&](const std::string& what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(ReadFileBytes(dir / "t.qvdv"), "user qvdv");
    EXPECT_EQ(ReadFileBytes(dir / "t.qvdvm"), "user qvdvm");
    EXPECT_EQ(ReadFileBytes(victim), "the user's data");
    for (const char* link : {"t.qvdvm1", "t.qvdv1", "t.qvd.vyrotmp"})
      EXPECT_TRUE(stdfs::is_symlink(dir / link)) << link;
  };
  // Gives each of the three writers the same table of one string field, aimed at the same t.qvd.
  // The later writers therefore meet a target that already exists.
  auto describe = [&](TQvdFile& w) {
    w.SetFileName((dir / "t.qvd").string());
    w.TableName = "T";
    w.SetNumberOfFields(1);
    w.Fields[0].FieldName = "F";
    w.Fields[0].ValFieldType = TKelFieldType::kftString;
  };
  {
    TQvdFile w;
    describe(w);
    w.StartWriting();
    for (const char* v : {"a", "b", "a"}) {
      w.AssignFieldValueString(0, v);
      w.WriteRecord();
    }
    // The caller states the record count before FinishWriting, and it has to agree with the
    // WriteRecord calls: three here. The failed write further down states 2 with none written and
    // gets an EReader.
    w.NoOfRecords = 3;
    w.FinishWriting();
  }
  same("after a write");
  std::vector<std::string> now = before;
  now.push_back("t.qvd");
  std::sort(now.begin(), now.end());
  EXPECT_EQ(Listing(dir.path()), now);
  TQvdFile r;
  r.SetFileName((dir / "t.qvd").string());
  r.ReadHeader();
  r.ReadValues();
  // Reading needs the order ReadHeader, ReadValues, then ReadRecord. Each ReadRecord moves
  // CurrentRecordNo on, which ends the loop after three records and gives the texts a, b, a in the
  // order written.
  TTrValues data(1);
  std::string texts;
  while (r.CurrentRecordNo() < r.NoOfRecords) {
    r.ReadRecord(data);
    texts += data[0].StrValue;
  }
  EXPECT_EQ(texts, "aba");
  // Lets go of t.qvd before the blocks below write to the same name.
  r.CloseStreams();

  {
    TQvdFile w;
    describe(w);
    w.StartWriting();
    w.NoOfRecords = 2;  // none written
    EXPECT_THROW(w.FinishWriting(), EReader);
  }
  same("after a failed write");
  // The failed write leaves no work file behind, and the t.qvd of the first write is still listed.
  EXPECT_EQ(Listing(dir.path()), now);
  {
    TQvdFile w;
    describe(w);
    // Finishing with no records is allowed without StartWriting. DeleteWorkFiles then runs on a
    // writer that has already finished, and it must not remove the user's files that merely have
    // names of the same form.
    w.NoOfRecords = 0;
    w.FinishWriting();  // without StartWriting
    w.DeleteWorkFiles();
  }
  same("after a write without records");
  EXPECT_EQ(Listing(dir.path()), now);
}

// ---------------------------------------------------------------- names

TEST_F(Hostile, CharactersXmlCannotHoldAreNamed) {
  EXPECT_EQ(XmlForbiddenCharacter("plain \t\r\n\xC3\xA9"), "");
  // The literal is split because a \x escape takes in as many hex digits as follow: written in one
  // piece, \x01B would be the single byte 0x1B.
  EXPECT_EQ(XmlForbiddenCharacter("A\x01"
                                  "B"),
            "the control character U+0001");
  // The length is given because a string built from the bare literal would stop at the zero byte
  // and hold just A.
  EXPECT_EQ(XmlForbiddenCharacter(std::string("A\0B", 3)), "the control character U+0000");
  EXPECT_EQ(XmlForbiddenCharacter("\x1F"), "the control character U+001F");
  // Two different faults: EF BF BF is well-formed UTF-8 for a code point that XML excludes, while
  // the byte FF cannot occur in UTF-8 at all and so is named as a byte.
  EXPECT_EQ(XmlForbiddenCharacter("x\xEF\xBF\xBF"), "the character U+FFFF");
  EXPECT_EQ(XmlForbiddenCharacter("x\xFFy"), "the byte 0xFF, which is not UTF-8");
  EXPECT_EQ(XmlVisibleText("A\x01"
                           "B\x0B"),
            "A[U+0001]B[U+000B]");
  // Header text gets U+FFFD, the bytes EF BF BD, in place of a forbidden character, and the markup
  // characters are escaped. XmlVisibleText instead spells out the code, so that an error message
  // shows which character was meant.
  EXPECT_EQ(MarkupText("a<\x01&\x0C>", kXmlHeaderText), "a&lt;\xEF\xBF\xBD&amp;\xEF\xBF\xBD&gt;");
  EXPECT_EQ(XmlNameProblem("Field", "ok", "a QVD header"), "");
  EXPECT_EQ(XmlNameProblem("Field", "a\x08", "a QVD header"),
            "Field a[U+0008] contains the control character U+0008, which a QVD header cannot "
            "hold");
}

// Every control character XML cannot hold stops both writers before a file
// is made; tab, line feed and carriage return are ordinary characters.
TEST_F(Hostile, WritersRefuseNamesTheHeaderCannotHold) {
  // Codes 1 to 31 each run twice, once in the field name and once in the table name, while the
  // other name stays plain. Three of the 31 are allowed, so 6 of the 62 rounds write files and 56
  // must be refused.
  for (int c = 1; c < 0x20; ++c) {
    const std::string name = std::string("N") + static_cast<char>(c);
    const bool allowed = c == '\t' || c == '\n' || c == '\r';
    SCOPED_TRACE(c);
    for (const bool table : {false, true}) {
      TQvdFile q;
      q.SetFileName((dir / "t.qvd").string());
      q.TableName = table ? name : "T";
      q.SetNumberOfFields(1);
      q.Fields[0].FieldName = table ? "F" : name;
      TQVXFile x;
      x.FileName = (dir / "t.qvx").string();
      x.TableName = q.TableName;
      x.SetNumberOfFields(1);
      x.Fields[0].FieldName = q.Fields[0].FieldName;
      x.SetDualType(true);
      const std::string what = table ? "Table name" : "Field";
      // Six characters and the closing zero fit into the eight bytes, since c stays below 0x20: 8
      // gives U+0008.
      char code[8];
      std::snprintf(code, sizeof code, "U+%04X", c);
      // The part both writers' messages share. For c = 8 in the field name it reads "Field
      // N[U+0008] contains the control character U+0008, which a ", and each check adds the name
      // of its own header.
      const std::string because =
          what + " N[" + code + "] contains the control character " + code + ", which a ";
      if (allowed) {
        q.StartWriting();
        q.NoOfRecords = 0;
        q.FinishWriting();
        x.WriteHeader();
        x.FinishWriting();
        // Reading the QVX back shows that the character survives unchanged. A carriage return is
        // the delicate one, because XML parsers turn a raw one into a line feed.
        TQVXFile back;
        back.FileName = x.FileName;
        back.ReadHeader();
        EXPECT_EQ(back.Fields.at(0).FieldName + back.TableName,
                  x.Fields[0].FieldName + x.TableName);
        // A refused round expects an empty folder, so the files of an allowed round must be gone
        // before the next code is tried.
        stdfs::remove(dir / "t.qvd");
        stdfs::remove(dir / "t.qvx");
        continue;
      }
      try {
        q.StartWriting();
        ADD_FAILURE() << "no error";
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), because + "QVD header cannot hold");
      }
      q.NoOfRecords = 0;
      // A caller that ignores the error from StartWriting gets another one here instead of a file
      // with a broken header.
      EXPECT_THROW(q.FinishWriting(), std::runtime_error);
      try {
        x.WriteHeader();
        ADD_FAILURE() << "no error";
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), because + "QVX header cannot hold");
      }
      EXPECT_TRUE(Listing(dir.path()).empty());
    }
  }
}

// ---------------------------------------------------------------- QVD layouts

std::string OneFieldTable(int bias, int bitOffset, int bitWidth, std::vector<int> stored,
                          int symbols = 3) {
  // The symbols are x, y, z and so on, numbered from 0. Each number in stored becomes one whole
  // record byte, so a field at offset 0 with width 2 sees its low two bits: the byte 3 is read as
  // stored value 3.
  std::vector<std::string> syms;
  for (int k = 0; k < symbols; ++k)
    syms.push_back(SymText(std::string(1, static_cast<char>('x' + k))));
  std::vector<std::string> recs;
  for (int v : stored) recs.push_back(std::string(1, static_cast<char>(v)));
  return BuildQvd("T", {{"a", bitOffset, bitWidth, bias, syms}}, 1, recs);
}

// What every reader says about a file: "" when it reads whole.
std::string ReaderVerdicts(const stdfs::path& p, std::string& byRecords) {
  // The file is read in two independent ways: the whole record table into one buffer, and record
  // by record. The first verdict is returned and the second goes to byRecords. Only EReader is
  // caught, so an error of another type fails the calling test.
  std::string byBlock;
  try {
    TQvdFile q;
    q.SetFileName(p.string());
    q.ReadHeader();
    q.ReadValuesVYRO(nullptr);
    // The buffer size comes from the record count and record size, so the header must have been
    // read before.
    TCArray buf(static_cast<std::size_t>(q.IndexTableBytes(q.NoOfRecords)));
    q.ReadRecords(buf, q.NoOfRecords, nullptr);
  } catch (const EReader& e) {
    byBlock = e.what();
  }
  byRecords.clear();
  try {
    TQvdFile q;
    q.SetFileName(p.string());
    q.ReadHeader();
    // The layout is checked explicitly on this path, after the header and before values and
    // records are read. The block path makes no such call, yet it must report the same text.
    q.CheckRecordLayout();
    q.ReadValues();
    TTrValues data(1);
    while (q.CurrentRecordNo() < q.NoOfRecords) q.ReadRecord(data);
  } catch (const EReader& e) {
    byRecords = e.what();
  }
  return byBlock;
}

TEST_F(Hostile, ImpossibleLayoutsAreRefusedWhereCheckFindsThem) {
  const auto p = dir / "t.qvd";
  // Gives the offset of an element's first content byte: the position of its opening tag plus the
  // name and two brackets. A Bias tag found at 100 gives 100 + 4 + 2 = 106. The first match is
  // enough, as the tables have one field.
  auto valueAt = [](const std::string& b, const char* element) {
    return static_cast<std::int64_t>(b.find(std::string("<") + element + ">") +
                                     std::strlen(element) + 2);
  };
  struct Case {
    std::string bytes;
    std::int64_t at;
    std::string message;
    const char* kind;
  };
  std::vector<Case> cases;
  for (int bias : {-1, -3, 2, std::numeric_limits<std::int32_t>::min(),
                   std::numeric_limits<std::int32_t>::max()}) {
    const std::string b = OneFieldTable(bias, 0, 8, {0, 1, 2});
    cases.push_back(
        {b, valueAt(b, "Bias"),
         "field \"a\" has a Bias of " + std::to_string(bias) + "; only 0 and -2 are known",
         "header"});
  }
  // The record has bits 0 to 7. The pairs reach bits 1 to 8, bit 8 alone, and bits 0 to 8, so each
  // goes one bit too far. The error points at BitWidth even where the offset is the larger part of
  // the sum.
  for (auto [offset, width] : {std::pair{1, 8}, std::pair{8, 1}, std::pair{0, 9}}) {
    const std::string b = OneFieldTable(0, offset, width, {0, 1, 2});
    cases.push_back({b, valueAt(b, "BitWidth"),
                     "field \"a\": bits " + std::to_string(offset) + " to " +
                         std::to_string(offset + width - 1) + " lie outside the record of 1 bytes",
                     "header"});
  }
  {
    // A field of no symbols and Bias 0 names symbol 0 in every record.
    const std::string b = OneFieldTable(0, 0, 0, {0}, 0);
    // The single record is one byte and is the last byte of the file, hence size - 1. The field
    // has width 0, so its stored value is 0 without any bit being read.
    cases.push_back({b, static_cast<std::int64_t>(b.size()) - 1,
                     "record 0, field \"a\": stored value 0 names symbol 0 of only 0", "file"});
  }
  {
    const std::string b = OneFieldTable(0, 0, 2, {0, 3, 1});
    // Three records of one byte each end the file, so record 1 lies at size - 2. Its value 3 is
    // the first past symbols 0 to 2.
    cases.push_back({b, static_cast<std::int64_t>(b.size()) - 2,
                     "record 1, field \"a\": stored value 3 names symbol 3 of only 3", "file"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    WriteFileBytes(p, c.bytes);
    const std::string expected = std::string("Damaged QVD ") + c.kind + ": " + c.message +
                                 " (byte " + std::to_string(c.at) + ")";
    std::string byRecords;
    EXPECT_EQ(ReaderVerdicts(p, byRecords), expected);
    EXPECT_EQ(byRecords, expected);
    const auto problems = CheckQvdFile(p.string());
    // An assertion that stops the test, because problems[0] is used next. One fault must also give
    // just one report.
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].Position, c.at);
    EXPECT_EQ(problems[0].Message, c.message);
  }
  // Bias -2 and 0 with every stored value in range read, and check says so.
  for (const std::string& good :
       {OneFieldTable(-2, 0, 8, {0, 1, 2, 3, 4}), OneFieldTable(0, 0, 8, {2, 1, 0}),
        OneFieldTable(-2, 0, 0, {0, 0}, 0), OneFieldTable(0, 0, 0, {0, 0}, 1)}) {
    // With Bias -2 the values 0 and 1 name no symbol and 2 to 4 name symbols 0 to 2, so 0 to 4 are
    // in range for three symbols. The last two tables have width 0: no symbols with Bias -2, and
    // one symbol shared by both records with Bias 0.
    WriteFileBytes(p, good);
    std::string byRecords;
    EXPECT_EQ(ReaderVerdicts(p, byRecords), "");
    EXPECT_EQ(byRecords, "");
    EXPECT_TRUE(CheckQvdFile(p.string()).empty());
  }
}

// Random layouts and stored values: the readers refuse a file exactly when
// check reports a stored value, at the record and with the text check gives
// first.
TEST_F(Hostile, ReadersAndCheckAgreeOnRandomStoredValues) {
  // The fixed seed gives the same 300 files on each run, so a failing round can be repeated.
  std::mt19937 rng(2024);
  const auto p = dir / "r.qvd";
  int refused = 0;
  for (int round = 0; round < 300; ++round) {
    const int rbs = 1 + static_cast<int>(rng() % 12);
    const int nf = 1 + static_cast<int>(rng() % 4);
    std::vector<FixtureField> fields;
    for (int i = 0; i < nf; ++i) {
      // Width is at most 32 and at most the record's bits, and the offset is drawn from what is
      // left. With a record of 1 byte and width 8 the offset can only be 0. The layouts are
      // therefore sound, and a refusal can come only from a stored value.
      const int width = static_cast<int>(rng() % std::min(33, rbs * 8 + 1));
      const int offset = static_cast<int>(rng() % (rbs * 8 - width + 1));
      const int bias = rng() % 2 ? -2 : 0;
      std::vector<std::string> syms;
      const int n = static_cast<int>(rng() % 9);
      for (int k = 0; k < n; ++k) syms.push_back(SymText("s" + std::to_string(k)));
      fields.push_back({"f" + std::to_string(i), offset, width, bias, syms});
    }
    std::vector<std::string> recs;
    const int records = 1 + static_cast<int>(rng() % 20);
    for (int r = 0; r < records; ++r) {
      std::string rec(static_cast<std::size_t>(rbs), '\0');
      for (const auto& f : fields) {
        // Counts the stored values that are in range: four symbols allow 0 to 3 with Bias 0 and 0
        // to 5 with Bias -2. No symbols with Bias 0 leave none, so the modulo is skipped and the 0
        // written is itself out of range.
        const std::uint64_t limit = f.symbols.size() + (f.bias == -2 ? 2 : 0);
        std::uint64_t v = limit ? rng() % limit : 0;
        if (rng() % 40 == 0) v = rng();  // now and then anything
        // Cutting a value to the field's width can only make it smaller, so one in range stays in
        // range. The condition avoids a shift by 64, which C++ leaves undefined.
        if (f.bitWidth < 64) v &= (std::uint64_t{1} << f.bitWidth) - 1;
        // Offsets are drawn independently, so fields may overlap. A later field can then change
        // bits of an earlier one and push its value out of range.
        PutBits(rec, f.bitOffset, f.bitWidth, v);
      }
      recs.push_back(rec);
    }
    const std::string bytes = BuildQvd("T", fields, rbs, recs);
    WriteFileBytes(p, bytes);
    SCOPED_TRACE(round);
    const auto problems = CheckQvdFile(p.string());
    std::string byRecords;
    const std::string byBlock = ReaderVerdicts(p, byRecords);
    EXPECT_EQ(byBlock, byRecords);
    if (problems.empty()) {
      EXPECT_EQ(byBlock, "");
      continue;
    }
    ++refused;
    EXPECT_EQ(byBlock, "Damaged QVD file: " + problems[0].Message + " (byte " +
                           std::to_string(problems[0].Position) + ")");
  }
  // Guards the test itself: if nearly all or nearly none of the files were refused, the agreement
  // above would prove little.
  EXPECT_GT(refused, 10);
  EXPECT_LT(refused, 290);
}

TEST_F(Hostile, GenuineQvdSamplesPassCheckAndEveryReader) {
  VYRO_REQUIRE_TESTDATA();
  for (const auto& path : SampleFiles("qvd", ".qvd")) {
    if (path.filename() == "qvd4js_damaged.qvd") continue;
    SCOPED_TRACE(path.filename().string());
    // The counterpart to the damaged files: checks that are too strict would show up here as a
    // report on a sound sample.
    EXPECT_TRUE(CheckQvdFile(path.string()).empty());
    std::string byRecords;
    EXPECT_EQ(ReaderVerdicts(path, byRecords), "");
  }
}

// ---------------------------------------------------------------- QVX end mark

TEST_F(Hostile, GenuineQvxSamplesEndWithTheirEndMark) {
  VYRO_REQUIRE_TESTDATA();
  const auto files = SampleFiles("qvx", ".qvx");
  // Without samples the loop would pass having tested nothing.
  ASSERT_FALSE(files.empty());
  for (const auto& src : files) {
    SCOPED_TRACE(src.filename().string());
    const std::string bytes = ReadFileBytes(src);
    TQVXFile q;
    q.FileName = src.string();
    q.ReadHeader();
    ASSERT_TRUE(q.UsesSeparatorByte);
    const std::size_t records = ReadAllRecords(q).size();
    // The reader stops at the end mark, and the end mark is the last byte.
    EXPECT_EQ(q.SourceFileOffset(), static_cast<std::int64_t>(bytes.size()) - 1);
    EXPECT_EQ(bytes.back(), '\x1C');
    q.CloseStreams();

    const auto cut = dir / "cut.qvx";
    // Only the end mark is cut off and the records stay complete. The reader must still refuse the
    // file, and its message must give the same count as the whole file did.
    WriteFileBytes(cut, bytes.substr(0, bytes.size() - 1));
    try {
      ReadAllRecords(cut);
      ADD_FAILURE() << "no error";
    } catch (const EReader& e) {
      EXPECT_EQ(
          std::string(e.what()),
          "Damaged QVX file: it ends without its end mark after record " + std::to_string(records));
    }
  }
}

TEST_F(Hostile, EndMarkIsExpectedOnlyWithSeparatorBytes) {
  const std::vector<QvxFieldSpec> fields = {{"t"}};
  const std::string record = Bytes({0x01, 0x00, 'v'});
  const auto p = dir / "t.qvx";
  // Without separator bytes there is no end mark to look for, so the end of the data after the
  // second record is a normal end.
  WriteFileBytes(p, QvxFile(fields, record + record, false));
  EXPECT_EQ(ReadAllRecords(p).size(), 2u);
  WriteFileBytes(p, QvxFile(fields, "\x1E" + record + "\x1E" + record + "\x1C"));
  EXPECT_EQ(ReadAllRecords(p).size(), 2u);
  for (const std::string& body :
       {std::string(), "\x1E" + record, "\x1E" + record + "\x1E" + record}) {
    WriteFileBytes(p, QvxFile(fields, body));
    // A separator and a three-byte record make 4 bytes, so bodies of 0, 4 and 8 bytes give 0, 1
    // and 2 records. Even a file with no records must have its end mark.
    const std::size_t n = body.size() / 4;
    try {
      ReadAllRecords(p);
      ADD_FAILURE() << "no error for " << n << " records";
    } catch (const EReader& e) {
      EXPECT_EQ(std::string(e.what()),
                "Damaged QVX file: it ends without its end mark after record " + std::to_string(n));
    }
  }
}

}  // namespace
