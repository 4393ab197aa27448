// A streamed run's phase from its counts and the erase's delay.
#include "flash/run_phase.h"

namespace velto::flash {
namespace {

constexpr uint32_t kDelayUnitsPerMs = 10;

}  // namespace

const char* PhaseName(RunPhase phase) {
  switch (phase) {
    case RunPhase::kErase:
      return "erase";
    case RunPhase::kDataFlash:
      return "data flash";
    case RunPhase::kInstrRows:
      return "instruction rows";
    case RunPhase::kFinishing:
      return "finishing";
  }
  return "?";
}

RunPhase PhaseOf(const PhasePlan& plan, int32_t received, uint32_t now_ms) {
  if (received >= plan.range) return RunPhase::kFinishing;
  if (received >= plan.data_flash_answers) return RunPhase::kInstrRows;
  // Unsigned difference: a tick count that wrapped since the start still gives the time passed.
  if (now_ms - plan.started_ms < plan.erase_ms) return RunPhase::kErase;
  return RunPhase::kDataFlash;
}

uint32_t EraseMs(bool mass_erase, uint32_t pf_mass_units, uint32_t df_mass_units, uint32_t df_row_units,
                 uint32_t data_flash_rows) {
  const uint64_t units = mass_erase ? uint64_t{pf_mass_units} + df_mass_units
                                    : uint64_t{pf_mass_units} + uint64_t{df_row_units} * data_flash_rows;
  return static_cast<uint32_t>(units / kDelayUnitsPerMs);
}

}  // namespace velto::flash
