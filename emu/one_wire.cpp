// Register addressing of the single-wire devices.
#include "emu/one_wire.h"

namespace velto::emu {
namespace {

constexpr uint8_t kLowSeven = 0x7F;
constexpr uint8_t kUpperPage = 0x80;
constexpr int kAliasedRegister = 0x7F;  // HDQ 0x7F and 0xFF share storage
constexpr int kAliasTarget = 0xFF;

}  // namespace

int OneWireDevices::Register(WireBus bus, uint8_t byte) const {
  switch (bus) {
    case WireBus::kDq: return byte & kLowSeven;
    case WireBus::kSdq: return byte;
    case WireBus::kHdq8:
    case WireBus::kHdq16: {
      int reg = (byte & kLowSeven) | (hdq_page_ ? kUpperPage : 0);
      return reg == kAliasedRegister ? kAliasTarget : reg;
    }
  }
  return 0;
}

uint16_t OneWireDevices::Read(WireBus bus, uint8_t byte) {
  int reg = Register(bus, byte);
  bool is_hdq = bus == WireBus::kHdq8 || bus == WireBus::kHdq16;
  uint16_t value = 0;
  switch (bus) {
    case WireBus::kDq: value = dq[reg]; break;
    case WireBus::kHdq8: value = hdq8[reg]; break;
    case WireBus::kHdq16: value = hdq16[reg]; break;
    case WireBus::kSdq: value = sdq[reg]; break;
  }
  // A 0xFF read without the page set selects the upper page for the next access; any other access
  // consumes the page.
  if (is_hdq) hdq_page_ = !hdq_page_ && byte == kPageSelect;
  return value;
}

void OneWireDevices::Write(WireBus bus, uint8_t byte, uint16_t value) {
  int reg = Register(bus, byte);
  switch (bus) {
    case WireBus::kDq: dq[reg] = static_cast<uint8_t>(value); break;
    case WireBus::kHdq8: hdq8[reg] = static_cast<uint8_t>(value); break;
    case WireBus::kHdq16: hdq16[reg] = value; break;
    case WireBus::kSdq: sdq[reg] = static_cast<uint8_t>(value); break;
  }
  if (bus == WireBus::kHdq8 || bus == WireBus::kHdq16) hdq_page_ = false;
}

void OneWireDevices::LineControl(uint8_t mode, uint8_t selector) {
  constexpr uint8_t kBreak = 0;
  if (mode == kBreak) {
    hdq_page_ = false;
  } else {
    line_level = selector ? 1 : 0;
  }
}

}  // namespace velto::emu
