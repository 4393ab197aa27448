// Choosing a serial source by its name, and the rule of stale reservations.
#include "cli/records/serial_source.h"

#include "cli/records/record_database.h"
#include "cli/records/run_record.h"
#include "cli/records/serial_file.h"
#include "cli/records/file_lock.h"

namespace velto::cli {
namespace {

// Picks the kind of serial source from the form of its name, makes a name fit to be shown, and
// decides which reservations are stale. OpenSerialSource checks the step, then sends names with a
// database prefix to the record database and any other name to the counter file. StaleCutoff and
// IsStale work as a pair on UTC text.
constexpr char kSqlitePrefix[] = "sqlite:";
constexpr const char* kPostgresPrefixes[] = {"postgresql://", "postgres://"};
constexpr char kPasswordKey[] = "password=";

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The query's password=... pair left out.
std::string WithoutPasswordParameter(const std::string& query) {
  std::string kept;
  size_t start = 0;
  // For "a=1&password=p&b=2" the result is "a=1&b=2". The last pair sets start one past the size,
  // which ends the loop; empty pairs are dropped.
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    const std::string pair = query.substr(start, end - start);
    if (!pair.empty() && !StartsWith(pair, kPasswordKey)) kept += (kept.empty() ? "" : "&") + pair;
    start = end + 1;
  }
  return kept;
}

}  // namespace

bool IsSqliteSource(const std::string& source) { return StartsWith(source, kSqlitePrefix); }

bool IsPostgresSource(const std::string& source) {
  for (const char* prefix : kPostgresPrefixes) {
    if (StartsWith(source, prefix)) return true;
  }
  return false;
}

std::string ShownSource(const std::string& source) {
  if (!IsPostgresSource(source)) return source;
  const size_t authority = source.find("//") + 2;
  std::string shown = source;
  const size_t query = shown.find('?');
  if (query != std::string::npos) {
    const std::string kept = WithoutPasswordParameter(shown.substr(query + 1));
    // When the password was the only parameter, the question mark goes as well.
    shown = shown.substr(0, query) + (kept.empty() ? "" : "?" + kept);
  }
  // user:password@host: the user stays.
  const size_t at = shown.find('@', authority);
  const size_t slash = shown.find('/', authority);
  // An @ after the first slash belongs to the path and not to the user part.
  if (at != std::string::npos && (slash == std::string::npos || at < slash)) {
    const size_t colon = shown.find(':', authority);
    if (colon != std::string::npos && colon < at) shown.erase(colon, at - colon);
  }
  return shown;
}

std::unique_ptr<SerialSource> OpenSerialSource(const std::string& source, const SerialSetup& setup,
                                               std::string* error) {
  // Checked before the kinds part ways, so the same rule and message hold for files and databases.
  if (setup.step && *setup.step <= 0) {
    if (error) *error = "--serial-step: the step must be 1 or more";
    return nullptr;
  }
  if (IsSqliteSource(source) || IsPostgresSource(source)) {
    std::unique_ptr<RecordDatabase> database = OpenRecordDatabase(source, error);
    if (!database || !database->PrepareSerials(setup, error)) return nullptr;
    return database;
  }
  return OpenSerialFile(source, setup, error);
}

std::string StaleCutoff(std::chrono::system_clock::time_point now) { return UtcText(now - kStaleAfter); }

bool IsStale(const SerialAllocation& a, const std::string& cutoff, const std::string& host) {
  if (a.state != kSerialReserved) return false;
  // Comparing strings works because UtcText writes fixed-width fields. At 10:00 the cutoff is
  // 09:00:00.000: a claim of 08:59:59.999 is stale, one of exactly 09:00:00.000 is not yet.
  if (a.claim.time < cutoff) return true;
  // A process id means something only on its own machine, so a younger claim from another host
  // waits for the cutoff. This process's own claims are left out, as it is plainly still running.
  return a.claim.host == host && a.claim.pid != ProcessId() && ProcessEnded(a.claim.pid);
}

}  // namespace velto::cli
