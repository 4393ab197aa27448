// Choosing a record destination, and the JSON-lines file as one.
#include "cli/records/record_store.h"

#include "cli/records/record_database.h"
#include "cli/records/run_log.h"

namespace velto::cli {
namespace {

// Writes each record as one JSON entry through RunLog. It does not spool, so a record that cannot
// be written fails the run.
class FileRecords : public RecordStore {
 public:
  bool Open(const std::string& path, std::string* error) { return log_.Open(path, error); }
  bool Append(const BoardRecord& record, std::string* error) override {
    return log_.Append(RecordJson(record), error);
  }
  bool spools() const override { return false; }

 private:
  RunLog log_;
};

}  // namespace

// The same choice as kSelectRuns, made on a record in memory.
bool Chosen(const BoardRecord& r, const RecordFilter& f) {
  // Compares as text, so a shorter `since` works: a start of 2026-12-25T09:30:10 is not before
  // 2026-12-25T09:30.
  if (!f.since.empty() && r.start < f.since) return false;
  if (!f.board.empty() && r.board != f.board) return false;
  if (!f.station.empty() && r.station != f.station) return false;
  // A record without a serial number never equals one asked for.
  if (f.serial && r.serial != f.serial) return false;
  if (!f.firmware.empty() && FirmwareDigest(r) != f.firmware) return false;
  return !f.failed || r.exit != 0;
}

// Whatever is neither form of database is taken as a file's path.
std::unique_ptr<RecordStore> OpenRecordStore(const std::string& destination, std::string* error) {
  if (IsSqliteSource(destination) || IsPostgresSource(destination)) return OpenRecordDatabase(destination, error);
  auto file = std::make_unique<FileRecords>();
  if (!file->Open(destination, error)) return nullptr;
  return file;
}

}  // namespace velto::cli
