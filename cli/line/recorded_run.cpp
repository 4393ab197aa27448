// A recorded run of one board.
#include "cli/output/json_text.h"
#include "cli/line/recorded_run.h"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>

#include "cli/line/child_runs.h"
#include "cli/records/file_lock.h"
#include "cli/output/json_outcome.h"
#include "cli/line/line_values.h"
#include "cli/records/record_spool.h"
#include "cli/records/record_store.h"
#include "cli/output/report.h"
#include "cli/records/run_record.h"

namespace velto::cli {
namespace {

std::string LastLine(const std::string& text) {
  const size_t at = text.rfind('\n');
  return at == std::string::npos ? text : text.substr(at + 1);
}

// The record as one write on the outcome channel (descriptor `fd`), which is then closed: the
// parent reads it at the child's end.
bool WriteOutcome(int fd, const BoardRecord& record) {
  if (fd < 0) return false;
  const std::string text = JsonText(RecordJson(record)) + "\n";
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return done == text.size();
}

// The run's serial number: the source opened, stale reservations voided, and a number reserved
// (for a dry run only looked at). False with the reason, and nothing reserved.
class SerialStep {
 public:
  bool Take(const LineSetup& line, const SerialClaim& claim, RunPlaces& places, std::string* error) {
    if (line.dry_run) return Preview(line, places, error);
    source_ = OpenSerialSource(line.serials, line.serial_setup, error);
    if (!source_) return false;
    int voided = 0;
    if (!source_->VoidStale(std::chrono::system_clock::now(), &voided, error)) return false;
    if (voided > 0) {
      Error("--serials: " + std::to_string(voided) + " stale reservation" + (voided == 1 ? "" : "s") + " voided");
    }
    serial_ = source_->Reserve(claim, error);
    places.serial = serial_;
    return serial_.has_value();
  }

  // Marks the number used or void; what the source cannot take waits in the spool.
  void Settle(const std::string& source, const std::string& run, bool used, const std::string& spool) {
    if (!serial_) return;
    const std::string time = UtcText(std::chrono::system_clock::now());
    std::string error;
    if (source_->Settle(*serial_, run, used, time, &error)) return;
    std::string spool_error;
    if (SpoolSettle(spool, source, *serial_, run, used, time, &spool_error)) {
      Error("--serials: " + error + "; serial " + std::to_string(*serial_) + " stays reserved there, its state waits in " +
            spool + " (veltorw log sync)");
    } else {
      Error("--serials: " + error + "; the spool failed too: " + spool_error);
    }
  }

  const std::optional<int64_t>& serial() const { return serial_; }

 private:
  // What this board would get if the line started now, nothing reserved and a new source not set
  // up (with --serial-start, its first numbers).
  bool Preview(const LineSetup& line, RunPlaces& places, std::string* error) {
    SerialSetup look = line.serial_setup;
    look.create = false;
    source_ = OpenSerialSource(line.serials, look, error);
    std::optional<int64_t> next = source_ ? source_->Peek(error) : std::nullopt;
    std::optional<int64_t> step = source_ ? source_->Step(error) : std::nullopt;
    if (!source_ && line.serial_setup.start) {
      next = line.serial_setup.start;
      step = line.serial_setup.step.value_or(kDefaultSerialStep);
    }
    if (!next || !step) return false;
    places.serial = *next + (line.n - 1) * *step;
    return true;
  }

  std::unique_ptr<SerialSource> source_;
  std::optional<int64_t> serial_;
};

// Appends the record; a database that cannot take it hands it to the spool. False when the
// record is kept nowhere.
bool Deliver(RecordStore& log, const std::string& destination, const BoardRecord& record, const std::string& spool) {
  std::string error;
  if (log.Append(record, &error)) return true;
  if (!log.spools()) {
    Error("--log: " + error);
    return false;
  }
  std::string spool_error;
  if (SpoolRecord(spool, destination, record, &spool_error)) {
    Error("--log: " + error + "; the record waits in " + spool + " (veltorw log sync)");
    return true;
  }
  Error("--log: " + error + "; the spool failed too: " + spool_error);
  return false;
}

}  // namespace

std::string StationName(const LineSetup& line) { return line.station.empty() ? HostName() : line.station; }

std::string SpoolPath(const RecordTarget& target, const std::vector<std::string>& inputs) {
  return target.line.spool.empty() ? DefaultSpoolPath(target.param, inputs) : target.line.spool;
}

int RunRecorded(GlobalOptions options, const std::string& verb, const std::vector<std::string>& inputs,
                const RecordTarget& target, const std::function<int(const GlobalOptions&)>& run) {
  std::unique_ptr<RecordStore> log;
  std::string error;
  if (!target.log.empty() && !(log = OpenRecordStore(target.log, &error))) {
    Error("--log: " + error);
    return kExitFailed;
  }
  // What the run writes to stderr, for the meaning of a failure that has no result code.
  std::optional<JsonOutcome> copy;
  if (!options.output.outcome) copy.emplace();
  const JsonOutcome& messages = options.output.outcome ? *options.output.outcome : *copy;
  // One board's child process of a multi-board run takes Ctrl-C as Cancel for its whole life,
  // not only during the run: the terminal's SIGINT and the one its parent passes on may come
  // after the run has returned, and would end it before it handed over its record. (A parent
  // that is gone takes the pipes' readers with it: SIGPIPE is ignored by every command, so the
  // child's lines then fail instead of ending it halfway through the board's run.)
  std::optional<CancelOnInterrupt> cancel;
  if (target.outcome_fd >= 0) cancel.emplace();
  // The digests come from the snapshots the run reads its inputs into: those are the bytes used.
  std::vector<InputDigest> named;
  for (const std::string& input : inputs) named.push_back({input, ""});
  RunRecorder recorder(options.board, verb, std::move(named), target.try_number);
  const std::string station = StationName(target.line);
  recorder.SetStation(station);
  RunPlaces places{std::nullopt, options.board, target.line.n, UtcDate(), station};
  const std::string spool = SpoolPath(target, inputs);
  SerialStep serial;
  std::string refusal;
  if (!target.line.serials.empty()) {
    const SerialClaim claim{options.board, station, recorder.run(), HostName(), ProcessId(),
                            UtcText(std::chrono::system_clock::now())};
    if (!serial.Take(target.line, claim, places, &error)) {
      refusal = "no serial number: " + error;
      Error("--serials: " + error + "; the board is not started without a serial number");
    }
    if (serial.serial()) recorder.SetSerial(*serial.serial());
  }
  options.output.recorder = &recorder;
  options.places = &places;
  int exit = kExitFailed;
  try {
    if (refusal.empty()) exit = run(options);
  } catch (...) {
    // A command line refused once the board's turn came (a value that does not fit the number
    // it got): nothing was sent, and the number is void.
    serial.Settle(target.line.serials, recorder.run(), false, spool);
    throw;
  }
  serial.Settle(target.line.serials, recorder.run(), exit == kExitOk, spool);
  const BoardRecord record = recorder.Finish(exit, refusal.empty() ? LastLine(messages.messages()) : refusal);
  bool written = true;
  if (log && !Deliver(*log, target.log, record, spool)) written = false;
  if (target.outcome_fd >= 0 && !WriteOutcome(target.outcome_fd, record)) written = false;
  return written || exit != kExitOk ? exit : kExitFailed;
}

}  // namespace velto::cli
