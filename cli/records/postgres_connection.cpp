// PostgreSQL connections through libpq: the URI as the user gave it (libpq reads a password from
// PGPASSWORD or ~/.pgpass when the URI holds none), statements prepared by name once per
// connection, and the server's notices kept off stderr.
#include <libpq-fe.h>

#include <map>
#include <utility>

#include "cli/records/sql_connection.h"
#include "platform/shared_library.h"

namespace velto::cli {
namespace {

// A server that does not answer within this time is unreachable; the URI's own connect_timeout
// wins.
constexpr char kConnectTimeoutSeconds[] = "10";
constexpr char kApplicationName[] = "veltorw";
// Any fixed number: the lock that keeps two stations from upgrading the schema at once.
constexpr char kSchemaLock[] = "SELECT pg_advisory_xact_lock(5140028)";

// Installed by Open, since libpq's default processor prints to stderr. A plain case is
// RecordDatabase::Upgrade, whose CREATE TABLE IF NOT EXISTS draws a notice when the table is
// already there.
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

// libpq, opened by the first connection: a program whose command keeps no PostgreSQL record never
// loads it, nor the TLS, Kerberos and LDAP libraries it brings.
constexpr char kClientLibrary[] = "libpq.so.5";

// The library's functions this file calls.
struct PostgresClient {
  explicit PostgresClient(platform::SharedLibrary opened) : library(std::move(opened)) {}
  // Stops at the first function that cannot be bound and leaves the pointers after it null, so the
  // client may be used only after this returned true.
  bool BindAll(std::string* error) {
    return library.Bind(&clear, "PQclear", error) &&
           library.Bind(&connectdbParams, "PQconnectdbParams", error) &&
           library.Bind(&errorMessage, "PQerrorMessage", error) &&
           library.Bind(&exec, "PQexec", error) &&
           library.Bind(&execPrepared, "PQexecPrepared", error) &&
           library.Bind(&finish, "PQfinish", error) &&
           library.Bind(&getisnull, "PQgetisnull", error) &&
           library.Bind(&getvalue, "PQgetvalue", error) &&
           library.Bind(&nfields, "PQnfields", error) &&
           library.Bind(&ntuples, "PQntuples", error) &&
           library.Bind(&prepare, "PQprepare", error) &&
           library.Bind(&resultErrorMessage, "PQresultErrorMessage", error) &&
           library.Bind(&resultStatus, "PQresultStatus", error) &&
           library.Bind(&setNoticeProcessor, "PQsetNoticeProcessor", error) &&
           library.Bind(&status, "PQstatus", error);
  }

  // The pointers below lead into this library, so it is held for as long as they are.
  platform::SharedLibrary library;
  // decltype takes the types from libpq's header without referring to the functions themselves, so
  // the program needs no libpq at link time.
  decltype(&PQclear) clear = nullptr;
  decltype(&PQconnectdbParams) connectdbParams = nullptr;
  decltype(&PQerrorMessage) errorMessage = nullptr;
  decltype(&PQexec) exec = nullptr;
  decltype(&PQexecPrepared) execPrepared = nullptr;
  decltype(&PQfinish) finish = nullptr;
  decltype(&PQgetisnull) getisnull = nullptr;
  decltype(&PQgetvalue) getvalue = nullptr;
  decltype(&PQnfields) nfields = nullptr;
  decltype(&PQntuples) ntuples = nullptr;
  decltype(&PQprepare) prepare = nullptr;
  decltype(&PQresultErrorMessage) resultErrorMessage = nullptr;
  decltype(&PQresultStatus) resultStatus = nullptr;
  decltype(&PQsetNoticeProcessor) setNoticeProcessor = nullptr;
  decltype(&PQstatus) status = nullptr;
};

// Returns null when the library or one of its functions is not found; `error` may be null.
std::unique_ptr<PostgresClient> LoadClient(std::string* error) {
  std::string why;
  auto client = platform::LoadFunctions<PostgresClient>(kClientLibrary, &why);
  if (!client && error) *error = "the PostgreSQL client library cannot be loaded (Debian package libpq5): " + why;
  return client;
}

// One libpq connection with its prepared statements. Exec, Run and Prepared hand their results to
// Finish, which reads and frees them. Open must have succeeded before the others are called.
class PostgresConnection : public SqlConnection {
 public:
  PostgresConnection(std::unique_ptr<PostgresClient> client, std::string shown)
      : client_(std::move(client)), shown_(std::move(shown)) {}
  // The body runs before the members are destroyed, so the library is still held when PQfinish is
  // called. A connection that failed to open must be finished too, and PQfinish accepts the null
  // of one never opened.
  ~PostgresConnection() override { client_->finish(conn_); }

  bool Open(const std::string& uri, std::string* error) {
    // Later keywords win: the URI's own settings over these defaults.
    const char* keys[] = {"connect_timeout", "application_name", "dbname", nullptr};
    const char* values[] = {kConnectTimeoutSeconds, kApplicationName, uri.c_str(), nullptr};
    // The last argument, 1, has libpq expand dbname as a connection string; with 0 the whole URI
    // would be taken for a database's name.
    conn_ = client_->connectdbParams(keys, values, 1);
    // libpq returns null only when it is out of memory. Any other failure comes as a connection
    // with a bad status, which holds the message and stays in conn_ for the destructor.
    if (conn_ == nullptr || client_->status(conn_) != CONNECTION_OK) return Fail(error, client_->errorMessage(conn_));
    client_->setNoticeProcessor(conn_, NoNotices, nullptr);
    return true;
  }

  // For statements without values; rows they return are dropped.
  bool Exec(const char* sql, std::string* error) override {
    PGresult* result = client_->exec(conn_, sql);
    return Finish(result, nullptr, error);
  }

  // `values` stand for $1, $2 and so on, in order. Rows are added to `rows` without clearing it;
  // null drops them.
  bool Run(const char* sql, const std::vector<SqlValue>& values, std::vector<SqlRow>* rows,
           std::string* error) override {
    const std::string* name = Prepared(sql, static_cast<int>(values.size()), error);
    if (name == nullptr) return false;
    std::vector<const char*> texts;
    // The pointers borrow the texts of `values`, which outlive the call. A null pointer is SQL
    // NULL, while an empty string stays an empty text.
    for (const SqlValue& v : values) texts.push_back(v ? v->c_str() : nullptr);
    // Null lengths and formats mean that every parameter is zero-terminated text, and the final 0
    // asks for results as text too.
    PGresult* result = client_->execPrepared(conn_, name->c_str(), static_cast<int>(texts.size()), texts.data(), nullptr,
                                      nullptr, 0);
    return Finish(result, rows, error);
  }

  bool BeginWrite(std::string* error) override { return Exec("BEGIN", error); }
  // The lock lasts until the transaction ends, so this must follow BeginWrite: outside a
  // transaction it would be released as soon as the statement is done.
  bool LockSchema(std::string* error) override { return Exec(kSchemaLock, error); }

 private:
  // Looks the statement up by its text and prepares it on first use, as s1, s2 and so on. A failed
  // preparation is not stored, so the next call tries again under the same name. The pointer
  // returned stays good, as a std::map does not move its elements.
  const std::string* Prepared(const char* sql, int count, std::string* error) {
    const auto found = names_.find(sql);
    if (found != names_.end()) return &found->second;
    const std::string name = "s" + std::to_string(names_.size() + 1);
    if (!Finish(client_->prepare(conn_, name.c_str(), sql, count, nullptr), nullptr, error)) return nullptr;
    return &(names_[sql] = name);
  }

  bool Finish(PGresult* result, std::vector<SqlRow>* rows, std::string* error) {
    // For a null result libpq reports a fatal error, so that case takes the error path below, with
    // the connection's message.
    const ExecStatusType status = client_->resultStatus(result);
    const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    if (ok && rows != nullptr && status == PGRES_TUPLES_OK) {
      for (int r = 0; r < client_->ntuples(result); ++r) {
        SqlRow row;
        for (int c = 0; c < client_->nfields(result); ++c) {
          // PQgetvalue gives an empty string for NULL too; only PQgetisnull tells them apart.
          row.push_back(client_->getisnull(result, r, c) ? std::nullopt : SqlValue(client_->getvalue(result, r, c)));
        }
        rows->push_back(std::move(row));
      }
    }
    if (!ok) Fail(error, result ? client_->resultErrorMessage(result) : client_->errorMessage(conn_));
    // Comes last: the values and the error message read above lie in memory that this frees.
    client_->clear(result);
    return ok;
  }

  // Returns false in every case, so that callers can report and return in one statement.
  bool Fail(std::string* error, const char* message) const {
    if (error) *error = shown_ + ": " + OneLine(message);
    return false;
  }

  std::unique_ptr<PostgresClient> client_;
  std::string shown_;
  PGconn* conn_ = nullptr;
  // Statement text to its name on the server. Prepared statements belong to one session, so the
  // map belongs to the connection.
  std::map<std::string, std::string> names_;
};

}  // namespace

// `uri` goes to libpq, while messages name only `shown`.
std::unique_ptr<SqlConnection> OpenPostgres(const std::string& uri, const std::string& shown, std::string* error) {
  std::string why;
  auto client = LoadClient(&why);
  if (!client) {
    if (error) *error = shown + ": " + why;
    return nullptr;
  }
  auto connection = std::make_unique<PostgresConnection>(std::move(client), shown);
  if (!connection->Open(uri, error)) return nullptr;
  return connection;
}

}  // namespace velto::cli
