// usb board names.
#include "driver/usb_board_name.h"

#include <charconv>
#include <cstdio>

namespace velto::driver {
namespace {

constexpr size_t kMaxHexDigits = 4;

bool ParseHex16(std::string_view text, uint16_t& value) {
  if (text.empty() || text.size() > kMaxHexDigits) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  return ec == std::errc{} && end == text.data() + text.size();
}

}  // namespace

bool ParseUsbSelector(std::string_view rest, UsbSelector& selector, std::string* error) {
  selector = UsbSelector{};
  const size_t first = rest.find(':');
  if (first == std::string_view::npos) {  // "usb" or "usb:SERIAL"
    selector.serial = std::string(rest);
    return true;
  }
  const size_t second = rest.find(':', first + 1);
  const std::string_view vendor = rest.substr(0, first);
  const std::string_view product = rest.substr(first + 1, second == std::string_view::npos ? std::string_view::npos
                                                                                            : second - first - 1);
  if (!ParseHex16(vendor, selector.vendor) || !ParseHex16(product, selector.product)) {
    if (error) *error = "usb: needs SERIAL or VID:PID[:SERIAL] with VID and PID of 1 to 4 hex digits";
    return false;
  }
  if (second != std::string_view::npos) selector.serial = std::string(rest.substr(second + 1));
  if (second != std::string_view::npos && selector.serial.empty()) {
    if (error) *error = "usb:VID:PID: needs a serial number after its last ':'";
    return false;
  }
  return true;
}

std::string UsbPairText(uint16_t vendor, uint16_t product) {
  char text[sizeof "ffff:ffff"];
  std::snprintf(text, sizeof text, "%04x:%04x", vendor, product);
  return text;
}

std::string UsbBoardName(uint16_t vendor, uint16_t product, const std::string& serial) {
  const bool default_pair = vendor == link::usb::kDefaultVendorId && product == link::usb::kDefaultProductId;
  std::string name(kUsbBoard);
  if (!default_pair || serial.empty()) name += ":" + UsbPairText(vendor, product);
  if (!serial.empty()) name += ":" + serial;
  return name;
}

}  // namespace velto::driver
