// The single-wire devices: a DQ device (128 byte registers), an HDQ device (256 byte registers for
// HDQ8 and 256 word registers for HDQ16) and an SDQ device (256 byte registers).
//
// Addressing follows the host's command-byte rules: DQ uses the low 7 bits of the command byte;
// HDQ uses the low 7 bits plus a page bit that a read with the byte 0xFF sets for the next access,
// so registers 0x80..0xFF are reached as "read 0xFF, then c & 0x7F". Because the host sends 0xFF
// (no page read) to write 0x7F and "read 0xFF, read 0xFF" to read either 0x7F or 0xFF, HDQ registers
// 0x7F and 0xFF are one register. SDQ uses the whole command byte.
#pragma once

#include <array>
#include <cstdint>

#include "adapter/bus.h"

namespace velto::emu {

using adapter::WireBus;

class OneWireDevices {
 public:
  // A read under command byte `byte`: the value (16 bits for HDQ16).
  uint16_t Read(WireBus bus, uint8_t byte);
  void Write(WireBus bus, uint8_t byte, uint16_t value);
  // Line control: a break (mode 0) resets the HDQ page; a level (mode 1) is recorded.
  void LineControl(uint8_t mode, uint8_t selector);

  // The register each bus addresses for `byte` with the page as it now stands (tests, state file).
  int Register(WireBus bus, uint8_t byte) const;

  std::array<uint8_t, 128> dq{};
  std::array<uint8_t, 256> hdq8{};
  std::array<uint16_t, 256> hdq16{};
  std::array<uint8_t, 256> sdq{};
  uint8_t line_level = 1;  // the level last driven by line control (idle high)

 private:
  static constexpr uint8_t kPageSelect = 0xFF;
  bool hdq_page_ = false;
};

}  // namespace velto::emu
