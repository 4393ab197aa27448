// The streamed programming engine: erases the target, programs its data flash and instruction
// flash and verifies both in one run, sending every packet back to back while a receiving thread
// matches the answers by tag. See docs/flash.md for the run's sequence, threads and waits.
#pragma once

#include <cstdint>

namespace velto::flash {

// The PC's pause after a programmed data-flash row and after an instruction block, in ms (the
// run's other waits: answer_receiver.h, streamed_run.h).
inline constexpr uint32_t kRowPauseMs = 5;

// Tags of a programming run.
inline constexpr uint16_t kDataFlashTagBase = 0x4000;  // + row number; 0x4000 alone: the sum read
inline constexpr uint16_t kLastProgramTag = 2;         // row 1, the last answer of a complete run

// Runs the whole programming sequence on the caller's thread and returns its result code, with
// the process-wide run state, target configuration and progress UI.
// `instr` holds nWords 3-byte words padded to whole 64-word blocks with erased words; `data_flash`
// holds dataFlashLen bytes padded with 0xFF to whole 32-byte rows. Negative counts are refused
// with rc::kBadArgument, runs that need more than 511 blocks with rc::kRunTooLarge, both before
// anything is sent.
int ProgramTarget(const uint8_t* instr, int32_t nWords, uint32_t dataFlashStart, const uint8_t* data_flash,
                  int32_t dataFlashLen, int32_t reservedLen, uint8_t target);

}  // namespace velto::flash
