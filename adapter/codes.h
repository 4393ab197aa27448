// The codes the adapter puts in its error ('F') answers, and when it sends each one. A bus reports
// the outcome of a transfer as one of these (kAck when it went through).
// 'M' and 0xC3 failure answers, and every code not listed here, come only from armed faults.
#pragma once

#include <cstdint>

namespace velto::adapter::code {

inline constexpr uint8_t kFrameRefused = 0x91;    // bad CRC, end byte or length; the frame is dropped
inline constexpr uint8_t kBusTimeout = 0x92;      // SMBus clock held too long (faults only)
inline constexpr uint8_t kNotAcknowledged = 0x93; // no device at the address, register/row out of range,
                                                  // erase-all without the enable word, wrong flash block size
inline constexpr uint8_t kTargetBusy = 0x94;      // the chip is still erasing or programming
inline constexpr uint8_t kUnknownCommand = 0x95;  // the request command is not in the command table
inline constexpr uint8_t kBadPayload = 0x96;      // payload too short or its count disagrees with its length
// Real buses only (adapter/i2c_dev_bus.h):
inline constexpr uint8_t kNotCarried = 0x97;      // the bus has no form for the transfer: a block longer than
                                                  // it carries, single wire, GPIO, port power; a flash run on
                                                  // a bus that cannot carry its rows
inline constexpr uint8_t kBusError = 0x98;        // arbitration lost or the bus busy, through every retry
inline constexpr uint8_t kBusFailure = 0x99;      // the bus failed otherwise (gone, refused): its errno is told

}  // namespace velto::adapter::code

namespace velto::adapter {

// The outcome of one bus transfer: kAck when it went through, else one of the codes above.
using BusStatus = uint8_t;
inline constexpr BusStatus kAck = 0;

}  // namespace velto::adapter
