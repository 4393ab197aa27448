// The system clock and the clock seam.
#include "platform/clock.h"

#include <chrono>
#include <thread>

namespace velto::platform {
namespace {

class SteadyClock : public Clock {
 public:
  uint32_t TickMs() override {
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
  }
  void SleepMs(uint32_t ms) override {
    if (ms == 0) {
      std::this_thread::yield();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
  }
};

std::atomic<Clock*> g_clock{nullptr};

}  // namespace

Clock& SystemClock() {
  static SteadyClock clock;
  return clock;
}

Clock& CurrentClock() {
  Clock* clock = g_clock.load(std::memory_order_acquire);
  return clock ? *clock : SystemClock();
}

void SetClock(Clock* clock) { g_clock.store(clock, std::memory_order_release); }

void VirtualClock::SleepMs(uint32_t ms) {
  slept_.fetch_add(ms);
  now_.fetch_add(ms);
  // Let the other threads of a run (receiver, dialog) make progress while virtual time jumps.
  std::this_thread::yield();
}

}  // namespace velto::platform
