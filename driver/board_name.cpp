// Parsing board names, and the board lists.
#include "driver/board_name.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "adapter/i2c_bus_name.h"
#include "driver/i2c_buses.h"
#include "emu/faults.h"
#include "emu/port.h"
#include "platform/host_port.h"

namespace velto::driver {
namespace {

// Turns a board name into a BoardName, and collects and serialises the list of board names.
// ParseBoardName splits off the options at the first '?', picks the transport by prefix and hands
// the options to the parser for that kind. For an emulated board the environment is applied before
// the name's options, and that order gives the name the last word on the scale. A failure travels
// up as false, its reason stored by whichever step found it.
constexpr std::string_view kEmu = "emu";
constexpr std::string_view kTcpPrefix = "tcp:";
constexpr std::string_view kSerialPrefix = "serial:";

// Returns false so that a caller can report and fail in one expression; a null `error` drops the
// message.
bool Fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

// The whole text must be a number, so "1.5x" fails. `!(value >= 0)` also turns away NaN, which
// `value < 0` would let through. `scale` changes only on success.
bool ParseScale(std::string_view text, double& scale) {
  std::string copy(text);
  char* end = nullptr;
  double value = std::strtod(copy.c_str(), &end);
  if (copy.empty() || *end != '\0' || !(value >= 0) || value > emu::kMaxScale) return false;
  scale = value;
  return true;
}

// Calls `apply(key, value)` for each KEY=VALUE of `options` ("a=1&b=2") until one returns false.
template <typename Apply>
bool ForEachOption(std::string_view options, std::string* error, Apply apply) {
  while (!options.empty()) {
    // "a=1&b=2" yields "a=1" and leaves "b=2". A trailing '&' leaves nothing and is accepted, but
    // "a=1&&b=2" fails on the empty item between.
    size_t amp = options.find('&');
    std::string_view item = options.substr(0, amp);
    options = amp == std::string_view::npos ? std::string_view{} : options.substr(amp + 1);
    size_t eq = item.find('=');
    if (eq == std::string_view::npos) return Fail(error, "option without a value: " + std::string(item));
    if (!apply(item.substr(0, eq), item.substr(eq + 1))) return false;
  }
  return true;
}

bool ApplyOptions(std::string_view options, EmuSettings& emu, std::string* error) {
  return ForEachOption(options, error, [&](std::string_view key, std::string_view value) {
    if (key == "scale") {
      return ParseScale(value, emu.scale) || Fail(error, "bad scale: " + std::string(value));
    }
    if (key == "faults") {
      // Parsed only to check the list; the text itself is kept and joined with ';' to faults
      // already set by the environment or an earlier option.
      std::vector<emu::Fault> faults;
      if (!emu::ParseFaults(value, faults, error)) return false;
      if (!emu.faults.empty()) emu.faults += ';';
      emu.faults += value;
      return true;
    }
    return Fail(error, "unknown option: " + std::string(key));
  });
}

bool ParseBaud(std::string_view text, int& baud, std::string* error) {
  std::string listed;
  for (int value : kSerialBauds) {
    // Compared as text, so only the exact decimal form matches: "9600" does, "09600" does not. The
    // speeds passed over are gathered for the error message.
    if (text == std::to_string(value)) {
      baud = value;
      return true;
    }
    listed += (listed.empty() ? "" : ", ") + std::to_string(value);
  }
  return Fail(error, "bad baud: '" + std::string(text) + "' (one of " + listed + ")");
}

// The options of a serial board: baud=N only.
bool ApplySerialOptions(std::string_view options, int& baud, std::string* error) {
  return ForEachOption(options, error, [&](std::string_view key, std::string_view value) {
    if (key != "baud") return Fail(error, "unknown option for a serial board: " + std::string(key) + " (only baud)");
    return ParseBaud(value, baud, error);
  });
}

void AddOnce(std::vector<std::string>& names, const std::string& name) {
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

bool ApplyEnvironment(EmuSettings& emu, std::string* error) {
  // A variable that is set but empty counts as unset.
  if (const char* scale = std::getenv("VELTO_EMU_SCALE"); scale && *scale) {
    if (!ParseScale(scale, emu.scale)) return Fail(error, std::string("bad VELTO_EMU_SCALE: ") + scale);
  }
  if (const char* faults = std::getenv("VELTO_EMU_FAULTS"); faults && *faults) {
    std::vector<emu::Fault> parsed;
    if (!emu::ParseFaults(faults, parsed, error)) return false;
    emu.faults = faults;
  }
  return true;
}

}  // namespace

bool ParseBoardName(std::string_view name, BoardName& board, std::string* error) {
  board = BoardName{};
  if (name.empty()) name = kEmu;
  std::string_view options;
  bool has_options = false;
  if (size_t q = name.find('?'); q != std::string_view::npos) {
    options = name.substr(q + 1);
    name = name.substr(0, q);
    has_options = true;
  }
  if (name == kEmu || name.substr(0, kEmu.size() + 1) == "emu:") {
    board.kind = BoardKind::kEmu;
    if (name.size() > kEmu.size()) {
      board.emu.state_path = std::string(name.substr(kEmu.size() + 1));
      if (board.emu.state_path.empty()) return Fail(error, "emu: needs a state file path");
    }
    return ApplyEnvironment(board.emu, error) && ApplyOptions(options, board.emu, error);
  }
  if (name.substr(0, kSerialPrefix.size()) == kSerialPrefix && name.size() > kSerialPrefix.size()) {
    board.kind = BoardKind::kSerial;
    board.path = std::string(name.substr(kSerialPrefix.size()));
    return ApplySerialOptions(options, board.baud, error);
  }
  if (adapter::IsI2cBusName(name)) {
    board.kind = BoardKind::kI2c;
    return adapter::ParseI2cBusName(name, options, board.path, board.i2c, error);
  }
  if (has_options) return Fail(error, "options apply only to emulated, serial and I2C boards");
  if (name == kUsbBoard || name.starts_with("usb:")) {
    board.kind = BoardKind::kUsb;
    return ParseUsbSelector(name.substr(std::min(name.size(), kUsbBoard.size() + 1)), board.usb, error);
  }
  if (name.substr(0, kTcpPrefix.size()) == kTcpPrefix) {
    // A port is a number the system would otherwise take modulo 65536 (99999 reached 34463).
    const std::optional<platform::HostPort> address = platform::ParseHostPort(name.substr(kTcpPrefix.size()));
    if (!address || address->port == 0) {
      return Fail(error, "tcp: needs HOST:PORT with a port of 1 to " + std::to_string(platform::kMaxTcpPort) +
                             " (an IPv6 host in brackets: tcp:[::1]:PORT)");
    }
    board.kind = BoardKind::kTcp;
    board.host = address->host;
    board.port = std::to_string(address->port);
    return true;
  }
  return Fail(error, "no such board (a board is emu, emu:FILE, tcp:HOST:PORT, serial:PATH, usb[:SERIAL] or i2c:N)");
}

std::vector<std::string> KnownBoards() {
  std::vector<std::string> names{std::string(kEmu)};
  const char* listed = std::getenv("VELTO_BOARDS");
  std::string_view rest = listed ? listed : "";
  while (!rest.empty()) {
    size_t comma = rest.find(',');
    std::string item(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    if (!item.empty()) AddOnce(names, item);
  }
  for (const I2cBusInfo& bus : ListI2cBuses(false)) AddOnce(names, bus.board_name);
  return names;
}

// Layout: a two-byte count, low byte first, then each name with its terminating zero, then one
// empty name. `*size` is the capacity going in and the bytes used coming out; it is left alone on
// failure.
bool WriteBoardList(const std::vector<std::string>& names, int max_boards, unsigned char* buffer, int* size) {
  constexpr int kCountBytes = 2;
  if (!buffer || !size || *size < kCountBytes + 1) return false;
  int capacity = *size;
  int used = kCountBytes;
  int count = 0;
  for (const std::string& name : names) {
    if (count >= max_boards) break;
    int need = static_cast<int>(name.size()) + 1;
    // With 8 bytes, "emu" needs 2 + 4 + 1 = 7 and fits. The first name that does not fit ends the
    // list, even if a later one is shorter.
    if (used + need + 1 > capacity) break;  // leave room for the closing empty name
    std::memcpy(buffer + used, name.c_str(), static_cast<size_t>(need));
    used += need;
    ++count;
  }
  buffer[used++] = 0;
  buffer[0] = static_cast<unsigned char>(count & 0xFF);
  buffer[1] = static_cast<unsigned char>((count >> 8) & 0xFF);
  *size = used;
  return true;
}

}  // namespace velto::driver
