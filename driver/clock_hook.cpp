// The library's clock: the host program's, once handed over, else the system clock.
#include "driver/clock_hook.h"

#include <atomic>

#include "platform/clock.h"

namespace velto::driver {
namespace {

// Sends the driver's ticks and sleeps to the functions handed over through VeltoUsbUseClock, or to
// the platform's system clock where the pointer is null.
std::atomic<uint32_t (*)()> g_tick{nullptr};
std::atomic<void (*)(uint32_t)> g_sleep{nullptr};
std::atomic<int (*)()> g_is_virtual{nullptr};

}  // namespace

uint32_t Tick() {
  // Loaded once, so the pointer tested is the one called even if another thread replaces it in
  // between.
  auto tick = g_tick.load();
  return tick ? tick() : platform::SystemClock().TickMs();
}

void Sleep(uint32_t ms) {
  auto sleep = g_sleep.load();
  if (sleep) {
    sleep(ms);
  } else {
    platform::SystemClock().SleepMs(ms);
  }
}

bool ClockIsVirtual() {
  auto is_virtual = g_is_virtual.load();
  // Without a function the clock counts as real.
  return is_virtual && is_virtual() != 0;
}

}  // namespace velto::driver

extern "C" void VeltoUsbUseClock(uint32_t (*tick_ms)(), void (*sleep_ms)(uint32_t), int (*is_virtual)()) {
  velto::driver::g_tick.store(tick_ms);
  velto::driver::g_sleep.store(sleep_ms);
  velto::driver::g_is_virtual.store(is_virtual);
}
