// `veltorw log FILE`: the runs a run log recorded, as a table or (--json) one array, chosen by
// start time (--since), board (--board NAME) and outcome (--failed). A line that is no record (a
// log cut short by a crash, say) is skipped with a warning naming its line.
#include <chrono>
#include <iostream>
#include <memory>
#include <regex>

#include "cli/json_text.h"
#include "cli/argument_help.h"
#include "cli/json_outcome.h"
#include "cli/run_record.h"
#include "cli/text_table.h"
#include "cli/verbs.h"
#include "cli/line_view.h"
#include "platform/file_io.h"

namespace velto::cli {
namespace {

constexpr size_t kMaxLogBytes = size_t{1} << 30;

struct LogOptions {
  std::string file;
  std::string since;
  std::string board;
  bool failed = false;
};

constexpr int kHoursPerDay = 24;
constexpr int kMinutesPerHour = 60;
constexpr int kSecondsPerMinute = 60;

// The groups of a --since time: the date and its year, month and day; the time, its hour and
// minute, its second.
enum SinceGroup { kDate = 1, kYear, kMonth, kDay, kTime, kHour, kMinute, kSecond };

int Number(const std::smatch& match, int group) { return std::stoi(match[group].str()); }

// Whether a --since time names a day of the calendar and a time of that day.
bool IsRealTime(const std::smatch& match) {
  using namespace std::chrono;
  const year_month_day date{year(Number(match, kYear)), month(static_cast<unsigned>(Number(match, kMonth))),
                            day(static_cast<unsigned>(Number(match, kDay)))};
  if (!date.ok()) return false;
  if (!match[kTime].matched) return true;
  if (Number(match, kHour) >= kHoursPerDay || Number(match, kMinute) >= kMinutesPerHour) return false;
  return !match[kSecond].matched || Number(match, kSecond) < kSecondsPerMinute;
}

// The start of a --since time as the records write theirs (UTC, "T" between date and time, no
// zone letter), so that text order is time order; nullopt when it is no such time (2026-13-45).
std::optional<std::string> SinceKey(const std::string& text) {
  static const std::regex kTimeText(
      R"(((\d{4})-(\d{2})-(\d{2}))(?:[T ]((\d{2}):(\d{2})(?::(\d{2})(?:\.\d{1,3})?)?))?Z?)");
  std::smatch match;
  if (!std::regex_match(text, match, kTimeText) || !IsRealTime(match)) return std::nullopt;
  return match[kTime].matched ? match[kDate].str() + "T" + match[kTime].str() : match[kDate].str();
}

bool Chosen(const BoardRecord& r, const LogOptions& o, const std::string& since) {
  if (!since.empty() && r.start < since) return false;
  if (!o.board.empty() && r.board != o.board) return false;
  return !o.failed || r.exit != kExitOk;
}

std::string InputsText(const BoardRecord& r) {
  std::string text;
  for (const InputDigest& d : r.inputs) {
    if (!text.empty()) text += " ";
    text += d.file + (d.sha256.empty() ? "" : "@" + d.sha256.substr(0, 12));
  }
  return text.empty() ? "-" : text;
}

int ShowLog(const Session& session, const LogOptions& o) {
  std::string since;
  if (!o.since.empty()) {
    const auto key = SinceKey(o.since);
    if (!key) throw UsageError{"--since: '" + o.since + "' is not a UTC time such as 2026-12-25 or 2026-12-25T09:30"};
    since = *key;
  }
  std::string text;
  std::string error;
  if (platform::ReadWholeFile(o.file, kMaxLogBytes, text, &error) != platform::ReadStatus::kOk) {
    Error(error);
    return kExitFailed;
  }
  std::vector<BoardRecord> chosen;
  size_t start = 0;
  for (int line = 1; start < text.size(); ++line) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view piece = std::string_view(text).substr(start, end - start);
    start = end + 1;
    if (piece.find_first_not_of(" \t\r") == std::string_view::npos) continue;
    const nlohmann::json doc = nlohmann::json::parse(piece, nullptr, false);
    const auto record = doc.is_discarded() ? std::nullopt : RecordFromJson(doc);
    if (!record) {
      FileError(o.file, "not a run record (skipped)", line);
      continue;
    }
    if (Chosen(*record, o, since)) chosen.push_back(*record);
  }
  const OutputOptions& output = session.options().output;
  if (output.json) {
    nlohmann::json array = nlohmann::json::array();
    for (const BoardRecord& r : chosen) array.push_back(RecordJson(r));
    std::cout << JsonText(array) << std::endl;
    if (output.outcome) output.outcome->MarkPrinted();
    return kExitOk;
  }
  std::vector<TableRow> rows;
  for (const BoardRecord& r : chosen) {
    rows.push_back({r.start, r.board, r.verb, std::to_string(r.try_number), ResultText(r), SecondsText(r.duration_s),
                    DeviceTypeText(r.device_type), WordText(r.word16_before), WordText(r.word16_after), r.host,
                    InputsText(r)});
  }
  std::cout << TableText({"START", "BOARD", "VERB", "TRY", "RESULT", "TIME", "DEVICE", "WORD 16 BEFORE",
                          "WORD 16 AFTER", "HOST", "INPUTS"},
                         rows);
  return kExitOk;
}

}  // namespace

void AddLogVerb(CLI::App& app, Selected& selected) {
  auto o = std::make_shared<LogOptions>();
  CLI::App* log = app.add_subcommand("log", "Show the runs a run log (--log FILE) recorded");
  log->add_option("FILE", o->file, "The run log")->required();
  log->add_option("--since", o->since, "Only runs started at or after this UTC time (2026-12-25, 2026-12-25T09:30)");
  log->add_option("--board", o->board, "Only the runs of this board");
  log->add_flag("--failed", o->failed, "Only the runs that did not succeed");
  log->footer(VerbFooter("veltorw log line.jsonl --since 2026-12-25 --failed\n"
                         "veltorw log line.jsonl --board tcp:127.0.0.1:5001 --json"));
  log->callback([o, &selected] {
    selected.needs_board = false;
    selected.body = [o](Session& s) { return ShowLog(s, *o); };
  });
}

}  // namespace velto::cli
