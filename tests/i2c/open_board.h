// Opening a board by name through the control, as a host does, for the i2c tests.
#pragma once

#include <string>

#include "bus/adapter.h"
#include "driver/install.h"
#include "link/driver.h"

namespace velto::testing {

// The driver library installed as the link's driver, then OpenDevice(name): its result.
inline int OpenBoard(const std::string& name) {
  driver::InstallAsDefault();
  link::SetDriver(nullptr);
  return bus::OpenDevice(name);
}

}  // namespace velto::testing
