// The Linux I2C/SMBus buses of this host, as the board lists show them: one per node of
// /sys/class/i2c-dev, with its controller's name and whether it carries long blocks (the 98-byte
// rows of a flash run). None on other systems.
#pragma once

#include <string>
#include <vector>

namespace velto::driver {

struct I2cBusInfo {
  std::string board_name;    // i2c:N
  std::string node;          // /dev/i2c-N
  std::string adapter_name;  // the controller's name, as the kernel gives it
  std::string capabilities;  // what it carries, in words; or why that is unknown
  bool long_blocks = false;
};

// Sorted by bus number. Without `capabilities` only the names are read (no node is opened):
// `capabilities` and `long_blocks` stay empty.
std::vector<I2cBusInfo> ListI2cBuses(bool capabilities = true);

// One line for a board list: "i2c:1  SMBus I801 adapter at f040 (SMBus only, ...)"; empty when
// `board_name` is no bus of this host.
std::string DescribeI2cBoard(const std::string& board_name);

}  // namespace velto::driver
