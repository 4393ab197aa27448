// The schema of the record database. A change is a new step at the end, never an edit of an
// earlier one: stations meeting an older database apply the steps it lacks.
#include "cli/records/record_schema.h"

namespace velto::cli {
namespace {

// 1: serial numbers. One counter row (id 1): the first number, the next one, the step; one row
// per number handed out, with its state (reserved, used, void), who had it and when.
constexpr const char* kSerials[] = {
    "CREATE TABLE serial_counter (id BIGINT PRIMARY KEY, first_serial BIGINT NOT NULL,"
    " next_serial BIGINT NOT NULL, step BIGINT NOT NULL)",
    "CREATE TABLE serials (serial BIGINT PRIMARY KEY, state TEXT NOT NULL, board TEXT NOT NULL,"
    " station TEXT NOT NULL, run_id TEXT NOT NULL, host TEXT NOT NULL, pid BIGINT NOT NULL,"
    " reserved_at TEXT NOT NULL, ended_at TEXT)",
    "CREATE INDEX serials_state ON serials (state)",
};

// 2: board runs. The fields a query chooses by, and the whole record as its JSON text. Times are
// UTC text as the records write them, so that text order is time order.
constexpr const char* kRuns[] = {
    "CREATE TABLE runs (run_id TEXT PRIMARY KEY, start_time TEXT NOT NULL, end_time TEXT NOT NULL,"
    " host TEXT NOT NULL, station TEXT NOT NULL, board TEXT NOT NULL, verb TEXT NOT NULL, serial BIGINT,"
    " firmware TEXT, result BIGINT, exit_status BIGINT NOT NULL, meaning TEXT NOT NULL,"
    " duration_s DOUBLE PRECISION NOT NULL, try_number BIGINT NOT NULL, record TEXT NOT NULL)",
    "CREATE INDEX runs_start ON runs (start_time)",
    "CREATE INDEX runs_serial ON runs (serial)",
};

constexpr SchemaStep kSteps[] = {
    {1, kSerials},
    {2, kRuns},
};

}  // namespace

int SchemaVersion() { return kSteps[std::size(kSteps) - 1].version; }
std::span<const SchemaStep> SchemaSteps() { return kSteps; }

}  // namespace velto::cli
