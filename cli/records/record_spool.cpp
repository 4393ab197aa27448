// Appending to the spool and delivering it.
#include "cli/records/record_spool.h"

#include <filesystem>
#include <map>
#include <memory>

#include "cli/records/file_lock.h"
#include "cli/records/record_store.h"
#include "cli/records/run_log.h"
#include "cli/records/serial_source.h"
#include "platform/file_io.h"

namespace velto::cli {
namespace {

// The lock is a file of its own beside the spool, because SyncSpool puts new contents in the
// spool's place while it holds the lock.
constexpr char kLockSuffix[] = ".lock";
// 1 GiB, the most SyncSpool asks to read into memory.
constexpr size_t kMaxSpoolBytes = size_t{1} << 30;
constexpr char kRecordKind[] = "record";
constexpr char kSettleKind[] = "serial";

bool Append(const std::string& spool, const nlohmann::json& entry, std::string* error) {
  FileLock lock;
  if (!lock.Lock(spool + kLockSuffix, error)) return false;
  // Checked under the lock and before the spool is opened, as afterwards a new file could no
  // longer be told from an old one.
  const bool is_new = platform::KindOfPath(spool) == platform::PathKind::kMissing;
  RunLog file;
  if (!file.Open(spool, error) || !file.Append(entry, error)) return false;
  if (is_new) SyncFolderOf(spool);
  return true;
}

// One destination's connection for the delivery, opened once.
struct Destinations {
  std::map<std::string, std::unique_ptr<RecordStore>> stores;
  std::map<std::string, std::unique_ptr<SerialSource>> sources;
  std::map<std::string, std::string> failed;  // destination -> why
};

// True means that the entry may leave the spool: it was delivered, or it holds nothing that could
// be. False keeps it for the next sync.
bool Deliver(const nlohmann::json& entry, const std::string& target, Destinations& d) {
  std::string error;
  // After its first failure a destination is not tried again in this sync, so a server that is
  // down costs one connection timeout, not one per entry.
  if (d.failed.count(target)) return false;
  auto fail = [&] {
    d.failed[target] = error;
    return false;
  };
  if (entry.value("kind", "") == kRecordKind) {
    auto& store = d.stores[target];
    if (!store && !(store = OpenRecordStore(target, &error))) return fail();
    const auto record = RecordFromJson(entry.value("record", nlohmann::json()));
    if (!record) return true;  // nothing a destination could take: dropped, not retried forever
    return store->Append(*record, &error) || fail();
  }
  auto& source = d.sources[target];
  if (!source && !(source = OpenSerialSource(target, {}, &error))) return fail();
  // Without a whole number there is nothing to settle, so the entry is dropped like an unreadable
  // record.
  if (!entry.contains("serial") || !entry["serial"].is_number_integer()) return true;
  return source->Settle(entry["serial"], entry.value("run", ""), entry.value("state", "") == kSerialUsed,
                        entry.value("time", ""), &error) ||
         fail();
}

}  // namespace

// With `param` "line/a.json" this gives line/veltorw-spool.jsonl. A bare file name has no folder,
// which leaves just the spool's name, in the current folder.
std::string DefaultSpoolPath(const std::string& param, const std::vector<std::string>& inputs) {
  const std::string beside = !param.empty() ? param : inputs.empty() ? std::string() : inputs.front();
  const std::filesystem::path folder = std::filesystem::path(beside).parent_path();
  return (folder / kSpoolFileName).string();
}

bool SpoolRecord(const std::string& spool, const std::string& destination, const BoardRecord& record,
                 std::string* error) {
  // Stores the destination in the form ShownSource gives, the same form SyncSpool compares with.
  return Append(spool, {{"kind", kRecordKind}, {"to", ShownSource(destination)}, {"record", RecordJson(record)}},
                error);
}

bool SpoolSettle(const std::string& spool, const std::string& source, int64_t serial, const std::string& run,
                 bool used, const std::string& time, std::string* error) {
  return Append(spool,
                {{"kind", kSettleKind},
                 {"to", ShownSource(source)},
                 {"serial", serial},
                 {"run", run},
                 {"state", used ? kSerialUsed : kSerialVoid},
                 {"time", time}},
                error);
}

std::optional<SpoolDelivery> SyncSpool(const std::string& spool, const std::string& destination, std::string* error) {
  FileLock lock;
  // Held until the function returns, over reading, delivering and rewriting; an entry appended in
  // between would be lost in the rewrite.
  if (!lock.Lock(spool + kLockSuffix, error)) return std::nullopt;
  std::string text;
  const platform::ReadStatus status = platform::ReadWholeFile(spool, kMaxSpoolBytes, text, error);
  SpoolDelivery delivery;
  if (status == platform::ReadStatus::kMissing) return delivery;  // nothing waits
  if (status != platform::ReadStatus::kOk) return std::nullopt;
  const std::string shown = destination.empty() ? std::string() : ShownSource(destination);
  Destinations destinations;
  std::string kept;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // The last line may lack its newline; `start` then passes the end of the text and the loop
    // stops.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    const nlohmann::json entry = nlohmann::json::parse(line, nullptr, false);
    // A line cut short by a crash mid-write is no entry; kept, so that nothing is thrown away.
    const std::string to = entry.is_object() ? entry.value("to", "") : "";
    // An entry that names no destination is never delivered, whichever way sync was called.
    const bool ours = !to.empty() && (shown.empty() || to == shown);
    // Connects with `destination` when given, not with the entry's own text, which lacks the
    // password.
    if (ours && Deliver(entry, shown.empty() ? to : destination, destinations)) {
      ++delivery.delivered;
      continue;
    }
    // Blank lines are neither kept nor counted.
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    // The line is kept as it was read, not written anew from the parsed entry.
    kept += line + "\n";
    ++delivery.waiting;
  }
  for (const auto& [target, why] : destinations.failed) delivery.failures.push_back(why);
  // With nothing delivered the file is not touched. If the rewrite fails, entries already
  // delivered stay and go out again next time, which the database's statements allow for.
  if (delivery.delivered > 0) {
    if (!platform::ReplaceFile(spool, kept, platform::WriteTarget::kRegularOnly, error)) return std::nullopt;
    SyncFolderOf(spool);
  }
  return delivery;
}

}  // namespace velto::cli
