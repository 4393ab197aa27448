// Building, reading and writing the record of a board run.
#include "cli/records/run_record.h"

#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "cli/inputs/input_file.h"
#include "cli/output/report.h"
#include "cli/records/sha256.h"
#include "cli/inputs/std_streams.h"
#include "files/target_reader.h"
#include "flash/target_reader.h"
#include "platform/file_io.h"
#include "platform/rounding.h"

namespace velto::cli {
namespace {

// Collects the facts of one board run, turns them into a JSON object and back, and makes the
// times, ids and digests that go in. RunRecorder notes its start when constructed, gathers what
// its callbacks report in a single BoardRecord, and Finish returns a completed copy. BoardOpened
// and BoardClosing query the target themselves, so they belong inside the time the board is open.
// RecordJson and RecordFromJson must change together: what one writes as null or as hex text, the
// other takes back as none or as a number.
constexpr double kMsPerSecond = 1000.0;
constexpr char kStateNotSavedText[] = "the board's state could not be saved";
constexpr int kWordBytes = 3;

template <typename T>
nlohmann::json OrNull(const std::optional<T>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json();
}

// The largest exit status a process can have.
constexpr int64_t kMaxExitStatus = 255;
constexpr size_t kMaxHexDigits = 8;

// "0x..." back to a number of 32 bits; nullopt for anything else.
std::optional<uint32_t> ParseHexText(const nlohmann::json& field) {
  if (!field.is_string()) return std::nullopt;
  const std::string text = field.get<std::string>();
  // Three characters is "0x" with one digit, ten is "0x" with eight, the most that 32 bits hold,
  // so the cast below loses nothing.
  if (text.size() < 3 || text.size() > 2 + kMaxHexDigits || text.rfind("0x", 0) != 0) return std::nullopt;
  // strtoul would accept a sign or blanks and stop quietly at a bad character, so each character
  // after the prefix is checked first.
  if (text.find_first_not_of("0123456789abcdefABCDEF", 2) != std::string::npos) return std::nullopt;
  return static_cast<uint32_t>(std::strtoul(text.c_str() + 2, nullptr, 16));
}

// Instruction word 16 as the target holds it; nullopt when it does not answer.
std::optional<uint32_t> ReadIdentityWord() {
  flash::LinkTargetReader reader;
  uint8_t bytes[files::kInstrWordReadBytes] = {};
  int count = 0;
  if (reader.ReadInstrWord16(bytes, count) != 0 || count < kWordBytes) return std::nullopt;
  // The lowest byte comes first: 0x10, 0x01, 0x02 give 0x020110.
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16;
}

nlohmann::json ValuesJson(const std::vector<std::pair<std::string, std::string>>& values) {
  // Starting from an explicit object makes an empty list come out as {} rather than null. A name
  // that occurs twice keeps its last value.
  nlohmann::json object = nlohmann::json::object();
  for (const auto& [name, value] : values) object[name] = value;
  return object;
}

// The line's fields of a record; a record from before them has none.
void ReadLineFields(const nlohmann::json& doc, BoardRecord& r) {
  if (doc.contains("station") && doc["station"].is_string()) r.station = doc["station"];
  if (doc.contains("run") && doc["run"].is_string()) r.run = doc["run"];
  if (doc.contains("serial") && doc["serial"].is_number_integer()) r.serial = doc["serial"].get<int64_t>();
  if (doc.contains("values") && doc["values"].is_object()) {
    for (const auto& [name, value] : doc["values"].items()) {
      if (value.is_string()) r.values.emplace_back(name, value.get<std::string>());
    }
  }
}

// The text of a missing value is "-", which ParseHexText refuses, so null has to stand in the
// record instead.
nlohmann::json HexOrNull(const std::optional<uint32_t>& value, const std::string& text) {
  return value ? nlohmann::json(text) : nlohmann::json();
}

}  // namespace

std::string DeviceTypeText(const std::optional<uint16_t>& type) {
  if (!type) return "-";
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", *type);
  return text;
}

std::string WordText(const std::optional<uint32_t>& word) {
  if (!word) return "-";
  char text[12];
  std::snprintf(text, sizeof text, "0x%06X", *word);
  return text;
}

nlohmann::json RecordJson(const BoardRecord& r) {
  nlohmann::json inputs = nlohmann::json::array();
  for (const InputDigest& d : r.inputs) {
    // An empty digest means that no bytes were read. It is written as null, which RecordFromJson
    // turns back into an empty string.
    inputs.push_back({{"file", d.file}, {"sha256", d.sha256.empty() ? nlohmann::json() : nlohmann::json(d.sha256)}});
  }
  // Widened only so that HexOrNull can take it; the text still comes from DeviceTypeText with its
  // four digits.
  const std::optional<uint32_t> type = r.device_type ? std::optional<uint32_t>(*r.device_type) : std::nullopt;
  return {{"start", r.start},
          {"end", r.end},
          {"host", r.host},
          {"board", r.board},
          {"verb", r.verb},
          {"inputs", inputs},
          {"device_type", HexOrNull(type, DeviceTypeText(r.device_type))},
          {"word16_before", HexOrNull(r.word16_before, WordText(r.word16_before))},
          {"word16_after", HexOrNull(r.word16_after, WordText(r.word16_after))},
          {"result", OrNull(r.result)},
          {"meaning", r.meaning},
          {"exit", r.exit},
          {"duration_s", platform::HalfAwayFromZero(r.duration_s * kMsPerSecond) / kMsPerSecond},
          {"try", r.try_number},
          {"station", r.station},
          {"run", r.run},
          {"serial", OrNull(r.serial)},
          {"values", ValuesJson(r.values)}};
}

std::optional<BoardRecord> RecordFromJson(const nlohmann::json& doc) {
  // Every field is judged by its type and range: a line with "result": "x" or an exit of -1 is no
  // record of a run, and must not be shown as one that succeeded.
  if (!doc.is_object()) return std::nullopt;
  // operator[] on a const json must not be used for a key that is absent, so contains comes first
  // here and in the checks that follow.
  for (const char* key : {"start", "end", "host", "board", "verb", "meaning"}) {
    if (!doc.contains(key) || !doc[key].is_string()) return std::nullopt;
  }
  for (const char* key : {"exit", "try"}) {
    if (!doc.contains(key) || !doc[key].is_number_integer()) return std::nullopt;
  }
  BoardRecord r;
  r.start = doc["start"];
  r.end = doc["end"];
  r.host = doc["host"];
  r.board = doc["board"];
  r.verb = doc["verb"];
  r.meaning = doc["meaning"];
  // Taken as 64 bits and narrowed only after the range check: 4294967296 read straight into an int
  // could turn into 0 and pass for a success.
  const int64_t exit = doc["exit"].get<int64_t>();
  const int64_t try_number = doc["try"].get<int64_t>();
  if (exit < 0 || exit > kMaxExitStatus || try_number < 1 || try_number > INT32_MAX) return std::nullopt;
  r.exit = static_cast<int>(exit);
  r.try_number = static_cast<int>(try_number);
  // A missing duration counts as 0, but one that is present as null is no number and refuses the
  // record.
  const nlohmann::json duration = doc.value("duration_s", nlohmann::json(0));
  if (!duration.is_number() || duration.get<double>() < 0) return std::nullopt;
  r.duration_s = duration;
  // Missing and null mean the same here: the run had no result code, and r.result stays empty.
  const nlohmann::json result = doc.value("result", nlohmann::json());
  if (!result.is_null()) {
    if (!result.is_number_integer()) return std::nullopt;
    const int64_t code = result.get<int64_t>();
    if (code < INT16_MIN || code > INT16_MAX) return std::nullopt;
    r.result = static_cast<int>(code);
  }
  // A success with a failing result code is no record this program writes.
  if (r.exit == kExitOk && r.result.value_or(0) != 0) return std::nullopt;
  // The slots follow the order of hex_keys, and the code after the loop picks them by index, so
  // the two must be kept in the same order.
  std::optional<uint32_t> hex[3];
  const char* hex_keys[] = {"device_type", "word16_before", "word16_after"};
  for (size_t i = 0; i < std::size(hex_keys); ++i) {
    const nlohmann::json field = doc.value(hex_keys[i], nlohmann::json());
    if (field.is_null()) continue;
    hex[i] = ParseHexText(field);
    if (!hex[i]) return std::nullopt;
  }
  if (hex[0]) {
    // ParseHexText lets through up to 32 bits, so "0x10000" gets this far and is refused here
    // instead of being cut to 0.
    if (*hex[0] > UINT16_MAX) return std::nullopt;
    r.device_type = static_cast<uint16_t>(*hex[0]);
  }
  r.word16_before = hex[1];
  r.word16_after = hex[2];
  const nlohmann::json inputs = doc.value("inputs", nlohmann::json::array());
  if (!inputs.is_array()) return std::nullopt;
  for (const nlohmann::json& input : inputs) {
    if (!input.is_object() || !input.contains("file") || !input["file"].is_string()) return std::nullopt;
    const nlohmann::json digest = input.value("sha256", nlohmann::json());
    if (!digest.is_null() && !digest.is_string()) return std::nullopt;
    r.inputs.push_back({input["file"], digest.is_string() ? digest.get<std::string>() : std::string()});
  }
  ReadLineFields(doc, r);
  return r;
}

std::string UtcText(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // floor rounds towards the past even before 1970, where a plain cast would round towards zero
  // and leave a negative time of day. A time of 7.1239 seconds past the minute is written as
  // 07.123.
  const auto ms = floor<milliseconds>(time);
  const auto day = floor<days>(ms);
  const year_month_day date{day};
  const hh_mm_ss clock{ms - day};
  char text[40];
  // Every field is padded to a fixed width, so for four-digit years the texts sort as the times
  // do. IsStale depends on that when it compares two of them as strings.
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
  return text;
}

std::string HostName() {
#ifdef _WIN32
  const char* name = std::getenv("COMPUTERNAME");
  return name ? name : "";
#else
  char name[256] = "";
  // The buffer starts zeroed and its last byte is held back, so the name is terminated even if
  // gethostname cuts it short.
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
#endif
}

std::string NewRunId() {
  std::random_device device;
  // Two 32-bit draws fill the upper and the lower half. The format pads with zeros, so a small
  // value still gives 16 digits.
  const uint64_t value = (static_cast<uint64_t>(device()) << 32) ^ device();
  char text[20];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

std::string FirmwareDigest(const BoardRecord& record) {
  // Relies on the inputs keeping their command-line order, with the firmware first. The result is
  // also empty when that input has no digest.
  return record.inputs.empty() ? std::string() : record.inputs.front().sha256;
}

std::vector<InputDigest> DigestInputs(const std::vector<std::string>& files) {
  std::vector<InputDigest> digests;
  for (const std::string& file : files) {
    std::string bytes;
    // A file that cannot be read or exceeds the size limit is no failure here: it keeps its place
    // in the list with an empty digest.
    const bool read = !IsStdStream(file) &&
                      platform::ReadWholeFile(file, kSrecInput.max_bytes, bytes, nullptr) == platform::ReadStatus::kOk;
    digests.push_back({file, read ? Sha256Hex(bytes) : std::string()});
  }
  return digests;
}

// The system clock supplies the start time as text, the steady clock the duration, which a clock
// adjustment during the run therefore cannot distort. The station is the host's name until
// SetStation replaces it.
RunRecorder::RunRecorder(std::string board, std::string verb, std::vector<InputDigest> inputs, int try_number)
    : start_(std::chrono::system_clock::now()), steady_start_(std::chrono::steady_clock::now()) {
  record_.board = std::move(board);
  record_.verb = std::move(verb);
  record_.inputs = std::move(inputs);
  record_.try_number = try_number;
  record_.host = HostName();
  record_.station = record_.host;
  record_.run = NewRunId();
  record_.start = UtcText(start_);
}

void RunRecorder::BoardOpened() {
  flash::LinkTargetReader reader;
  uint16_t type = 0;
  // A target that does not answer leaves the device type empty, and the run goes on.
  if (reader.ReadDeviceType(type) == 0) record_.device_type = type;
  record_.word16_before = ReadIdentityWord();
}

void RunRecorder::OpenFailed(const std::string& reason) {
  // The flag makes Finish keep this reason instead of working out a meaning from the exit status
  // or the message.
  open_failed_ = true;
  record_.meaning = reason;
}

void RunRecorder::BoardClosing() { record_.word16_after = ReadIdentityWord(); }

void RunRecorder::InputRead(const std::string& given, const std::string& bytes) {
  for (InputDigest& d : record_.inputs) {
    // The caller may pass the name as typed or the path InputPath makes of it, so both are
    // compared. A file listed twice gets the digest in both entries, and a later read replaces an
    // earlier digest.
    if (d.file == given || InputPath(d.file) == given) d.sha256 = Sha256Hex(bytes);
  }
}

void RunRecorder::Result(int code) { record_.result = code; }

void RunRecorder::SaveFailed(const std::string& reason) { save_failure_ = reason; }

BoardRecord RunRecorder::Finish(int exit, const std::string& message) {
  // Works on a copy, so record_ itself keeps no end, duration or exit.
  BoardRecord r = record_;
  r.end = UtcText(std::chrono::system_clock::now());
  r.duration_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - steady_start_).count();
  r.exit = exit;
  if (open_failed_) return r;
  // A result 0 with a failed exit (a state not saved, an output not written) is no success.
  const bool result_tells = r.result && (*r.result != 0 || exit == kExitOk);
  // A failed save comes first even when the result is 0. Without one, result 0 with exit 1 falls
  // through to the message, while a nonzero result is explained by Meaning whatever the exit.
  if (!save_failure_.empty()) {
    r.meaning = std::string(kStateNotSavedText) + ": " + save_failure_;
  } else if (result_tells) {
    r.meaning = Meaning(*r.result);
  } else if (!message.empty()) {
    r.meaning = message;
  } else {
    r.meaning = exit == kExitOk ? "success" : "failed";
  }
  return r;
}

}  // namespace velto::cli
