// What a listed board is, for a host that shows the list to a person: the product string of a
// USB adapter ("VeltoRW QD5140 USB adapter"), or an I2C bus's controller and what it carries
// ("bcm2835 (i2c@7e804000) (plain I2C and SMBus blocks: carries long blocks)"). Beside the nine operations, like the open-failure
// hook: the board lists themselves stay names only.
#pragma once

#include <string>

#include "driver/veltousb.h"

extern "C" {
// Copies the product of the board `name`, NUL-terminated and cut to fit, into `buffer` of `size`
// bytes and returns its full length; 0 (and "") for a board that is not an attached adapter or a
// bus of this host.
VELTOUSB_API int VeltoUsbBoardProduct(const char* name, char* buffer, int size);
}

namespace velto::driver {

inline std::string BoardProduct(const std::string& name) {
  char text[256];
  const int length = VeltoUsbBoardProduct(name.c_str(), text, static_cast<int>(sizeof text));
  return length > 0 ? std::string(text) : std::string();
}

}  // namespace velto::driver
