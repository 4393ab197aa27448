// A transfer as it looks on the bus, for the bus verbs' -v: the address in both forms, the
// command, the bytes on the wire in the order they travel (S start, Sr repeated start, W/R the
// address byte's direction, P stop) and the value as unsigned, instead of the control's view
// (DISPIDs, signed parameters), which `call -v` keeps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velto::cli {

// The shapes of the transfers the bus verbs make.
enum class Wire {
  kNone,
  kReadWord,       // S addr W, command, Sr addr R, low, high, P
  kWriteWord,      // S addr W, command, low, high, P
  kSendCommand,    // S addr W, command, P
  kReadBlock,      // S addr W, command, Sr addr R, count, data..., P
  kWriteBlock,     // S addr W, command, count, data..., P
  kCommandRead,    // S addr W, command, Sr addr R, data..., P (an I2C read from a register)
  kCommandWrite,   // S addr W, command, data..., P
  kWriteRead,      // S addr W, command, written..., Sr addr R, data..., P
  kReceive,        // S addr R, data..., P
};

struct BusTransfer {
  Wire wire = Wire::kNone;
  int address = 0;                 // the address byte the control sends (write form)
  std::optional<int> command;      // command, sub-command or word address
  std::vector<uint8_t> written;    // the data bytes written after the command
};

// "S 0x16 W 0x0d Sr 0x17 R 0x32 0x00 P" for the transfer that read `read`.
std::string WireText(const BusTransfer& transfer, const std::vector<uint8_t>& read);

}  // namespace velto::cli
