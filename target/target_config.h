// The process-wide target configuration (erase delays, mass-erase option) and the data-flash
// geometry by device type.
#pragma once

#include <atomic>
#include <cstdint>

namespace velto::target {

// Delays are in adapter delay units (0.1 ms each); the host gives them in tens of units.
inline constexpr uint32_t kDefaultPFMassEraseDelay = 6200;
inline constexpr uint32_t kDefaultDFMassEraseDelay = 6200;
inline constexpr uint32_t kDefaultDFRowEraseDelay = 200;
// Row programming waits a fixed 20 units; it is not configurable.
inline constexpr uint32_t kProgRowDelay = 20;

// One instance per process, shared by every control; a run reads the delays when it sends its erases.
struct TargetConfig {
  std::atomic<uint32_t> PFMassEraseDelay{kDefaultPFMassEraseDelay};
  std::atomic<uint32_t> DFMassEraseDelay{kDefaultDFMassEraseDelay};
  std::atomic<uint32_t> DFRowEraseDelay{kDefaultDFRowEraseDelay};
  std::atomic<bool> MassEraseAllowed{true};
};

TargetConfig& Config();

// Host argument meaning "restore the default".
inline constexpr int32_t kRestoreDefault = -1;
// The largest host delay whose tenfold fits an unsigned 32-bit count.
inline constexpr int32_t kMaxHostDelay = 429'496'729;

// Sets PFMassEraseDelay, DFRowEraseDelay and DFMassEraseDelay from the 2nd, 4th and 5th arguments
// (-1: default; otherwise tens of units). The other nine are accepted and have no effect.
// Returns kOk; a delay below -1 or above kMaxHostDelay is refused with kBadDelay and nothing is
// changed, since its tenfold would wrap and ask for an arbitrary, possibly huge, delay.
int ConfigureTarget(int32_t nPFRowEraseDelay, int32_t nPFMassEraseDelay, int32_t nPFProgRowDelay,
                    int32_t nDFRowEraseDelay, int32_t nDFMassEraseDelay, int32_t nDFProgRowDelay,
                    int32_t nPFEraseRowSize, int32_t nPFProgRowSize, int32_t nDFEraseRowSize,
                    int32_t nDFProgRowSize, int32_t nRsvd1, int32_t nRsvd2);
// Restores the three delays (what ConfigureTarget with -1 everywhere does); MassEraseAllowed stays.
void ResetTargetDelays();

// nAllow non-zero allows mass erase of the data flash; zero makes it row by row. Returns kOk.
int MassEraseOption(short nAllow);

struct TargetGeometry {
  uint32_t DataFlashStartAddr;  // the engines use the low 16 bits
  uint32_t DataFlashSz;         // bytes, a multiple of the 32-byte row
  uint32_t RsvdDataFlashSz;     // tail spared by row erase and left out of the data-flash sum
};

// Never fails: unknown device types get the last row of the table.
TargetGeometry LookupTargetGeometry(uint16_t device_type);

}  // namespace velto::target
