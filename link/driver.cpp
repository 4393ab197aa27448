// The process-wide driver seam.
#include "link/driver.h"

#include <atomic>

namespace velto::link {
namespace {

// Picks the driver in force on each call: the one set, else the default, else a static driver that
// puts and gets nothing.
NoDeviceDriver& NoDevice() {
  static NoDeviceDriver driver;
  return driver;
}

std::atomic<Driver*> g_default{nullptr};
std::atomic<Driver*> g_driver{nullptr};

}  // namespace

Driver& CurrentDriver() {
  if (Driver* d = g_driver.load(std::memory_order_acquire)) return *d;
  if (Driver* d = g_default.load(std::memory_order_acquire)) return *d;
  return NoDevice();
}

// The release store pairs with the acquire load in CurrentDriver; the caller keeps ownership of
// the driver object.
void SetDriver(Driver* driver) { g_driver.store(driver, std::memory_order_release); }
void SetDefaultDriver(Driver* driver) { g_default.store(driver, std::memory_order_release); }

}  // namespace velto::link
