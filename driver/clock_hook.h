// The clock the driver library waits on. The library keeps its own copy of the platform code, so a
// host program hands over its clock seam once (InstallAsDefault does), and a test's virtual clock
// then reaches the library's time-outs too.
#pragma once

#include <cstdint>

#include "driver/veltousb.h"

extern "C" {
// `tick_ms` and `sleep_ms` behave as platform::TickMs/SleepMs; `is_virtual` says whether the clock
// only moves when slept (then the library advances it while it waits). Null pointers restore the
// system clock.
VELTOUSB_API void VeltoUsbUseClock(uint32_t (*tick_ms)(), void (*sleep_ms)(uint32_t), int (*is_virtual)());
}

namespace velto::driver {

uint32_t Tick();
void Sleep(uint32_t ms);
bool ClockIsVirtual();

}  // namespace velto::driver
