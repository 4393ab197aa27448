// A driver wrapper that forwards every operation and keeps apart the time spent in gets that came
// back empty: those are the waits the control must keep (a drain's look under the 1 ms time-out),
// not work. What a benchmark measures beyond them is the host's cost plus the link's.
#pragma once

#include <chrono>
#include <cstdint>

#include "link/driver.h"

namespace velto::bench {

class WaitMeter : public link::Driver {
 public:
  explicit WaitMeter(link::Driver& inner) : inner_(inner) {}

  int OpenDevice(const char* name) override { return inner_.OpenDevice(name); }
  int CloseDevice() override { return inner_.CloseDevice(); }
  bool GetFreeBoards(int max, uint8_t* buffer, int* size) override { return inner_.GetFreeBoards(max, buffer, size); }
  bool GetAllBoards(int max, uint8_t* buffer, int* size) override { return inner_.GetAllBoards(max, buffer, size); }
  int PutPacket(int channel, int count, const uint8_t* bytes) override {
    ++puts_;
    return inner_.PutPacket(channel, count, bytes);
  }
  int GetPacket(int channel, int count, uint8_t* buffer) override {
    auto t0 = std::chrono::steady_clock::now();
    int got = inner_.GetPacket(channel, count, buffer);
    if (got <= 0) waited_ += std::chrono::steady_clock::now() - t0;
    return got;
  }
  int SetTimeout(int channel, int ms) override { return inner_.SetTimeout(channel, ms); }
  int FlushTransmitBuffer(int channel, int arg) override { return inner_.FlushTransmitBuffer(channel, arg); }
  int FlushReceiveBuffer(int channel, int arg) override { return inner_.FlushReceiveBuffer(channel, arg); }

  double WaitedSeconds() const { return std::chrono::duration<double>(waited_).count(); }
  uint64_t Puts() const { return puts_; }
  void Reset() {
    waited_ = {};
    puts_ = 0;
  }

 private:
  link::Driver& inner_;
  std::chrono::steady_clock::duration waited_{};
  uint64_t puts_ = 0;
};

}  // namespace velto::bench
