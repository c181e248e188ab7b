// Reading typed exports back through readers that are not ours: openpyxl
// and xlrd for workbooks, the sqlite3 command-line tool for SQL, xmllint and
// Python's XML parser for XML, Python's csv for text, CSV and TSV, Python's
// json for JSON Lines, Python's sqlite3 for databases, DuckDB (its Node
// package, installed by scripts/install-deps) for Parquet and, beside
// Python, for CSV, TSV and JSON Lines, and a QVX reader
// written from the format's description for QVX. Each cell comes back as a
// token that says what the reader found: nothing, a text, a number (with
// the cell's number format), a date or a dual.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "SaveTestSupport.h"

namespace vyro::test {

// Kind decides which other fields mean anything: 's' fills Text, 'n' and 'd' fill Number and
// Format, 'i' and 'u' fill Number and Text, and '-' leaves the defaults. Check Kind first, since a
// Number of 0 may just mean that the cell was not a number.
struct ReadCell {
  // '?' can also arrive, for a value the script has no kind for. In CSV, TSV, text and XML read by
  // Python, and in a QVX_TEXT field, an empty string comes back as '-', so a test cannot tell it
  // from a missing value there.
  char Kind = '-';  // '-' nothing, 's' text, 'n' number, 'i' SQL integer, 'd' date, 'u' dual
  // For 'i' this keeps the integer's digits as the reader gave them. Compare these for large
  // values: 9007199254740993 is exact here but rounds to 9007199254740992 in Number.
  std::string Text;
  // For 'd' this is a day serial with the time of day as its fraction, so a value ending in .5 is
  // noon.
  double Number = 0;
  // Stays empty for reals from SQL, SQLite databases, JSON Lines and DuckDB, which have no cell
  // format, and for duals.
  std::string Format;  // a workbook cell's number format, a QVX field's format type
};

// Either Error is set and the other members are empty, or Error is empty and the table was read to
// its end. There is no partly read table, because the script prints its rows only after reading
// the whole file.
struct TypedTable {
  std::vector<std::string> Names;
  // Also filled with the declared types of a SQLite database and with the types DuckDB describes.
  // Empty for workbooks, XML, text and whatever Python reads as CSV, TSV or JSON Lines.
  std::vector<std::string> Types;  // SQL: declared column types; QVX: storage types
  // Data rows only; the header row has been moved to Names. Rows are not padded to the number of
  // names, so a short CSV record gives a short row: check its size before indexing.
  std::vector<std::vector<ReadCell>> Rows;
  std::string Error;  // what the reader said when it refused the file
};

// The answer is worked out on the first call and kept for the whole process, so the tools are not
// started again for every test. A tool installed during the run goes unnoticed.
inline bool HaveTypedReaders() {
  // The checks stop at the first that fails. Each command's output is thrown away, and only its
  // exit status counts: the shell gives a nonzero one for a missing program too.
  static const bool ok = HaveWorkbookReaders() &&
                         std::system("sqlite3 -version >/dev/null 2>&1") == 0 &&
                         std::system("xmllint --version >/dev/null 2>&1") == 0;
  return ok;
}

// Where scripts/install-deps put DuckDB's Node package; empty when npm could
// not reach its registry.
inline std::string DuckDbModules() {
  // Unlike HaveTypedReaders, nothing is remembered here: each call looks at the directory again
  // and, if the package is there, starts node.
  const std::filesystem::path dir = std::filesystem::path(VYRO_DUCKDB_DIR) / "node_modules";
  // The package directory is tested first, so node is not started without it. The result is the
  // node_modules directory and not the package's own, because NODE_PATH must name the directory in
  // which '@duckdb/node-api' is looked up.
  return std::filesystem::is_directory(dir / "@duckdb" / "node-api") &&
                 std::system("node --version >/dev/null 2>&1") == 0
             ? dir.string()
             : std::string();
}

// This is a macro because GTEST_SKIP returns from the function it stands in; inside a helper
// function it would leave only the helper and the test would run on. The do/while (0) makes it a
// single statement that takes a semicolon and fits under an if without braces.
#define VYRO_REQUIRE_DUCKDB()                                                                  \
  do {                                                                                         \
    if (::vyro::test::DuckDbModules().empty())                                                 \
      GTEST_SKIP() << "DuckDB's Node package is needed to read Parquet: scripts/install-deps " \
                      "installs it when npm reaches its registry";                             \
  } while (0)

// Put this before the first ReadTypedBack of a test. It does not cover DuckDB, so a test that
// reads Parquet or passes DuckDb = true needs VYRO_REQUIRE_DUCKDB too.
#define VYRO_REQUIRE_TYPED_READERS()                                                           \
  do {                                                                                         \
    if (!::vyro::test::HaveTypedReaders())                                                     \
      GTEST_SKIP() << "openpyxl, xlrd, sqlite3 and xmllint are needed (scripts/install-deps)"; \
  } while (0)

// With DuckDB, CSV, TSV and JSON Lines are read by DuckDB's own readers
// (Parquet always is).
inline TypedTable ReadTypedBack(const std::filesystem::path& path, bool DuckDb = false) {
  // The script picks a reader by the path's extension, in any letter case, and prints lines for
  // the loop below: 'T' with the types, 'N' with the names if they are known apart from the rows,
  // then an 'R' per row, items parted by spaces. Texts travel as the hex of their UTF-8 bytes, so
  // a space, line end or bar inside them cannot break the parsing: the text "a b" becomes s612062.
  // The PY delimiter is needed because the script itself contains a closing parenthesis followed
  // by a double quote, which would end a plain raw string.
  static const char* script = R"PY(
import sys, re, struct, subprocess, json
path = sys.argv[1]
DUCK = r'''
const { DuckDBInstance } = require('@duckdb/node-api');
(async () => {
  const con = await (await DuckDBInstance.create(':memory:')).connect();
  const src = process.argv[1];
  const desc = (await con.runAndReadAll('DESCRIBE SELECT * FROM ' + src)).getRows();
  const q = (n) => '"' + n.replace(/"/g, '""') + '"';
  const cols = desc.map(([n, t]) =>
      t === 'DATE' ? "strftime(" + q(n) + ", '%Y-%m-%d')"
    : t === 'TIMESTAMP' ? "strftime(" + q(n) + ", '%Y-%m-%d %H:%M:%S.%g')"
    : /INT$/.test(t) ? 'CAST(' + q(n) + ' AS VARCHAR)' : q(n));
  const rows = cols.length ? (await con.runAndReadAll('SELECT ' + cols.join(', ') + ' FROM ' + src)).getRows() : [];
  process.stdout.write(JSON.stringify({ names: desc.map((d) => d[0]), types: desc.map((d) => d[1]), rows }));
})().catch((e) => { process.stderr.write(String(e)); process.exit(1); });
'''
low = path.lower()
duck = len(sys.argv) > 3 and sys.argv[3] == 'duckdb'
def h(s): return s.encode('utf-8').hex()
def lit(s): return "'" + s.replace("'", "''") + "'"
def unesc(s): return re.sub(r'_x([0-9A-Fa-f]{8}|[0-9A-Fa-f]{4})_', lambda m: chr(int(m.group(1), 16)), s)
names, types, rows = [], [], []
if low.endswith('.xlsx'):
    import openpyxl, datetime
    from openpyxl.utils.datetime import to_excel
    ws = openpyxl.load_workbook(path, read_only=True)['Data']
    for r in ws.iter_rows():
        row = []
        for c in r:
            v = c.value
            if v is None: row.append('-')
            # Excel reads the _xHHHH_ escapes of a sheet's strings.
            elif isinstance(v, str): row.append('s' + h(unesc(v)))
            elif isinstance(v, (datetime.datetime, datetime.date, datetime.time, datetime.timedelta)):
                row.append('d' + repr(float(to_excel(v))) + '|' + h(c.number_format))
            else: row.append('n' + repr(float(v)) + '|' + h(c.number_format))
        rows.append(row)
elif low.endswith('.xls'):
    import xlrd
    b = xlrd.open_workbook(path, formatting_info=True)
    sh = b.sheet_by_name('Data')
    for r in range(sh.nrows):
        row = []
        for c in range(sh.ncols):
            cell = sh.cell(r, c)
            fmt = b.format_map[b.xf_list[cell.xf_index].format_key].format_str
            if cell.ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK): row.append('-')
            elif cell.ctype == xlrd.XL_CELL_TEXT: row.append('s' + h(cell.value))
            elif cell.ctype == xlrd.XL_CELL_DATE: row.append('d' + repr(float(cell.value)) + '|' + h(fmt))
            elif cell.ctype == xlrd.XL_CELL_NUMBER: row.append('n' + repr(float(cell.value)) + '|' + h(fmt))
            else: row.append('?')
        rows.append(row)
elif low.endswith('.sql'):
    import tempfile, os
    db = tempfile.mktemp(suffix='.db')
    try:
        # One transaction for the whole file: in autocommit every insert
        # waited for its own sync, minutes for the larger samples.
        with open(path, 'rb') as f: body = f.read()
        p = subprocess.run(['sqlite3', '-bail', db], input=b'BEGIN;\n' + body + b'\nCOMMIT;\n', capture_output=True)
        if p.returncode != 0:
            sys.stderr.write(p.stderr.decode('utf-8', 'replace')); sys.exit(1)
        def q(sql):
            p = subprocess.run(['sqlite3', '-json', db, sql], capture_output=True, text=True, check=True)
            return json.loads(p.stdout) if p.stdout.strip() else []
        t = q("select name from sqlite_master where type='table'")
        if t:
            tn = t[0]['name']
            qi = lambda n: '"' + n.replace('"', '""') + '"'
            info = q('pragma table_info(' + qi(tn) + ')')
            names = [c['name'] for c in info]
            types = [c['type'] for c in info]
            sel = ', '.join('typeof(%s) as "t%d", %s as "v%d"' % (qi(n), i, qi(n), i) for i, n in enumerate(names))
            for rec in q('select ' + sel + ' from ' + qi(tn) + ' order by rowid'):
                row = []
                for i in range(len(names)):
                    ty, v = rec['t%d' % i], rec['v%d' % i]
                    if ty == 'null': row.append('-')
                    elif ty == 'integer': row.append('i' + str(v))
                    elif ty == 'real': row.append('n' + repr(float(v)) + '|')
                    else: row.append('s' + h(str(v)))
                rows.append(row)
    finally:
        if os.path.exists(db): os.remove(db)
elif low.endswith(('.sqlite', '.db')):
    import sqlite3
    con = sqlite3.connect('file:' + path + '?mode=ro', uri=True)
    t = con.execute("select name from sqlite_master where type='table' order by rowid").fetchall()
    if t:
        tn = t[-1][0]
        qi = lambda n: '"' + n.replace('"', '""') + '"'
        info = con.execute('pragma table_info(' + qi(tn) + ')').fetchall()
        names = [c[1] for c in info]
        types = [c[2] for c in info]
        sel = ', '.join('typeof(%s), %s' % (qi(n), qi(n)) for n in names)
        for rec in con.execute('select ' + sel + ' from ' + qi(tn) + ' order by rowid'):
            row = []
            for i in range(len(names)):
                ty, v = rec[2 * i], rec[2 * i + 1]
                if ty == 'null': row.append('-')
                elif ty == 'integer': row.append('i' + str(v))
                elif ty == 'real': row.append('n' + repr(float(v)) + '|')
                else: row.append('s' + h(str(v)))
            rows.append(row)
elif low.endswith('.jsonl') and not duck:
    with open(path, encoding='utf-8', newline='') as f:
        data = f.read()
    if data and not data.endswith('\n'): raise ValueError('the last line has no line end')
    for line in data.split('\n')[:-1]:
        o = json.loads(line)
        if not names: names = list(o.keys())
        elif list(o.keys()) != names: raise ValueError('keys differ: %r' % list(o.keys()))
        row = []
        for v in o.values():
            if v is None: row.append('-')
            elif isinstance(v, bool): row.append('?')
            elif isinstance(v, int): row.append('i' + str(v))
            elif isinstance(v, float): row.append('n' + repr(v) + '|')
            elif isinstance(v, str): row.append('s' + h(v))
            else: row.append('?')
        rows.append(row)
    types = []
elif low.endswith('.parquet') or (duck and low.endswith(('.csv', '.tsv', '.jsonl'))):
    # CSV holds texts: DuckDB is told so, not left to guess numbers in them.
    src = ('read_parquet(' + lit(path) + ')' if low.endswith('.parquet')
           else 'read_json(' + lit(path) + ", format = 'newline_delimited', sample_size = -1)" if low.endswith('.jsonl')
           else 'read_csv(' + lit(path) + ', delim = ' + lit('\t' if low.endswith('.tsv') else ',') +
                ", quote = '\"', escape = '\"', header = true, all_varchar = true, strict_mode = true)")
    p = subprocess.run(['node', '-e', DUCK, src], capture_output=True, text=True, env=dict(NODE_PATH=sys.argv[2], PATH='/usr/bin:/bin:/usr/local/bin'))
    if p.returncode != 0:
        sys.stderr.write(p.stderr); sys.exit(1)
    r = json.loads(p.stdout)
    names, types = r['names'], r['types']
    for rec in r['rows']:
        row = []
        for ty, v in zip(types, rec):
            if v is None: row.append('-')
            elif ty.endswith('INT'): row.append('i' + v)
            elif ty == 'DOUBLE': row.append('n' + repr(float(v)) + '|')
            else: row.append('s' + h(v))
        rows.append(row)
elif low.endswith(('.csv', '.tsv')) and not duck:
    import csv
    raw = open(path, 'rb').read()
    if raw.startswith(b'\xef\xbb\xbf'): raise ValueError('a byte-order mark')
    with open(path, newline='', encoding='utf-8') as f:
        for r in csv.reader(f, delimiter='\t' if low.endswith('.tsv') else ',', quotechar='"', strict=True):
            rows.append(['s' + h(v) if v else '-' for v in r])
elif low.endswith('.xml'):
    p = subprocess.run(['xmllint', '--noout', path], capture_output=True, text=True)
    if p.returncode != 0:
        sys.stderr.write(p.stderr); sys.exit(1)
    import xml.etree.ElementTree as ET
    root = ET.parse(path).getroot()
    for r in root:
        if not names: names = [unesc(e.tag) for e in r]
        rows.append(['s' + h(unesc(e.text)) if e.text else '-' for e in r])
    rows.insert(0, ['s' + h(n) for n in names])
elif low.endswith('.txt'):
    import csv
    with open(path, newline='', encoding='utf-8') as f:
        for r in csv.reader(f, delimiter='\t', quotechar='"', strict=True):
            rows.append(['s' + h(v) if v else '-' for v in r])
elif low.endswith('.qvx'):
    import xml.etree.ElementTree as ET
    data = open(path, 'rb').read()
    end = data.index(b'\0')
    head = ET.fromstring(data[:end].decode('utf-8'))
    fields = []
    for f in head.find('Fields'):
        fmt = f.find('FieldFormat')
        fields.append(dict(name=f.findtext('FieldName'), type=f.findtext('Type'),
                           null=f.findtext('NullRepresentation'), width=int(f.findtext('ByteWidth')),
                           big=f.findtext('BigEndian') == 'true', fmt=fmt.findtext('Type')))
    names = [f['name'] for f in fields]
    types = [f['type'] for f in fields]
    pos = end + 1
    def take(n):
        global pos
        b = data[pos:pos + n]
        if len(b) != n: raise ValueError('the file ends inside a value')
        pos += n
        return b
    def zstr():
        global pos
        z = data.index(b'\0', pos)
        s = data[pos:z].decode('utf-8'); pos = z + 1
        return s
    sep = head.findtext('UsesSeparatorByte') == 'true'
    while pos < len(data):
        if sep:
            b = take(1)[0]
            if b == 0x1C: break
            if b != 0x1E: raise ValueError('no record separator at %d' % (pos - 1))
        row = []
        for f in fields:
            order = '>' if f['big'] else '<'
            if f['type'] == 'QVX_QV_DUAL':
                m = take(1)[0]
                if m == 0: row.append('-')
                elif m == 2: row.append('n' + repr(struct.unpack('<d', take(8))[0]) + '|' + h(f['fmt']))
                elif m == 4: row.append('s' + h(zstr()))
                elif m == 6:
                    v = struct.unpack('<d', take(8))[0]
                    row.append('u' + repr(v) + '|' + h(zstr()))
                else: raise ValueError('marker %d' % m)
                continue
            if f['null'] in ('QVX_NULL_FLAG_SUPPRESS_DATA', 'QVX_NULL_FLAG_WITH_UNDEFINED_DATA'):
                if take(1)[0] == 1:
                    row.append('-'); continue
            if f['type'] == 'QVX_SIGNED_INTEGER':
                v = int.from_bytes(take(f['width']), 'big' if f['big'] else 'little', signed=True)
                row.append('i' + str(v))
            elif f['type'] == 'QVX_IEEE_REAL':
                row.append('n' + repr(struct.unpack(order + ('d' if f['width'] == 8 else 'f'), take(f['width']))[0]) + '|' + h(f['fmt']))
            elif f['type'] == 'QVX_TEXT':
                n = int.from_bytes(take(f['width']), 'big' if f['big'] else 'little')
                row.append('s' + h(take(n).decode('utf-8')) if n else '-')
            else: raise ValueError('type ' + f['type'])
        rows.append(row)
    if pos != len(data): raise ValueError('%d bytes after the end mark' % (len(data) - pos))
    rows.insert(0, ['s' + h(n) for n in names])
else:
    raise SystemExit('unknown kind ' + path)
out = sys.stdout
out.write('T' + ' '.join(h(t) for t in types) + '\n')
if names and (duck or not low.endswith(('.xml', '.qvx', '.csv', '.tsv'))): out.write('N' + ' '.join(h(n) for n in names) + '\n')
for r in rows: out.write('R' + ' '.join(r) + '\n')
)PY";
  TempDir tmp;
  const auto py = tmp / "typed.py";
  const auto out = tmp / "out.txt";
  // Errors go to a file of their own, so a warning printed during a successful read is not parsed
  // as a row.
  const auto err = tmp / "err.txt";
  // The script is run from a file because it holds both kinds of quotes and could not be passed on
  // the command line without escaping.
  WriteFileBytes(py, script);
  // The script's arguments go by position: the path, DuckDB's module directory, then "duckdb" or
  // "-". The quotes around the directory matter even when it is empty, since without them the
  // third argument would move into second place.
  const std::string cmd = std::string(kSystemPython) + " \"" + py.string() + "\" \"" +
                          path.string() + "\" \"" + DuckDbModules() + "\" " +
                          (DuckDb ? "duckdb" : "-") + " >\"" + out.string() + "\" 2>\"" +
                          err.string() + "\"";
  TypedTable t;
  // Besides files a reader refuses, the script's own checks end here: JSON Lines without a final
  // line end or with keys that differ in name or order, a byte-order mark in CSV or TSV, bytes
  // after a QVX end mark, an unknown extension. SQL is run between BEGIN and COMMIT, so a file
  // that opens its own transaction fails as well.
  if (std::system(cmd.c_str()) != 0) {
    t.Error = ReadFileBytes(err);
    // Keeps Error from being empty after a failure that printed nothing, so callers can rely on
    // Error.empty() to mean success.
    if (t.Error.empty()) t.Error = "the reader failed";
    return t;
  }
  const std::string text = ReadFileBytes(out);
  // Splits at every single space and keeps empty items, because an item's place is its column. A
  // SQLite column declared without a type between two typed ones gives two spaces in a row and
  // must still count as a column.
  auto split = [](const std::string& line) {
    std::vector<std::string> items;
    std::size_t p = 0;
    // The test is <= so that a trailing space still yields a last empty item: "a " gives "a" and
    // "". An empty line gives no items at all, as for a 'T' line without types.
    while (!line.empty() && p <= line.size()) {
      std::size_t sp = line.find(' ', p);
      if (sp == std::string::npos) sp = line.size();
      items.push_back(line.substr(p, sp - p));
      p = sp + 1;
    }
    return items;
  };
  // True while the next 'R' line would be the header. An 'N' line clears it, so names must come
  // before the rows, as the script writes them.
  bool firstRow = true;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    const char kind = text[pos];
    const std::string line = text.substr(pos + 1, nl - pos - 1);
    pos = nl + 1;
    if (kind == 'T') {
      // The 'T' line is written for every format, with nothing after the letter when there are no
      // types, and then adds nothing here.
      for (const auto& s : split(line)) t.Types.push_back(FromHex(s));
      continue;
    }
    if (kind == 'N') {
      for (const auto& s : split(line)) t.Names.push_back(FromHex(s));
      firstRow = false;  // the rows that follow are data
      continue;
    }
    std::vector<ReadCell> row;
    for (const std::string& v : split(line)) {
      ReadCell c;
      // The empty test also guards the substr(1) below, which would throw on an empty token.
      c.Kind = v.empty() ? '-' : v[0];
      const std::string rest = v.empty() ? std::string() : v.substr(1);
      // Hex digits and numbers contain no bar, so the first one is the separator. For
      // n1.5|302e3030 the rest is 1.5|302e3030 and bar is 3, which gives Number 1.5 and Format
      // "0.00".
      const auto bar = rest.find('|');
      // strtod, not stod: a subnormal double is a number like any other.
      const auto number = [](const std::string& t) { return std::strtod(t.c_str(), nullptr); };
      switch (c.Kind) {
        case 's':
          c.Text = FromHex(rest);
          break;
        // Integers are sent as plain digits without a bar. A BIGINT from DuckDB is already cast to
        // text in the query, because JSON.stringify throws on a JavaScript BigInt.
        case 'i':
          c.Number = number(rest);
          c.Text = rest;
          break;
        case 'n':
        // Only the workbook readers produce 'd'. DuckDB's DATE and TIMESTAMP columns are formatted
        // in the query and arrive as 's', for example 2024-01-31.
        case 'd':
          // Python's repr writes a double so that it reads back as the same value, so tests may
          // compare for equality. Its inf and nan are understood by strtod too.
          c.Number = number(rest.substr(0, bar));
          if (bar != std::string::npos) c.Format = FromHex(rest.substr(bar + 1));
          break;
        // A QVX dual holds a number and the text shown for it, and both are kept: u1.0|4a616e
        // gives Number 1 and Text "Jan".
        case 'u':
          c.Number = number(rest.substr(0, bar));
          // No check for a missing bar is needed, as the script writes one for every dual, even
          // when its text is empty.
          c.Text = FromHex(rest.substr(bar + 1));
          break;
        // '-' and '?' carry nothing more. '?' stands for a value that is present but fits no kind,
        // such as a JSON boolean or an error cell in an .xls, so it does not pass for an empty
        // cell.
        default:
          break;
      }
      row.push_back(c);
    }
    // Only Text is taken, so a header cell holding a real number or a date gives an empty name. A
    // file with a header and no data ends with Names filled and Rows empty.
    if (firstRow) {
      // Workbooks, XML, text and QVX give the names as their first row.
      for (const ReadCell& c : row) t.Names.push_back(c.Text);
      firstRow = false;
      continue;
    }
    t.Rows.push_back(row);
  }
  return t;
}

// The rows DuckDB answers to Sql, a line each, their values joined by '|'
// (NULL as "-"); "error: ..." when it refuses.
inline std::string DuckDbLines(const std::string& Sql) {
  // A refused query is caught and written to standard output with exit status 0, so it reaches the
  // caller through the last return. Values are joined without escaping: a text containing a bar or
  // a line end looks like two values or rows, and a text "-" looks like NULL. No rows give an
  // empty string.
  static const char* script = R"JS(
const { DuckDBInstance } = require('@duckdb/node-api');
(async () => {
  const con = await (await DuckDBInstance.create(':memory:')).connect();
  const rows = (await con.runAndReadAll(process.argv[2])).getRows();
  process.stdout.write(rows.map((r) => r.map((v) => v === null ? '-' : String(v)).join('|')).join('\n'));
})().catch((e) => { process.stdout.write('error: ' + String(e)); });
)JS";
  TempDir tmp;
  const auto js = tmp / "q.js", sql = tmp / "q.sql", out = tmp / "out.txt";
  WriteFileBytes(js, script);
  // The query goes through a file so that the shell does not interpret quotes, dollar signs or
  // backticks in it. The quoted $(cat ...) passes the contents on as one argument, dropping only
  // trailing line ends, which SQL does not need.
  WriteFileBytes(sql, Sql);
  // NODE_PATH lets the script find the package from a temporary directory. The query is
  // process.argv[2] here because argv[1] is the script's path; the DuckDB code in ReadTypedBack
  // runs with node -e, which has no script path, and so reads argv[1].
  const std::string cmd = "NODE_PATH=\"" + DuckDbModules() + "\" node \"" + js.string() +
                          "\" \"$(cat \"" + sql.string() + "\")\" >\"" + out.string() + "\" 2>&1";
  // Reached when node does not start or the package does not load, since require stands outside
  // the part whose errors are caught. Standard error was sent to the same file, so the message is
  // included.
  if (std::system(cmd.c_str()) != 0) return "error: node failed: " + ReadFileBytes(out);
  return ReadFileBytes(out);
}

}  // namespace vyro::test
