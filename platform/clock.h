// Millisecond tick and sleep, behind one process-wide seam so tests can run every wait on a virtual clock.
#pragma once

#include <atomic>
#include <cstdint>

namespace velto::platform {

// The clock the control waits on. Thread-safe: the engines call it from several threads.
class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since an arbitrary origin, wrapping at 2^32 (a GetTickCount equivalent).
  virtual uint32_t TickMs() = 0;
  // Blocks the calling thread for about `ms` milliseconds; 0 yields the rest of the time slice.
  virtual void SleepMs(uint32_t ms) = 0;
};

// The steady system clock; the default.
Clock& SystemClock();

// The clock in force. SetClock(nullptr) restores the system clock.
// REQUIRES: no other thread is using the clock while it is replaced.
Clock& CurrentClock();
void SetClock(Clock* clock);

// Shorthands for CurrentClock().
inline uint32_t TickMs() { return CurrentClock().TickMs(); }
inline void SleepMs(uint32_t ms) { CurrentClock().SleepMs(ms); }

// A clock that only moves when told to: SleepMs advances it at once, and drivers under test
// advance it by the time-outs they would have waited. Lets 500 ms and 5 s waits run in microseconds.
class VirtualClock : public Clock {
 public:
  explicit VirtualClock(uint32_t start_ms = 1000) : now_(start_ms) {}
  uint32_t TickMs() override { return now_.load(); }
  void SleepMs(uint32_t ms) override;
  void Advance(uint32_t ms) { now_.fetch_add(ms); }
  // Total milliseconds slept through SleepMs, for checking the waits a path keeps.
  uint64_t SleptMs() const { return slept_.load(); }

 private:
  std::atomic<uint32_t> now_;
  std::atomic<uint64_t> slept_{0};
};

// Installs a clock for the lifetime of the guard (tests).
class ScopedClock {
 public:
  explicit ScopedClock(Clock& clock) { SetClock(&clock); }
  ~ScopedClock() { SetClock(nullptr); }
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;
};

}  // namespace velto::platform
