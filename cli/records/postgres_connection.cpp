// PostgreSQL connections through libpq: the URI as the user gave it (libpq reads a password from
// PGPASSWORD or ~/.pgpass when the URI holds none), statements prepared by name once per
// connection, and the server's notices kept off stderr.
#include <libpq-fe.h>

#include <map>

#include "cli/records/sql_connection.h"

namespace velto::cli {
namespace {

// A server that does not answer within this time is unreachable; the URI's own connect_timeout
// wins.
constexpr char kConnectTimeoutSeconds[] = "10";
constexpr char kApplicationName[] = "veltorw";
// Any fixed number: the lock that keeps two stations from upgrading the schema at once.
constexpr char kSchemaLock[] = "SELECT pg_advisory_xact_lock(5140028)";

void NoNotices(void*, const char*) {}

// libpq's message on one line.
std::string OneLine(const char* message) {
  std::string text = message ? message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  for (char& c : text) {
    if (c == '\n') c = ' ';
  }
  return text;
}

class PostgresConnection : public SqlConnection {
 public:
  PostgresConnection(std::string shown) : shown_(std::move(shown)) {}
  ~PostgresConnection() override { PQfinish(conn_); }

  bool Open(const std::string& uri, std::string* error) {
    // Later keywords win: the URI's own settings over these defaults.
    const char* keys[] = {"connect_timeout", "application_name", "dbname", nullptr};
    const char* values[] = {kConnectTimeoutSeconds, kApplicationName, uri.c_str(), nullptr};
    conn_ = PQconnectdbParams(keys, values, 1);
    if (conn_ == nullptr || PQstatus(conn_) != CONNECTION_OK) return Fail(error, PQerrorMessage(conn_));
    PQsetNoticeProcessor(conn_, NoNotices, nullptr);
    return true;
  }

  bool Exec(const char* sql, std::string* error) override {
    PGresult* result = PQexec(conn_, sql);
    return Finish(result, nullptr, error);
  }

  bool Run(const char* sql, const std::vector<SqlValue>& values, std::vector<SqlRow>* rows,
           std::string* error) override {
    const std::string* name = Prepared(sql, static_cast<int>(values.size()), error);
    if (name == nullptr) return false;
    std::vector<const char*> texts;
    for (const SqlValue& v : values) texts.push_back(v ? v->c_str() : nullptr);
    PGresult* result = PQexecPrepared(conn_, name->c_str(), static_cast<int>(texts.size()), texts.data(), nullptr,
                                      nullptr, 0);
    return Finish(result, rows, error);
  }

  bool BeginWrite(std::string* error) override { return Exec("BEGIN", error); }
  bool LockSchema(std::string* error) override { return Exec(kSchemaLock, error); }

 private:
  const std::string* Prepared(const char* sql, int count, std::string* error) {
    const auto found = names_.find(sql);
    if (found != names_.end()) return &found->second;
    const std::string name = "s" + std::to_string(names_.size() + 1);
    if (!Finish(PQprepare(conn_, name.c_str(), sql, count, nullptr), nullptr, error)) return nullptr;
    return &(names_[sql] = name);
  }

  bool Finish(PGresult* result, std::vector<SqlRow>* rows, std::string* error) {
    const ExecStatusType status = PQresultStatus(result);
    const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    if (ok && rows != nullptr && status == PGRES_TUPLES_OK) {
      for (int r = 0; r < PQntuples(result); ++r) {
        SqlRow row;
        for (int c = 0; c < PQnfields(result); ++c) {
          row.push_back(PQgetisnull(result, r, c) ? std::nullopt : SqlValue(PQgetvalue(result, r, c)));
        }
        rows->push_back(std::move(row));
      }
    }
    if (!ok) Fail(error, result ? PQresultErrorMessage(result) : PQerrorMessage(conn_));
    PQclear(result);
    return ok;
  }

  bool Fail(std::string* error, const char* message) const {
    if (error) *error = shown_ + ": " + OneLine(message);
    return false;
  }

  std::string shown_;
  PGconn* conn_ = nullptr;
  std::map<std::string, std::string> names_;
};

}  // namespace

std::unique_ptr<SqlConnection> OpenPostgres(const std::string& uri, const std::string& shown, std::string* error) {
  auto connection = std::make_unique<PostgresConnection>(shown);
  if (!connection->Open(uri, error)) return nullptr;
  return connection;
}

}  // namespace velto::cli
