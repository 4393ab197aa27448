// The phase a streamed run is in, as its progress view can tell it: from the received count, what
// the view was told when it opened, and the time since the run started. The engines write no
// phase of their own; the adapter runs behind the sender, and only its answers and the erase's
// delay say where it is.
#pragma once

#include <cstdint>

namespace velto::flash {

enum class RunPhase { kErase, kDataFlash, kInstrRows, kFinishing };

// "erase", "data flash", "instruction rows", "finishing".
const char* PhaseName(RunPhase phase);

// What a view is told at Open to follow the phases of its run.
struct PhasePlan {
  int32_t range = 0;               // answers of a complete run
  int32_t data_flash_answers = 0;  // answers counted before the instruction rows: the sum read
                                   // (programming, 1) or the data-flash rows (read-back)
  uint32_t started_ms = 0;         // the run's start (platform::TickMs) on the engine's thread
  uint32_t erase_ms = 0;           // how long the adapter spends erasing (programming; 0 for read-back)
};

// The phase of a run of `plan` with `received` answers, `now_ms` on the same clock as started_ms.
// Before its first answer a programming run is erasing for erase_ms, then programming the data
// flash; every answer after the data-flash ones is an instruction row's; a run with all its answers
// is finishing.
RunPhase PhaseOf(const PhasePlan& plan, int32_t received, uint32_t now_ms);

// The erase's duration by the target configuration's delays (0.1 ms units): mass erase of both
// flashes, or the instruction flash and `data_flash_rows` rows.
uint32_t EraseMs(bool mass_erase, uint32_t pf_mass_units, uint32_t df_mass_units, uint32_t df_row_units,
                 uint32_t data_flash_rows);

}  // namespace velto::flash
