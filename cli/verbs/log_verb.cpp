// `veltorw log SOURCE`: the runs a run log (a JSON-lines file) or a record database (sqlite:PATH,
// postgresql://...) recorded, as a table or (--json) one array, chosen by start time (--since),
// board, serial number, station, firmware digest and outcome (--failed). A line of a file that is
// no record (a log cut short by a crash, say) is skipped with a warning naming its line.
// `veltorw log sync` delivers what waits in the spool.
#include <cctype>
#include <chrono>
#include <iostream>
#include <memory>
#include <regex>

#include "cli/output/json_text.h"
#include "cli/verbs/argument_help.h"
#include "cli/output/json_outcome.h"
#include "cli/records/record_database.h"
#include "cli/records/record_spool.h"
#include "cli/records/record_store.h"
#include "cli/records/run_record.h"
#include "cli/output/text_table.h"
#include "cli/verbs/verbs.h"
#include "cli/line/line_view.h"
#include "platform/file_io.h"

namespace velto::cli {
namespace {

constexpr size_t kMaxLogBytes = size_t{1} << 30;
constexpr size_t kSha256HexChars = 64;

struct LogOptions {
  std::string file;
  std::string since;
  RecordFilter filter;
  // log sync
  std::string spool;
  std::string destination;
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

std::string Lowercase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The records of a JSON-lines file that the filter chooses; nullopt (reported) when it cannot be
// read.
std::optional<std::vector<BoardRecord>> FileRecords(const std::string& file, const RecordFilter& filter) {
  std::string text;
  std::string error;
  if (platform::ReadWholeFile(file, kMaxLogBytes, text, &error) != platform::ReadStatus::kOk) {
    Error(error);
    return std::nullopt;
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
      FileError(file, "not a run record (skipped)", line);
      continue;
    }
    if (Chosen(*record, filter)) chosen.push_back(*record);
  }
  return chosen;
}

std::optional<std::vector<BoardRecord>> DatabaseRecords(const std::string& source, const RecordFilter& filter) {
  std::string error;
  const auto database = OpenRecordDatabase(source, &error);
  auto records = database ? database->Query(filter, &error) : std::nullopt;
  if (!records) Error(error);
  return records;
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
  RecordFilter filter = o.filter;
  if (!o.since.empty()) {
    const auto key = SinceKey(o.since);
    if (!key) throw UsageError{"--since: '" + o.since + "' is not a UTC time such as 2026-12-25 or 2026-12-25T09:30"};
    filter.since = *key;
  }
  filter.firmware = Lowercase(filter.firmware);
  if (!filter.firmware.empty() && (filter.firmware.size() != kSha256HexChars ||
                                   filter.firmware.find_first_not_of("0123456789abcdef") != std::string::npos)) {
    throw UsageError{"--firmware: '" + o.filter.firmware + "' is not a SHA-256 digest (64 hex digits)"};
  }
  const bool database = IsSqliteSource(o.file) || IsPostgresSource(o.file);
  const auto records = database ? DatabaseRecords(o.file, filter) : FileRecords(o.file, filter);
  if (!records) return kExitFailed;
  const std::vector<BoardRecord>& chosen = *records;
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
                    r.serial ? std::to_string(*r.serial) : "-", DeviceTypeText(r.device_type),
                    WordText(r.word16_before), WordText(r.word16_after), r.station.empty() ? r.host : r.station,
                    InputsText(r)});
  }
  std::cout << TableText({"START", "BOARD", "VERB", "TRY", "RESULT", "TIME", "SERIAL", "DEVICE", "WORD 16 BEFORE",
                          "WORD 16 AFTER", "STATION", "INPUTS"},
                         rows);
  return kExitOk;
}

std::string SpoolOf(const LogOptions& o) { return o.spool.empty() ? std::string(kSpoolFileName) : o.spool; }

int SyncLog(const Session& session, const LogOptions& o) {
  std::string error;
  const std::string spool = SpoolOf(o);
  const auto delivery = SyncSpool(spool, o.destination, &error);
  if (!delivery) {
    Error(error);
    return kExitFailed;
  }
  for (const std::string& why : delivery->failures) Error(why);
  Report report(session.options().output);
  report.Value("spool", spool, spool);
  report.Value("delivered", delivery->delivered);
  report.Value("waiting", delivery->waiting);
  const int exit = report.Finish();
  return delivery->failures.empty() ? exit : kExitFailed;
}

}  // namespace

void AddLogVerb(CLI::App& app, Selected& selected) {
  auto o = std::make_shared<LogOptions>();
  CLI::App* log = app.add_subcommand("log", "Show the runs a run log or record database (--log SOURCE) recorded");
  log->add_option("SOURCE", o->file, "The run log: a JSON-lines FILE, sqlite:PATH or postgresql://...");
  log->add_option("--since", o->since, "Only runs started at or after this UTC time (2026-12-25, 2026-12-25T09:30)");
  log->add_option("--board", o->filter.board, "Only the runs of this board");
  log->add_option("--serial", o->filter.serial, "Only the runs that had this serial number");
  log->add_option("--station", o->filter.station, "Only the runs of this station");
  log->add_option("--firmware", o->filter.firmware, "Only the runs of the firmware with this SHA-256 digest");
  log->add_flag("--failed", o->filter.failed, "Only the runs that did not succeed");
  log->footer(VerbFooter("veltorw log line.jsonl --since 2026-12-25 --failed\n"
                         "veltorw log sqlite:line.db --serial 1042 --json\n"
                         "veltorw log postgresql://line@db.example/line --station st-2\n"
                         "veltorw log sync --spool /srv/line/veltorw-spool.jsonl"));
  CLI::App* sync = log->add_subcommand("sync", "Deliver the records and serial states that wait in the spool");
  sync->add_option("DESTINATION", o->destination,
                   "Deliver only what waits for this destination (it may carry the password the spool leaves out)");
  sync->add_option("--spool", o->spool, "The spool (default veltorw-spool.jsonl here)");
  sync->footer(VerbFooter("veltorw log sync --spool fw/veltorw-spool.jsonl\n"
                          "PGPASSWORD=... veltorw log sync postgresql://line@db.example/line"));
  log->callback([o, log, sync, &selected] {
    selected.needs_board = false;
    if (sync->parsed()) {
      selected.body = [o](Session& s) { return SyncLog(s, *o); };
      return;
    }
    if (o->file.empty()) throw CLI::RequiredError("SOURCE");
    selected.body = [o](Session& s) { return ShowLog(s, *o); };
  });
}

}  // namespace velto::cli
