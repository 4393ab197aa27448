// The emulator's data-flash geometry (its own table, kept apart on purpose) agrees with the host's
// lookup in target/ for every device type, the unknown ones included.
#include <gtest/gtest.h>

#include <cstdint>

#include "emu/geometry.h"
#include "target/target_config.h"

namespace velto::emu {
namespace {

TEST(Geometry, EmulatorTableAgreesWithTheHostsForEveryDeviceType) {
  for (uint32_t type = 0; type <= UINT16_MAX; ++type) {
    const DataFlashGeometry chip = GeometryFor(static_cast<uint16_t>(type));
    const target::TargetGeometry host = target::LookupTargetGeometry(static_cast<uint16_t>(type));
    ASSERT_EQ(chip.start, host.DataFlashStartAddr) << "device type " << type;
    ASSERT_EQ(chip.size, host.DataFlashSz) << "device type " << type;
    ASSERT_EQ(chip.reserved, host.RsvdDataFlashSz) << "device type " << type;
  }
}

}  // namespace
}  // namespace velto::emu
