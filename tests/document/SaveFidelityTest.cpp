// What a save keeps of a QVD file the user did not change: the symbol
// tables, the index table and every header element but the build, creator,
// time and lineage (whose entries stay, ours appended); comments, tags and
// lineage of a file we wrote; and the record layout only while the values
// still fit it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>

#include "SaveTestSupport.h"

using namespace vyro;
using namespace vyro::test;
namespace stdfs = std::filesystem;

namespace {

// A QVD file cut into the parts a save must keep.
struct QvdParts {
  std::string header;
  std::vector<std::string> symbolTables;  // one per field, header order
  std::string indexTable;
  std::vector<TQvdBitLayout> layouts;
  std::int64_t recordByteSize = 0;
};

QvdParts Cut(const stdfs::path& p) {
  TQvdFile q;
  q.SetFileName(p.string());
  q.ReadHeader();
  q.CloseStreams();
  const std::string all = ReadFileBytes(p);
  const auto data = static_cast<std::size_t>(q.DataStart());
  QvdParts parts;
  parts.header = q.FileXmlHeader;
  for (const TQvdField& f : q.Fields) {
    parts.symbolTables.push_back(all.substr(data + static_cast<std::size_t>(f.Offset),
                                            static_cast<std::size_t>(f.FieldLength)));
    parts.layouts.push_back({f.BitOffset, f.BitWidth, f.Bias});
  }
  parts.recordByteSize = q.RecordByteSize();
  parts.indexTable = all.substr(data + static_cast<std::size_t>(q.Offset),
                                static_cast<std::size_t>(q.NoOfRecords * q.RecordByteSize()));
  return parts;
}

std::string Trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// Every element without child elements, by its path of names and positions
// ("/QvdTableHeader[1]/Fields[1]/QvdFieldHeader[2]/BitWidth[1]"), with its
// text as it stands. The header XML has no attributes, comments or CDATA.
std::map<std::string, std::string> Leaves(const std::string& xml) {
  struct Level {
    std::string path;
    std::map<std::string, int> seen;
    bool parent = false;
    std::string text;
  };
  std::map<std::string, std::string> out;
  std::vector<Level> open(1);
  std::size_t pos = 0;
  for (;;) {
    const std::size_t lt = xml.find('<', pos);
    if (lt == std::string::npos) break;
    open.back().text += xml.substr(pos, lt - pos);
    const std::size_t gt = xml.find('>', lt);
    EXPECT_NE(gt, std::string::npos);
    if (gt == std::string::npos) break;
    std::string tag = xml.substr(lt + 1, gt - lt - 1);
    pos = gt + 1;
    if (tag.empty() || tag[0] == '?') continue;
    if (tag[0] == '/') {
      EXPECT_GT(open.size(), 1u) << "unbalanced </" << tag;
      if (open.size() <= 1) break;
      if (!open.back().parent) out[open.back().path] = Trimmed(open.back().text);
      open.pop_back();
      continue;
    }
    const bool empty = tag.back() == '/';
    if (empty) tag.pop_back();
    Level& up = open.back();
    up.parent = true;
    const std::string path = up.path + "/" + tag + "[" + std::to_string(++up.seen[tag]) + "]";
    if (empty)
      out[path] = "";
    else
      open.push_back({path, {}, false, {}});
  }
  EXPECT_EQ(open.size(), 1u) << "unclosed elements";
  return out;
}

const std::string kLineage = "/QvdTableHeader[1]/Lineage[1]/LineageInfo[";

std::string LineageDiscriminator(const std::map<std::string, std::string>& h, int k) {
  const auto it = h.find(kLineage + std::to_string(k) + "]/Discriminator[1]");
  return it == h.end() ? std::string() : it->second;
}

int LineageEntries(const std::map<std::string, std::string>& h) {
  int n = 0;
  for (const auto& [path, text] : h)
    if (path.rfind(kLineage, 0) == 0) n = std::max(n, std::stoi(path.substr(kLineage.size())));
  return n;
}

// The written header holds every element of the read one with the same text
// (an absent element counts as empty), except the build, creator and time,
// which are ours; the lineage keeps the read entries in their places and
// appends ours, which names the file the table was read from by its full
// path, never the target.
void ExpectSameHeader(const std::string& read, const std::string& written,
                      const stdfs::path& source, const stdfs::path& target) {
  const auto a = Leaves(read);
  const auto b = Leaves(written);
  std::vector<std::string> paths;
  for (const auto& [p, t] : a) paths.push_back(p);
  for (const auto& [p, t] : b) paths.push_back(p);
  const int kept = LineageEntries(a);
  for (const std::string& p : paths) {
    if (p == "/QvdTableHeader[1]/QvBuildNo[1]" || p == "/QvdTableHeader[1]/CreatorDoc[1]" ||
        p == "/QvdTableHeader[1]/CreateUtcTime[1]")
      continue;
    if (p.rfind(kLineage, 0) == 0 && std::stoi(p.substr(kLineage.size())) > kept) continue;
    const auto x = a.find(p);
    const auto y = b.find(p);
    EXPECT_EQ(x == a.end() ? "" : x->second, y == b.end() ? "" : y->second) << p;
  }
  EXPECT_EQ(b.at("/QvdTableHeader[1]/QvBuildNo[1]"), "11271");
  std::vector<std::string> ours;
  for (int k = kept + 1; k <= LineageEntries(b); ++k) ours.push_back(LineageDiscriminator(b, k));
  const std::string full = stdfs::absolute(source).lexically_normal().string();
  EXPECT_NE(std::find(ours.begin(), ours.end(), full), ours.end())
      << "no lineage entry names " << full;
  if (source != target) {
    const std::string written_to = stdfs::absolute(target).lexically_normal().string();
    EXPECT_EQ(std::find(ours.begin(), ours.end(), written_to), ours.end())
        << "a lineage entry names the target " << written_to;
  }
  EXPECT_EQ(std::find(ours.begin(), ours.end(), "INLINE"), ours.end());
}

std::vector<stdfs::path> GenuineQvds() {
  std::vector<stdfs::path> out;
  for (const auto& p : SampleFiles("qvd", ".qvd"))
    if (p.filename().string().find("damaged") == std::string::npos) out.push_back(p);
  return out;
}

}  // namespace

// Both ways a file is saved unchanged: the command line's convert and a
// document loaded and saved.
TEST(SaveFidelity, UnchangedGenuineFilesKeepTheirTablesAndHeader) {
  VYRO_REQUIRE_TESTDATA();
  const auto samples = GenuineQvds();
  ASSERT_FALSE(samples.empty());
  for (const auto& s : samples) {
    SCOPED_TRACE(s.filename().string());
    TempDir dir;
    const stdfs::path viaCli = dir / "cli.qvd";
    const TCliRun run =
        RunCli(dir.path(), "convert \"" + s.string() + "\" \"" + viaCli.string() + "\"");
    ASSERT_EQ(run.rc, 0) << run.err;
    const stdfs::path viaDoc = dir / "doc.qvd";
    {
      TQvDocument d;
      d.LoadData(s.string());
      ASSERT_TRUE(d.SaveToFile(viaDoc.string()));
    }
    const QvdParts read = Cut(s);
    for (const stdfs::path& out : {viaCli, viaDoc}) {
      SCOPED_TRACE(out.filename().string());
      const QvdParts written = Cut(out);
      EXPECT_TRUE(written.symbolTables == read.symbolTables);
      EXPECT_TRUE(written.indexTable == read.indexTable);
      ExpectSameHeader(read.header, written.header, s, out);
    }
  }
}

// A file of ours with a field comment, tags of its own, table tags and a
// lineage of several entries: a load and a save keep them all and add one
// entry naming the file the table was read from (not the new target), and
// a second save of the same table adds none. Tags the writer makes describe
// the values: a field of 10 and 2.5 is $numeric, not $integer.
TEST(SaveFidelity, CommentsTagsAndLineageSurviveALoadAndSave) {
  TempDir dir;
  const stdfs::path first = dir / "first.qvd";
  {
    TQvdFile w;
    w.SetFileName(first.string());
    w.TableName = "Sales";
    w.SetNumberOfFields(2);
    w.Fields[0].FieldName = "Region";
    w.Fields[0].Comment = "Sales region & <territory>";
    w.Fields[0].Tags = "$dimension,my own tag";
    w.Fields[0].TagsValFieldType = TKelFieldType::kftUnknown;
    w.Fields[1].FieldName = "Amount";
    w.Fields[1].ValFieldType = TKelFieldType::kftFloat;
    w.TableComment = "Nightly extract &amp; check";
    w.TableTags = "<String>finance</String><String>daily</String>";
    w.EncryptionInfo = "";
    w.ProfilingData = "<Profile>x</Profile>";
    w.Lineage = {
        "<Discriminator>DSN=warehouse;</Discriminator><Statement>SELECT region, amount "
        "FROM sales WHERE amount &gt; 0</Statement>",
        "<Discriminator>lib://data/rates.csv</Discriminator><Statement></Statement>"};
    w.StartWriting();
    for (const auto& [region, amount] :
         std::vector<std::pair<const char*, const char*>>{{"North", "10"}, {"South", "2.5"}}) {
      w.AssignFieldValueString(0, region);
      w.AssignFieldValueString(1, amount);
      w.WriteRecord();
    }
    w.NoOfRecords = 2;
    w.FinishWriting();
  }
  const stdfs::path second = dir / "second.qvd";
  {
    TQvDocument d;
    d.LoadData(first.string());
    ASSERT_TRUE(d.SaveToFile(second.string()));
  }
  TQvdFile a, b;
  a.SetFileName(first.string());
  a.ReadHeader();
  b.SetFileName(second.string());
  b.ReadHeader();
  EXPECT_EQ(b.Fields[0].Comment, "Sales region & <territory>");
  EXPECT_EQ(b.Fields[0].Tags, "$dimension,my own tag");
  EXPECT_EQ(a.Fields[1].Tags, "$numeric");
  EXPECT_EQ(b.Fields[1].Tags, "$numeric");
  EXPECT_EQ(b.TableComment, "Nightly extract &amp; check");
  EXPECT_EQ(b.TableTags, a.TableTags);
  EXPECT_EQ(b.EncryptionInfo, std::optional<std::string>(""));
  EXPECT_EQ(b.ProfilingData, a.ProfilingData);
  // The writer of the first file had no source to name; the save names the
  // file it loaded.
  ASSERT_EQ(a.Lineage.size(), 2u);
  std::vector<std::string> want = a.Lineage;
  const auto entry = [](const stdfs::path& p) {
    return "<Discriminator>" + MarkupText(stdfs::absolute(p).string(), kXmlHeaderText) +
           "</Discriminator>\r\n<Statement></Statement>";
  };
  want.push_back(entry(first));
  EXPECT_EQ(b.Lineage, want);
  ExpectSameHeader(a.FileXmlHeader, b.FileXmlHeader, first, second);

  {
    TQvDocument d;
    d.LoadData(second.string());
    ASSERT_TRUE(d.SaveToFile(second.string()));
  }
  TQvdFile c;
  c.SetFileName(second.string());
  c.ReadHeader();
  want.push_back(entry(second));
  EXPECT_EQ(c.Lineage, want);
  {
    TQvDocument d;
    d.LoadData(second.string());
    ASSERT_TRUE(d.SaveToFile((dir / "third.qvd").string()));
  }
  TQvdFile t;
  t.SetFileName((dir / "third.qvd").string());
  t.ReadHeader();
  EXPECT_EQ(t.Lineage, want);
}

// The layout read stays while every field's values still fit it, so an
// edit to a value the field has changes one record only; a field that
// outgrows its bits, or a column taken out, packs the record anew, and the
// file reads back as the document shows it either way.
TEST(SaveFidelity, LayoutStaysWhileTheValuesFitIt) {
  VYRO_REQUIRE_TESTDATA();
  // Header order is not bit order in this file, so a new packing shows.
  const stdfs::path sample = TestDataDir() / "qvd" / "qvd4js_small_Products.qvd";
  const QvdParts read = Cut(sample);
  struct Case {
    const char* name;
    std::function<void(TQvDocument&)> edit;
    bool kept;
  };
  const auto color = [](TQvDocument& d) {
    for (std::int32_t c = 0; c < static_cast<std::int32_t>(d.DD().FP().size()); ++c)
      if (d.FieldName(c) == "Color") return c;
    return -1;
  };
  const Case cases[] = {
      {"a value the field has", [&](TQvDocument& d) { d.SetCellText(0, color(d), "Silver"); },
       true},
      {"seven new values in a field of 4 bits and 10 values",
       [&](TQvDocument& d) {
         for (int k = 0; k < 7; ++k) d.SetCellText(k, color(d), "Tone " + std::to_string(k));
       },
       false},
      {"a column taken out", [&](TQvDocument& d) { d.DeleteColumns(color(d), 1); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const stdfs::path out = dir / "out.qvd";
    TQvDocument d;
    d.LoadData(sample.string());
    ASSERT_GE(color(d), 0);
    c.edit(d);
    ASSERT_TRUE(d.SaveToFile(out.string()));
    const QvdParts written = Cut(out);
    if (c.kept) {
      ASSERT_EQ(written.recordByteSize, read.recordByteSize);
      for (std::size_t i = 0; i < read.layouts.size(); ++i) {
        EXPECT_EQ(written.layouts[i].BitOffset, read.layouts[i].BitOffset);
        EXPECT_EQ(written.layouts[i].BitWidth, read.layouts[i].BitWidth);
        EXPECT_EQ(written.layouts[i].Bias, read.layouts[i].Bias);
      }
      const auto rbs = static_cast<std::size_t>(read.recordByteSize);
      ASSERT_EQ(written.indexTable.size(), read.indexTable.size());
      EXPECT_NE(written.indexTable.substr(0, rbs), read.indexTable.substr(0, rbs));
      EXPECT_TRUE(written.indexTable.substr(rbs) == read.indexTable.substr(rbs));
    } else {
      std::int32_t end = 0;
      for (const TQvdBitLayout& l : written.layouts) {
        EXPECT_EQ(l.BitOffset, end);
        end = l.BitOffset + l.BitWidth;
      }
      EXPECT_EQ(end, written.recordByteSize * 8);
    }
    const ReadTable back = ReadQvdBack(out.string());
    EXPECT_TRUE(back.cells == AllTexts(d.DD()));
  }
}

// A QVX document saved as QVD: every field whose values all carry a number
// is stored as numbers (integer or dual symbols holding the QVX's number and
// its text) with numeric tags and the QVX's number format, and every cell
// reads back with the text it had.
TEST(SaveFidelity, GenuineQvxNumbersStayNumbersInAQvd) {
  VYRO_REQUIRE_TESTDATA();
  const auto samples = SampleFiles("qvx", ".qvx");
  ASSERT_FALSE(samples.empty());
  int numericFields = 0;
  for (const auto& s : samples) {
    SCOPED_TRACE(s.filename().string());
    // The numbers behind the texts, as the QVX reader delivers them.
    TQVXFile x;
    x.FileName = s.string();
    x.ReadHeader();
    std::vector<std::map<std::string, std::optional<double>>> numbers(x.Fields.size());
    TTrValues v(x.Fields.size());
    while (x.ReadRecord(v))
      for (std::size_t i = 0; i < x.Fields.size(); ++i)
        if (!v[i].StrValue.empty()) numbers[i].emplace(v[i].StrValue, x.Fields[i].ValueNumber);
    x.CloseStreams();

    TempDir dir;
    const stdfs::path out = dir / "out.qvd";
    TQvDocument d;
    d.LoadData(s.string());
    ASSERT_TRUE(d.SaveToFile(out.string()));
    EXPECT_TRUE(ReadQvdBack(out.string()).cells == AllTexts(d.DD()));

    TQvdFile q;
    q.SetFileName(out.string());
    q.ReadHeader();
    q.ReadValuesVYRO(nullptr);
    ASSERT_EQ(q.Fields.size(), x.Fields.size());
    for (std::size_t i = 0; i < q.Fields.size(); ++i) {
      const TQvdField& f = q.Fields[i];
      const TQwField& from = x.Fields[i];
      SCOPED_TRACE(f.FieldName);
      EXPECT_EQ(f.FTypeName, QvxFieldAttrTypeName(from.FType));
      EXPECT_EQ(f.nDec, from.nDec);
      EXPECT_EQ(f.Fmt, from.Fmt);
      const bool numeric =
          !numbers[i].empty() && std::all_of(numbers[i].begin(), numbers[i].end(),
                                             [](const auto& e) { return e.second.has_value(); });
      if (!numeric) continue;
      ++numericFields;
      EXPECT_EQ(f.Tags.rfind("$numeric", 0), 0u) << f.Tags;
      for (std::int32_t j = 0; j < f.Values.Count(); ++j) {
        const TTreeRecord& e = *f.Values.data[static_cast<std::size_t>(j)];
        const std::uint8_t* p = f.ValuesBuffer.data() + e.RecordId;
        double stored = 0;
        if (*p == QvdSymbolByte(TQvdSymbolType::Int) ||
            *p == QvdSymbolByte(TQvdSymbolType::DualInt)) {
          std::int32_t k = 0;
          std::memcpy(&k, p + 1, 4);
          stored = k;
        } else {
          ASSERT_EQ(*p, QvdSymbolByte(TQvdSymbolType::DualDouble)) << e.StrValue;
          std::memcpy(&stored, p + 1, 8);
        }
        const auto it = numbers[i].find(std::string(e.StrValue));
        ASSERT_NE(it, numbers[i].end()) << e.StrValue;
        EXPECT_EQ(stored, *it->second) << e.StrValue;
      }
    }
  }
  EXPECT_GT(numericFields, 10);
}
