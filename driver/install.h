// The driver library behind the link layer's seam: a link::Driver over the C ABI of veltousb.h.
#pragma once

#include "link/driver.h"

namespace velto::driver {

// The process's one driver object over the library's operations.
link::Driver& LibraryDriver();
// Makes LibraryDriver() the link layer's default (link::SetDefaultDriver). Programs and system
// tests call it once at start.
void InstallAsDefault();

}  // namespace velto::driver
