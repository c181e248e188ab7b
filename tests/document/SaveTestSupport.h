// Helpers of the save and export tests: reading written files back through
// real readers (our QVD and QVX readers, openpyxl and xlrd through Debian's
// Python) and a small table with every character the exports treat apart.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "DocTestSupport.h"
#include "QvxLib.h"
#include "keltools.h"

namespace vyro::test {

// A table as a reader sees it: names, then rows of texts ("" for NULL).
struct ReadTable {
  std::vector<std::string> names;
  Grid cells;
  std::vector<std::string> sheets;  // workbooks only
};

// Files not named .qvd are read through a copy that is (the loader goes by
// the extension).
inline ReadTable ReadQvdBack(const std::string& path) {
  TQvDocument d;
  TempDir copy;
  std::string name = path;
  if (UpperAscii(std::filesystem::path(path).extension().string()) != ".QVD") {
    name = (copy / "copy.qvd").string();
    std::filesystem::copy_file(path, name);
  }
  d.LoadData(name);
  ReadTable t;
  for (const TQvdField* f : d.DD().FP()) t.names.push_back(f->FieldName);
  t.cells = AllTexts(d.DD());
  return t;
}

inline ReadTable ReadQvxBack(const std::string& path) {
  TQVXFile q;
  q.FileName = path;
  q.ReadHeader();
  ReadTable t;
  for (const TQwField& f : q.Fields) t.names.push_back(f.FieldName);
  TTrValues v(q.Fields.size());
  while (q.ReadRecord(v)) {
    std::vector<std::string> row;
    for (const TTrValue& x : v) row.push_back(x.StrValue);
    t.cells.push_back(row);
  }
  q.CloseStreams();
  return t;
}

inline const char* kSystemPython = "/usr/bin/python3";

// Debian's Python with openpyxl and xlrd; the tests that need it skip
// without it.
inline bool HaveWorkbookReaders() {
  static const bool ok =
      std::system("/usr/bin/python3 -c 'import openpyxl, xlrd' >/dev/null 2>&1") == 0;
  return ok;
}

#define VYRO_REQUIRE_WORKBOOK_READERS()                                                      \
  do {                                                                                       \
    if (!::vyro::test::HaveWorkbookReaders())                                                \
      GTEST_SKIP() << "/usr/bin/python3 with openpyxl and xlrd is needed to read workbooks"; \
  } while (0)

inline std::string FromHex(const std::string& h) {
  std::string s;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2)
    s += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
  return s;
}

// Every cell of the first sheet as the reader gives it; a cell that is not
// a text (a number, a date, an error) fails the test.
inline ReadTable ReadWorkbookBack(const std::filesystem::path& path) {
  static const char* script = R"PY(
import sys
path = sys.argv[1]
def h(s): return s.encode('utf-8').hex()
if path.lower().endswith('.xlsx'):
    import openpyxl
    wb = openpyxl.load_workbook(path, read_only=True)
    sheets = wb.sheetnames
    rows = [list(r) for r in wb[sheets[0]].iter_rows(values_only=True)]
else:
    import xlrd
    wb = xlrd.open_workbook(path)
    sheets = wb.sheet_names()
    sh = wb.sheet_by_index(0)
    rows = []
    for r in range(sh.nrows):
        row = []
        for c in range(sh.ncols):
            cell = sh.cell(r, c)
            row.append(None if cell.ctype == xlrd.XL_CELL_EMPTY else cell.value if cell.ctype == xlrd.XL_CELL_TEXT else ('!', cell.value))
        rows.append(row)
out = sys.stdout
out.write('S' + ' '.join(h(s) for s in sheets) + '\n')
for row in rows:
    out.write('R' + ' '.join('-' if v is None else h(v) if isinstance(v, str) else '!' for v in row) + '\n')
)PY";
  TempDir tmp;
  const auto py = tmp / "dump.py";
  const auto out = tmp / "out.txt";
  WriteFileBytes(py, script);
  const std::string cmd = std::string(kSystemPython) + " \"" + py.string() + "\" \"" +
                          path.string() + "\" >\"" + out.string() + "\" 2>&1";
  const int rc = std::system(cmd.c_str());
  const std::string text = ReadFileBytes(out);
  ReadTable t;
  if (rc != 0) {
    ADD_FAILURE() << "the reader refused " << path << ":\n" << text;
    return t;
  }
  std::size_t pos = 0;
  bool first = true;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    const std::string line = text.substr(pos + 1, nl - pos - 1);
    const char kind = text[pos];
    pos = nl + 1;
    std::vector<std::string> items;
    std::size_t p = 0;
    while (p <= line.size() && !line.empty()) {
      std::size_t sp = line.find(' ', p);
      if (sp == std::string::npos) sp = line.size();
      items.push_back(line.substr(p, sp - p));
      p = sp + 1;
    }
    if (kind == 'S') {
      for (const auto& s : items) t.sheets.push_back(FromHex(s));
      continue;
    }
    std::vector<std::string> row;
    for (const auto& v : items) {
      if (v == "!") ADD_FAILURE() << "a cell of " << path << " is not a text";
      row.push_back(v == "-" || v == "!" ? std::string() : FromHex(v));
    }
    if (first) {
      t.names = row;
      first = false;
    } else {
      t.cells.push_back(row);
    }
  }
  return t;
}

// Trailing empty cells are what workbook readers leave out or pad; the
// comparison of workbooks ignores them.
inline Grid TrimRows(Grid g, std::size_t width) {
  for (auto& r : g) {
    r.resize(std::max(r.size(), width));
    while (r.size() > width && r.back().empty()) r.pop_back();
  }
  return g;
}

inline const Grid& MixedTableTexts() {
  static const Grid g{
      {"O'Neil", "12.5", "<1&2>", "say \"hi\""},
      {"Zo\u00EB \u00C5ngstr\u00F6m", "", "tab\there", ">"},
      {"", "7", "", "'x'"},
  };
  return g;
}

// A document of fields "Name", "[Amount]", "Net Amount", "Note" and three
// rows, with NULLs, quotes, apostrophes, "&", "<", ">", a tab and letters
// outside ASCII.
inline void FillMixedTable(TQvDocument& d) {
  TDatArray& dd = d.DD();
  const char* names[] = {"Name", "[Amount]", "Net Amount", "Note"};
  for (int c = 0; c < 4; ++c) dd.FP()[static_cast<std::size_t>(c)]->FieldName = names[c];
  dd.DeleteRows(3, dd.RowCount() - 3);
  const Grid cells = MixedTableTexts();
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c)
      if (!cells[r][c].empty()) dd.SetCellValue(r, c, cells[r][c]);
  d.RenameTable("Sales");
}

}  // namespace vyro::test
