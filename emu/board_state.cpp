// The board's state file: one JSON document with every memory of the board.
#include "emu/board_state.h"

#include <limits>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "target/target_commands.h"
#include "platform/file_io.h"

namespace velto::emu {
namespace {

using nlohmann::json;
// The load takes a document without a "format" field as this format and refuses one that carries
// another number, so raising this value shuts out documents already saved with the old one.
constexpr int kFormat = 1;
constexpr int kRowWords = target::kWordsPerRow;
// Register numbers run from 0 to 255. The save also uses this as the byte count of the two I2C
// spaces, while the load checks them against the arrays' own sizes; the two must agree, or a saved
// document would be refused.
constexpr int kRegisters = 256;
// With it, instruction rows the document does not list are erased; without it (documents written
// before it existed) they keep the fresh board's contents.
constexpr char kRowsComplete[] = "instruction_rows_complete";

// A document refused: the message names the field.
struct Refused : std::runtime_error {
  Refused(const std::string& field, const std::string& what) : std::runtime_error(field + ": " + what) {}
};

// High digit first, so the byte 0x3A becomes "3A". Bytes() reads the same order back.
std::string Hex(const uint8_t* bytes, size_t count) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(2 * count);
  for (size_t i = 0; i < count; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0xF];
  }
  return text;
}

// Takes both letter cases, though Hex() writes capitals, so a hand-edited document may use either.
// Returns -1 for a character that is no hex digit, which Bytes() turns into a refusal.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The result refers to the string inside the JSON value, so it lives only as long as the document
// does.
const std::string& Text(const json& value, const std::string& field) {
  if (!value.is_string()) throw Refused(field, "expected a string");
  return value.get_ref<const std::string&>();
}

const json& Object(const json& value, const std::string& field) {
  if (!value.is_object()) throw Refused(field, "expected an object");
  return value;
}

// Two hex digits per byte, nothing else.
std::vector<uint8_t> Bytes(const json& value, const std::string& field) {
  const std::string& text = Text(value, field);
  // An even length also keeps the index 2 * i + 1 below inside the text.
  if (text.size() % 2) throw Refused(field, "expected hex digits, two per byte");
  std::vector<uint8_t> bytes(text.size() / 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    const int high = HexDigit(text[2 * i]);
    const int low = HexDigit(text[2 * i + 1]);
    if (high < 0 || low < 0) throw Refused(field, "expected hex digits, two per byte");
    bytes[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return bytes;
}

// A missing key leaves `out` as the caller set it up, which is how older or partial documents keep
// the fresh board's contents. A key that is present must give exactly N bytes; the check comes
// before the copy, which would otherwise run past the end of `out`.
template <size_t N>
void FixedBytes(const json& doc, const char* key, std::array<uint8_t, N>& out) {
  if (!doc.contains(key)) return;
  std::vector<uint8_t> bytes = Bytes(doc.at(key), key);
  if (bytes.size() != N) throw Refused(key, "expected " + std::to_string(N) + " bytes as hex");
  std::copy(bytes.begin(), bytes.end(), out.begin());
}

// A whole JSON number that fits T: no fraction, no wrap-around, no boolean.
template <typename T>
T Whole(const json& value, const std::string& field) {
  const std::string range =
      "expected a whole number from " + std::to_string(+std::numeric_limits<T>::min()) + " to " +
      std::to_string(+std::numeric_limits<T>::max());
  // A number written as 3.0 is stored as floating point and is refused here, even though its value
  // is whole.
  if (!value.is_number_integer()) throw Refused(field, range);
  // The parser stores non-negative integers as unsigned. Comparing them as uint64_t matters for
  // huge values, which would turn negative as int64_t and miss the upper limit. For uint8_t, 256
  // is greater than 255 and is refused; -1 takes the other branch and fails against the minimum 0.
  if (value.is_number_unsigned()) {
    if (value.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<T>::max())) throw Refused(field, range);
  } else {
    const int64_t v = value.get<int64_t>();
    if (v < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
        v > static_cast<int64_t>(std::numeric_limits<T>::max())) {
      throw Refused(field, range);
    }
  }
  return value.get<T>();
}

// `key` is looked up in the object and `field` is the full path for the message, such as "latch"
// and "gpio.latch". Without the key, `out` keeps the default it came with.
template <typename T>
void OptionalWhole(const json& object, const char* key, const std::string& field, T& out) {
  if (object.contains(key)) out = Whole<T>(object.at(key), field);
}

// An object key naming an index below `limit`, written as the save writes it: decimal digits, no
// sign, no spaces, no leading zero.
int Index(const std::string& key, int limit, const std::string& field) {
  // Six digits at most keep std::stoi from overflowing. Refusing leading zeros means that "7" and
  // "07" cannot both name index 7 in one document.
  const bool digits = !key.empty() && key.size() <= 6 && key.find_first_not_of("0123456789") == std::string::npos &&
                      (key == "0" || key[0] != '0');
  // A malformed key becomes -1, so the range test below refuses it with the same message as an
  // index that is too large.
  const int index = digits ? std::stoi(key) : -1;
  if (index < 0 || index >= limit) {
    throw Refused(field, "bad key \"" + key + "\" (expected 0 to " + std::to_string(limit - 1) + ")");
  }
  return index;
}

// Instruction rows that differ from erased flash, as {"row": "192 hex digits"}: word k of the row is
// three bytes low byte first.
json InstrRows(const TargetChip& chip) {
  // Starts as an object, since a default json value is null: a fully erased flash is then saved as
  // {}, which Object() accepts on load.
  json rows = json::object();
  for (int row = 0; row < kInstrRows; ++row) {
    std::vector<uint8_t> bytes;
    bool erased = true;
    for (int k = 0; k < kRowWords; ++k) {
      uint32_t w = chip.instr_flash()[row * kRowWords + k];
      // One word that differs from erased is enough to write the whole row.
      erased = erased && w == target::kErasedInstrWord;
      bytes.push_back(w & 0xFF);
      bytes.push_back((w >> 8) & 0xFF);
      bytes.push_back((w >> 16) & 0xFF);
    }
    if (!erased) rows[std::to_string(row)] = Hex(bytes.data(), bytes.size());
  }
  return rows;
}

// Works on top of the chip's present contents: the listed rows overwrite theirs, and the flag
// decides what becomes of the others.
void LoadInstrRows(const json& doc, TargetChip& chip) {
  if (doc.contains(kRowsComplete)) {
    const json& complete = doc.at(kRowsComplete);
    if (!complete.is_boolean()) throw Refused(kRowsComplete, "expected true or false");
    // The fill has to come before the rows are read, or it would wipe them. It also runs when the
    // document has the flag but no "instruction_rows", which leaves the whole flash erased.
    if (complete.get<bool>()) chip.instr_flash().fill(target::kErasedInstrWord);
  }
  if (!doc.contains("instruction_rows")) return;
  for (const auto& [key, value] : Object(doc.at("instruction_rows"), "instruction_rows").items()) {
    const std::string field = "instruction_rows." + key;
    const int row = Index(key, kInstrRows, "instruction_rows");
    std::vector<uint8_t> bytes = Bytes(value, field);
    // Checked before the loop, which reads three bytes for every word of the row without a bounds
    // test.
    if (bytes.size() != static_cast<size_t>(target::kInstrRowBytes)) {
      throw Refused(field, "expected " + std::to_string(target::kInstrRowBytes) + " bytes as hex");
    }
    for (int k = 0; k < kRowWords; ++k) {
      // The bytes 56 34 12 join to 0x123456 before the mask. Bits outside the mask are dropped,
      // not refused.
      chip.instr_flash()[row * kRowWords + k] =
          (bytes[3 * k] | (bytes[3 * k + 1] << 8) | (bytes[3 * k + 2] << 16)) & target::kInstrWordMask;
    }
  }
}

// The two kinds load differently: word registers are overlaid, so unlisted ones keep their values,
// while a block register list replaces the whole set.
void LoadRegisters(const json& doc, TargetChip& chip) {
  if (doc.contains("word_registers")) {
    for (const auto& [key, value] : Object(doc.at("word_registers"), "word_registers").items()) {
      const int reg = Index(key, kRegisters, "word_registers");
      chip.word_registers()[reg] = Whole<uint16_t>(value, "word_registers." + key);
    }
  }
  if (doc.contains("block_registers")) {
    chip.block_registers().clear();
    for (const auto& [key, value] : Object(doc.at("block_registers"), "block_registers").items()) {
      const int reg = Index(key, kRegisters, "block_registers");
      // Index() has already held the number to 0 to 255, so the cast loses nothing.
      chip.block_registers()[static_cast<uint8_t>(reg)] = Bytes(value, "block_registers." + key);
    }
  }
}

// Position in the array is the word's index, so the list must be complete; a shorter one is
// refused, unlike the keyed word registers.
void LoadHdq16(const json& doc, OneWireDevices& wire) {
  if (!doc.contains("hdq16")) return;
  const json& words = doc.at("hdq16");
  if (!words.is_array() || words.size() != wire.hdq16.size()) throw Refused("hdq16", "expected 256 words");
  for (size_t i = 0; i < wire.hdq16.size(); ++i) wire.hdq16[i] = Whole<uint16_t>(words[i], "hdq16");
}

void LoadGpio(const json& doc, Gpio& gpio) {
  if (!doc.contains("gpio")) return;
  const json& g = Object(doc.at("gpio"), "gpio");
  OptionalWhole(g, "direction", "gpio.direction", gpio.direction);
  OptionalWhole(g, "latch", "gpio.latch", gpio.latch);
  OptionalWhole(g, "inputs", "gpio.inputs", gpio.inputs);
}

}  // namespace

// Takes no lock, so while a port runs the caller must hold the board's mutex(). Armed faults,
// counters, modelled time and pending input are not part of the document.
std::string BoardStateToJson(const Board& board) {
  const TargetChip& chip = board.chip();
  json doc;
  doc["format"] = kFormat;
  doc["device_type"] = chip.device_type();
  // InstrRows() leaves out only erased rows, so this flag lets the load restore them as erased
  // instead of keeping a fresh chip's contents there.
  doc[kRowsComplete] = true;
  doc["instruction_rows"] = InstrRows(chip);
  doc["data_flash"] = Hex(chip.data_flash().data(), chip.data_flash().size());
  json words = json::object();
  for (int r = 0; r < kRegisters; ++r) words[std::to_string(r)] = chip.word_registers()[r];
  doc["word_registers"] = words;
  json blocks = json::object();
  for (const auto& [reg, bytes] : chip.block_registers()) blocks[std::to_string(reg)] = Hex(bytes.data(), bytes.size());
  doc["block_registers"] = blocks;
  doc["smbus_i2c_space"] = Hex(chip.i2c_registers().data(), kRegisters);
  doc["i2c_memory"] = Hex(board.i2c().bytes().data(), kRegisters);
  const OneWireDevices& wire = board.wire();
  doc["dq"] = Hex(wire.dq.data(), wire.dq.size());
  doc["hdq8"] = Hex(wire.hdq8.data(), wire.hdq8.size());
  doc["hdq16"] = json(std::vector<uint16_t>(wire.hdq16.begin(), wire.hdq16.end()));
  doc["sdq"] = Hex(wire.sdq.data(), wire.sdq.size());
  doc["gpio"] = {{"direction", board.gpio().direction}, {"latch", board.gpio().latch}, {"inputs", board.gpio().inputs}};
  // Hex keeps every byte value intact; as plain text, a name that is not valid UTF-8 would make
  // dump() throw.
  doc["name"] = Hex(board.name().data(), board.name().size());
  doc["version"] = board.version;
  doc["revision"] = board.revision;
  return doc.dump(1);
}

bool BoardStateFromJson(Board& board, const std::string& text, std::string* error_out) {
  // Everything is checked into a fresh set of parts first, so a bad document changes nothing.
  TargetChip chip;
  I2cMemory i2c;
  OneWireDevices wire;
  Gpio gpio;
  // The -1 leaves out the literal's terminating zero, giving 15 name bytes.
  std::vector<uint8_t> name(std::begin(kDefaultName), std::end(kDefaultName) - 1);
  uint16_t version = kDefaultVersion;
  uint8_t revision = kDefaultRevision;
  try {
    // With exceptions off, a syntax error yields a discarded value, so the message below replaces
    // the parser's own.
    json doc = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded()) throw std::runtime_error("not a JSON document");
    if (!doc.is_object()) throw std::runtime_error("not a JSON object");
    int format = kFormat;
    OptionalWhole(doc, "format", "format", format);
    if (format != kFormat) throw Refused("format", "unknown format " + std::to_string(format));
    uint16_t device_type = kDefaultDeviceType;
    OptionalWhole(doc, "device_type", "device_type", device_type);
    chip.set_device_type(device_type);
    LoadInstrRows(doc, chip);
    if (doc.contains("data_flash")) {
      std::vector<uint8_t> bytes = Bytes(doc.at("data_flash"), "data_flash");
      // The assignment replaces the whole flash, so its size is checked against the fresh chip's
      // first.
      if (bytes.size() != chip.data_flash().size()) {
        throw Refused("data_flash", "expected " + std::to_string(chip.data_flash().size()) + " bytes as hex");
      }
      chip.data_flash() = bytes;
    }
    LoadRegisters(doc, chip);
    FixedBytes(doc, "smbus_i2c_space", chip.i2c_registers());
    FixedBytes(doc, "i2c_memory", i2c.bytes());
    FixedBytes(doc, "dq", wire.dq);
    FixedBytes(doc, "hdq8", wire.hdq8);
    FixedBytes(doc, "sdq", wire.sdq);
    LoadHdq16(doc, wire);
    LoadGpio(doc, gpio);
    if (doc.contains("name")) {
      name = Bytes(doc.at("name"), "name");
      if (name.size() > static_cast<size_t>(kNameCapacity)) throw Refused("name", "at most 100 bytes as hex");
    }
    OptionalWhole(doc, "version", "version", version);
    OptionalWhole(doc, "revision", "revision", revision);
  } catch (const std::exception& e) {
    if (error_out) *error_out = e.what();
    return false;
  }
  // No check is left past this point. The parts are copied one by one because Board holds a mutex
  // and cannot be assigned whole; its faults, counters and pending input stay as they were.
  board.chip() = chip;
  board.i2c() = i2c;
  board.wire() = wire;
  board.gpio() = gpio;
  board.name() = name;
  board.version = version;
  board.revision = revision;
  return true;
}

bool SaveBoardState(const Board& board, const std::string& path, std::string* error) {
  return platform::ReplaceFile(path, BoardStateToJson(board) + '\n', platform::WriteTarget::kRegularOnly, error);
}

bool IsStatePath(const std::string& path, std::string* error) {
  // A state file is rewritten at close, so only a regular file will do: a FIFO would block the
  // read, a device has no end, and a symbolic link could not be replaced.
  const platform::PathKind kind = platform::KindOfLink(path);
  // A missing path passes because the first save creates the file; LoadBoardState() then reports
  // it as kMissing.
  if (kind == platform::PathKind::kMissing || kind == platform::PathKind::kRegular) return true;
  if (error) {
    *error = kind == platform::PathKind::kSymlink
                 ? path + ": is a symbolic link; name the file it points to"
                 : path + ": is " + std::string(platform::PathKindText(kind)) + ", not a state file";
  }
  return false;
}

// kMissing is kept apart from kBad so that a caller can tell a first run from a damaged file. The
// board changes only when the result is kLoaded.
LoadStatus LoadBoardState(Board& board, const std::string& path, std::string* error) {
  if (!IsStatePath(path, error)) return LoadStatus::kBad;
  std::string text;
  const platform::ReadStatus read = platform::ReadWholeFile(path, kMaxStateBytes, text, error);
  if (read == platform::ReadStatus::kMissing) return LoadStatus::kMissing;
  if (read != platform::ReadStatus::kOk) return LoadStatus::kBad;
  std::string why;
  if (!BoardStateFromJson(board, text, &why)) {
    if (error) *error = path + ": " + why;
    return LoadStatus::kBad;
  }
  return LoadStatus::kLoaded;
}

}  // namespace velto::emu
