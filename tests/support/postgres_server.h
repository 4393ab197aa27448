// A real PostgreSQL server for one test program: Debian's initdb and pg_ctl make a cluster in a
// private directory and start it on a Unix socket there and a free port, as an unprivileged user
// (the tests may run as root, which the server refuses: then as `nobody`, who owns the
// directory), and stop it when the server object goes. Each test takes a database of its own.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/free_port.h"

namespace velto::testing {

class PostgresServer {
 public:
  // The folder of initdb and pg_ctl; "" where the server package is not installed.
  static std::string BinFolder() {
    const std::filesystem::path root = "/usr/lib/postgresql";
    std::error_code ignored;
    if (!std::filesystem::is_directory(root, ignored)) return "";
    for (const auto& entry : std::filesystem::directory_iterator(root, ignored)) {
      if (std::filesystem::exists(entry.path() / "bin" / "pg_ctl")) return (entry.path() / "bin").string();
    }
    return "";
  }

  PostgresServer() = default;
  ~PostgresServer() {
    Stop();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  // Makes the cluster and starts it; false with the server's log in `why`.
  bool Start(std::string* why) {
    bin_ = BinFolder();
    char pattern[] = "/tmp/velto-pg-XXXXXX";
    if (bin_.empty() || ::mkdtemp(pattern) == nullptr) return Fail(why, "no server or no directory");
    dir_ = pattern;
    if (::geteuid() == 0 && Shell("chown nobody " + dir_) != 0) return Fail(why, "cannot hand the directory to nobody");
    port_ = FreePort();
    if (As(bin_ + "/initdb -D " + dir_ + "/data -U veltorw --auth=trust -E UTF8 --no-sync >" + dir_ + "/initdb.log 2>&1") != 0) {
      return Fail(why, "initdb failed: see " + dir_ + "/initdb.log");
    }
    return Resume(why);
  }

  // Starts the cluster again after Stop.
  bool Resume(std::string* why = nullptr) {
    const std::string options = "-k " + dir_ + " -p " + std::to_string(port_) + " -c listen_addresses=";
    if (As(bin_ + "/pg_ctl -D " + dir_ + "/data -l " + dir_ + "/server.log -w -o \"" + options + "\" start >/dev/null 2>&1") != 0) {
      return Fail(why, "pg_ctl start failed: see " + dir_ + "/server.log");
    }
    running_ = true;
    return true;
  }

  // Stops it at once: sessions are ended, as when a database server goes away.
  void Stop() {
    if (!running_) return;
    As(bin_ + "/pg_ctl -D " + dir_ + "/data -m fast -w stop >/dev/null 2>&1");
    running_ = false;
  }

  // A new database and its URI (no password: the cluster trusts its socket).
  std::string NewDatabase(const std::string& name) {
    Shell(bin_ + "/createdb -h " + dir_ + " -p " + std::to_string(port_) + " -U veltorw " + name);
    return Uri(name);
  }
  std::string Uri(const std::string& name) const {
    return "postgresql://veltorw@/" + name + "?host=" + dir_ + "&port=" + std::to_string(port_);
  }
  // psql's output of one statement, unaligned, no headers.
  std::string Query(const std::string& name, const std::string& sql) const {
    const std::string out = dir_ + "/query.out";
    Shell(bin_ + "/psql -X -A -t -h " + dir_ + " -p " + std::to_string(port_) + " -U veltorw -d " + name + " -c \"" +
          sql + "\" >" + out + " 2>&1");
    std::string text;
    if (FILE* f = std::fopen(out.c_str(), "r")) {
      char buffer[4096];
      size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
      std::fclose(f);
    }
    return text;
  }

 private:
  static int Shell(const std::string& command) { return std::system(command.c_str()); }
  // The server's own commands run as nobody when the test is root.
  static int As(const std::string& command) {
    if (::geteuid() != 0) return Shell(command);
    return Shell("runuser -u nobody -- sh -c '" + command + "'");
  }
  static bool Fail(std::string* why, const std::string& text) {
    if (why) *why = text;
    return false;
  }

  std::string bin_;
  std::string dir_;
  int port_ = 0;
  bool running_ = false;
};

}  // namespace velto::testing
