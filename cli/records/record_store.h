// Where the records of board runs go (--log): a JSON-lines file, or the runs table of an SQLite
// or PostgreSQL database. Opened before anything is sent to a board, so that a destination that
// cannot be reached refuses the run; a database that fails later hands the record to the spool.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/records/run_record.h"

namespace velto::cli {

// What `veltorw log` chooses; empty fields choose all.
struct RecordFilter {
  std::string since;  // the start of a UTC time as the records write it (2026-12-25T09:30)
  std::string board;
  std::string station;
  std::string firmware;  // SHA-256 in lowercase hex
  std::optional<int64_t> serial;
  bool failed = false;
};

bool Chosen(const BoardRecord& r, const RecordFilter& filter);

class RecordStore {
 public:
  virtual ~RecordStore() = default;
  // Adds `record`; a record already there (the same run id, delivered before) is kept once.
  virtual bool Append(const BoardRecord& record, std::string* error) = 0;
  // Whether a record that cannot be added waits in the spool (a database) or fails the run (a
  // file the station itself writes).
  virtual bool spools() const = 0;
};

// Opens DESTINATION: sqlite:PATH, postgresql://..., or else a JSON-lines file. nullptr with the
// reason.
std::unique_ptr<RecordStore> OpenRecordStore(const std::string& destination, std::string* error);

}  // namespace velto::cli
