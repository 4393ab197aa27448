// The target chip's SMBus command set in flash mode, the delay chains of the streamed runs, and
// the direct reads that look at the target before an image is patched.
#pragma once

#include <cstdint>

namespace velto::target {

// SMBus command codes of the target in flash mode.
enum TargetCmd : uint8_t {
  SelectInstrRow = 0x00,      // write block: row lo, row hi, word offset
  ReadInstrWord = 0x01,       // read block: words from the selected offset
  ReadInstrRow = 0x02,        // read block: the 96 bytes of the selected row
  ReadInstrRowSum = 0x03,     // read block: first 4 data bytes = row sum, low byte first
  ProgramInstrRow = 0x05,     // write block: row lo, row hi, 96 bytes
  EraseInstrFlash = 0x07,     // write word: kFlashEraseEnableWord
  SetDataFlashAddr = 0x09,    // write word: address read by ReadDataFlashRow
  ReadDataFlashRow = 0x0C,    // read block: 32 bytes
  ReadDeviceType = 0x0D,      // read word
  ReadDataFlashSum = 0x0E,    // read word: 16-bit sum
  ProgramDataFlashRow = 0x10, // write block: row number low byte, 32 bytes
  EraseDataFlashRow = 0x11,   // write word: row number (address / 32)
  EraseDataFlash = 0x12,      // write word: kFlashEraseEnableWord
};

// The word both erase-all commands must carry, so that no stray write can wipe the chip.
inline constexpr uint16_t kFlashEraseEnableWord = 0x83DE;

// Instruction words, rows and data-flash rows.
inline constexpr uint32_t kErasedInstrWord = 0x3FFFFF;
inline constexpr uint32_t kInstrWordMask = 0x3FFFFF;
inline constexpr int kInstrWordBytes = 3;   // on the wire, low byte first
inline constexpr int kWordsPerRow = 32;
inline constexpr int kInstrRowBytes = kWordsPerRow * kInstrWordBytes;  // 96
inline constexpr int kDataFlashRowBytes = 32;
inline constexpr int kDataFlashAreaBytes = 2048;  // the largest data flash of any geometry

// Tagged SMBus transfers of the streamed runs, each one SendTaggedPacket; true when taken whole.
bool SendWriteWord(uint8_t target, TargetCmd command, uint16_t word, uint16_t tag);
bool SendWriteBlock(uint8_t target, TargetCmd command, const uint8_t* data, int count, uint16_t tag);
bool SendReadWord(uint8_t target, TargetCmd command, uint16_t tag);
bool SendReadBlock(uint8_t target, TargetCmd command, uint16_t tag);

// A delay as a chain of delay packets of at most 255 units, all with `tag`. Zero units send nothing
// and succeed; the first failed send stops the chain and fails it.
bool SendDelay(uint32_t units, uint16_t tag);

// Direct read of the device type: ReadTargetWord of ReadDeviceType at the fixed target address (a
// delay first, no drain). `type` is 0 unless the read succeeded. Result code.
int ReadTargetDeviceType(uint16_t& type);

// Direct read of one data-flash row at `address` (low 16 bits) into `destination` (32 bytes):
// copies as many bytes as the answer counts, at most 32. Result code.
int ReadDataFlashBlock(uint32_t address, uint8_t* destination);

// Reads the whole data flash of the geometry of `device_type` into `destination`
// (kDataFlashAreaBytes long), row by row; the first non-zero result ends the read.
int ReadDataFlashFromTarget(uint16_t device_type, uint8_t* destination);

// Selects instruction row `row` at word `offset`, then reads words from there. `count` receives the
// answer's byte count and that many bytes land in `destination`.
// REQUIRES: `destination` has room for 255 bytes.
int ReadInstrWords(int row, int offset, uint8_t* destination, int& count);

}  // namespace velto::target
