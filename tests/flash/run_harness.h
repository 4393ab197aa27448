// Harness of the engine tests: a virtual clock that lets the receiving thread catch up before the
// engine's long waits, a driver wrapper that tells when the receiver has read all there was (and
// lets a test act on a put), and a progress UI that records what the views were shown.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "flash/progress_view.h"
#include "link/driver.h"
#include "platform/clock.h"

namespace velto::flash::testing {

// Forwards to `inner`; installs itself as the driver in force for its lifetime.
class IdleTrackingDriver : public link::Driver {
 public:
  explicit IdleTrackingDriver(link::Driver& inner);
  ~IdleTrackingDriver() override;

  // True when a read has come back short since the last put: the reader has taken all there was.
  bool Idle() const { return idle_gen_.load() == put_gen_.load(); }
  // Called after every put (on the putting thread) with the bytes put.
  std::function<void(const std::vector<uint8_t>& put)> on_put;
  int transmit_flushes() const { return transmit_flushes_.load(); }
  // True when every transmit flush so far was (0, 1): channel 0, drop what was not sent.
  bool every_transmit_flush_drops_unsent() const { return !odd_transmit_flush_.load(); }

  int OpenDevice(const char* name) override { return inner_.OpenDevice(name); }
  int CloseDevice() override { return inner_.CloseDevice(); }
  bool GetFreeBoards(int m, uint8_t* b, int* s) override { return inner_.GetFreeBoards(m, b, s); }
  bool GetAllBoards(int m, uint8_t* b, int* s) override { return inner_.GetAllBoards(m, b, s); }
  int PutPacket(int channel, int count, const uint8_t* bytes) override;
  int GetPacket(int channel, int count, uint8_t* buffer) override;
  int SetTimeout(int channel, int ms) override { return inner_.SetTimeout(channel, ms); }
  int FlushTransmitBuffer(int channel, int arg) override;
  int FlushReceiveBuffer(int channel, int arg) override { return inner_.FlushReceiveBuffer(channel, arg); }

 private:
  link::Driver& inner_;
  std::atomic<uint64_t> put_gen_{0};
  std::atomic<uint64_t> idle_gen_{~0ull};
  std::atomic<int> transmit_flushes_{0};
  std::atomic<bool> odd_transmit_flush_{false};
};

// Virtual time. On the engine's thread (the one that made the clock) a wait of 20 ms or more
// first lets the receiver read everything there is (bounded by real time), so that the finisher
// judges the answers as a real clock would; it also counts the engine's waits. Other threads'
// waits of a poll period or more take a real millisecond, so the view thread does not spin.
class RunClock : public platform::VirtualClock {
 public:
  RunClock() : engine_(std::this_thread::get_id()) {}
  void SleepMs(uint32_t ms) override;
  void Track(const IdleTrackingDriver* driver) { driver_ = driver; }
  uint64_t EngineSleptMs() const { return engine_slept_.load(); }
  // Called on the engine's thread before each of its waits, with its length (a test acts at a
  // point of the finisher: its silent window is the first wait of 750 ms).
  std::function<void(uint32_t ms)> on_engine_wait;
  void ResetEngineSlept() { engine_slept_ = 0; }

 private:
  void Settle(bool until_receiver_left);
  std::thread::id engine_;
  const IdleTrackingDriver* driver_ = nullptr;
  std::atomic<uint64_t> engine_slept_{0};
};

// Records what the views of the runs were shown; optionally asks to cancel.
class RecordingUi : public ProgressUi {
 public:
  RecordingUi();
  ~RecordingUi() override;

  std::unique_ptr<ProgressView> CreateView(RunKind kind) override;
  void ShowMessage(const std::string& text) override;

  struct Seen {
    ProgressInfo info{};
    std::vector<int32_t> polls;
    bool closed = false;
    bool cancelled = false;
  };
  std::vector<Seen> views() const;
  std::vector<std::string> messages() const;
  // Waits (real time, bounded) until a view has opened; true when one has.
  bool WaitOpened() const;
  // Poll asks to cancel once the received count reaches this (-1: never).
  std::atomic<int32_t> cancel_at{-1};

 private:
  friend class RecordingView;
  mutable std::mutex mutex_;
  std::vector<Seen> views_;
  std::vector<std::string> messages_;
  std::atomic<bool> opened_{false};
};

}  // namespace velto::flash::testing
