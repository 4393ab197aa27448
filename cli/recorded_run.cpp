// A recorded run of one board.
#include "cli/json_text.h"
#include "cli/recorded_run.h"

#include <unistd.h>

#include <cerrno>
#include <optional>

#include "cli/child_runs.h"
#include "cli/json_outcome.h"
#include "cli/report.h"
#include "cli/run_log.h"
#include "cli/run_record.h"

namespace velto::cli {
namespace {

std::string LastLine(const std::string& text) {
  const size_t at = text.rfind('\n');
  return at == std::string::npos ? text : text.substr(at + 1);
}

// The record as one write on the outcome channel, which is then closed: the parent reads it at
// the child's end.
bool WriteOutcome(int passed, const BoardRecord& record) {
  const int fd = OpenOutcomeChannel(passed);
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

}  // namespace

int RunRecorded(GlobalOptions options, const std::string& verb, const std::vector<std::string>& inputs,
                const RecordTarget& target, const std::function<int(const GlobalOptions&)>& run) {
  RunLog log;
  std::string error;
  if (!target.log.empty() && !log.Open(target.log, &error)) {
    Error("--log: " + error);
    return kExitFailed;
  }
  // What the run writes to stderr, for the meaning of a failure that has no result code.
  std::optional<JsonOutcome> copy;
  if (!options.output.outcome) copy.emplace();
  const JsonOutcome& messages = options.output.outcome ? *options.output.outcome : *copy;
  // A production line's child takes Ctrl-C as Cancel for its whole life, not only during the run:
  // the terminal's SIGINT and the one its parent passes on may come after the run has returned,
  // and would end it before it handed over its record. (A parent that is gone takes the pipes'
  // readers with it: SIGPIPE is ignored by every command, so the child's lines then fail instead
  // of ending it halfway through the board's run.)
  std::optional<CancelOnInterrupt> cancel;
  if (target.outcome_fd >= 0) cancel.emplace();
  // The digests come from the snapshots the run reads its inputs into: those are the bytes used.
  std::vector<InputDigest> named;
  for (const std::string& input : inputs) named.push_back({input, ""});
  RunRecorder recorder(options.board, verb, std::move(named), target.try_number);
  options.output.recorder = &recorder;
  const int exit = run(options);
  const BoardRecord record = recorder.Finish(exit, LastLine(messages.messages()));
  bool written = true;
  if (!target.log.empty() && !log.Append(RecordJson(record), &error)) {
    Error("--log: " + error);
    written = false;
  }
  if (target.outcome_fd >= 0 && !WriteOutcome(target.outcome_fd, record)) written = false;
  return written || exit != kExitOk ? exit : kExitFailed;
}

}  // namespace velto::cli
