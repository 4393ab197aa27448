// SQLite connections through libsqlite3: the file shared by the processes of one machine, in
// write-ahead mode with full syncs (a transaction that returned is on disk), waiting for the
// write lock rather than failing while another process holds it.
#include <sqlite3.h>

#include <string>
#include <map>

#include "cli/records/sql_connection.h"

namespace velto::cli {
namespace {

// Longer than any other station holds the write lock (a few milliseconds per allocation), short
// enough that a station stuck on a file no one lets go of says so.
constexpr int kBusyTimeoutMs = 60000;
constexpr char kSetUp[] = "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL";
// Turning a new file to write-ahead mode takes the file for itself, and SQLite answers "database
// is locked" at once, without its busy wait, while another station opens it at the same moment:
// the set-up is tried again for as long as a busy wait would have waited.
constexpr int kSetUpRetryMs = 10;

class SqliteConnection : public SqlConnection {
 public:
  explicit SqliteConnection(std::string path) : path_(std::move(path)) {}
  ~SqliteConnection() override {
    for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
    sqlite3_close(db_);
  }

  bool Open(std::string* error) {
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path_.c_str(), &db_, flags, nullptr) != SQLITE_OK) return Fail(error);
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    for (int waited = 0;; waited += kSetUpRetryMs) {
      const int code = sqlite3_exec(db_, kSetUp, nullptr, nullptr, nullptr);
      if (code == SQLITE_OK) return true;
      if ((code != SQLITE_BUSY && code != SQLITE_LOCKED) || waited >= kBusyTimeoutMs) return Fail(error);
      sqlite3_sleep(kSetUpRetryMs);
    }
  }

  bool Exec(const char* sql, std::string* error) override {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    if (error) *error = "sqlite:" + path_ + ": " + (message ? message : sqlite3_errmsg(db_));
    sqlite3_free(message);
    return false;
  }

  bool Run(const char* sql, const std::vector<SqlValue>& values, std::vector<SqlRow>* rows,
           std::string* error) override {
    sqlite3_stmt* statement = Prepared(sql, error);
    if (statement == nullptr) return false;
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    for (size_t i = 0; i < values.size(); ++i) {
      const std::string name = "$" + std::to_string(i + 1);
      const int at = sqlite3_bind_parameter_index(statement, name.c_str());
      if (at == 0) continue;  // a value the statement does not use
      const int bound = values[i] ? sqlite3_bind_text(statement, at, values[i]->c_str(),
                                                      static_cast<int>(values[i]->size()), SQLITE_TRANSIENT)
                                  : sqlite3_bind_null(statement, at);
      if (bound != SQLITE_OK) return Fail(error);
    }
    int step;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
      if (rows == nullptr) continue;
      SqlRow row;
      for (int c = 0; c < sqlite3_column_count(statement); ++c) {
        const unsigned char* text = sqlite3_column_text(statement, c);
        row.push_back(text ? SqlValue(reinterpret_cast<const char*>(text)) : std::nullopt);
      }
      rows->push_back(std::move(row));
    }
    const bool done = step == SQLITE_DONE;
    if (!done) Fail(error);
    sqlite3_reset(statement);
    return done;
  }

  bool BeginWrite(std::string* error) override { return Exec("BEGIN IMMEDIATE", error); }
  // BEGIN IMMEDIATE already keeps every other writer out.
  bool LockSchema(std::string*) override { return true; }

 private:
  sqlite3_stmt* Prepared(const char* sql, std::string* error) {
    const auto found = statements_.find(sql);
    if (found != statements_.end()) return found->second;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) {
      Fail(error);
      return nullptr;
    }
    statements_[sql] = statement;
    return statement;
  }

  bool Fail(std::string* error) const {
    if (error) *error = "sqlite:" + path_ + ": " + (db_ ? sqlite3_errmsg(db_) : "cannot open");
    return false;
  }

  std::string path_;
  sqlite3* db_ = nullptr;
  std::map<std::string, sqlite3_stmt*> statements_;
};

}  // namespace

std::unique_ptr<SqlConnection> OpenSqlite(const std::string& path, std::string* error) {
  auto connection = std::make_unique<SqliteConnection>(path);
  if (!connection->Open(error)) return nullptr;
  return connection;
}

}  // namespace velto::cli
