// Streamed flash read-back: requests data-flash and instruction rows back to back while a
// receiving thread stores each answer where its tag says.
#pragma once

#include <cstdint>

namespace velto::flash {

// Tag windows of a read-back run.
inline constexpr uint16_t kReadDataFlashTagBase = 0x1000;
inline constexpr uint16_t kReadDataFlashTagLast = 0x1040;  // 65 data-flash rows
inline constexpr uint16_t kReadInstrTagBase = 0x1200;
inline constexpr uint16_t kReadInstrTagLast = 0x1500;      // 769 instruction rows
inline constexpr uint32_t kMaxReadDataFlashRows = kReadDataFlashTagLast - kReadDataFlashTagBase + 1;
inline constexpr uint32_t kMaxReadInstrRows = kReadInstrTagLast - kReadInstrTagBase + 1;

// Reads `dfRows` data-flash rows from row `dfStartRow` into dfDest (32 bytes a row) and `instrRows`
// instruction rows from row 0 into instrDest (32 words a row, low 22 bits), with the process-wide
// run state and progress UI. Rows beyond the tag windows are refused with rc::kRunTooLarge before
// anything is sent. Result code.
int ReadTarget(int32_t dfStartRow, uint32_t instrRows, uint32_t dfRows, uint8_t target, uint8_t* dfDest,
               uint32_t* instrDest);

}  // namespace velto::flash
