// The record database's statements: each a fixed text with its values bound.
#include "cli/records/record_database.h"

#include <cstdlib>

#include "cli/records/record_schema.h"

namespace velto::cli {
namespace {

// OpenRecordDatabase cuts this off to get the path.
constexpr char kSqlitePrefix[] = "sqlite:";

constexpr char kCreateVersionTable[] = "CREATE TABLE IF NOT EXISTS veltorw_schema (version BIGINT NOT NULL)";
// On an empty table MAX still returns one row, holding NULL, which ToNumber reads as version 0.
constexpr char kSelectVersion[] = "SELECT MAX(version) FROM veltorw_schema";
constexpr char kClearVersion[] = "DELETE FROM veltorw_schema";
// Values are handed over as text, so the statements cast those meant for number columns.
constexpr char kInsertVersion[] = "INSERT INTO veltorw_schema (version) VALUES (CAST($1 AS BIGINT))";

constexpr char kSelectCounter[] = "SELECT first_serial, next_serial, step FROM serial_counter WHERE id = 1";
// $1 is both the first and the next number. A counter already there is left as it is, without an
// error.
constexpr char kInsertCounter[] =
    "INSERT INTO serial_counter (id, first_serial, next_serial, step)"
    " VALUES (1, CAST($1 AS BIGINT), CAST($1 AS BIGINT), CAST($2 AS BIGINT)) ON CONFLICT (id) DO NOTHING";
// Reads and advances the counter in one statement. RETURNING sees the row after the update, hence
// the subtraction: with next_serial 100 and step 5 it stores 105 and returns 100.
constexpr char kTakeNext[] =
    "UPDATE serial_counter SET next_serial = next_serial + step WHERE id = 1 RETURNING next_serial - step";
constexpr char kInsertSerial[] =
    "INSERT INTO serials (serial, state, board, station, run_id, host, pid, reserved_at)"
    " VALUES (CAST($1 AS BIGINT), $2, $3, $4, $5, $6, CAST($7 AS BIGINT), $8)";
// Touches the number only if this run reserved it and it is not yet in state $5, which Settle
// gives as used: a used number never turns void, but a void one may still become used.
constexpr char kSettleSerial[] =
    "UPDATE serials SET state = $1, ended_at = $2 WHERE serial = CAST($3 AS BIGINT) AND run_id = $4 AND state <> $5";
constexpr char kSelectSerials[] =
    "SELECT serial, state, board, station, run_id, host, pid, reserved_at, ended_at FROM serials"
    " WHERE CAST($1 AS TEXT) IS NULL OR state = $1 ORDER BY serial";
// Asks for the state again ($4, reserved), so that a number settled since VoidStale read its list
// keeps its final state.
constexpr char kVoidSerial[] =
    "UPDATE serials SET state = $1, ended_at = $2 WHERE serial = CAST($3 AS BIGINT) AND state = $4";

constexpr char kInsertRun[] =
    "INSERT INTO runs (run_id, start_time, end_time, host, station, board, verb, serial, firmware, result,"
    " exit_status, meaning, duration_s, try_number, record)"
    " VALUES ($1, $2, $3, $4, $5, $6, $7, CAST($8 AS BIGINT), $9, CAST($10 AS BIGINT), CAST($11 AS BIGINT), $12,"
    " CAST($13 AS DOUBLE PRECISION), CAST($14 AS BIGINT), $15) ON CONFLICT (run_id) DO NOTHING";
// A NULL parameter switches its condition off, so one statement serves every filter. PostgreSQL
// cannot tell the type of a parameter that is only tested for NULL, hence the casts there. $6 is 0
// for all runs and 1 for failed ones only.
constexpr char kSelectRuns[] =
    "SELECT record FROM runs WHERE (CAST($1 AS TEXT) IS NULL OR start_time >= CAST($1 AS TEXT))"
    " AND (CAST($2 AS TEXT) IS NULL OR board = CAST($2 AS TEXT))"
    " AND (CAST($3 AS BIGINT) IS NULL OR serial = CAST($3 AS BIGINT))"
    " AND (CAST($4 AS TEXT) IS NULL OR station = CAST($4 AS TEXT))"
    " AND (CAST($5 AS TEXT) IS NULL OR firmware = CAST($5 AS TEXT))"
    " AND (CAST($6 AS BIGINT) = 0 OR exit_status <> 0)"
    " ORDER BY start_time, run_id";

// An empty text becomes NULL: no condition in kSelectRuns, no firmware in kInsertRun.
SqlValue Text(const std::string& text) { return text.empty() ? std::nullopt : SqlValue(text); }
SqlValue Number(int64_t n) { return std::to_string(n); }
template <typename T>
SqlValue NumberOrNull(const std::optional<T>& n) {
  return n ? SqlValue(std::to_string(*n)) : std::nullopt;
}
// NULL reads as 0, and so does text that starts with no number.
int64_t ToNumber(const SqlValue& v) { return v ? std::strtoll(v->c_str(), nullptr, 10) : 0; }

// Reads the columns by position, so it must keep to the order of kSelectSerials. ended_at is NULL
// while a number is reserved and becomes an empty text here.
SerialAllocation AllocationOf(const SqlRow& row) {
  SerialAllocation a;
  a.serial = ToNumber(row[0]);
  a.state = row[1].value_or("");
  a.claim = {row[2].value_or(""), row[3].value_or(""), row[4].value_or(""), row[5].value_or(""), ToNumber(row[6]),
             row[7].value_or("")};
  a.ended = row[8].value_or("");
  return a;
}

}  // namespace

RecordDatabase::RecordDatabase(std::unique_ptr<SqlConnection> connection, std::string shown)
    : db_(std::move(connection)), shown_(std::move(shown)) {}

template <typename Body>
bool RecordDatabase::InTransaction(std::string* error, Body body) {
  if (!db_->BeginWrite(error)) return false;
  // A failed COMMIT counts as a failure of the whole and goes on to the rollback.
  if (body() && db_->Exec("COMMIT", error)) return true;
  // Passes no error, so that the reason of the first failure is not overwritten.
  db_->Exec("ROLLBACK", nullptr);
  return false;
}

bool RecordDatabase::Upgrade(std::string* error) {
  const int newest = SchemaVersion();
  // Up to date already (the common case): no write lock taken.
  std::vector<SqlRow> current;
  // A new database has no version table and this query fails, which is expected and so not
  // reported. It runs outside the transaction because PostgreSQL refuses further statements in a
  // transaction after one has failed.
  if (db_->Run(kSelectVersion, {}, &current, nullptr) && !current.empty() && ToNumber(current[0][0]) == newest) {
    return true;
  }
  return InTransaction(error, [&] {
    // The lock comes before the table is created and the version read, so that a second station
    // waits here and then sees the first one's finished upgrade.
    if (!db_->LockSchema(error) || !db_->Exec(kCreateVersionTable, error)) return false;
    std::vector<SqlRow> rows;
    // Read again under the lock: another station may have upgraded since the check above.
    if (!db_->Run(kSelectVersion, {}, &rows, error)) return false;
    const int64_t version = rows.empty() ? 0 : ToNumber(rows[0][0]);
    if (version > newest) {
      if (error) {
        *error = shown_ + ": the database's schema is version " + std::to_string(version) + ", newer than the " +
                 std::to_string(newest) + " this veltorw knows; use a veltorw as new as the stations that made it";
      }
      return false;
    }
    if (version == newest) return true;
    for (const SchemaStep& step : SchemaSteps()) {
      // From version 1 to 2 this skips step 1 and runs step 2; a new database, at version 0, runs
      // both. If a statement fails, the rollback undoes the earlier steps as well.
      if (step.version <= version) continue;
      for (const char* statement : step.statements) {
        if (!db_->Exec(statement, error)) return false;
      }
    }
    // Deleting before inserting keeps the table at one row.
    return db_->Exec(kClearVersion, error) && db_->Run(kInsertVersion, {Number(newest)}, nullptr, error);
  });
}

// Three outcomes: nullopt when the query failed, an empty vector when no counter is set up, else
// first number, next number and step, in that order.
std::optional<std::vector<int64_t>> RecordDatabase::Counter(std::string* error) {
  std::vector<SqlRow> rows;
  if (!db_->Run(kSelectCounter, {}, &rows, error)) return std::nullopt;
  if (rows.empty()) return std::vector<int64_t>{};
  return std::vector<int64_t>{ToNumber(rows[0][0]), ToNumber(rows[0][1]), ToNumber(rows[0][2])};
}

bool RecordDatabase::PrepareSerials(const SerialSetup& setup, std::string* error) {
  auto counter = Counter(error);
  if (!counter) return false;
  if (counter->empty()) {
    // A new counter needs both a first number and leave to create one; the step alone has a
    // default.
    if (!setup.start || !setup.create) {
      if (error) *error = shown_ + ": no serial numbers set up yet; --serial-start N sets them up";
      return false;
    }
    const int64_t step = setup.step.value_or(kDefaultSerialStep);
    // Two stations setting up at once: the first row wins, the other's must agree with it.
    if (!db_->Run(kInsertCounter, {Number(*setup.start), Number(step)}, nullptr, error)) return false;
    // Read back, not assumed, as the insert does nothing when another station's row came first.
    if (!(counter = Counter(error))) return false;
  }
  const int64_t first = (*counter)[0];
  const int64_t step = (*counter)[2];
  // A setting not given agrees with any counter. With one set up from 1000 in steps of 1, a start
  // of 1000 passes and 2000 is refused.
  if ((!setup.start || *setup.start == first) && (!setup.step || *setup.step == step)) return true;
  if (error) {
    *error = shown_ + ": already set up from " + std::to_string(first) + " in steps of " + std::to_string(step) +
             "; --serial-start and --serial-step only set up a new source";
  }
  return false;
}

// Picks the stale ones among the reserved numbers and voids them one by one, outside a common
// transaction: when one update fails, those before it stay void and `voided` is not set.
bool RecordDatabase::VoidStale(std::chrono::system_clock::time_point now, int* voided, std::string* error) {
  std::vector<SqlRow> rows;
  if (!db_->Run(kSelectSerials, {SqlValue(kSerialReserved)}, &rows, error)) return false;
  // Taken once, so that all rows are judged by the same moment and get the same end time.
  const std::string cutoff = StaleCutoff(now);
  const std::string host = HostName();
  const std::string time = UtcText(now);
  int count = 0;
  for (const SqlRow& row : rows) {
    const SerialAllocation a = AllocationOf(row);
    if (!IsStale(a, cutoff, host)) continue;
    if (!db_->Run(kVoidSerial, {SqlValue(kSerialVoid), time, Number(a.serial), SqlValue(kSerialReserved)}, nullptr,
                  error)) {
      return false;
    }
    ++count;
  }
  if (voided) *voided = count;
  return true;
}

std::optional<int64_t> RecordDatabase::Reserve(const SerialClaim& claim, std::string* error) {
  std::optional<int64_t> serial;
  // The counter's update comes first and locks its row until the commit, so two stations cannot
  // get the same number. If the insert fails, the rollback sets the counter back and the number is
  // not lost.
  const bool ok = InTransaction(error, [&] {
    std::vector<SqlRow> rows;
    if (!db_->Run(kTakeNext, {}, &rows, error)) return false;
    if (rows.empty()) {
      if (error) *error = shown_ + ": the serial counter is gone";
      return false;
    }
    serial = ToNumber(rows[0][0]);
    return db_->Run(kInsertSerial,
                    {Number(*serial), SqlValue(kSerialReserved), claim.board, claim.station, claim.run, claim.host,
                     Number(claim.pid), claim.time},
                    nullptr, error);
  });
  // `serial` may hold a number although the insert or the commit failed, so it is given out only
  // when all went through.
  return ok ? serial : std::nullopt;
}

bool RecordDatabase::Settle(int64_t serial, const std::string& run, bool used, const std::string& time,
                            std::string* error) {
  // Succeeds also when no row matches, so settling a number again, as a repeated spool delivery
  // does, is no error.
  return db_->Run(kSettleSerial,
                  {SqlValue(used ? kSerialUsed : kSerialVoid), time, Number(serial), run, SqlValue(kSerialUsed)},
                  nullptr, error);
}

std::optional<std::vector<SerialAllocation>> RecordDatabase::List(std::string* error) {
  std::vector<SqlRow> rows;
  if (!db_->Run(kSelectSerials, {std::nullopt}, &rows, error)) return std::nullopt;
  std::vector<SerialAllocation> list;
  for (const SqlRow& row : rows) list.push_back(AllocationOf(row));
  return list;
}

// Reads the next number without taking it, so another station may reserve it first. nullopt means
// a failed query or no counter; only the first sets `error`.
std::optional<int64_t> RecordDatabase::Peek(std::string* error) {
  const auto counter = Counter(error);
  if (!counter || counter->empty()) return std::nullopt;
  return (*counter)[1];
}

std::optional<int64_t> RecordDatabase::Step(std::string* error) {
  const auto counter = Counter(error);
  if (!counter || counter->empty()) return std::nullopt;
  return (*counter)[2];
}

bool RecordDatabase::Append(const BoardRecord& r, std::string* error) {
  const std::string firmware = FirmwareDigest(r);
  // The values follow the column order of kInsertRun. A run id already there inserts nothing and
  // still succeeds, so a record may be sent twice. The last value is the whole record, which is
  // the part Query reads back.
  return db_->Run(kInsertRun,
                  {r.run, r.start, r.end, r.host, r.station, r.board, r.verb, NumberOrNull(r.serial), Text(firmware),
                   NumberOrNull(r.result), Number(r.exit), r.meaning, std::to_string(r.duration_s),
                   Number(r.try_number), RecordJson(r).dump()},
                  nullptr, error);
}

std::optional<std::vector<BoardRecord>> RecordDatabase::Query(const RecordFilter& f, std::string* error) {
  std::vector<SqlRow> rows;
  if (!db_->Run(kSelectRuns,
                {Text(f.since), Text(f.board), NumberOrNull(f.serial), Text(f.station), Text(f.firmware),
                 Number(f.failed ? 1 : 0)},
                &rows, error)) {
    return std::nullopt;
  }
  std::vector<BoardRecord> records;
  for (const SqlRow& row : rows) {
    // Parsing without exceptions yields a discarded value for bad text. Such a row, or one that is
    // no record, is left out and does not fail the query.
    const nlohmann::json doc = nlohmann::json::parse(row[0].value_or(""), nullptr, false);
    if (const auto record = doc.is_discarded() ? std::nullopt : RecordFromJson(doc)) records.push_back(*record);
  }
  return records;
}

std::unique_ptr<RecordDatabase> OpenRecordDatabase(const std::string& source, std::string* error) {
  // Used for messages; the connection itself gets `source` as given.
  const std::string shown = ShownSource(source);
  std::unique_ptr<SqlConnection> connection =
      IsSqliteSource(source) ? OpenSqlite(source.substr(sizeof kSqlitePrefix - 1), error)
                             : OpenPostgres(source, shown, error);
  if (!connection) return nullptr;
  auto database = std::make_unique<RecordDatabase>(std::move(connection), shown);
  // No database is handed out before its schema is current.
  if (!database->Upgrade(error)) return nullptr;
  return database;
}

}  // namespace velto::cli
