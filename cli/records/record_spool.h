// The spool: what a station could not hand to its database (a run's record, a serial number's
// final state) kept in a local JSON-lines file until `veltorw log sync` delivers it. Each entry
// is appended in one write and flushed to disk (the folder too when the file is new), under a
// lock that the delivery holds while it rewrites the file, so that nothing appended meanwhile is
// lost. An entry names its destination as it may be shown: a connection's password is never
// written; libpq finds it again in PGPASSWORD or ~/.pgpass, or the destination is given to sync.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/records/run_record.h"

namespace velto::cli {

inline constexpr char kSpoolFileName[] = "veltorw-spool.jsonl";

// The spool beside the configuration: in the folder of the parameter file when the run has one,
// else of the first input (the firmware), else the current folder.
std::string DefaultSpoolPath(const std::string& param, const std::vector<std::string>& inputs);

bool SpoolRecord(const std::string& spool, const std::string& destination, const BoardRecord& record,
                 std::string* error);
bool SpoolSettle(const std::string& spool, const std::string& source, int64_t serial, const std::string& run,
                 bool used, const std::string& time, std::string* error);

struct SpoolDelivery {
  int delivered = 0;
  int waiting = 0;              // entries still in the spool
  std::vector<std::string> failures;  // why entries could not be delivered, one per destination
};

// Delivers the spool's entries: with `destination`, those that name it (it may carry the password
// the entries leave out); without, each to the destination it names. Delivered entries leave the
// spool; a record delivered twice is kept once. nullopt with the reason when the spool cannot be
// read or rewritten.
std::optional<SpoolDelivery> SyncSpool(const std::string& spool, const std::string& destination, std::string* error);

}  // namespace velto::cli
