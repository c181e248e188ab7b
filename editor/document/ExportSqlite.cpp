// An SQLite database holding the table with typed columns. A new file is
// built under a temporary name and takes the target's name when complete
// (replacing a target that is no database, as every save does);
// an existing database gets the table added inside one transaction, so that
// a failed or cancelled save leaves it as it was.
#include <sqlite3.h>

#include <charconv>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "ExportSink.h"
#include "ExportValues.h"
#include "FileSys.h"

namespace vyro {

namespace {

// The declared type also sets SQLite's column affinity. DATE and TIMESTAMP get NUMERIC affinity,
// which would turn number-like text into a number, but an ISO text such as "2024-01-05" is no
// number and stays as bound.
const char* SqliteTypeName(TValueKind k) {
  switch (k) {
    case TValueKind::Integer:
    case TValueKind::BigInt:
      return "INTEGER";
    case TValueKind::Double:
      return "REAL";
    case TValueKind::Date:
      return "DATE";
    case TValueKind::Timestamp:
      return "TIMESTAMP";
    case TValueKind::Text:
      break;
  }
  return "TEXT";
}

// What is under the name: an SQLite database, which gets the table added, or
// anything else (nothing, an empty file, another kind of file), which the
// new database replaces as any save replaces its target.
enum class TTargetKind { New, Database };

// Decides by the first 16 bytes, not by the extension. A file that cannot be opened or is shorter
// than 16 bytes counts as New.
TTargetKind TargetKindOf(const std::string& Path) {
  fs::File f;
  if (!f.TryOpen(Path, fs::OpenMode::Read)) return TTargetKind::New;
  char head[16] = {};
  const std::size_t got = f.Read(head, sizeof head);
  static const char kMagic[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                  'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
  return got == sizeof head && std::equal(head, head + 16, kMagic) ? TTargetKind::Database
                                                                   : TTargetKind::New;
}

class TSqliteSink final : public TExportSink {
 public:
  explicit TSqliteSink(const TExportSource& S) : FS(S) {
    // A constructor that throws gets no destructor call, so the handles are released here. FFile
    // is destroyed after this handler, once the connection is closed.
    try {
      Open();
    } catch (...) {
      Release();
      throw;
    }
  }

  ~TSqliteSink() override { Release(); }

  void Open() {
    const TExportSource& S = FS;
    const TTargetKind kind = TargetKindOf(S.FileName);
    std::string path = S.FileName;
    if (kind == TTargetKind::New) {
      FFile = std::make_unique<TReplacementFile>(S.FileName);
      FFile->KeepBackup(S.BackupStamp);
      path = FFile->TempName();
    }
    // Without SQLITE_OPEN_CREATE the file must already exist; SQLite takes an empty one as an
    // empty database.
    if (sqlite3_open_v2(path.c_str(), &FDb, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) Fail();
    sqlite3_busy_timeout(FDb, 5000);
    // A temporary file becomes the database only once complete: it needs no
    // journal of its own.
    if (FFile) Exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF");
    // IMMEDIATE takes the write lock now, so a busy database fails here after the 5 second wait,
    // and no other connection can add the table between the check and the CREATE.
    Exec("BEGIN IMMEDIATE");
    FInTransaction = true;
    FTable = TableNameOf(S);
    if (TableExists())
      throw ESaveError("Cannot write " + S.FileName + ": the database already has a table named " +
                       FTable + "; nothing was written");

    const std::size_t n = S.Names.size();
    FValues = ScanColumns(*S.DD, S.RowCount);
    std::string create = "CREATE TABLE " + SqlName(FTable) + " (";
    std::string insert = "INSERT INTO " + SqlName(FTable) + " VALUES (";
    for (std::size_t i = 0; i < n; ++i) {
      // The kind fixes both the declared type and how Insert binds the column, so the two cannot
      // disagree.
      FKinds.push_back(ChooseValueColumn(*S.DD->FP()[i], FValues[i]).Kind);
      if (i) {
        create += ", ";
        insert += ',';
      }
      create += SqlName(S.Names[i]) + " " + SqliteTypeName(FKinds[i]);
      insert += '?';
    }
    create += ")";
    insert += ")";
    Exec(create);
    // Prepared after the CREATE TABLE has run, because SQLite compiles the statement against the
    // existing table.
    if (sqlite3_prepare_v2(FDb, insert.c_str(), -1, &FInsert, nullptr) != SQLITE_OK) Fail();
    FDates.resize(n);
  }

  // The connection closes before a temporary file is removed.
  void Release() {
    // The statement goes first: sqlite3_close_v2 puts off the real close while a statement is
    // still open, and the file would stay in use. Clearing each handle makes a second call, or one
    // after Close, do nothing.
    if (FInsert) sqlite3_finalize(FInsert);
    FInsert = nullptr;
    if (FDb) {
      if (FInTransaction) sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
      sqlite3_close_v2(FDb);
    }
    FDb = nullptr;
    FInTransaction = false;
  }

  void WriteRow(const TDataRecord& D) override {
    FRow.assign(D.begin(), D.end());
    // Insert reads one id per field through a bare pointer, so a short row is padded with nulls
    // and a long one cut.
    FRow.resize(FS.Names.size(), kQvdNull);
    Insert(*FS.DD, FRow.data());
  }

  void WriteRows(const TDatArray& DD, std::int64_t First, std::int64_t Count) override {
    const std::size_t n = FS.Names.size();
    constexpr std::int64_t kBatch = 4096;
    for (std::int64_t r = First; r < First + Count; r += kBatch) {
      // The last batch takes what is left: 10,000 rows go as 4096, 4096 and 1808. Ids lie row
      // after row, so row p starts at p * n.
      const std::int64_t k = std::min(kBatch, First + Count - r);
      FIds.resize(static_cast<std::size_t>(k) * n);
      if (n) DD.GetRows(r, k, FIds.data());
      for (std::int64_t p = 0; p < k; ++p)
        Insert(DD, FIds.data() + p * static_cast<std::int64_t>(n));
    }
  }

  void Close() override {
    sqlite3_finalize(FInsert);
    FInsert = nullptr;
    // The flag is cleared after COMMIT succeeds, so a failed one is still rolled back by Release.
    // The temporary file takes the target's name last, with the connection closed.
    Exec("COMMIT");
    FInTransaction = false;
    if (sqlite3_close_v2(FDb) != SQLITE_OK) Fail();
    FDb = nullptr;
    if (FFile) FFile->Commit();
  }

 private:
  // Reads the connection's latest error, so call it before any other SQLite call can overwrite the
  // message.
  [[noreturn]] void Fail() {
    throw std::runtime_error(FDb ? sqlite3_errmsg(FDb) : "SQLite cannot open the file");
  }

  void Exec(const std::string& Sql) {
    if (sqlite3_exec(FDb, Sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) Fail();
  }

  bool TableExists() {
    sqlite3_stmt* st = nullptr;
    // SQLite compares names without ASCII case, so "Sales" collides with "SALES". With no filter
    // on type, views and indexes match too; they share the tables' namespace.
    if (sqlite3_prepare_v2(FDb, "SELECT 1 FROM sqlite_master WHERE lower(name) = lower(?)", -1, &st,
                           nullptr) != SQLITE_OK)
      Fail();
    sqlite3_bind_text(st, 1, FTable.data(), static_cast<int>(FTable.size()), SQLITE_STATIC);
    const int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) Fail();
    return rc == SQLITE_ROW;
  }

  // Binds and runs one row. In the switch, "continue" means the value is bound, while "break"
  // falls to the text binding below.
  void Insert(const TDatArray& DD, const std::uint32_t* Ids) {
    const std::size_t n = FKinds.size();
    for (std::size_t i = 0; i < n; ++i) {
      const int p = static_cast<int>(i) + 1;
      const std::uint32_t id = Ids[i];
      const TColumnValues& v = FValues[i];
      // An id past the column's entries is how a null arrives.
      if (id >= v.Used.size()) {
        sqlite3_bind_null(FInsert, p);
        continue;
      }
      const std::string_view t = DD.SymbolText(static_cast<std::int32_t>(i), id);
      switch (FKinds[i]) {
        case TValueKind::Integer:
        case TValueKind::BigInt: {
          std::int64_t x = 0;
          const auto r = std::from_chars(t.data(), t.data() + t.size(), x);
          // The whole text must parse: "12" binds as 12, but "12.0" stops at the point and goes on
          // as text, as does a number too large for 64 bits.
          if (r.ec == std::errc() && r.ptr == t.data() + t.size()) {
            sqlite3_bind_int64(FInsert, p, x);
            continue;
          }
          break;
        }
        case TValueKind::Double:
          // Dereferenced unchecked: this relies on ChooseValueColumn picking Double just for
          // columns whose values all have numbers.
          sqlite3_bind_double(FInsert, p, *v.NumberOf(id));
          continue;
        case TValueKind::Date:
        case TValueKind::Timestamp: {
          auto& cache = FDates[i];
          // Sized once to all entries, so the strings never move while SQLite holds a pointer to
          // one. A date is formatted on its first use and shared by later rows.
          if (cache.empty()) cache.resize(v.Used.size());
          std::string& d = cache[id];
          if (d.empty()) d = IsoDateText(*v.NumberOf(id), FKinds[i] == TValueKind::Timestamp);
          sqlite3_bind_text(FInsert, p, d.data(), static_cast<int>(d.size()), SQLITE_STATIC);
          continue;
        }
        case TValueKind::Text:
          break;
      }
      // SQLITE_STATIC makes no copy, so the text must stay in place until the step below has run.
      sqlite3_bind_text64(FInsert, p, t.data(), t.size(), SQLITE_STATIC, SQLITE_UTF8);
    }
    if (sqlite3_step(FInsert) != SQLITE_DONE) Fail();
    // A statement must be reset before it can be bound again. Old bindings survive the reset,
    // which is harmless as each row binds every parameter, nulls included.
    sqlite3_reset(FInsert);
  }

  // Held by reference, so the source must outlive the sink.
  const TExportSource& FS;
  std::unique_ptr<TReplacementFile> FFile;  // a new database's temporary file
  sqlite3* FDb = nullptr;
  sqlite3_stmt* FInsert = nullptr;
  // True from BEGIN until COMMIT succeeds; tells Release whether to roll back.
  bool FInTransaction = false;
  std::string FTable;
  std::vector<TColumnValues> FValues;
  std::vector<TValueKind> FKinds;
  // ISO texts by column and entry id; stays empty for columns that are not dates.
  std::vector<std::vector<std::string>> FDates;
  std::vector<std::uint32_t> FIds, FRow;
};

}  // namespace

std::unique_ptr<TExportSink> OpenSqliteExport(const TExportSource& S) {
  // SQLite's own answer would be a syntax error about ")".
  RefuseTableWithoutFields(S, "a SQLite table");
  return std::make_unique<TSqliteSink>(S);
}

}  // namespace vyro
