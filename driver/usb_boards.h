// The USB adapters in the board lists, and the transport a usb board name opens.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "driver/transport.h"
#include "driver/usb_board_name.h"

namespace velto::driver {

struct UsbBoard {
  std::string name;     // usb:QD5140-0001
  std::string product;  // "VeltoRW QD5140 USB adapter": the manufacturer and product strings
};

// The attached adapters of the default pair; `free_only` leaves out those another process holds.
std::vector<UsbBoard> AttachedUsbBoards(bool free_only);

// The first attached adapter that `selector` names, opened for this process alone.
std::unique_ptr<Transport> OpenUsbTransport(const UsbSelector& selector, int& result, std::string& reason);

}  // namespace velto::driver
