// An emulated Linux I2C bus for tests: umockdev makes /dev/i2c-N and its sysfs entry for the code
// under test (which runs under umockdev-wrapper), and a handler in this process answers the node's
// ioctls live (I2C_FUNCS, I2C_SLAVE, I2C_SMBUS, I2C_RDWR) with the project's emulated chip at 7-bit
// 0x0b (emu/chip_device.h) and the emulated memory at 7-bit 0x50. The code under test is the real
// i2c-dev bus; only the kernel side is emulated.
//
// The chip ages in real time divided by `delay_scale`, the scale the board under test waits its
// delays out at (i2c:N?scale=S), so its busy times keep step with the delays.
//
// Threads: umockdev calls the handler on a thread of its own; hold mutex() to touch the chip, the
// memory or the log while the node is in use.
#pragma once

#include <linux/i2c.h>

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "emu/chip_device.h"
#include "emu/i2c_memory.h"
#include "emu/target_chip.h"

namespace velto::testing {

// A controller of plain I2C with the kernel's SMBus emulation over it (a Raspberry Pi's): SMBus
// block reads, which the emulation lacks, then go as plain I2C.
inline constexpr unsigned long kFullI2cFunctions = I2C_FUNC_I2C | I2C_FUNC_SMBUS_EMUL;
// An SMBus-only controller (a PC's SMBus host): words, bytes and 32-byte blocks, no plain I2C.
inline constexpr unsigned long kSmbusOnlyFunctions = I2C_FUNC_SMBUS_QUICK | I2C_FUNC_SMBUS_BYTE |
                                                     I2C_FUNC_SMBUS_BYTE_DATA | I2C_FUNC_SMBUS_WORD_DATA |
                                                     I2C_FUNC_SMBUS_BLOCK_DATA | I2C_FUNC_SMBUS_I2C_BLOCK |
                                                     I2C_FUNC_SMBUS_PEC;
// Several nodes may live at once (one testbed holds them), each on a bus number of its own.

struct NodeOptions {
  int bus = 1;
  std::string adapter_name = "emulated I2C controller";
  unsigned long functions = kFullI2cFunctions;
  emu::ChipMode mode = emu::ChipMode::kFlash;
  double delay_scale = 1.0;
};

// One transfer as the node saw it, for a test to read: the ioctl's request and what it carried.
struct NodeTransfer {
  unsigned long request;    // I2C_SMBUS or I2C_RDWR
  uint8_t address7;
  bool read;                // SMBus: its read_write; plain I2C: whether a message reads
  uint8_t command;          // SMBus: the command; plain I2C: the first byte written (0 if none)
  std::string text;         // "smbus write word 0x0b cmd 0x07" and the like
};

class EmulatedI2cNode {
 public:
  explicit EmulatedI2cNode(NodeOptions options = {});
  ~EmulatedI2cNode();
  EmulatedI2cNode(const EmulatedI2cNode&) = delete;
  EmulatedI2cNode& operator=(const EmulatedI2cNode&) = delete;

  // False, with the reason, when the node could not be made (no mock environment).
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  std::string node() const { return "/dev/i2c-" + std::to_string(options_.bus); }
  std::string board(const std::string& options = "") const;

  std::mutex& mutex() { return mutex_; }
  emu::TargetChip& chip() { return chip_; }
  emu::ChipDevice& device() { return device_; }
  emu::I2cMemory& memory() { return memory_; }
  std::vector<NodeTransfer> transfers() const;
  // The thread umockdev runs the handler on (0 before the first ioctl), for a benchmark that takes
  // the emulated kernel's CPU apart from the host's.
  pid_t handler_thread() const;

  // Faults: transfer number `nth` (1-based, counted over I2C_SMBUS and I2C_RDWR from now) and the
  // `times - 1` after it fail with `error`; times < 0: every transfer from then on (the bus gone).
  void FailTransfers(uint64_t nth, int error, int times = 1);

  // The handler's work, called by umockdev's thread (public for the C callback only).
  bool Handle(void* client);

 private:
  struct Glue;
  uint64_t ChipNow() const;
  int Smbus(void* arg, NodeTransfer& seen);
  int ReadWrite(void* arg, NodeTransfer& seen);
  int Transfer(uint8_t address7, uint8_t read_write, uint8_t command, uint32_t size, uint8_t* data);
  int Message(uint8_t address7, bool read, uint8_t* bytes, int length, std::vector<uint8_t>& pending_write);

  NodeOptions options_;
  std::string error_;
  mutable std::mutex mutex_;
  emu::TargetChip chip_;
  emu::ChipDevice device_;
  emu::I2cMemory memory_;
  std::vector<NodeTransfer> transfers_;
  uint64_t transfer_count_ = 0;
  uint64_t fail_at_ = 0;
  int fail_errno_ = 0;
  int fail_times_ = 0;
  uint8_t selected_ = 0;
  pid_t handler_thread_ = 0;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::unique_ptr<Glue> glue_;
};

// Re-runs this program under umockdev-wrapper unless it already runs in a mock environment. Call
// first in main(); returns only when running under the wrapper (or when it cannot be found, with
// the reason, so tests skip).
void RunUnderUmockdev(int argc, char** argv);

}  // namespace velto::testing
