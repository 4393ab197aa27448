// The board's state file: one JSON document with every memory of the board.
#include "emu/board_state.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "flash/target_commands.h"

namespace velto::emu {
namespace {

using nlohmann::json;
constexpr int kFormat = 1;
constexpr int kRowWords = flash::kWordsPerRow;

std::string Hex(const uint8_t* bytes, size_t count) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0xF];
  }
  return text;
}

bool FromHex(const std::string& text, std::vector<uint8_t>& bytes) {
  if (text.size() % 2) return false;
  bytes.clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    unsigned value = 0;
    std::istringstream in(text.substr(i, 2));
    if (!(in >> std::hex >> value) || !in.eof()) return false;
    bytes.push_back(static_cast<uint8_t>(value));
  }
  return true;
}

template <size_t N>
bool FixedFromHex(const json& doc, const char* key, std::array<uint8_t, N>& out, std::string& error) {
  if (!doc.contains(key)) return true;
  std::vector<uint8_t> bytes;
  if (!FromHex(doc.at(key).get<std::string>(), bytes) || bytes.size() != N) {
    error = std::string(key) + ": expected " + std::to_string(N) + " bytes as hex";
    return false;
  }
  std::copy(bytes.begin(), bytes.end(), out.begin());
  return true;
}

// Instruction rows that differ from erased flash, as {"row": "192 hex digits"}: word k of the row is
// three bytes low byte first.
json InstrRows(const TargetChip& chip) {
  json rows = json::object();
  for (int row = 0; row < kInstrRows; ++row) {
    std::vector<uint8_t> bytes;
    bool erased = true;
    for (int k = 0; k < kRowWords; ++k) {
      uint32_t w = chip.instr_flash()[row * kRowWords + k];
      erased = erased && w == flash::kErasedInstrWord;
      bytes.push_back(w & 0xFF);
      bytes.push_back((w >> 8) & 0xFF);
      bytes.push_back((w >> 16) & 0xFF);
    }
    if (!erased) rows[std::to_string(row)] = Hex(bytes.data(), bytes.size());
  }
  return rows;
}

}  // namespace

std::string BoardStateToJson(const Board& board) {
  const TargetChip& chip = board.chip();
  json doc;
  doc["format"] = kFormat;
  doc["device_type"] = chip.device_type();
  doc["instruction_rows"] = InstrRows(chip);
  doc["data_flash"] = Hex(chip.data_flash().data(), chip.data_flash().size());
  json words = json::object();
  for (int r = 0; r < 256; ++r) words[std::to_string(r)] = chip.word_registers()[r];
  doc["word_registers"] = words;
  json blocks = json::object();
  for (const auto& [reg, bytes] : chip.block_registers()) blocks[std::to_string(reg)] = Hex(bytes.data(), bytes.size());
  doc["block_registers"] = blocks;
  doc["smbus_i2c_space"] = Hex(chip.i2c_registers().data(), 256);
  doc["i2c_memory"] = Hex(board.i2c().bytes().data(), 256);
  const OneWireDevices& wire = board.wire();
  doc["dq"] = Hex(wire.dq.data(), wire.dq.size());
  doc["hdq8"] = Hex(wire.hdq8.data(), wire.hdq8.size());
  doc["hdq16"] = json(std::vector<uint16_t>(wire.hdq16.begin(), wire.hdq16.end()));
  doc["sdq"] = Hex(wire.sdq.data(), wire.sdq.size());
  doc["gpio"] = {{"direction", board.gpio().direction}, {"latch", board.gpio().latch}, {"inputs", board.gpio().inputs}};
  doc["name"] = Hex(board.name().data(), board.name().size());
  doc["version"] = board.version;
  doc["revision"] = board.revision;
  return doc.dump(1);
}

bool BoardStateFromJson(Board& board, const std::string& text, std::string* error_out) {
  std::string error;
  // Everything is checked into a fresh set of parts first, so a bad document changes nothing.
  TargetChip chip;
  I2cMemory i2c;
  OneWireDevices wire;
  Gpio gpio;
  std::vector<uint8_t> name(std::begin(kDefaultName), std::end(kDefaultName) - 1);
  uint16_t version = kDefaultVersion;
  uint8_t revision = kDefaultRevision;
  try {
    json doc = json::parse(text);
    if (!doc.is_object()) throw std::runtime_error("not a JSON object");
    if (doc.value("format", kFormat) != kFormat) throw std::runtime_error("unknown format");
    chip.set_device_type(doc.value("device_type", kDefaultDeviceType));
    if (doc.contains("instruction_rows")) {
      for (const auto& [key, value] : doc.at("instruction_rows").items()) {
        int row = std::stoi(key);
        std::vector<uint8_t> bytes;
        if (row < 0 || row >= kInstrRows || !FromHex(value.get<std::string>(), bytes) ||
            bytes.size() != static_cast<size_t>(flash::kInstrRowBytes)) {
          throw std::runtime_error("instruction_rows: bad row " + key);
        }
        for (int k = 0; k < kRowWords; ++k) {
          chip.instr_flash()[row * kRowWords + k] =
              (bytes[3 * k] | (bytes[3 * k + 1] << 8) | (bytes[3 * k + 2] << 16)) & flash::kInstrWordMask;
        }
      }
    }
    if (doc.contains("data_flash")) {
      std::vector<uint8_t> bytes;
      if (!FromHex(doc.at("data_flash").get<std::string>(), bytes) || bytes.size() != chip.data_flash().size()) {
        throw std::runtime_error("data_flash: expected " + std::to_string(chip.data_flash().size()) + " bytes as hex");
      }
      chip.data_flash() = bytes;
    }
    if (doc.contains("word_registers")) {
      for (const auto& [key, value] : doc.at("word_registers").items()) {
        int reg = std::stoi(key);
        if (reg < 0 || reg > 255) throw std::runtime_error("word_registers: bad register " + key);
        chip.word_registers()[reg] = value.get<uint16_t>();
      }
    }
    if (doc.contains("block_registers")) {
      chip.block_registers().clear();
      for (const auto& [key, value] : doc.at("block_registers").items()) {
        int reg = std::stoi(key);
        std::vector<uint8_t> bytes;
        if (reg < 0 || reg > 255 || !FromHex(value.get<std::string>(), bytes)) {
          throw std::runtime_error("block_registers: bad register " + key);
        }
        chip.block_registers()[static_cast<uint8_t>(reg)] = bytes;
      }
    }
    if (!FixedFromHex(doc, "smbus_i2c_space", chip.i2c_registers(), error) ||
        !FixedFromHex(doc, "i2c_memory", i2c.bytes(), error) || !FixedFromHex(doc, "dq", wire.dq, error) ||
        !FixedFromHex(doc, "hdq8", wire.hdq8, error) || !FixedFromHex(doc, "sdq", wire.sdq, error)) {
      throw std::runtime_error(error);
    }
    if (doc.contains("hdq16")) {
      auto words = doc.at("hdq16").get<std::vector<uint16_t>>();
      if (words.size() != wire.hdq16.size()) throw std::runtime_error("hdq16: expected 256 words");
      std::copy(words.begin(), words.end(), wire.hdq16.begin());
    }
    if (doc.contains("gpio")) {
      const json& g = doc.at("gpio");
      gpio.direction = g.value("direction", gpio.direction);
      gpio.latch = g.value("latch", gpio.latch);
      gpio.inputs = g.value("inputs", gpio.inputs);
    }
    if (doc.contains("name")) {
      if (!FromHex(doc.at("name").get<std::string>(), name) || name.size() > static_cast<size_t>(kNameCapacity)) {
        throw std::runtime_error("name: at most 100 bytes as hex");
      }
    }
    version = doc.value("version", version);
    revision = doc.value("revision", revision);
  } catch (const std::exception& e) {
    if (error_out) *error_out = e.what();
    return false;
  }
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
  std::string text = BoardStateToJson(board);
  // Written beside the target and renamed over it, so a failed save never leaves half a file.
  std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text << '\n';
    if (!out.flush()) {
      if (error) *error = "cannot write " + temp;
      return false;
    }
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    if (error) *error = "cannot replace " + path;
    return false;
  }
  return true;
}

bool LoadBoardState(Board& board, const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot open " + path;
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return BoardStateFromJson(board, text.str(), error);
}

}  // namespace velto::emu
