// The geometry table of the emulated chip.
#include "emu/geometry.h"

namespace velto::emu {
namespace {

// Finds the data-flash layout for a device type: rows cover inclusive type ranges, and a type
// outside them gets kOtherTypes, not an error.
struct GeometryRow {
  uint16_t first_type;
  uint16_t last_type;
  DataFlashGeometry geometry;
};

constexpr GeometryRow kRows[] = {
    {0x0104, 0x0105, {0xB000, 512, 8}},
    {0x0200, 0x0201, {0x4000, 1024, 32}},
    {0x0202, 0x0202, {0x4000, 2048, 32}},
};
constexpr DataFlashGeometry kOtherTypes{0x4000, 2048, 64};

}  // namespace

DataFlashGeometry GeometryFor(uint16_t device_type) {
  for (const GeometryRow& row : kRows) {
    // Type 0x0201 matches the second row: 1024 bytes from 0x4000.
    if (device_type >= row.first_type && device_type <= row.last_type) return row.geometry;
  }
  return kOtherTypes;
}

}  // namespace velto::emu
