// The in-memory picture of the target chip's two flash memories, filled by the S-record loader and
// patched by the configuration files before a programming method programs or compares it.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>

#include "target/target_commands.h"

namespace velto::files {

inline constexpr int kInstrBufferBytes = 0x18000;  // 24,576 instruction words of 4 bytes
inline constexpr int kInstrSlotBytes = 4;          // byte 0 unused, then bits 16-23, 8-15, 0-7
inline constexpr int kDataFlashAreaBytes = target::kDataFlashAreaBytes;

// Instruction word 16 carries the firmware's device code (bits 16..21) and version (bits 0..15).
inline constexpr int kIdentityWord = 16;
inline constexpr int kIdentityByte = kIdentityWord * kInstrSlotBytes;  // 64
inline constexpr uint8_t kDeviceCodeMask = 0x3F;
inline constexpr uint16_t kErasedVersion = 0xFFFF;
inline constexpr uint8_t kErasedDeviceCode = 0x3F;

// Large (over 100 KB): make it with NewFlashImage, never on the stack.
struct FlashImage {
  uint16_t DeviceType;                          // target's answer to 0x0D at 0x17, read first
  uint8_t DataFlashArea[kDataFlashAreaBytes];   // byte i = data-flash offset i; 0xFF unloaded
  int32_t DataFlashCount;                       // S-record data bytes copied into DataFlashArea
  uint8_t TargetDataFlashCopy[kDataFlashAreaBytes];  // the target's data flash (copy file only)
  int32_t CopiedByteCount;                      // bytes copied by copy-file lines
  int32_t ParameterByteCount;                   // bytes written by the parameter file
  uint8_t InstrBuffer[kInstrBufferBytes];       // word w at 4w..4w+3; 0xFF unloaded
  int32_t InstrByteCount;                       // S-record data bytes copied into InstrBuffer
  bool TerminationSeen;                         // the file ended in an S7, S8 or S9 record
  // What a host checks before it lets an image reach a board (the loader itself goes on without
  // them): the data records read (S1/S2/S3, also those placed nowhere), and the termination
  // record's line and whether its checksum matches.
  int32_t DataRecords;
  int32_t TerminationLine;                      // 0 when no termination record was read
  bool TerminationChecksumGood;
};

// Zero-initialised image on the heap.
inline std::unique_ptr<FlashImage> NewFlashImage() { return std::make_unique<FlashImage>(); }

// Adds to one of the image's byte counts. The counts are sums of record and line lengths, so a
// file that repeats addresses could wrap them; they stop at the largest value instead, which
// every size check still refuses.
inline void AddToCount(int32_t& counter, int32_t amount) {
  counter = counter > std::numeric_limits<int32_t>::max() - amount ? std::numeric_limits<int32_t>::max()
                                                                    : counter + amount;
}

// The firmware identity held in an instruction word 16.
struct FirmwareIdentity {
  uint8_t DeviceCode;  // six bits
  uint16_t Version;
  bool Erased() const { return Version == kErasedVersion && DeviceCode == kErasedDeviceCode; }
};

// Word 16 of the image: byte 65 low six bits, bytes 66 and 67 high byte first.
inline FirmwareIdentity ImageIdentity(const FlashImage& image) {
  const uint8_t* slot = image.InstrBuffer + kIdentityByte;
  return {static_cast<uint8_t>(slot[1] & kDeviceCodeMask),
          static_cast<uint16_t>((slot[2] << 8) | slot[3])};
}

// Word 16 as the target answers it (3 bytes, low byte first).
inline FirmwareIdentity TargetIdentity(const uint8_t* word) {
  return {static_cast<uint8_t>(word[2] & kDeviceCodeMask),
          static_cast<uint16_t>(word[0] | (word[1] << 8))};
}

}  // namespace velto::files
