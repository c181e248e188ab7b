// Every number of a QVD header at the edges of what its text can say: each
// gives a clear verdict, the same from check, cat and info (a document load),
// with no overflow on the way (the sanitizer build stops on one).
#include <gtest/gtest.h>

#include <filesystem>

#include "../formats/QvdFixture.h"
#include "TestSupport.h"

using namespace vyro::test;
namespace stdfs = std::filesystem;

namespace {

// The value of the n-th <Element> (0 = first) replaced by `value`.
std::string WithValue(std::string bytes, const std::string& element, int n,
                      const std::string& value) {
  const std::string open = "<" + element + ">", close = "</" + element + ">";
  std::size_t at = bytes.find(open);
  for (int k = 0; k < n && at != std::string::npos; ++k) at = bytes.find(open, at + 1);
  EXPECT_NE(at, std::string::npos) << element << " " << n;
  if (at == std::string::npos) return bytes;
  at += open.size();
  const std::size_t end = bytes.find(close, at);
  return bytes.replace(at, end - at, value);
}

TEST(ExtremeHeader, EveryCommandGivesOneClearVerdict) {
  // Two fields so that offsets can point into the other's bytes; two
  // records of one byte.
  const std::string sound = BuildQvd("T",
                                     {{"a", 0, 2, 0, {SymText("x"), SymText("y"), SymText("z")}},
                                      {"b", 2, 6, -2, {SymInt(7), SymDouble(2.5)}}},
                                     1, {std::string(1, '\x09'), std::string(1, '\x0E')});
  // Elements of the first field's header, then the table's own after it.
  struct Element {
    const char* name;
    int occurrence;
  };
  const Element elements[] = {
      {"BitOffset", 0},      {"BitWidth", 0},    {"Bias", 0},      {"NoOfSymbols", 0},
      {"Offset", 0},         {"Length", 0},      {"BitOffset", 1}, {"BitWidth", 1},
      {"RecordByteSize", 0}, {"NoOfRecords", 0}, {"Offset", 2},    {"Length", 2},
  };
  const char* values[] = {"",
                          "-1",
                          "0",
                          "-2147483648",
                          "2147483647",
                          "-9223372036854775808",
                          "9223372036854775807",
                          "100000000000000000000000",
                          "0x10",
                          "$10",
                          "abc",
                          " 12 "};
  TempDir dir;
  const auto file = dir / "t.qvd";
  auto cli = [&](const std::string& cmd) {
    return RunCli(dir.path(), cmd + " \"" + file.string() + "\"");
  };
  WriteFileBytes(file, sound);
  ASSERT_EQ(cli("check").out, "OK\n");
  ASSERT_EQ(cli("cat").out, "a\tb\ny\t7\nz\t2.5\n");

  for (const Element& e : elements) {
    for (const char* v : values) {
      SCOPED_TRACE(std::string(e.name) + "#" + std::to_string(e.occurrence) + " = '" + v + "'");
      WriteFileBytes(file, WithValue(sound, e.name, e.occurrence, v));
      const TCliRun check = cli("check");
      const TCliRun cat = cli("cat");
      const TCliRun info = cli("info");
      // A sanitizer's report also ends the program with 1: its text tells.
      bool clean = true;
      for (const TCliRun* r : {&check, &cat, &info}) {
        const bool ok = (r->rc == 0 || r->rc == 1) &&
                        r->err.find("runtime error") == std::string::npos &&
                        r->err.find("Sanitizer") == std::string::npos;
        EXPECT_TRUE(ok) << r->err;
        clean = clean && ok;
      }
      if (!clean) continue;
      EXPECT_EQ(cat.rc, check.rc) << "check:\n" << check.out << "cat:\n" << cat.err;
      EXPECT_EQ(info.rc, check.rc) << info.err;
      if (check.rc == 0) continue;
      // A refusal names what is wrong: check at a byte, the others in their error.
      EXPECT_EQ(check.out.rfind("byte ", 0), 0u) << check.out;
      for (const TCliRun* r : {&cat, &info}) EXPECT_GT(r->err.size(), 20u) << r->err;
    }
  }
}

}  // namespace
