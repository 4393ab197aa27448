// The serial adapters this host has, as board names ("serial:/dev/serial/by-id/...", "serial:COM3"),
// for the driver's board lists. Linux looks in VELTO_DEV_DIR (default /dev); Windows asks the registry's
// list of the serial ports present (HARDWARE\DEVICEMAP\SERIALCOMM).
#pragma once

#include <string>
#include <vector>

namespace velto::driver {

// The names, in a stable order (sorted; COM ports by number); none when nothing can be listed.
std::vector<std::string> SerialAdapters();

}  // namespace velto::driver
