// The Windows build holds no database client: sqlite: and postgresql:// sources are refused
// there, with the reason; the counter file and JSON-lines logs work as everywhere.
#include "cli/records/sql_connection.h"

namespace velto::cli {
namespace {
constexpr char kNotBuilt[] = ": databases are not built into veltorw on Windows; use a counter file or a JSON-lines log";
}  // namespace

std::unique_ptr<SqlConnection> OpenSqlite(const std::string& path, std::string* error) {
  if (error) *error = "sqlite:" + path + kNotBuilt;
  return nullptr;
}

std::unique_ptr<SqlConnection> OpenPostgres(const std::string&, const std::string& shown, std::string* error) {
  if (error) *error = shown + kNotBuilt;
  return nullptr;
}

}  // namespace velto::cli
