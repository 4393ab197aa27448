// Why the driver library's last OpenDevice failed, in the system's words. OpenDevice's code says
// what kind of failure it was (VELTOUSB_CANNOT_CONNECT, VELTOUSB_IN_USE); this says why
// ("cannot connect: Connection refused"), for a host that tells a person. Kept beside the nine
// operations of veltousb.h rather than in it, like the clock hook: the adapter's interface stays
// as it is and only a host of this library asks.
#pragma once

#include <string>

#include "driver/veltousb.h"

extern "C" {
// Copies the reason, NUL-terminated and cut to fit, into `buffer` of `size` bytes and returns its
// full length; 0 (and "") when the last OpenDevice succeeded or gave no reason beyond its code.
VELTOUSB_API int VeltoUsbOpenFailure(char* buffer, int size);
}

namespace velto::driver {

inline std::string LastOpenFailure() {
  char text[256];
  const int length = VeltoUsbOpenFailure(text, static_cast<int>(sizeof text));
  return length > 0 ? std::string(text) : std::string();
}

}  // namespace velto::driver
