// Ways work used to get lost without a word: a text that a numeric field did
// not take, a file that another program changed under the document, a new
// table's blank rows written as records, a Save As that read the file back.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "DocTestSupport.h"
#include "ExportSink.h"

namespace vyro {
namespace {

using test::LoadedDoc;
namespace stdfs = std::filesystem;

// Answers every text question with one answer and keeps what was asked.
class TAnswering : public TDocumentEvents {
 public:
  explicit TAnswering(TTextAnswer A) : Answer(A) {}
  TTextAnswer AskStoreAsText(const std::string& Question) override {
    Questions.push_back(Question);
    return Answer;
  }
  TTextAnswer Answer;
  std::vector<std::string> Questions;
};

// The small table (N holds the integers 10 and 20) in a document that asks
// through Events.
struct AskingDoc {
  test::TempDir dir;
  TAnswering events;
  TQvDocument doc{&events};
  std::string path;
  explicit AskingDoc(TTextAnswer A) : events(A) {
    path = (dir / "t.qvd").string();
    test::WriteFileBytes(path, test::SmallTable());
    doc.LoadData(path);
  }
  std::uint8_t KindOf(std::int64_t Row, std::int32_t Col) {
    TQvdField& f = *doc.DD().FP()[static_cast<std::size_t>(Col)];
    const std::uint32_t id = doc.DD().GetCellID(Row, Col);
    return f.ValuesBuffer.at(static_cast<std::size_t>(f.Values.data[id]->RecordId));
  }
};

TEST(TextInNumericField, TheAnswerDecidesWhatTheCellHolds) {
  struct Case {
    TTextAnswer answer;
    bool raises;
    std::string after;
  };
  for (const Case& c :
       {Case{TTextAnswer::Refuse, true, "10"}, Case{TTextAnswer::KeepCell, false, "10"},
        Case{TTextAnswer::StoreAsText, false, "abc"}}) {
    AskingDoc d(c.answer);
    if (c.raises)
      EXPECT_THROW(d.doc.SetCellText(1, 1, "abc"), EConvertError);
    else
      EXPECT_NO_THROW(d.doc.SetCellText(1, 1, "abc"));
    EXPECT_EQ(d.events.Questions, std::vector<std::string>{
                                      "'abc' is not a whole number. Store it as text in field N?"});
    EXPECT_EQ(d.doc.DD().GetCellValue(1, 1), c.after);
    EXPECT_EQ(d.doc.HasUnsavedChanges(), c.after != "10");
    test::ExpectCountsMatchCells(d.doc.DD());
    if (c.answer != TTextAnswer::StoreAsText) continue;
    // A text symbol, kind 4, that a save keeps and a load reads back.
    EXPECT_EQ(d.KindOf(1, 1), 4);
    // The Part's conversion still comes first for the next number.
    d.doc.SetCellText(2, 1, "7");
    EXPECT_EQ(d.KindOf(2, 1), 1);
    ASSERT_TRUE(d.doc.SaveToFile(d.path));
    TQvDocument back;
    back.LoadData(d.path);
    EXPECT_EQ(back.DD().GetCellValue(1, 1), "abc");
    EXPECT_EQ(back.DD().GetCellValue(2, 1), "7");
    EXPECT_EQ(back.DD().GetCellValue(4, 1), "10");
  }
}

TEST(TextInNumericField, PasteAndReplaceAskOncePerCommand) {
  {
    AskingDoc d(TTextAnswer::StoreAsText);
    d.doc.Paste(0, 1, "abc\n11\nxyz");
    EXPECT_EQ(d.events.Questions,
              std::vector<std::string>{
                  "'abc' is not a whole number in field N. Store all such values as text?"});
    EXPECT_EQ(d.doc.DD().GetCellValue(0, 1), "abc");
    EXPECT_EQ(d.doc.DD().GetCellValue(1, 1), "11");
    EXPECT_EQ(d.doc.DD().GetCellValue(2, 1), "xyz");
    // One command, one undo step.
    ASSERT_TRUE(d.doc.Undo());
    EXPECT_EQ(d.doc.DD().GetCellValue(1, 1), "10");
    test::ExpectCountsMatchCells(d.doc.DD());
  }
  {
    // No: the texts that do not convert stay out, the rest goes in.
    AskingDoc d(TTextAnswer::KeepCell);
    d.doc.Paste(0, 1, "abc\n11\nxyz");
    EXPECT_EQ(d.events.Questions.size(), 1u);
    EXPECT_EQ(d.doc.DD().GetCellValue(0, 1), "");
    EXPECT_EQ(d.doc.DD().GetCellValue(1, 1), "11");
    EXPECT_EQ(d.doc.DD().GetCellValue(2, 1), "20");
  }
  {
    // A replacement run is one command as well.
    AskingDoc d(TTextAnswer::StoreAsText);
    TQvDocument::TEditGroup g(d.doc, TEditCommand::Replace);
    d.doc.SetCellText(1, 1, "n/a");
    d.doc.SetCellText(2, 1, "n/a");
    g.Commit();
    EXPECT_EQ(d.events.Questions.size(), 1u);
    EXPECT_EQ(d.doc.DD().GetCellValue(2, 1), "n/a");
    // The next command asks again.
    d.doc.SetCellText(4, 1, "none");
    EXPECT_EQ(d.events.Questions.size(), 2u);
  }
}

TEST(TextInNumericField, NewTableAsksWhereADecimalMeetsAnInteger) {
  TAnswering events(TTextAnswer::StoreAsText);
  TQvDocument doc(&events);
  doc.SetCellText(0, 0, "1");
  doc.SetCellText(1, 0, "2.5");
  EXPECT_EQ(events.Questions,
            std::vector<std::string>{"'2.5' is not a whole number. Store it as text in field F1?"});
  EXPECT_EQ(doc.DD().GetCellValue(1, 0), "2.5");
}

TEST(TextInNumericField, SampleNameFieldTakesPeter) {
  const std::string sample = (test::TestDataDir() / "qvd" / "qvdfile_tab2_qv7314.qvd").string();
  if (!stdfs::exists(sample)) GTEST_SKIP() << "sample " << sample << " is absent";
  TAnswering events(TTextAnswer::StoreAsText);
  TQvDocument doc(&events);
  doc.LoadData(sample);
  std::int32_t name = -1;
  for (std::int32_t c = 0; c < doc.DD().FieldsCount(); ++c)
    if (doc.FieldName(c) == "NAME") name = c;
  ASSERT_GE(name, 0);
  doc.SetCellText(0, name, "Peter");
  EXPECT_EQ(events.Questions,
            std::vector<std::string>{"'Peter' is not a number. Store it as text in field NAME?"});
  EXPECT_EQ(doc.DD().GetCellValue(0, name), "Peter");
}

// ------------------------------------------------------------------ the file under the document

void Later() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

TEST(FileIdentity, AnotherProgramsChangeIsSeen) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> change;
    bool changed;
  };
  const std::vector<Case> cases{
      {"unchanged", [](const std::string&) {}, false},
      {"rewritten in place, same size",
       [](const std::string& p) {
         std::string b = test::ReadFileBytes(p);
         b.back() = static_cast<char>(b.back() ^ 1);
         Later();
         std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(0);
         f.write(b.data(), static_cast<std::streamsize>(b.size()));
       },
       true},
      {"truncated", [](const std::string& p) { stdfs::resize_file(p, 10); }, true},
      {"deleted", [](const std::string& p) { stdfs::remove(p); }, true},
      {"replaced by rename",
       [](const std::string& p) {
         // The same bytes under a new inode, as a writer with a temporary
         // file leaves them.
         test::WriteFileBytes(p + ".new", test::ReadFileBytes(p));
         stdfs::last_write_time(p + ".new", stdfs::last_write_time(p));
         stdfs::rename(p + ".new", p);
       },
       true},
      // Nothing tells a touch from a rewrite without reading the file: the
      // question before a save is the safe side.
      {"unchanged but touched",
       [](const std::string& p) {
         stdfs::last_write_time(p, stdfs::last_write_time(p) + std::chrono::seconds(1));
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadedDoc d(test::SmallTable());
    EXPECT_FALSE(d.doc.FileChangedOnDisk());
    c.change(d.path);
    EXPECT_EQ(d.doc.FileChangedOnDisk(), c.changed);
    // Saving over it makes the file the document's again.
    ASSERT_TRUE(d.doc.SaveToFile(d.path));
    EXPECT_FALSE(d.doc.FileChangedOnDisk());
  }
  TQvDocument blank;
  EXPECT_FALSE(blank.FileChangedOnDisk());
}

// Rewrites the file the moment the records are about to be read.
class TRewriter : public TDocumentEvents {
 public:
  std::string Path;
  void ShowStep(const std::string& Text) override {
    if (Text != "Reading Data" || Path.empty()) return;
    test::WriteFileBytes(Path + ".new", test::RowsTable(3));
    stdfs::rename(Path + ".new", Path);
    Path.clear();
  }
};

TEST(FileIdentity, AFileRewrittenWhileItIsReadIsRefused) {
  test::TempDir dir;
  const std::string path = (dir / "t.qvd").string();
  test::WriteFileBytes(path, test::SmallTable());
  TRewriter events;
  TQvDocument doc(&events);
  events.Path = path;
  try {
    doc.LoadData(path);
    FAIL() << "a table of two files was loaded";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()),
              path + " was changed by another program while it was read. Open it again.");
  }
  // The document is the blank one it was.
  EXPECT_TRUE(doc.Filename().empty());
  EXPECT_EQ(doc.DD().RowCount(), 9);
  // Read again, the file (the new one) opens.
  doc.LoadData(path);
  EXPECT_EQ(doc.DD().RowCount(), 3);
}

// ------------------------------------------------------------------ saving

TEST(NewTable, BlankRowsBelowTheLastFilledOneAreNotSaved) {
  test::TempDir dir;
  const std::string txt = (dir / "t.txt").string();
  {
    TQvDocument doc;
    ASSERT_TRUE(doc.SaveToFile(txt));
    EXPECT_EQ(test::ReadFileBytes(txt), "\"F1\"\t\"F2\"\t\"F3\"\t\"F4\"\r\n");
  }
  TQvDocument doc;
  doc.SetCellText(0, 0, "a");
  doc.SetCellText(2, 1, "b");
  ASSERT_TRUE(doc.SaveToFile(txt));
  EXPECT_EQ(test::ReadFileBytes(txt),
            "\"F1\"\t\"F2\"\t\"F3\"\t\"F4\"\r\n"
            "\"a\"\t\"\"\t\"\"\t\"\"\r\n"
            "\"\"\t\"\"\t\"\"\t\"\"\r\n"
            "\"\"\t\"b\"\t\"\"\t\"\"\r\n");
  const std::string qvd = (dir / "t.qvd").string();
  ASSERT_TRUE(doc.SaveToFile(qvd));
  TQvDocument back;
  back.LoadData(qvd);
  EXPECT_EQ(back.DD().RowCount(), 3);
  // A file's table keeps every row, blank or not.
  back.SetCellText(2, 1, "");
  ASSERT_TRUE(back.SaveToFile(qvd));
  TQvDocument again;
  again.LoadData(qvd);
  EXPECT_EQ(again.DD().RowCount(), 3);
}

TEST(SaveAs, TheDocumentBecomesTheNewFileWithItsHistory) {
  LoadedDoc d(test::SmallTable());
  d.doc.SetCellText(0, 0, "edited");
  d.doc.Mark({1, 0, 1, 0});
  const std::string other = (d.dir / "other.qvx").string();
  ASSERT_TRUE(d.doc.SaveToFile(other));
  d.doc.TakeSavedFile(other);
  EXPECT_EQ(d.doc.Filename(), other);
  EXPECT_FALSE(d.doc.HasUnsavedChanges());
  EXPECT_FALSE(d.doc.FileChangedOnDisk());
  EXPECT_EQ(d.doc.DD().GetCellValue(0, 0), "edited");
  EXPECT_TRUE(d.doc.DD().GetCellValueMarked(1, 0));
  // The history goes on: undo makes the document differ from its new file.
  ASSERT_TRUE(d.doc.CanUndo());
  ASSERT_TRUE(d.doc.Undo());  // the mark
  ASSERT_TRUE(d.doc.Undo());  // the edit
  EXPECT_EQ(d.doc.DD().GetCellValue(0, 0), "x");
  EXPECT_TRUE(d.doc.HasUnsavedChanges());
}

}  // namespace
}  // namespace vyro
