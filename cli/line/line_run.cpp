// The production line's loop: starting the boards' children, reading their lines and outcomes,
// retries, the run log and the output.
#include "cli/output/json_text.h"
#include "cli/line/line_run.h"

#include <nlohmann/json.hpp>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <iostream>
#include <memory>
#include <optional>

#include "cli/line/child_runs.h"
#include "cli/session/interrupt.h"
#include "cli/output/json_outcome.h"
#include "cli/line/line_args.h"
#include "cli/line/line_view.h"
#include "cli/output/report.h"
#include "cli/records/record_spool.h"
#include "cli/records/record_store.h"
#include "cli/records/run_record.h"
#include "cli/session/session.h"

namespace velto::cli {
namespace {

// Runs a production line to its end: boards wait in a queue, are started as child processes up to
// a limit, and have their lines and outcomes handled in one loop. A try goes from StartTry through
// OnLine to OnEnded and EndTry, which logs its record and either requeues the board or settles it;
// a child that cannot start goes straight to EndTry. An interrupt is passed to the running
// children and empties the queue. Finish prints the results and derives the exit status from each
// board's last record.
constexpr int kRedrawMs = 100;
constexpr char kErrorPrefix[] = "veltorw: ";
constexpr char kNotRunText[] = "not run: cancelled";

// One board's state across its tries. The constructor fills the vector of these and nothing
// resizes it later, so references to its elements and the indexes in queue_ and owner_ stay valid.
struct BoardRun {
  std::string name;
  int n = 0;
  int tries = 0;
  bool done = false;
  std::optional<RunRecorder> fallback;  // the try's record when its child leaves none
  std::vector<std::string> messages;    // of the current try
  BoardProgress progress;
  std::chrono::steady_clock::time_point started;  // of the current try
  std::optional<BoardRecord> last;
};

enum class View { kLines, kTerminal, kJsonLines, kJsonArray };

class Line {
 public:
  explicit Line(const LineRequest& request) : request_(request) {
    for (size_t i = 0; i < request.boards.size(); ++i) {
      BoardRun board;
      board.name = request.boards[i];
      board.n = static_cast<int>(i) + 1;
      boards_.push_back(std::move(board));
      queue_.push_back(i);
    }
    ProgressMode mode = request.progress;
    if (mode == ProgressMode::kAuto) {
      // The automatic mode picks bars when stderr is a terminal and neither quiet nor json is set;
      // an explicit mode is taken as given, even with those.
      mode = !request.quiet && !request.json && isatty(fileno(stderr)) ? ProgressMode::kBar : ProgressMode::kNone;
    }
    show_bar_ = mode == ProgressMode::kBar;
    json_lines_ = mode == ProgressMode::kJson;
  }

  int Run() {
    std::string error;
    // Before any board is touched: the record's destination reached, and the serial source set
    // up with its stale reservations voided, so that the boards do not each find it missing.
    if (!request_.log.empty() && !(log_ = OpenRecordStore(request_.log, &error))) {
      Error("--log: " + error);
      return kExitFailed;
    }
    if (!request_.setup.serials.empty() && !CheckSerials(&error)) {
      Error("--serials: " + error);
      return kExitFailed;
    }
    CancelOnInterrupt cancel;
    const size_t jobs = Jobs();
    while (!queue_.empty() || runs_.running() > 0) {
      // forwarded_ keeps later passes from signalling the children again while they wind down.
      // Queued boards, including those awaiting a retry, become "not run".
      if (Interrupted() && !forwarded_) {
        runs_.InterruptAll();
        forwarded_ = true;
        for (size_t i : queue_) NotRun(boards_[i]);
        queue_.clear();
      }
      // A start that fails leaves running() unchanged and may requeue its board, so this loop can
      // try it again at once; the retry count bounds that.
      while (!queue_.empty() && runs_.running() < jobs) {
        const size_t i = queue_.front();
        queue_.pop_front();
        StartTry(i);
      }
      // Wait returns early when there is something to report; otherwise its 100 ms limit paces the
      // bars and the check for an interrupt.
      for (const ChildEvent& event : runs_.Wait(kRedrawMs)) {
        const size_t i = owner_[event.child];
        if (event.kind == ChildEvent::Kind::kLine) {
          OnLine(boards_[i], event.text);
        } else {
          OnEnded(i, event);
        }
      }
      if (show_bar_) DrawBars();
    }
    return Finish();
  }

 private:
  // Boards at once: --jobs (default all), within what the descriptor limit lets the parent hold
  // (two pipes per board), so that a low `ulimit -n` slows the line down instead of failing boards.
  size_t Jobs() const {
    // With 12 boards, no --jobs and room for 5, this gives 5, and the other 7 wait in the queue.
    const size_t asked = request_.jobs > 0 ? static_cast<size_t>(request_.jobs) : boards_.size();
    const size_t most = runs_.MostAtOnce();
    if (asked <= most) return asked;
    if (!request_.quiet) {
      Error(std::to_string(most) + " boards at once: the limit of open files (ulimit -n) allows no more");
    }
    return most;
  }

  bool CheckSerials(std::string* error) {
    if (request_.setup.dry_run) return true;
    const auto source = OpenSerialSource(request_.setup.serials, request_.setup.serial_setup, error);
    return source && source->VoidStale(std::chrono::system_clock::now(), nullptr, error);
  }

  void StartTry(size_t i) {
    BoardRun& b = boards_[i];
    ++b.tries;
    b.messages.clear();
    b.progress = BoardProgress{"opening", 0, 0, 0, b.tries};
    b.started = std::chrono::steady_clock::now();
    // Made before the child starts, so that a failed start, or a child that leaves no readable
    // record, still has a record for EndTry.
    b.fallback.emplace(b.name, request_.verb, DigestInputs(request_.inputs), b.tries);
    b.fallback->SetStation(StationName(request_.setup));
    std::string error;
    const auto child = runs_.Start(ChildArguments(request_.args, b.name, b.n, b.tries), &error);
    if (!child) {
      b.messages.push_back(error);
      EndTry(i, b.fallback->Finish(kExitFailed, error));
      return;
    }
    // Child numbers are not reused, so a retry gets a new one: with three boards started as
    // children 0 to 2, a retry of the first is child 3, and owner_[3] is 0.
    if (owner_.size() <= *child) owner_.resize(*child + 1);
    owner_[*child] = i;
  }

  void OnLine(BoardRun& b, const std::string& text) {
    const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    const bool progress = doc.is_object() && (doc.contains("phase") || doc.contains("summary"));
    if (!progress) {
      // The prefix is cut because ShowMessages writes it again before the board's name: "veltorw:
      // no reply" is kept as "no reply".
      b.messages.push_back(text.rfind(kErrorPrefix, 0) == 0 ? text.substr(sizeof kErrorPrefix - 1) : text);
      return;
    }
    if (json_lines_) {
      nlohmann::json line = doc;
      line["board"] = b.name;
      line["n"] = b.n;
      std::fprintf(stderr, "%s\n", JsonText(line).c_str());
      std::fflush(stderr);
    }
    // A line with just a summary leaves the progress as it was; a phase without counts sets them
    // to 0.
    if (doc.contains("phase") && doc["phase"].is_string()) {
      b.progress.phase = doc["phase"];
      b.progress.done = doc.value("done", 0);
      b.progress.total = doc.value("total", 0);
    }
  }

  void OnEnded(size_t i, const ChildEvent& event) {
    BoardRun& b = boards_[i];
    std::optional<BoardRecord> record;
    const nlohmann::json doc = nlohmann::json::parse(event.text, nullptr, false);
    if (!doc.is_discarded()) record = RecordFromJson(doc);
    if (record) {
      record->try_number = b.tries;
    } else {
      std::string why = b.messages.empty() ? std::string() : b.messages.back();
      if (why.empty()) why = "the board's run ended without a record (exit " + std::to_string(event.exit) + ")";
      // Success without a record counts as a failure. Other statuses are kept, such as 137 for a
      // POSIX child ended by signal 9.
      record = b.fallback->Finish(event.exit == kExitOk ? kExitFailed : event.exit, why);
    }
    EndTry(i, *record);
  }

  void EndTry(size_t i, const BoardRecord& record) {
    BoardRun& b = boards_[i];
    b.last = record;
    // Tries about to be repeated are logged too. This must come before `again`, which reads the
    // log_failed_ that Record may set.
    if (log_) Record(record);
    // The first try is not a retry: with retries at 2, tries 1 and 2 may be repeated and try 3 is
    // final. An exit other than kExitFailed, such as a mismatch, is final at once.
    const bool again = record.exit == kExitFailed && b.tries <= request_.retries && !Interrupted() && !log_failed_;
    // Without bars the messages go out now, because StartTry clears them for the next try. With
    // bars they wait for Finish, which shows those of the last try.
    if (!show_bar_) ShowMessages(b);
    if (again) {
      b.progress = BoardProgress{"retrying", 0, 0, 0, b.tries + 1};
      queue_.push_front(i);
      return;
    }
    b.done = true;
    b.progress.phase = record.exit == kExitOk ? "done" : record.exit == kExitMismatch ? "different" : "failed";
    if (!show_bar_ && !request_.json && !request_.quiet) {
      std::fprintf(stdout, "%s\n", EndLine(record).c_str());
      std::fflush(stdout);
    }
  }

  // A database that cannot take the record hands it to the spool; a file that cannot stops the
  // line's retries and fails it.
  void Record(const BoardRecord& record) {
    std::string error;
    if (log_->Append(record, &error)) return;
    std::string spool_error;
    // A spooled record leaves log_failed_ unset, so retries and the exit status are unaffected.
    if (log_->spools() && SpoolRecord(request_.spool, request_.log, record, &spool_error)) {
      Error(record.board + ": --log: " + error + "; the record waits in " + request_.spool + " (veltorw log sync)");
      return;
    }
    Error(log_->spools() ? error + "; the spool failed too: " + spool_error : error);
    // Stays set for the rest of the run and makes ExitOf report failure, though boards still
    // queued are started.
    log_failed_ = true;
  }

  // Gives the board a result without writing to the log. For a board awaiting a retry it replaces
  // the last record, keeping the number of tries made.
  void NotRun(BoardRun& b) {
    BoardRecord r;
    r.board = b.name;
    r.verb = request_.verb;
    r.meaning = kNotRunText;
    r.exit = kExitFailed;
    r.try_number = b.tries;
    r.station = StationName(request_.setup);
    b.last = r;
    b.done = true;
    b.progress.phase = "cancelled";
    if (!show_bar_ && !request_.json && !request_.quiet) std::fprintf(stdout, "%s\n", EndLine(r).c_str());
  }

  // Each under the board's name, once: a message that names the board already keeps its own.
  void ShowMessages(const BoardRun& b) {
    for (const std::string& m : b.messages) {
      const bool named = m.rfind(b.name + ": ", 0) == 0;
      std::cerr << kErrorPrefix << (named ? "" : b.name + ": ") << m << std::endl;
    }
  }

  void DrawBars() {
    std::vector<std::string> names;
    std::vector<std::string> texts;
    const auto now = std::chrono::steady_clock::now();
    for (BoardRun& b : boards_) {
      names.push_back(b.name);
      if (b.done && b.last) {
        texts.push_back(ResultText(*b.last) + ", " + SecondsText(b.last->duration_s));
        continue;
      }
      // The try's own time: the child's lines pause while the adapter finishes what it was sent.
      if (b.tries > 0) b.progress.elapsed_s = std::chrono::duration<double>(now - b.started).count();
      texts.push_back(ProgressText(b.progress));
    }
    bars_.Draw(names, texts);
  }

  int Finish() {
    std::vector<BoardRecord> records;
    for (BoardRun& b : boards_) {
      // Ensures one record per board, in board order, so that records[i] and boards_[i] below
      // belong together.
      if (!b.last) NotRun(b);
      records.push_back(*b.last);
    }
    if (show_bar_) {
      DrawBars();
      for (const BoardRun& b : boards_) ShowMessages(b);
    }
    if (request_.json) {
      nlohmann::json array = nlohmann::json::array();
      for (size_t i = 0; i < records.size(); ++i) {
        nlohmann::json entry = RecordJson(records[i]);
        entry["n"] = boards_[i].n;
        entry["messages"] = boards_[i].messages;
        array.push_back(entry);
      }
      std::cout << JsonText(array) << std::endl;
      if (request_.outcome) request_.outcome->MarkPrinted();
    } else if (!request_.quiet) {
      if (show_bar_) std::cout << SummaryTable(records);
      std::cout << TotalsLine(records) << std::endl;
    }
    return ExitOf(records);
  }

  int ExitOf(const std::vector<BoardRecord>& records) const {
    // A log failure starts both flags false, so the result is a failure whatever the boards did.
    // Otherwise a mix of ok and mismatch gives kExitMismatch, and any other status among them
    // gives kExitFailed.
    bool all_good = !log_failed_;
    bool only_different = !log_failed_;
    for (const BoardRecord& r : records) {
      all_good &= r.exit == kExitOk;
      only_different &= r.exit == kExitOk || r.exit == kExitMismatch;
    }
    const int exit = all_good ? kExitOk : only_different ? kExitMismatch : kExitFailed;
    return ExitAfterInterrupt(exit);
  }

  const LineRequest& request_;
  std::vector<BoardRun> boards_;
  std::deque<size_t> queue_;
  std::vector<size_t> owner_;  // child index -> board
  ChildRuns runs_;
  BoardLines bars_{stderr};
  std::unique_ptr<RecordStore> log_;
  bool log_failed_ = false;
  bool forwarded_ = false;
  bool show_bar_ = false;
  bool json_lines_ = false;
};

}  // namespace

int RunLine(const LineRequest& request) { return Line(request).Run(); }

}  // namespace velto::cli
