// Building, reading and writing the record of a board run.
#include "cli/run_record.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "cli/input_file.h"
#include "cli/report.h"
#include "cli/sha256.h"
#include "cli/std_streams.h"
#include "files/target_reader.h"
#include "flash/target_reader.h"
#include "platform/file_io.h"

namespace velto::cli {
namespace {

// Gathers what is known of one run on a board into a BoardRecord and turns records into JSON and
// back. A RunRecorder is built when the run starts, is told of the board, the input bytes and the
// result as they come, and its Finish returns the completed record. BoardOpened and BoardClosing
// read from the target, so both belong while the board answers. What could not be learned stays
// empty in the record and becomes null in the JSON, and RecordFromJson reads that null back as
// empty.
constexpr double kMsPerSecond = 1000.0;
constexpr int kWordBytes = 3;

template <typename T>
nlohmann::json OrNull(const std::optional<T>& value) {
  // A default-constructed json is null, so the key stays in the object even without a value.
  return value ? nlohmann::json(*value) : nlohmann::json();
}

// "0x..." back to a number; nullopt for "-" or anything else.
std::optional<uint32_t> ParseHexText(const nlohmann::json& field) {
  if (!field.is_string()) return std::nullopt;
  const std::string text = field.get<std::string>();
  // Needs at least one digit after the prefix: "0x" alone is refused here, since strtoul would
  // read it as 0.
  if (text.size() < 3 || text.rfind("0x", 0) != 0) return std::nullopt;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str() + 2, &end, 16);
  // Parsing must reach the end of the text: "0x12G4" stops at the G and gives nullopt rather than
  // 0x12.
  if (*end != '\0') return std::nullopt;
  return static_cast<uint32_t>(value);
}

// Instruction word 16 as the target holds it; nullopt when it does not answer.
std::optional<uint32_t> ReadIdentityWord() {
  flash::LinkTargetReader reader;
  uint8_t bytes[files::kInstrWordReadBytes] = {};
  int count = 0;
  // A short answer counts as none, so missing bytes are never taken for zeros.
  if (reader.ReadInstrWord16(bytes, count) != 0 || count < kWordBytes) return std::nullopt;
  // Lowest byte first: 0x12, 0x34, 0x56 give 0x563412.
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16;
}

nlohmann::json ValuesJson(const std::vector<std::pair<std::string, std::string>>& values) {
  nlohmann::json object = nlohmann::json::object();
  // A name given twice keeps its last value, as an object holds one entry per key.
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

// The text is passed ready-made, but the "-" that stands for a missing value on screen is dropped
// in favour of null.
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
  // Six digits is a minimum width: a full 32-bit value takes eight, which with the prefix and the
  // terminator makes 11 of the 12 bytes.
  std::snprintf(text, sizeof text, "0x%06X", *word);
  return text;
}

nlohmann::json RecordJson(const BoardRecord& r) {
  nlohmann::json inputs = nlohmann::json::array();
  for (const InputDigest& d : r.inputs) {
    inputs.push_back({{"file", d.file}, {"sha256", d.sha256.empty() ? nlohmann::json() : nlohmann::json(d.sha256)}});
  }
  // Widened to 32 bits only so that HexOrNull serves the type as well as the words.
  const std::optional<uint32_t> type = r.device_type ? std::optional<uint32_t>(*r.device_type) : std::nullopt;
  // The duration is rounded to whole milliseconds: 1.23456 s becomes 1234.56, then 1235, and is
  // written as 1.235.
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
          {"duration_s", std::round(r.duration_s * kMsPerSecond) / kMsPerSecond},
          {"try", r.try_number},
          {"station", r.station},
          {"run", r.run},
          {"serial", OrNull(r.serial)},
          {"values", ValuesJson(r.values)}};
}

std::optional<BoardRecord> RecordFromJson(const nlohmann::json& doc) {
  if (!doc.is_object()) return std::nullopt;
  // These keys are required. They are checked before any is read because the plain assignments
  // below throw on a value of another type.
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
  r.exit = doc["exit"];
  r.try_number = doc["try"];
  if (doc.contains("duration_s") && doc["duration_s"].is_number()) r.duration_s = doc["duration_s"];
  if (doc.contains("result") && doc["result"].is_number_integer()) r.result = doc["result"].get<int>();
  // An absent key gives null, which ParseHexText refuses just as it does "-", so both leave the
  // type unset.
  if (const auto type = ParseHexText(doc.value("device_type", nlohmann::json()))) {
    r.device_type = static_cast<uint16_t>(*type);
  }
  r.word16_before = ParseHexText(doc.value("word16_before", nlohmann::json()));
  r.word16_after = ParseHexText(doc.value("word16_after", nlohmann::json()));
  if (doc.contains("inputs") && doc["inputs"].is_array()) {
    for (const nlohmann::json& input : doc["inputs"]) {
      // An entry without a file name is skipped; the rest of the record still counts.
      if (!input.is_object() || !input.contains("file") || !input["file"].is_string()) continue;
      const nlohmann::json digest = input.value("sha256", nlohmann::json());
      r.inputs.push_back({input["file"], digest.is_string() ? digest.get<std::string>() : std::string()});
    }
  }
  ReadLineFields(doc, r);
  return r;
}

std::string UtcText(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // Rounds down rather than toward zero, so the time of day is never negative, even before 1970.
  // 90061.5 s after the epoch splits into one day and 01:01:01.500, giving
  // 1970-01-02T01:01:01.500Z.
  const auto ms = floor<milliseconds>(time);
  const auto day = floor<days>(ms);
  const year_month_day date{day};
  const hh_mm_ss clock{ms - day};
  char text[40];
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
  // Zero-filled and offered one byte short, so the name ends in a terminator even if gethostname
  // cuts it off without one.
  char name[256] = "";
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
#endif
}

std::string NewRunId() {
  std::random_device device;
  // Two draws fill the upper and lower halves of 64 bits, printed as 16 digits with leading zeros
  // kept.
  const uint64_t value = (static_cast<uint64_t>(device()) << 32) ^ device();
  char text[20];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

std::string FirmwareDigest(const BoardRecord& record) {
  // The first input stands for the firmware, so the order of the inputs matters; the text is empty
  // when there are none or the first has no digest.
  return record.inputs.empty() ? std::string() : record.inputs.front().sha256;
}

std::vector<InputDigest> DigestInputs(const std::vector<std::string>& files) {
  std::vector<InputDigest> digests;
  for (const std::string& file : files) {
    std::string bytes;
    // A standard stream is not read here, as that would use up the data the run itself needs;
    // InputRead can supply its digest later. A file that cannot be read also gets an empty digest
    // instead of stopping the run.
    const bool read = !IsStdStream(file) &&
                      platform::ReadWholeFile(file, kSrecInput.max_bytes, bytes, nullptr) == platform::ReadStatus::kOk;
    digests.push_back({file, read ? Sha256Hex(bytes) : std::string()});
  }
  return digests;
}

// Two clocks are started: the system clock dates the record, while the steady clock measures the
// duration, so that setting the machine's time during a run does not distort it.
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
  // A failed read leaves the type unset and does not keep the identity word from being tried.
  if (reader.ReadDeviceType(type) == 0) record_.device_type = type;
  record_.word16_before = ReadIdentityWord();
}

// The reason is final: Finish returns before it would choose another meaning.
void RunRecorder::OpenFailed(const std::string& reason) {
  open_failed_ = true;
  record_.meaning = reason;
}

void RunRecorder::BoardClosing() { record_.word16_after = ReadIdentityWord(); }

void RunRecorder::InputRead(const std::string& given, const std::string& bytes) {
  for (InputDigest& d : record_.inputs) {
    // Matches the name as listed or the path InputPath makes of it, and goes on after a match, so
    // a file listed twice gets its digest in both places. The digest of the bytes passed in
    // replaces one taken earlier by DigestInputs.
    if (d.file == given || InputPath(d.file) == given) d.sha256 = Sha256Hex(bytes);
  }
}

void RunRecorder::Result(int code) { record_.result = code; }

BoardRecord RunRecorder::Finish(int exit, const std::string& message) {
  // Works on a copy, so the recorder's own record stays as it was.
  BoardRecord r = record_;
  r.end = UtcText(std::chrono::system_clock::now());
  r.duration_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - steady_start_).count();
  r.exit = exit;
  if (open_failed_) return r;
  // A result code outranks the message, and the message outranks the plain wording drawn from the
  // exit status.
  if (r.result) {
    r.meaning = Meaning(*r.result);
  } else if (!message.empty()) {
    r.meaning = message;
  } else {
    r.meaning = exit == kExitOk ? "success" : "failed";
  }
  return r;
}

}  // namespace velto::cli
