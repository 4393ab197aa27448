// The record database: serial numbers and board runs in the tables of record_schema.cpp, over an
// SQLite or PostgreSQL connection. Opening it brings an older schema up to date in one
// transaction and refuses a newer one. Each allocation is one transaction, so that the counter
// and the number's row change together or not at all.
#pragma once

#include <memory>
#include <string>

#include "cli/records/record_store.h"
#include "cli/records/serial_source.h"
#include "cli/records/sql_connection.h"

namespace velto::cli {

class RecordDatabase : public SerialSource, public RecordStore {
 public:
  RecordDatabase(std::unique_ptr<SqlConnection> connection, std::string shown);

  // Brings the schema to this veltorw's version.
  bool Upgrade(std::string* error);
  // Sets the counter up when the database has none; one there must agree with `setup`.
  bool PrepareSerials(const SerialSetup& setup, std::string* error);

  bool VoidStale(std::chrono::system_clock::time_point now, int* voided, std::string* error) override;
  std::optional<int64_t> Reserve(const SerialClaim& claim, std::string* error) override;
  bool Settle(int64_t serial, const std::string& run, bool used, const std::string& time,
              std::string* error) override;
  std::optional<std::vector<SerialAllocation>> List(std::string* error) override;
  std::optional<int64_t> Peek(std::string* error) override;
  std::optional<int64_t> Step(std::string* error) override;

  bool Append(const BoardRecord& record, std::string* error) override;
  bool spools() const override { return true; }
  std::optional<std::vector<BoardRecord>> Query(const RecordFilter& filter, std::string* error);

 private:
  // Runs `body` in a write transaction, committed when it returns true, rolled back otherwise.
  template <typename Body>
  bool InTransaction(std::string* error, Body body);
  std::optional<std::vector<int64_t>> Counter(std::string* error);

  std::unique_ptr<SqlConnection> db_;
  std::string shown_;
};

// Opens the database SOURCE names (sqlite:PATH or postgresql://...) with its schema up to date.
std::unique_ptr<RecordDatabase> OpenRecordDatabase(const std::string& source, std::string* error);

}  // namespace velto::cli
