// The data-flash geometry of the emulated chip, by device type, and the instruction-flash size.
// The emulator keeps its own table rather than target/'s LookupTargetGeometry on purpose: tests of
// the host against the emulator would otherwise check the host's table against itself, so a
// wrong row could not fail them. tests/emu/geometry_test.cpp checks that the two tables agree.
#pragma once

#include <cstdint>

namespace velto::emu {

struct DataFlashGeometry {
  uint16_t start;     // address of the first data-flash byte
  uint16_t size;      // bytes
  uint16_t reserved;  // bytes at the end that the chip's data-flash sum leaves out
};

DataFlashGeometry GeometryFor(uint16_t device_type);

inline constexpr int kInstrRows = 768;                         // 24576 words, 0x18000 bytes of image
inline constexpr int kInstrWords = kInstrRows * 32;
inline constexpr int kVersionWordIndex = 16;                   // device code bits 16..21, firmware 0..15

}  // namespace velto::emu
