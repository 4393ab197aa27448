// The streamed programming engine: erases the target, programs its data flash and instruction
// flash and verifies both in one run, sending every packet back to back while a receiving thread
// matches the answers by tag. See docs/flash.md for the run's sequence, threads and waits.
#pragma once

#include <cstdint>

namespace velto::flash {

// Waits of the programming and read-back runs, in ms.
inline constexpr int kRunDrainBudgetMs = 10;        // per stale answer before a run
inline constexpr int kReceiverBudgetMs = 500;       // per answer on the receiving thread
inline constexpr uint32_t kSilentWindowMs = 750;    // finisher: no answer for this long ...
inline constexpr uint32_t kSilentLookMs = 500;      // ... then up to kSilentLooks more looks
inline constexpr int kSilentLooks = 10;
inline constexpr uint32_t kReceiverLeaveLookMs = 20;
inline constexpr uint32_t kRowPauseMs = 5;          // after a data-flash row and an instruction block

// Tags of a programming run.
inline constexpr uint16_t kDataFlashTagBase = 0x4000;  // + row number; 0x4000 alone: the sum read
inline constexpr uint16_t kLastProgramTag = 2;         // row 1, the last answer of a complete run

// Runs the whole programming sequence on the caller's thread and returns its result code.
// `instr` holds nWords 3-byte words padded to whole 64-word blocks with erased words; `data_flash`
// holds dataFlashLen bytes padded with 0xFF to whole 32-byte rows. Runs that need more than 511
// blocks, or negative counts, are refused with 238 before anything is sent.
int ProgramTarget(const uint8_t* instr, int32_t nWords, uint32_t dataFlashStart, const uint8_t* data_flash,
                  int32_t dataFlashLen, int32_t reservedLen, uint8_t target);

// The body of the receiving thread.
void ProgramAnswerReceiver();

// The end of every run that got past the start of the receiving thread: waits for the answers to
// stop, stops and joins the receiver, erases the instruction flash after a fault.
int FinishProgramRun(int code, uint8_t target);

}  // namespace velto::flash
