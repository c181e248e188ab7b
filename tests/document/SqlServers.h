// Private PostgreSQL and MariaDB servers for the tests that load our .sql
// files into them: each in its own temporary folder, reached through a
// socket there and never over the network, and stopped (killed if need be)
// when the object goes. Every command runs under `timeout`, so that a
// server that hangs fails the test instead of holding it.
#pragma once

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"

namespace vyro::test {

inline std::string ShellQuoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// A folder of its own under /tmp: a socket's path must stay short.
inline std::filesystem::path ShortTempDir(const char* Prefix) {
  std::string pattern = std::string("/tmp/") + Prefix + "-XXXXXX";
  if (!mkdtemp(pattern.data())) return {};
  return pattern;
}

class TSqlServer {
 public:
  virtual ~TSqlServer() = default;
  // Why the server is not there ("" when it runs).
  const std::string& Error() const { return FError; }
  virtual const char* Name() const = 0;
  // Makes an empty database (PostgreSQL: a schema) called `Db`.
  virtual bool Create(const std::string& Db) = 0;
  // Runs the SQL file in `Db` in one transaction; "" or what the server said.
  virtual std::string Load(const std::string& Db, const std::filesystem::path& Sql) = 0;
  // The rows of a query in `Db`, a line each, the values joined by '|';
  // standard double quotes name things in it.
  virtual std::vector<std::string> Query(const std::string& Db, const std::string& Sql) = 0;

 protected:
  // Runs a shell command with a time limit; its output goes to `Out`.
  int Run(const std::string& Cmd, std::string* Out = nullptr, int Seconds = 120) const {
    const std::filesystem::path out = FDir / "out.txt";
    const std::string full = "timeout -k 5 " + std::to_string(Seconds) + " sh -c " +
                             ShellQuoted(Cmd) + " >" + ShellQuoted(out.string()) + " 2>&1";
    const int rc = std::system(full.c_str());
    if (Out) *Out = ReadFileBytes(out);
    return rc;
  }
  static std::vector<std::string> Lines(const std::string& Text) {
    std::vector<std::string> out;
    std::size_t p = 0;
    while (p < Text.size()) {
      std::size_t nl = Text.find('\n', p);
      if (nl == std::string::npos) nl = Text.size();
      out.push_back(Text.substr(p, nl - p));
      p = nl + 1;
    }
    return out;
  }
  // Root runs servers under another user: PostgreSQL refuses root.
  static std::string AsUser(const std::string& User) {
    return geteuid() == 0 ? "runuser -u " + User + " -- " : std::string();
  }
  std::filesystem::path FDir;
  std::string FError;
};

class TPostgres : public TSqlServer {
 public:
  TPostgres() {
    for (const char* v : {"17", "16", "15", "14", "13"}) {
      const std::filesystem::path bin = std::string("/usr/lib/postgresql/") + v + "/bin";
      if (std::filesystem::exists(bin / "initdb") && std::filesystem::exists(bin / "pg_ctl")) {
        FBin = bin;
        break;
      }
    }
    if (FBin.empty() || std::system("psql --version >/dev/null 2>&1") != 0) {
      FError = "PostgreSQL's initdb, pg_ctl and psql are needed (scripts/install-deps)";
      return;
    }
    FDir = ShortTempDir("vyro-pg");
    if (FDir.empty()) {
      FError = "no temporary folder";
      return;
    }
    if (geteuid() == 0) {
      const passwd* pw = getpwnam("postgres");
      if (!pw) pw = getpwnam("nobody");
      if (!pw || chown(FDir.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
        FError = "no user other than root to run PostgreSQL";
        return;
      }
      FUser = pw->pw_name;
    }
    std::string out;
    const std::string as = FUser.empty() ? std::string() : AsUser(FUser);
    if (Run(as + (FBin / "initdb").string() + " -D " + ShellQuoted((FDir / "data").string()) +
                " -A trust -U postgres -E UTF8 --locale=C.UTF-8 --no-sync",
            &out) != 0) {
      FError = "initdb failed: " + out;
      return;
    }
    FStarted = true;
    if (Run(as + (FBin / "pg_ctl").string() + " -D " + ShellQuoted((FDir / "data").string()) +
                " -l " + ShellQuoted((FDir / "log").string()) + " -w -t 60 -o " +
                ShellQuoted("-k " + FDir.string() + " -c listen_addresses= -c fsync=off") +
                " start",
            &out) != 0)
      FError = "the server did not start: " + out;
  }
  ~TPostgres() override {
    if (FStarted) {
      const std::string as = FUser.empty() ? std::string() : AsUser(FUser);
      if (Run(as + (FBin / "pg_ctl").string() + " -D " + ShellQuoted((FDir / "data").string()) +
                  " -m immediate -w -t 30 stop",
              nullptr, 40) != 0) {
        // The first line of its pid file names the postmaster.
        std::ifstream pid(FDir / "data" / "postmaster.pid");
        long n = 0;
        if (pid >> n && n > 0) kill(static_cast<pid_t>(n), SIGKILL);
      }
    }
    std::error_code ec;
    if (!FDir.empty()) std::filesystem::remove_all(FDir, ec);
  }
  const char* Name() const override { return "PostgreSQL"; }
  bool Create(const std::string& Db) override {
    return Run(Psql("public") + " -c " + ShellQuoted("CREATE SCHEMA \"" + Db + "\"")) == 0;
  }
  std::string Load(const std::string& Db, const std::filesystem::path& Sql) override {
    std::string out;
    return Run(Psql(Db) + " -1 -f " + ShellQuoted(Sql.string()), &out, 300) == 0 ? std::string()
           : out.empty() ? std::string("psql failed")
                         : out;
  }
  std::vector<std::string> Query(const std::string& Db, const std::string& Sql) override {
    std::string out;
    if (Run(Psql(Db) + " -A -t -c " + ShellQuoted(Sql), &out) != 0) return {"error: " + out};
    return Lines(out);
  }

 private:
  std::string Psql(const std::string& Schema) const {
    return "PGOPTIONS=" + ShellQuoted("-c search_path=\"" + Schema + "\"") +
           " psql -X -q -v ON_ERROR_STOP=1 -h " + ShellQuoted(FDir.string()) +
           " -U postgres -d postgres";
  }
  std::filesystem::path FBin;
  std::string FUser;
  bool FStarted = false;
};

class TMariaDb : public TSqlServer {
 public:
  TMariaDb() {
    if (std::system("command -v mariadb-install-db >/dev/null 2>&1") != 0 ||
        std::system("mariadb --version >/dev/null 2>&1") != 0 ||
        !(std::filesystem::exists("/usr/sbin/mariadbd") ||
          std::system("command -v mariadbd >/dev/null 2>&1") == 0)) {
      FError =
          "MariaDB's mariadb-install-db, mariadbd and mariadb are needed "
          "(scripts/install-deps)";
      return;
    }
    FDir = ShortTempDir("vyro-my");
    if (FDir.empty()) {
      FError = "no temporary folder";
      return;
    }
    const std::string user = geteuid() == 0 ? " --user=root" : "";
    const std::string data = ShellQuoted((FDir / "data").string());
    std::string out;
    if (Run("mariadb-install-db --no-defaults --datadir=" + data + user +
                " --auth-root-authentication-method=normal --skip-test-db",
            &out) != 0) {
      FError = "mariadb-install-db failed: " + out;
      return;
    }
    const std::string server =
        std::filesystem::exists("/usr/sbin/mariadbd") ? "/usr/sbin/mariadbd" : "mariadbd";
    // In the background; its pid file says whom to stop.
    Run(server + " --no-defaults --datadir=" + data + " --socket=" + Socket() +
        " --skip-networking --skip-grant-tables --innodb-flush-log-at-trx-commit=0 --pid-file=" +
        ShellQuoted((FDir / "pid").string()) + " --log-error=" +
        ShellQuoted((FDir / "error.log").string()) + user + " </dev/null >/dev/null 2>&1 &");
    FStarted = true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Run(Client() + " -e 'SELECT 1'", nullptr, 10) != 0) {
      if (std::chrono::steady_clock::now() > until) {
        FError = "the server did not start: " + ReadFileBytes(FDir / "error.log");
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }
  ~TMariaDb() override {
    if (FStarted) {
      long pid = 0;
      std::ifstream(FDir / "pid") >> pid;
      Run("mariadb-admin --no-defaults -S " + Socket() + " -u root shutdown", nullptr, 30);
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (pid > 0 && kill(static_cast<pid_t>(pid), 0) == 0 &&
             std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (pid > 0 && kill(static_cast<pid_t>(pid), 0) == 0) kill(static_cast<pid_t>(pid), SIGKILL);
    }
    std::error_code ec;
    if (!FDir.empty()) std::filesystem::remove_all(FDir, ec);
  }
  const char* Name() const override { return "MariaDB"; }
  bool Create(const std::string& Db) override {
    return Run(Client() + " -e " + ShellQuoted("CREATE DATABASE `" + Db + "`")) == 0;
  }
  std::string Load(const std::string& Db, const std::filesystem::path& Sql) override {
    // One transaction, as psql's -1 gives. The client turns each CR LF of its
    // input into LF, a line break inside a text too, unless in binary mode.
    const std::filesystem::path whole = FDir / "load.sql";
    WriteFileBytes(whole, "SET autocommit=0;\n" + ReadFileBytes(Sql) + "\nCOMMIT;\n");
    std::string out;
    return Run(Client() + " --binary-mode " + ShellQuoted(Db) + " <" + ShellQuoted(whole.string()),
               &out, 300) == 0
               ? std::string()
           : out.empty() ? std::string("mariadb failed")
                         : out;
  }
  std::vector<std::string> Query(const std::string& Db, const std::string& Sql) override {
    std::string out;
    if (Run(Client() + " -N -B " + ShellQuoted(Db) + " -e " +
                ShellQuoted("SET SESSION sql_mode='ANSI_QUOTES'; " + Sql),
            &out) != 0)
      return {"error: " + out};
    for (char& c : out)
      if (c == '\t') c = '|';
    // Its NULL as psql's: nothing.
    std::vector<std::string> lines = Lines(out);
    for (std::string& l : lines) {
      std::string fixed;
      std::size_t p = 0;
      for (;;) {
        const std::size_t bar = l.find('|', p);
        const std::string v = l.substr(p, bar == std::string::npos ? std::string::npos : bar - p);
        fixed += v == "NULL" ? "" : v;
        if (bar == std::string::npos) break;
        fixed += '|';
        p = bar + 1;
      }
      l = fixed;
    }
    return lines;
  }

 private:
  std::string Socket() const { return ShellQuoted((FDir / "socket").string()); }
  std::string Client() const { return "mariadb --no-defaults -S " + Socket() + " -u root"; }
  bool FStarted = false;
};

}  // namespace vyro::test
