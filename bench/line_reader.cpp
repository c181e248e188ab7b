// Throughput of the line reader: a zero-terminated header of several MB (as
// at the start of a large QVD), then CR LF lines, then zero-terminated
// strings. Prints one result line per measure.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "FileSys.h"
#include "KelFileReader.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Rates count a megabyte as 1,000,000 bytes while the test data is sized in powers of two, so the
// 8 MiB header prints as about 8.4 MB.
void Report(const char* what, std::size_t bytes, double s) {
  std::printf("%-28s %8.1f MB in %7.3f s  %8.1f MB/s\n", what, bytes / 1e6, s, bytes / 1e6 / s);
}

}  // namespace

int main() {
  const std::string path = vyro::fs::TempDir() + "vyro-bench-line-reader.dat";
  std::string header =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\r\n<QvdTableHeader>\r\n";
  // Whole blocks are appended until the limit is reached, so the header ends up slightly over 8
  // MiB. Everything later works from header.size(), not from the nominal size.
  while (header.size() < 8u << 20)
    header +=
        "  <QvdFieldHeader>\r\n    <FieldName>Customer Name</FieldName>\r\n    "
        "<BitOffset>0</BitOffset>\r\n"
        "  </QvdFieldHeader>\r\n";
  std::string lines;
  while (lines.size() < 32u << 20)
    lines += "2019-03-07\tSome text value with a few words\t123.45\r\n";
  // Each string brings its own zero terminator, and its digits are the buffer's length so far:
  // "value 0", then "value 8", as the first took 8 bytes.
  std::string strings;
  while (strings.size() < 16u << 20)
    strings += std::string("value ") + std::to_string(strings.size()) + '\0';
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // Layout: header, zero, lines, zero, strings. The positions set below depend on these two
    // separators.
    out << header << '\0' << lines << '\0' << strings;
  }

  {
    auto t0 = std::chrono::steady_clock::now();
    vyro::TkelFileReader r(path, 262144);
    r.SetLineTerminator("");
    const std::string h = r.ReadLn();
    Report("zero-terminated header", h.size(), Seconds(t0));
    // A header cut short or read past its zero makes the timing meaningless, so the run fails.
    if (h.size() != header.size()) return 1;
  }
  {
    vyro::TkelFileReader r(path, 262144);
    // The + 1 steps over the zero behind the header.
    r.SetPosition(static_cast<std::int64_t>(header.size() + 1));
    r.SetLineTerminator("{CR}+{LF},{LF}");
    auto t0 = std::chrono::steady_clock::now();
    // Counts the CR LF that ReadLn leaves out, so the loop ends with the last line and not at the
    // end of the file, where the strings follow.
    std::size_t bytes = 0;
    while (bytes < lines.size()) bytes += r.ReadLn().size() + 2;
    Report("CR LF lines", bytes, Seconds(t0));
  }
  {
    vyro::TkelFileReader r(path, 1024);
    // The + 2 covers both separators, behind the header and behind the lines.
    r.SetPosition(static_cast<std::int64_t>(header.size() + lines.size() + 2));
    r.SetLineTerminator("");
    auto t0 = std::chrono::steady_clock::now();
    std::size_t bytes = 0;
    while (!r.Eof()) bytes += r.ReadLn().size() + 1;
    Report("short strings, 1 KiB buffer", bytes, Seconds(t0));
  }
  vyro::fs::Remove(path);
  return 0;
}
