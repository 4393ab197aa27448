// Finding the devices on the target's SMBus, as i2cdetect does: each 7-bit address probed with a
// one-byte read that sends no command byte (the adapter's I2C read without command, an SMBus
// receive byte on the wire: the address with the read bit, then one byte from the device). Nothing
// is written to any device, so no register is selected and no command runs: a probe of a chip of
// this family answers with the byte at its read pointer and changes no register or flash, and a
// device of another kind at another address sees only a read.
#pragma once

#include <vector>

namespace velto::bus {

// The 7-bit addresses i2cdetect probes by default: 0x00 .. 0x07 and 0x78 .. 0x7F are reserved.
inline constexpr int kFirstScanAddress = 0x08;
inline constexpr int kLastScanAddress = 0x77;
inline constexpr int kMaxSevenBitAddress = 0x7F;

// The address byte the adapter sends for a 7-bit address (the write form: the 7 bits shifted up).
inline constexpr int EightBitForm(int seven_bit) { return seven_bit << 1; }

// One probe: kOk when a device acknowledged, kAdapterStatus1 (772, no acknowledge) when none did,
// another result code when the probe itself failed (no answer, a short put).
int ProbeAddress(int seven_bit);

// The addresses of `first` .. `last` (7-bit) that acknowledged, in order, in `found`. Returns kOk,
// or the first result that is neither an acknowledge nor its absence (the scan stops there).
int ScanAddresses(int first, int last, std::vector<int>& found);

}  // namespace velto::bus
