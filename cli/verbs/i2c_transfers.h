// Transfers of the I2C memory longer than one packet: split into the block reads and writes the
// adapter accepts, the word address moving on (and wrapping at the end of the one-byte address
// space, as the memory's own counter does) from one packet to the next.
#pragma once

#include <cstdint>
#include <vector>

namespace velto::cli {

// The most data bytes one I2C block packet carries, either way.
inline constexpr int kI2cPacketBytes = 98;
// The one-byte word address reaches this many bytes; a longer transfer would only repeat them.
inline constexpr int kI2cAddressSpace = 256;

// Reads `count` bytes from word address `address` of the device `device` into `out`. The result
// of the first packet that fails (0 when all succeeded); `out` holds what arrived before it.
int ReadI2cMemory(int device, int address, int count, std::vector<uint8_t>& out);
// Writes `bytes` from word address `address`; no packet crosses a multiple of `page` bytes when
// `page` is above 0 (a memory's write page wraps inside itself). The first failing result, or 0.
int WriteI2cMemory(int device, int address, const std::vector<uint8_t>& bytes, int page = 0);

}  // namespace velto::cli
