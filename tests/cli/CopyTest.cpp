// vyro-cli copy: every genuine sample written again through our writer reads
// back with the same cells, the same NULLs and the same symbol bytes, and a
// copy that fails leaves the target alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "QVDLib.h"
#include "QvdBits.h"
#include "TestSupport.h"

using namespace vyro;
using vyro::test::TempDir;

namespace {

// Runs the command line tool's copy on QVD files and judges it from outside, by exit status, by
// reading source and copy again, and by what is left in the folder. Cli runs one command through
// the shell, with all output going to a log that the next run overwrites; it gives -1 when the
// shell did not exit normally, which no test takes for success. Load turns a file into a Table,
// and a round trip passes only when both Tables agree.
int Cli(const std::string& args, const std::filesystem::path& log) {
  const std::string cmd =
      std::string("\"") + VYRO_CLI_PATH + "\" " + args + " >\"" + log.string() + "\" 2>&1";
  const int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::string Q(const std::filesystem::path& p) { return "\"" + p.string() + "\""; }

// Everything a reader sees of a file: per field the symbol bytes, per cell
// the text and whether it is NULL.
struct Table {
  std::vector<std::string> names;
  std::vector<std::string> symbols;
  std::vector<std::vector<std::string>> cells;
  std::vector<std::vector<bool>> nulls;
};

// Reads the file twice: q gives names, symbol bytes and the raw records for the NULL flags, c
// gives the cell texts. ReadHeader comes first because the field count, record size and record
// count are used right after it.
Table Load(const std::filesystem::path& p) {
  Table t;
  TQvdFile q;
  q.SetFileName(p.string());
  q.ReadHeader();
  q.ReadValuesVYRO([](const std::string&, std::int32_t, std::int32_t) {});
  const auto nf = static_cast<std::size_t>(q.NumberOfFields());
  for (const TQvdField& f : q.Fields) {
    t.names.push_back(f.FieldName);
    t.symbols.emplace_back(f.ValuesBuffer.begin(), f.ValuesBuffer.end());
  }
  const auto rec = static_cast<std::size_t>(q.RecordByteSize());
  TCArray raw(static_cast<std::size_t>(q.IndexTableBytes(q.NoOfRecords)));
  if (q.NoOfRecords > 0)
    q.ReadRecords(raw, q.NoOfRecords, [](const std::string&, std::int32_t, std::int32_t) {});
  for (std::int64_t r = 0; r < q.NoOfRecords; ++r) {
    std::vector<bool> n(nf);
    for (std::size_t i = 0; i < nf; ++i) {
      const TQvdField& f = q.Fields[i];
      // An index below 0 is NULL: with a Bias of -2, stored 0 gives -2 and stored 2 gives symbol
      // 0. The text cannot tell, since a NULL cell reads as empty too.
      n[i] = QvdSymbolIndex(QvdExtractBits(raw.data() + r * rec, rec, f.BitOffset, f.BitWidth),
                            f.Bias, f.Values.Count()) < 0;
    }
    t.nulls.push_back(std::move(n));
  }
  // The cell texts as the record reader gives them, from a fresh object.
  TQvdFile c;
  c.SetFileName(p.string());
  c.ReadHeader();
  c.ReadValuesVYRO([](const std::string&, std::int32_t, std::int32_t) {});
  TTrValues v(nf);
  for (std::int64_t r = 0; r < c.NoOfRecords; ++r) {
    c.ReadRecord(v);
    std::vector<std::string> row;
    for (const auto& x : v) row.push_back(x.StrValue);
    t.cells.push_back(std::move(row));
  }
  return t;
}

TEST(CliCopy, EverySampleRoundTrips) {
  VYRO_REQUIRE_TESTDATA();
  TempDir dir;
  int n = 0;
  for (const auto& in : vyro::test::SampleFiles("qvd", ".qvd")) {
    if (in.filename().string().find("damaged") != std::string::npos) continue;
    SCOPED_TRACE(in.filename().string());
    ++n;
    const auto out = dir / in.filename().string();
    ASSERT_EQ(Cli("copy " + Q(in) + " " + Q(out), dir / "log"), 0)
        << vyro::test::ReadFileBytes(dir / "log");
    const Table a = Load(in), b = Load(out);
    EXPECT_EQ(a.names, b.names);
    // Bytes are compared, so a number rewritten as a text of the same digits fails here although
    // its cell looks equal.
    EXPECT_EQ(a.symbols, b.symbols);
    ASSERT_EQ(a.cells.size(), b.cells.size());
    EXPECT_TRUE(a.cells == b.cells);
    EXPECT_TRUE(a.nulls == b.nulls);
    EXPECT_EQ(Cli("check " + Q(out), dir / "log"), 0) << vyro::test::ReadFileBytes(dir / "log");
  }
  // Without this an empty sample list would pass with nothing compared.
  EXPECT_GT(n, 0);
}

TEST(CliCopy, FailedCopyLeavesTheTargetAlone) {
  VYRO_REQUIRE_TESTDATA();
  TempDir dir;
  const auto out = dir / "keep.qvd";
  vyro::test::WriteFileBytes(out, "precious");
  const auto damaged = vyro::test::TestDataDir() / "qvd" / "qvd4js_damaged.qvd";
  EXPECT_NE(Cli("copy " + Q(damaged) + " " + Q(out), dir / "log"), 0);
  EXPECT_EQ(vyro::test::ReadFileBytes(out), "precious");
  EXPECT_NE(Cli("copy " + Q(dir / "missing.qvd") + " " + Q(out), dir / "log"), 0);
  EXPECT_EQ(vyro::test::ReadFileBytes(out), "precious");
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    left.push_back(e.path().filename().string());
  // Directory order is unspecified, so sort before comparing; a leftover work file would show as a
  // third name.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"keep.qvd", "log"}));
}

}  // namespace
