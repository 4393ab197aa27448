// The counter file's reading, checking and replacing.
#include "cli/records/serial_file.h"

#include <nlohmann/json.hpp>

#include <functional>

#include "cli/records/file_lock.h"
#include "cli/records/run_record.h"
#include "platform/file_io.h"

namespace velto::cli {
namespace {

// Keeps a serial number counter in a JSON file that several processes can share. Each operation of
// SerialFile is a small edit passed to Change, which locks, reads and checks the file, runs the
// edit on the Counter in memory and writes it back only if the edit asks for that. No counter is
// held between calls, so each call sees what other processes wrote before it. OpenSerialFile runs
// Prepare first, which sets up a new file or checks the caller's setup against the existing one.
constexpr int kFormat = 1;
constexpr size_t kMaxCounterFileBytes = size_t{16} << 20;
// The lock sits on a file of its own because the counter file is replaced by a rename: a lock on
// the counter itself would stay with the old file while another process locked the new one.
constexpr char kLockSuffix[] = ".lock";

// `first` never moves after setup and is kept so that Agrees can compare a later setup with it;
// `next` is the number Reserve hands out.
struct Counter {
  int64_t first = 0;
  int64_t next = 0;
  int64_t step = kDefaultSerialStep;
  std::vector<SerialAllocation> allocations;
};

// The claim is flattened into the allocation, with its time under "reserved". ReadAllocation needs
// each of these keys, so a change here has to be made there too.
nlohmann::json AllocationJson(const SerialAllocation& a) {
  return {{"serial", a.serial},       {"state", a.state},         {"board", a.claim.board},
          {"station", a.claim.station}, {"run", a.claim.run},     {"host", a.claim.host},
          {"pid", a.claim.pid},       {"reserved", a.claim.time}, {"ended", a.ended}};
}

bool ReadAllocation(const nlohmann::json& j, SerialAllocation& a) {
  if (!j.is_object()) return false;
  for (const char* key : {"state", "board", "station", "run", "host", "reserved", "ended"}) {
    if (!j.contains(key) || !j[key].is_string()) return false;
  }
  if (!j.contains("serial") || !j["serial"].is_number_integer() || !j.contains("pid") ||
      !j["pid"].is_number_integer()) {
    return false;
  }
  a.serial = j["serial"];
  a.state = j["state"];
  // The values are matched by position, so they must follow the order of the members of
  // SerialClaim. Four neighbours are strings, and the compiler would not notice two of them
  // swapped.
  a.claim = {j["board"], j["station"], j["run"], j["host"], j["pid"], j["reserved"]};
  a.ended = j["ended"];
  return true;
}

// The file's counter; false with the reason for a file that is not one. `exists` says whether
// there was a file at all.
bool ReadCounter(const std::string& path, Counter& counter, bool& exists, std::string* error) {
  std::string text;
  const platform::ReadStatus status = platform::ReadWholeFile(path, kMaxCounterFileBytes, text, error);
  exists = status != platform::ReadStatus::kMissing;
  // A missing file is reported through `exists` and not as an error, with the counter left at its
  // defaults, so that Prepare can tell a new source from a damaged one.
  if (!exists) return true;
  if (status != platform::ReadStatus::kOk) return false;
  // With exceptions switched off, bad JSON gives a discarded value, which is no object and is
  // refused below.
  const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  auto refuse = [&](const std::string& why) {
    if (error) *error = path + ": " + why;
    return false;
  };
  // The object check has to come first, since value() throws on anything else.
  if (!doc.is_object() || doc.value("format", 0) != kFormat) return refuse("not a counter file of serials (format 1)");
  for (const char* key : {"first", "next", "step"}) {
    if (!doc.contains(key) || !doc[key].is_number_integer()) return refuse(std::string("\"") + key + "\" is no integer");
  }
  counter.first = doc["first"];
  counter.next = doc["next"];
  counter.step = doc["step"];
  // A step of 0 would hand out the same number again and again, and a negative one would run back
  // over earlier numbers.
  if (counter.step <= 0) return refuse("\"step\" must be positive");
  if (!doc.contains("allocations") || !doc["allocations"].is_array()) return refuse("\"allocations\" is no array");
  for (const nlohmann::json& j : doc["allocations"]) {
    SerialAllocation a;
    if (!ReadAllocation(j, a)) return refuse("an allocation lacks a field or has one of the wrong type");
    counter.allocations.push_back(a);
  }
  return true;
}

// The settled allocations beyond the newest kKeptAllocations are dropped; the reserved stay.
void Trim(Counter& counter) {
  size_t settled = 0;
  // The comparison adds 1 for each allocation that is used or void.
  for (const SerialAllocation& a : counter.allocations) settled += a.state != kSerialReserved;
  std::vector<SerialAllocation> kept;
  for (const SerialAllocation& a : counter.allocations) {
    // Reserve appends, so the oldest stand first and are dropped first: with 1002 settled, the
    // first two settled ones go, which brings the count to 1000. Age here is the place in the
    // list, not the time of settling. Reserved ones are kept however many there are, because
    // Settle and VoidStale still have to find them.
    if (a.state != kSerialReserved && settled > kKeptAllocations) {
      --settled;
      continue;
    }
    kept.push_back(a);
  }
  counter.allocations = std::move(kept);
}

bool WriteCounter(const std::string& path, Counter& counter, std::string* error) {
  Trim(counter);
  nlohmann::json allocations = nlohmann::json::array();
  for (const SerialAllocation& a : counter.allocations) allocations.push_back(AllocationJson(a));
  const nlohmann::json doc = {{"format", kFormat},
                              {"first", counter.first},
                              {"next", counter.next},
                              {"step", counter.step},
                              {"allocations", allocations}};
  if (!platform::ReplaceFile(path, doc.dump(1) + "\n", platform::WriteTarget::kRegularOnly, error)) return false;
  // Flushing the folder is what makes the rename itself last through a crash; the file's contents
  // alone would not be enough.
  SyncFolderOf(path);
  return true;
}

// Holds only the path. The counter lives on disk, so several of these objects on one file, in one
// process or in many, work on the same numbers.
class SerialFile : public SerialSource {
 public:
  explicit SerialFile(std::string path) : path_(std::move(path)) {}

  // Reads the file, sets up a new one; under the lock.
  bool Prepare(const SerialSetup& setup, std::string* error) {
    return Change(error, [&](Counter& c, bool exists, bool& write) {
      if (!exists) {
        // A new file needs both a start number and leave to create it; a mistyped path is thus
        // reported instead of quietly beginning a second series.
        if (!setup.start || !setup.create) {
          if (error) *error = path_ + ": no such counter file; --serial-start N sets up a new one";
          return false;
        }
        // With a start of 1000 and no step, the first Reserve returns 1000 and the second 1001.
        c.first = c.next = *setup.start;
        c.step = setup.step.value_or(kDefaultSerialStep);
        write = true;
        return true;
      }
      return Agrees(c, setup, error);
    });
  }

  bool VoidStale(std::chrono::system_clock::time_point now, int* voided, std::string* error) override {
    // Cutoff, host and end time are fixed once, so all reservations are judged and stamped by the
    // same moment.
    const std::string cutoff = StaleCutoff(now);
    const std::string host = HostName();
    const std::string time = UtcText(now);
    int count = 0;
    const bool ok = Change(error, [&](Counter& c, bool, bool& write) {
      for (SerialAllocation& a : c.allocations) {
        if (a.state != kSerialReserved || !IsStale(a, cutoff, host)) continue;
        a.state = kSerialVoid;
        a.ended = time;
        ++count;
      }
      // With nothing stale the file is left as it is, which spares a rewrite and its flush at each
      // start.
      write = count > 0;
      return true;
    });
    if (voided) *voided = count;
    return ok;
  }

  std::optional<int64_t> Reserve(const SerialClaim& claim, std::string* error) override {
    std::optional<int64_t> serial;
    const bool ok = Change(error, [&](Counter& c, bool, bool& write) {
      // With `next` at 1000 and a step of 5, this run gets 1000 and 1005 is stored for the one
      // after.
      serial = c.next;
      c.next += c.step;
      c.allocations.push_back({*serial, kSerialReserved, claim, ""});
      write = true;
      return true;
    });
    // The number counts only once the file holding the reservation has been replaced. If that
    // failed, it is withheld, since another process could still be given the same one.
    return ok ? serial : std::nullopt;
  }

  bool Settle(int64_t serial, const std::string& run, bool used, const std::string& time, std::string* error) override {
    return Change(error, [&](Counter& c, bool, bool& write) {
      for (SerialAllocation& a : c.allocations) {
        // Both the number and the run must match, so a run cannot settle a reservation that is not
        // its own. Used is final, while void can still become used. When nothing matches, the file
        // stays untouched and the call succeeds.
        if (a.serial != serial || a.claim.run != run || a.state == kSerialUsed) continue;
        a.state = used ? kSerialUsed : kSerialVoid;
        a.ended = time;
        write = true;
      }
      return true;
    });
  }

  std::optional<std::vector<SerialAllocation>> List(std::string* error) override {
    std::optional<std::vector<SerialAllocation>> list;
    // The result of Change can be ignored: this edit never asks for a write, so a failure comes
    // before the edit runs and leaves the list empty. Field relies on the same.
    Change(error, [&](Counter& c, bool, bool&) {
      list = c.allocations;
      return true;
    });
    return list;
  }

  std::optional<int64_t> Peek(std::string* error) override { return Field(error, &Counter::next); }
  std::optional<int64_t> Step(std::string* error) override { return Field(error, &Counter::step); }

 private:
  using Edit = std::function<bool(Counter&, bool exists, bool& write)>;

  // Reads the counter under the lock, lets `edit` look and change it, and writes it back when
  // `edit` says so.
  bool Change(std::string* error, const Edit& edit) {
    FileLock lock;
    if (!lock.Lock(path_ + kLockSuffix, error)) return false;
    Counter counter;
    bool exists = false;
    if (!ReadCounter(path_, counter, exists, error)) return false;
    bool write = false;
    if (!edit(counter, exists, write)) return false;
    return !write || WriteCounter(path_, counter, error);
  }

  std::optional<int64_t> Field(std::string* error, int64_t Counter::*field) {
    std::optional<int64_t> value;
    Change(error, [&](Counter& c, bool, bool&) {
      value = c.*field;
      return true;
    });
    return value;
  }

  bool Agrees(const Counter& c, const SerialSetup& setup, std::string* error) const {
    // A value not given agrees with anything. The start is compared with `first`, not `next`, so
    // the same --serial-start is still accepted after numbers have been handed out.
    if ((!setup.start || *setup.start == c.first) && (!setup.step || *setup.step == c.step)) return true;
    if (error) {
      *error = path_ + ": already set up from " + std::to_string(c.first) + " in steps of " + std::to_string(c.step) +
               "; --serial-start and --serial-step only set up a new source";
    }
    return false;
  }

  std::string path_;
};

}  // namespace

std::unique_ptr<SerialSource> OpenSerialFile(const std::string& path, const SerialSetup& setup, std::string* error) {
  auto file = std::make_unique<SerialFile>(path);
  // The object is handed out only after Prepare succeeded, so a caller never holds a source whose
  // setup was refused.
  if (!file->Prepare(setup, error)) return nullptr;
  return file;
}

}  // namespace velto::cli
