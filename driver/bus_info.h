// What the driver library says of a real bus beyond the nine operations: why the adapter refused or
// failed the last transfer (the answer packet holds a code only). Kept beside veltousb.h like the
// open failure's reason: only a host that tells a person asks. (A bus's description for the board
// lists is driver/board_product.h's.)
#pragma once

#include <string>

#include "driver/veltousb.h"

extern "C" {
// Copies the open board's first message since the last call ("/dev/i2c-1: this bus carries SMBus
// blocks of at most 32 bytes ...", with how many came after it) into `buffer`, NUL-terminated and
// cut to fit, forgets them, and returns its full length; 0 when there is none.
VELTOUSB_API int VeltoUsbBusMessage(char* buffer, int size);
}

namespace velto::driver {

inline std::string TakeBusMessage() {
  char text[512];
  const int length = VeltoUsbBusMessage(text, static_cast<int>(sizeof text));
  return length > 0 ? std::string(text) : std::string();
}

}  // namespace velto::driver
