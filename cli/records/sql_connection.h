// One connection to an SQL database, as the record database uses it: statements prepared once
// per connection with their values bound apart from the text ($1, $2, ... in the text; every
// value passed as text and cast in the statement, so that one text serves SQLite and
// PostgreSQL alike). No statement is ever built from a value.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velto::cli {

using SqlValue = std::optional<std::string>;  // nullopt: NULL
using SqlRow = std::vector<SqlValue>;

class SqlConnection {
 public:
  virtual ~SqlConnection() = default;
  // A fixed statement without values (BEGIN, COMMIT, a schema step).
  virtual bool Exec(const char* sql, std::string* error) = 0;
  // A prepared statement with `values` bound to $1, $2, ...; its rows in `rows` when given.
  virtual bool Run(const char* sql, const std::vector<SqlValue>& values, std::vector<SqlRow>* rows,
                   std::string* error) = 0;
  // Starts a transaction that writes: SQLite takes the write lock at once, so that two writers
  // never meet halfway; PostgreSQL locks the rows it changes.
  virtual bool BeginWrite(std::string* error) = 0;
  // Within a transaction: waits until no other connection is changing the schema.
  virtual bool LockSchema(std::string* error) = 0;
};

// nullptr with the reason (the source as it may be shown first).
std::unique_ptr<SqlConnection> OpenSqlite(const std::string& path, std::string* error);
std::unique_ptr<SqlConnection> OpenPostgres(const std::string& uri, const std::string& shown, std::string* error);

}  // namespace velto::cli
