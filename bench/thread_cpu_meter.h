// A driver wrapper that measures the CPU of the control's own threads in a streamed run: the thread
// that calls the engine (timed by the benchmark around the call) and every other thread that gets
// packets through it, i.e. the run's receiver. A receiving thread is timed from its first GetPacket
// to its exit (a thread_local whose destructor runs as the thread ends, before its join returns),
// so the measurement costs two clock reads per thread, none per packet. REQUIRES: every receiving
// thread has ended before its meter goes (the engines join theirs before a run returns). It also keeps the puts, so
// that a benchmark can replay them into a fresh emulated board and take the emulator's share out.
#pragma once

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "link/driver.h"

namespace velto::bench {

// CPU seconds the calling thread has used so far.
inline double ThreadCpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

class ThreadCpuMeter;

// The CPU a receiving thread spent from its first get to its end, added to its meter at thread exit.
struct ReceiverSpan {
  ThreadCpuMeter* meter = nullptr;
  double start = 0;
  void Start(ThreadCpuMeter* m) {
    meter = m;
    start = ThreadCpuSeconds();
  }
  ~ReceiverSpan();
};

class ThreadCpuMeter : public link::Driver {
 public:
  // The thread that constructs the meter is the caller's: its gets (the drain before the run) are
  // the caller's work, timed by the benchmark itself.
  explicit ThreadCpuMeter(link::Driver& inner) : inner_(inner), caller_(pthread_self()) {}

  int OpenDevice(const char* name) override { return inner_.OpenDevice(name); }
  int CloseDevice() override { return inner_.CloseDevice(); }
  bool GetFreeBoards(int max, uint8_t* buffer, int* size) override { return inner_.GetFreeBoards(max, buffer, size); }
  bool GetAllBoards(int max, uint8_t* buffer, int* size) override { return inner_.GetAllBoards(max, buffer, size); }
  int PutPacket(int channel, int count, const uint8_t* bytes) override {
    if (keep_puts_ && count > 0) puts_.emplace_back(bytes, bytes + count);
    ++put_count_;
    const int put = inner_.PutPacket(channel, count, bytes);
    if (put > 0) put_bytes_ += static_cast<uint64_t>(put);
    return put;
  }
  int GetPacket(int channel, int count, uint8_t* buffer) override {
    const bool receiving = !pthread_equal(pthread_self(), caller_);
    if (!span_.meter && receiving) span_.Start(this);
    const int got = inner_.GetPacket(channel, count, buffer);
    if (receiving && got > 0) received_bytes_ += static_cast<uint64_t>(got);
    return got;
  }
  int SetTimeout(int channel, int ms) override { return inner_.SetTimeout(channel, ms); }
  int FlushTransmitBuffer(int channel, int arg) override { return inner_.FlushTransmitBuffer(channel, arg); }
  int FlushReceiveBuffer(int channel, int arg) override { return inner_.FlushReceiveBuffer(channel, arg); }

  // Keep a copy of every put (for a replay); off by default.
  void KeepPuts(bool keep) { keep_puts_ = keep; }
  const std::vector<std::vector<uint8_t>>& KeptPuts() const { return puts_; }
  uint64_t Puts() const { return put_count_; }
  uint64_t PutBytes() const { return put_bytes_; }
  // Bytes the receiving threads got.
  uint64_t ReceivedBytes() const { return received_bytes_.load(); }
  // CPU of the receiving threads that have ended (joined) so far.
  double ReceiverSeconds() const { return static_cast<double>(receiver_ns_.load()) / 1e9; }
  int ReceiverThreads() const { return receiver_threads_.load(); }

 private:
  static inline thread_local ReceiverSpan span_;

  link::Driver& inner_;
  pthread_t caller_;
  bool keep_puts_ = false;
  std::vector<std::vector<uint8_t>> puts_;
  uint64_t put_count_ = 0;
  uint64_t put_bytes_ = 0;
  std::atomic<uint64_t> received_bytes_{0};
  std::atomic<int64_t> receiver_ns_{0};
  std::atomic<int> receiver_threads_{0};
  friend struct ReceiverSpan;
};

inline ReceiverSpan::~ReceiverSpan() {
  if (!meter) return;
  meter->receiver_ns_ += static_cast<int64_t>((ThreadCpuSeconds() - start) * 1e9);
  ++meter->receiver_threads_;
}

}  // namespace velto::bench
