// The codes the emulated adapter puts in its error ('F') answers, and when it sends each one.
// 'M' and 0xC3 failure answers, and every code not listed here, come only from armed faults.
#pragma once

#include <cstdint>

namespace velto::emu::code {

inline constexpr uint8_t kFrameRefused = 0x91;    // bad CRC, end byte or length; the frame is dropped
inline constexpr uint8_t kBusTimeout = 0x92;      // SMBus clock held too long (faults only)
inline constexpr uint8_t kNotAcknowledged = 0x93; // no device at the address, register/row out of range,
                                                  // erase-all without the enable word, wrong flash block size
inline constexpr uint8_t kTargetBusy = 0x94;      // the chip is still erasing or programming
inline constexpr uint8_t kUnknownCommand = 0x95;  // the request command is not in the command table
inline constexpr uint8_t kBadPayload = 0x96;      // payload too short or its count disagrees with its length

}  // namespace velto::emu::code
