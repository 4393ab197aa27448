// Target configuration and geometry table.
#include "target/target_config.h"

#include "link/result_codes.h"

namespace velto::target {
namespace {

// Both ends are inclusive, so a range for a single type repeats it, as the 0x0202 row does.
struct GeometryRow {
  uint16_t first_type;
  uint16_t last_type;
  TargetGeometry geometry;
};

constexpr GeometryRow kGeometry[] = {
    {0x0104, 0x0105, {0xB000, 512, 8}},
    {0x0200, 0x0201, {0x4000, 1024, 32}},
    {0x0202, 0x0202, {0x4000, 2048, 32}},
};
constexpr TargetGeometry kOtherDevices = {0x4000, 2048, 64};

// kRestoreDefault is -1, so zero is a valid delay of its own. At the upper end 429,496,729 * 10 =
// 4,294,967,290, which still fits in 32 bits.
bool DelayAccepted(int32_t host_delay) { return host_delay >= kRestoreDefault && host_delay <= kMaxHostDelay; }

// Call only after DelayAccepted: a negative other than -1 would wrap in the cast. For example 620
// becomes 6200 units, 0 stays 0, and -1 yields default_units as it is, without the tenfold.
uint32_t ToUnits(int32_t host_delay, uint32_t default_units) {
  return host_delay == kRestoreDefault ? default_units : static_cast<uint32_t>(host_delay) * 10u;
}

}  // namespace

TargetConfig& Config() {
  static TargetConfig config;
  return config;
}

int ConfigureTarget(int32_t, int32_t nPFMassEraseDelay, int32_t, int32_t nDFRowEraseDelay,
                    int32_t nDFMassEraseDelay, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {
  // Checking the three delays before the first store keeps a refused call from leaving a partial
  // update.
  if (!DelayAccepted(nPFMassEraseDelay) || !DelayAccepted(nDFRowEraseDelay) || !DelayAccepted(nDFMassEraseDelay)) {
    return link::rc::kBadDelay;
  }
  TargetConfig& config = Config();
  config.PFMassEraseDelay = ToUnits(nPFMassEraseDelay, kDefaultPFMassEraseDelay);
  config.DFRowEraseDelay = ToUnits(nDFRowEraseDelay, kDefaultDFRowEraseDelay);
  config.DFMassEraseDelay = ToUnits(nDFMassEraseDelay, kDefaultDFMassEraseDelay);
  return link::rc::kOk;
}

// The result can be ignored because -1 passes DelayAccepted.
void ResetTargetDelays() {
  ConfigureTarget(kRestoreDefault, kRestoreDefault, kRestoreDefault, kRestoreDefault, kRestoreDefault,
                  kRestoreDefault, kRestoreDefault, kRestoreDefault, kRestoreDefault, kRestoreDefault,
                  kRestoreDefault, kRestoreDefault);
}

int MassEraseOption(short nAllow) {
  Config().MassEraseAllowed = nAllow != 0;
  return link::rc::kOk;
}

// The ranges do not overlap, so row order does not affect the result; 0x0203 matches none and gets
// kOtherDevices.
TargetGeometry LookupTargetGeometry(uint16_t device_type) {
  for (const GeometryRow& row : kGeometry) {
    if (device_type >= row.first_type && device_type <= row.last_type) return row.geometry;
  }
  return kOtherDevices;
}

}  // namespace velto::target
