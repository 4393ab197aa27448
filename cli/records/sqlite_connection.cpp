// SQLite connections through libsqlite3: the file shared by the processes of one machine, in
// write-ahead mode with full syncs (a transaction that returned is on disk), waiting for the
// write lock rather than failing while another process holds it.
#include <sqlite3.h>

#include <map>
#include <string>
#include <utility>

#include "cli/records/sql_connection.h"
#include "platform/shared_library.h"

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

// libsqlite3, opened by the first connection: a program whose command keeps no SQLite record
// never loads it.
constexpr char kClientLibrary[] = "libsqlite3.so.0";

// The library's functions this file calls.
struct SqliteClient {
  explicit SqliteClient(platform::SharedLibrary opened) : library(std::move(opened)) {}
  bool BindAll(std::string* error) {
    return library.Bind(&bind_null, "sqlite3_bind_null", error) &&
           library.Bind(&bind_parameter_index, "sqlite3_bind_parameter_index", error) &&
           library.Bind(&bind_text, "sqlite3_bind_text", error) &&
           library.Bind(&busy_timeout, "sqlite3_busy_timeout", error) &&
           library.Bind(&clear_bindings, "sqlite3_clear_bindings", error) &&
           library.Bind(&close, "sqlite3_close", error) &&
           library.Bind(&column_count, "sqlite3_column_count", error) &&
           library.Bind(&column_text, "sqlite3_column_text", error) &&
           library.Bind(&errmsg, "sqlite3_errmsg", error) &&
           library.Bind(&exec, "sqlite3_exec", error) &&
           library.Bind(&finalize, "sqlite3_finalize", error) &&
           library.Bind(&free, "sqlite3_free", error) &&
           library.Bind(&open_v2, "sqlite3_open_v2", error) &&
           library.Bind(&prepare_v2, "sqlite3_prepare_v2", error) &&
           library.Bind(&reset, "sqlite3_reset", error) &&
           library.Bind(&sleep, "sqlite3_sleep", error) &&
           library.Bind(&step, "sqlite3_step", error);
  }

  platform::SharedLibrary library;
  decltype(&sqlite3_bind_null) bind_null = nullptr;
  decltype(&sqlite3_bind_parameter_index) bind_parameter_index = nullptr;
  decltype(&sqlite3_bind_text) bind_text = nullptr;
  decltype(&sqlite3_busy_timeout) busy_timeout = nullptr;
  decltype(&sqlite3_clear_bindings) clear_bindings = nullptr;
  decltype(&sqlite3_close) close = nullptr;
  decltype(&sqlite3_column_count) column_count = nullptr;
  decltype(&sqlite3_column_text) column_text = nullptr;
  decltype(&sqlite3_errmsg) errmsg = nullptr;
  decltype(&sqlite3_exec) exec = nullptr;
  decltype(&sqlite3_finalize) finalize = nullptr;
  decltype(&sqlite3_free) free = nullptr;
  decltype(&sqlite3_open_v2) open_v2 = nullptr;
  decltype(&sqlite3_prepare_v2) prepare_v2 = nullptr;
  decltype(&sqlite3_reset) reset = nullptr;
  decltype(&sqlite3_sleep) sleep = nullptr;
  decltype(&sqlite3_step) step = nullptr;
};

std::unique_ptr<SqliteClient> LoadClient(std::string* error) {
  std::string why;
  auto client = platform::LoadFunctions<SqliteClient>(kClientLibrary, &why);
  if (!client && error) *error = "the SQLite library cannot be loaded (Debian package libsqlite3-0): " + why;
  return client;
}

class SqliteConnection : public SqlConnection {
 public:
  SqliteConnection(std::unique_ptr<SqliteClient> client, std::string path)
      : client_(std::move(client)), path_(std::move(path)) {}
  ~SqliteConnection() override {
    for (auto& [sql, statement] : statements_) client_->finalize(statement);
    client_->close(db_);
  }

  bool Open(std::string* error) {
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (client_->open_v2(path_.c_str(), &db_, flags, nullptr) != SQLITE_OK) return Fail(error);
    client_->busy_timeout(db_, kBusyTimeoutMs);
    for (int waited = 0;; waited += kSetUpRetryMs) {
      const int code = client_->exec(db_, kSetUp, nullptr, nullptr, nullptr);
      if (code == SQLITE_OK) return true;
      if ((code != SQLITE_BUSY && code != SQLITE_LOCKED) || waited >= kBusyTimeoutMs) return Fail(error);
      client_->sleep(kSetUpRetryMs);
    }
  }

  bool Exec(const char* sql, std::string* error) override {
    char* message = nullptr;
    if (client_->exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    if (error) *error = "sqlite:" + path_ + ": " + (message ? message : client_->errmsg(db_));
    client_->free(message);
    return false;
  }

  bool Run(const char* sql, const std::vector<SqlValue>& values, std::vector<SqlRow>* rows,
           std::string* error) override {
    sqlite3_stmt* statement = Prepared(sql, error);
    if (statement == nullptr) return false;
    client_->reset(statement);
    client_->clear_bindings(statement);
    for (size_t i = 0; i < values.size(); ++i) {
      const std::string name = "$" + std::to_string(i + 1);
      const int at = client_->bind_parameter_index(statement, name.c_str());
      if (at == 0) continue;  // a value the statement does not use
      const int bound = values[i] ? client_->bind_text(statement, at, values[i]->c_str(),
                                                      static_cast<int>(values[i]->size()), SQLITE_TRANSIENT)
                                  : client_->bind_null(statement, at);
      if (bound != SQLITE_OK) return Fail(error);
    }
    int step;
    while ((step = client_->step(statement)) == SQLITE_ROW) {
      if (rows == nullptr) continue;
      SqlRow row;
      for (int c = 0; c < client_->column_count(statement); ++c) {
        const unsigned char* text = client_->column_text(statement, c);
        row.push_back(text ? SqlValue(reinterpret_cast<const char*>(text)) : std::nullopt);
      }
      rows->push_back(std::move(row));
    }
    const bool done = step == SQLITE_DONE;
    if (!done) Fail(error);
    client_->reset(statement);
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
    if (client_->prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) {
      Fail(error);
      return nullptr;
    }
    statements_[sql] = statement;
    return statement;
  }

  bool Fail(std::string* error) const {
    if (error) *error = "sqlite:" + path_ + ": " + (db_ ? client_->errmsg(db_) : "cannot open");
    return false;
  }

  std::unique_ptr<SqliteClient> client_;
  std::string path_;
  sqlite3* db_ = nullptr;
  std::map<std::string, sqlite3_stmt*> statements_;
};

}  // namespace

std::unique_ptr<SqlConnection> OpenSqlite(const std::string& path, std::string* error) {
  std::string why;
  auto client = LoadClient(&why);
  if (!client) {
    if (error) *error = "sqlite:" + path + ": " + why;
    return nullptr;
  }
  auto connection = std::make_unique<SqliteConnection>(std::move(client), path);
  if (!connection->Open(error)) return nullptr;
  return connection;
}

}  // namespace velto::cli
