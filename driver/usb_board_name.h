// The names of USB adapters: usb, usb:SERIAL, usb:VID:PID and usb:VID:PID:SERIAL (hex pair),
// parsed into what an open looks for, and the name a board list gives an adapter found.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "link/usb_report.h"

namespace velto::driver {

inline constexpr std::string_view kUsbBoard = "usb";

// What an open of a usb board looks for; an empty serial takes the first adapter of the pair.
struct UsbSelector {
  uint16_t vendor = link::usb::kDefaultVendorId;
  uint16_t product = link::usb::kDefaultProductId;
  std::string serial;
};

// `rest` is what follows "usb:" (empty for "usb"). False, with the reason, for a bad pair.
bool ParseUsbSelector(std::string_view rest, UsbSelector& selector, std::string* error);

// The name a list shows for the adapter: usb:SERIAL for the default pair, usb:VID:PID:SERIAL for
// another, without the serial when the adapter has none.
std::string UsbBoardName(uint16_t vendor, uint16_t product, const std::string& serial);

// "1209:5140", as the names and the reasons write a pair.
std::string UsbPairText(uint16_t vendor, uint16_t product);

}  // namespace velto::driver
