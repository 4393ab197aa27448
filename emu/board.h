// The emulated QD5140 adapter board: parses the host's packet stream, carries out each request on
// its buses (the target chip on SMBus, the I2C memory, the single-wire devices, GPIO, its own name
// memory and version) in modelled adapter time, and emits answers, with armed faults applied.
//
// Not thread-safe by itself: EmulatedPort serialises access with mutex(); a test touching the board
// while a port runs holds that mutex (OpenEmulatedBoard users at scale 0 need not: nothing runs
// between their calls).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "emu/faults.h"
#include "emu/i2c_memory.h"
#include "emu/one_wire.h"
#include "emu/target_chip.h"
#include "emu/timing.h"

namespace velto::emu {

// Bytes the adapter sends; `delay_ms` holds them back that long (a delay fault). Later bytes wait
// behind them.
struct Emission {
  std::vector<uint8_t> bytes;
  uint32_t delay_ms = 0;
};

struct Gpio {
  uint8_t direction = 0x00;  // 1 = output (GPIO mask command)
  uint8_t latch = 0x00;      // levels driven on output lines
  uint8_t inputs = 0xFF;     // levels seen on input lines (pulled high)
  uint8_t Levels() const { return static_cast<uint8_t>((latch & direction) | (inputs & ~direction)); }
};

inline constexpr int kNameCapacity = 100;
inline constexpr uint16_t kDefaultVersion = 0x0300;
inline constexpr uint8_t kDefaultRevision = 7;
inline constexpr char kDefaultName[] = "QD5140 emulator";
// Largest frame the adapter takes: a tagged packet of 128 bytes (120 payload bytes).
inline constexpr int kMaxRequestPayload = 120;

class Board {
 public:
  Board();

  // Appends host bytes to the parser's input. Nothing runs until Step.
  void Push(const uint8_t* bytes, size_t count);
  // Handles the next complete unit of input: a packet (executed and answered), a refused frame, or
  // noise before a start byte. Returns false when the input holds no complete unit.
  bool Step(std::vector<Emission>& out);
  // Push then Step until nothing is left: the whole parser, for fuzzing and simple uses.
  void Feed(const uint8_t* bytes, size_t count, std::vector<Emission>& out);
  size_t pending_input() const { return input_.size(); }
  void DropPendingInput() { input_.clear(); }

  // Modelled time: adapter_time counts delays and bus transfers (chip busy states are judged on it);
  // link_time the USB reports of requests and answers; busy_time the sum, a serial upper bound.
  Micros adapter_time() const { return adapter_us_; }
  Micros link_time() const { return link_us_; }
  Micros busy_time() const { return adapter_us_ + link_us_; }

  TargetChip& chip() { return chip_; }
  I2cMemory& i2c() { return i2c_; }
  OneWireDevices& wire() { return wire_; }
  Gpio& gpio() { return gpio_; }
  const TargetChip& chip() const { return chip_; }
  const I2cMemory& i2c() const { return i2c_; }
  const OneWireDevices& wire() const { return wire_; }
  const Gpio& gpio() const { return gpio_; }
  std::vector<uint8_t>& name() { return name_; }
  const std::vector<uint8_t>& name() const { return name_; }
  uint16_t version = kDefaultVersion;
  uint8_t revision = kDefaultRevision;
  FaultPlan& faults() { return faults_; }
  std::mutex& mutex() { return mutex_; }

  // Counters, for tests and the benchmark.
  uint64_t packets_executed() const { return packets_; }
  uint64_t frames_refused() const { return refused_; }

 private:
  struct Request;
  void Execute(const Request& request, std::vector<Emission>& out);

  std::vector<uint8_t> input_;
  TargetChip chip_;
  I2cMemory i2c_;
  OneWireDevices wire_;
  Gpio gpio_;
  std::vector<uint8_t> name_;
  FaultPlan faults_;
  std::mutex mutex_;
  Micros adapter_us_ = 0;
  Micros link_us_ = 0;
  uint64_t packets_ = 0;
  uint64_t refused_ = 0;
};

}  // namespace velto::emu
