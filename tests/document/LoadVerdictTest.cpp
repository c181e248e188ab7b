// A document load gives the verdict of vyro-cli check and cat: a QVD layout
// no record can be read with and a QVX file without its end mark are refused,
// in a full load and a partial one, and the document stays as it was.
#include <gtest/gtest.h>

#include "DocTestSupport.h"
#include "keltools.h"

using namespace vyro;
using namespace vyro::test;

namespace {

// Three text symbols; one byte per record.
std::string Table(int bias, int bitOffset, std::vector<int> stored) {
  std::vector<std::string> recs;
  for (int v : stored) recs.push_back(std::string(1, static_cast<char>(v)));
  return BuildQvd("T", {{"a", bitOffset, 8, bias, {SymText("x"), SymText("y"), SymText("z")}}}, 1,
                  recs);
}

std::string LoadError(TQvDocument& d, const std::string& path) {
  try {
    d.LoadData(path);
  } catch (const EReader& e) {
    return e.what();
  }
  return {};
}

}  // namespace

TEST(LoadVerdict, ImpossibleQvdLayoutsAreRefused) {
  TempDir dir;
  const auto path = (dir / "t.qvd").string();
  const std::string bias = Table(-1, 0, {0, 1, 2});
  const std::string bits = Table(0, 3, {0, 1, 2});
  const std::string value = Table(0, 0, {0, 7, 2});
  const struct {
    std::string bytes;
    std::string error;
  } cases[] = {
      {bias, "Damaged QVD header: field \"a\" has a Bias of -1; only 0 and -2 are known (byte " +
                 std::to_string(bias.find("<Bias>") + 6) + ")"},
      {bits,
       "Damaged QVD header: field \"a\": bits 3 to 10 lie outside the record of 1 bytes "
       "(byte " +
           std::to_string(bits.find("<BitWidth>") + 10) + ")"},
      {value,
       "Damaged QVD file: record 1, field \"a\": stored value 7 names symbol 7 of only 3 "
       "(byte " +
           std::to_string(value.size() - 2) + ")"},
  };
  for (const bool partial : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.error);
      TQvDocument d;
      d.SetPartialLoad(partial);
      WriteFileBytes(path, c.bytes);
      EXPECT_EQ(LoadError(d, path), c.error);
      EXPECT_EQ(d.LoadModeText(), "Not Loaded");
      EXPECT_EQ(d.DD().FP().size(), 4u) << "the blank table stays";
    }
  }
  WriteFileBytes(path, Table(-2, 0, {2, 0, 4}));
  TQvDocument d;
  EXPECT_EQ(LoadError(d, path), "");
  EXPECT_EQ(AllTexts(d.DD()), (Grid{{"x"}, {""}, {"z"}}));
}

TEST(LoadVerdict, GenuineQvxWithoutItsEndMarkIsRefused) {
  VYRO_REQUIRE_TESTDATA();
  TempDir dir;
  for (const auto& src : SampleFiles("qvx", ".qvx")) {
    SCOPED_TRACE(src.filename().string());
    TQvDocument whole;
    whole.LoadData(src.string());
    const std::string bytes = ReadFileBytes(src);
    const auto cut = (dir / "cut.qvx").string();
    WriteFileBytes(cut, bytes.substr(0, bytes.size() - 1));
    for (const bool partial : {false, true}) {
      TQvDocument d;
      d.SetPartialLoad(partial);
      EXPECT_EQ(LoadError(d, cut), "Damaged QVX file: it ends without its end mark after record " +
                                       std::to_string(whole.DD().RowCount()));
      EXPECT_EQ(d.LoadModeText(), "Not Loaded");
    }
  }
}

// The open error of the editor: a file of neither kind says so, whatever its
// name, and the document keeps the table it had. Delimited text is a table
// only under a name of delimited text, and a .txt of bytes that are no text
// is none.
TEST(LoadVerdict, AFileOfNeitherKindIsNamedSo) {
  TempDir dir;
  const auto good = (dir / "good.qvd").string();
  WriteFileBytes(good, SmallTable());
  TQvDocument d;
  d.LoadData(good);
  const std::string csv = "id,name\n1,Ann\n";
  const std::string binary("id\0\x01\x02,name\n", 12);
  for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
           {"notes.qvd", csv}, {"notes.qvx", csv}, {"notes.txt", binary}, {"notes.csv", binary}}) {
    SCOPED_TRACE(name);
    const auto path = (dir / name).string();
    WriteFileBytes(path, bytes);
    EXPECT_EQ(LoadError(d, path), path + " is not a QVD or QVX file");
    EXPECT_EQ(AllTexts(d.DD()), SmallTableTexts());
  }
}
