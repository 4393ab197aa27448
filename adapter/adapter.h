// The QD5140 adapter's own logic: parses the host's packet stream (resynchronising on the start
// byte, refusing bad frames), carries out each request through a Bus, and emits the answers, with
// armed faults applied. It keeps the adapter's name memory and version and the modelled time of
// its USB link; the bus keeps the time of its transfers and delays.
//
// Not thread-safe by itself: Port serialises access with mutex(); a test touching the adapter or
// its bus while a port runs holds that mutex.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "adapter/bus.h"
#include "adapter/faults.h"
#include "adapter/timing.h"

namespace velto::adapter {

// Bytes the adapter sends; `delay_ms` holds them back that long (a delay fault). Later bytes wait
// behind them.
struct Emission {
  std::vector<uint8_t> bytes;
  uint32_t delay_ms = 0;
};

inline constexpr int kNameCapacity = 100;
inline constexpr uint16_t kDefaultVersion = 0x0300;
inline constexpr uint8_t kDefaultRevision = 7;
inline constexpr char kDefaultName[] = "QD5140 emulator";
// Largest frame the adapter takes: a tagged packet of 128 bytes (120 payload bytes).
inline constexpr int kMaxRequestPayload = 120;

class Adapter {
 public:
  explicit Adapter(Bus& bus);
  Adapter(const Adapter&) = delete;
  Adapter& operator=(const Adapter&) = delete;
  virtual ~Adapter() = default;

  // Appends host bytes to the parser's input. Nothing runs until Step.
  void Push(const uint8_t* bytes, size_t count);
  // Handles the next complete unit of input: a packet (executed and answered), a refused frame, or
  // noise before a start byte. Returns false when the input holds no complete unit.
  bool Step(std::vector<Emission>& out);
  // Push then Step until nothing is left: the whole parser, for fuzzing and simple uses.
  void Feed(const uint8_t* bytes, size_t count, std::vector<Emission>& out);
  size_t pending_input() const { return input_.size(); }
  void DropPendingInput() { input_.clear(); }

  // Modelled time: adapter_time counts delays and bus transfers (the bus's); link_time the USB
  // reports of requests and answers; busy_time the sum, a serial upper bound.
  Micros adapter_time() const { return bus_.ModelledTime(); }
  Micros link_time() const { return link_us_; }
  Micros busy_time() const { return adapter_time() + link_us_; }

  Bus& bus() { return bus_; }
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

  Bus& bus_;
  std::vector<uint8_t> input_;
  std::vector<uint8_t> name_;
  FaultPlan faults_;
  std::mutex mutex_;
  Micros link_us_ = 0;
  uint64_t packets_ = 0;
  uint64_t refused_ = 0;
};

}  // namespace velto::adapter
