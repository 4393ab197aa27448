// ApplyCopyFile.
#include "files/copy_file.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "files/config_lines.h"
#include "target/target_commands.h"
#include "target/target_config.h"
#include "link/result_codes.h"

namespace velto::files {
namespace {

namespace rc = link::rc;

// TargetIdentity() reads word[0] to word[2], so a shorter answer cannot be decoded.
constexpr int kIdentityAnswerBytes = target::kInstrWordBytes;
constexpr uint8_t kErasedByte = 0xFF;

// The zeros matter: a field whose line does not match its format is compared as 0 later, not
// reported when it is read.
struct CopyHeader {
  int major = 0, minor = 0, micro = 0;
  unsigned platform = 0;
  unsigned device = 0;
  unsigned source_lowest = 0, source_highest = 0;
  unsigned destination = 0;
};

bool IsFormatOneHundred(const CopyHeader& header) {
  return header.major == 1 && header.minor == 0 && header.micro == 0;
}

// Reads the header; fields that do not match their format stay 0. kOk, kConfigHeader or
// kCopyFormatVersion.
int ReadHeader(ConfigLines& lines, CopyHeader& header) {
  const char* line = lines.Next();
  if (line == nullptr) return rc::kConfigHeader;
  // The one-digit widths split the two decimals: 1.00 gives 1, 0, 0 and passes, while 1.10 gives
  // 1, 1, 0 and is refused.
  std::sscanf(line, "Format Version = %d.%01d%01d", &header.major, &header.minor, &header.micro);
  // Other versions lay out their header differently; reading on would take it for copy lines.
  if (!IsFormatOneHundred(header)) return rc::kCopyFormatVersion;
  if ((line = lines.Next()) == nullptr) return rc::kConfigHeader;
  std::sscanf(line, "Platform = 0x%04X", &header.platform);
  if ((line = lines.Next()) == nullptr) return rc::kConfigHeader;
  std::sscanf(line, "Device = 0x%04X", &header.device);
  if ((line = lines.Next()) == nullptr) return rc::kConfigHeader;
  std::sscanf(line, "Source Device Version = 0x%04X to 0x%04X", &header.source_lowest, &header.source_highest);
  if ((line = lines.Next()) == nullptr) return rc::kConfigHeader;
  std::sscanf(line, "Destination Device Version = 0x%04X", &header.destination);
  return rc::kOk;
}

// kOk with `target_erased` set when the target holds no firmware: nothing is to be copied.
int CheckIdentities(TargetReader& target, const FlashImage& image, const CopyHeader& header, bool& target_erased) {
  // The image is checked before the target is asked for anything, so a file meant for other
  // firmware is refused without a target read.
  FirmwareIdentity ours = ImageIdentity(image);
  if (ours.Version != static_cast<uint16_t>(header.destination)) return rc::kCopyDestVersion;
  // DeviceCode has only six bits, so a header value above 0x3F matches no image.
  if (ours.DeviceCode != header.device) return rc::kCopyImageDevice;

  uint8_t word[kInstrWordReadBytes] = {};
  int count = 0;
  if (int result = target.ReadInstrWord16(word, count); result != rc::kOk) return result;
  if (count < kIdentityAnswerBytes) return rc::kWrongAnswer;
  FirmwareIdentity theirs = TargetIdentity(word);
  // This must come before the range test: an erased word reads as version 0xFFFF, which a normal
  // source range would refuse with kCopySourceVersion.
  target_erased = theirs.Erased();
  if (target_erased) return rc::kOk;
  // Both ends belong to the range. If the header line did not match, both are 0 and only version 0
  // passes.
  if (theirs.Version < static_cast<uint16_t>(header.source_lowest) ||
      theirs.Version > static_cast<uint16_t>(header.source_highest)) {
    return rc::kCopySourceVersion;
  }
  if (theirs.DeviceCode != header.device) return rc::kCopyTargetDevice;
  return rc::kOk;
}

int CopyRanges(ConfigLines& lines, FlashImage& image, int* line_out) {
  // The source limit is the smaller of the chip's data flash and the buffer holding its copy, so a
  // line can neither use bytes the chip lacks nor read past the array.
  const uint32_t source_bytes = std::min<uint32_t>(target::LookupTargetGeometry(image.DeviceType).DataFlashSz,
                                                   kDataFlashAreaBytes);
  while (const char* line = lines.Next()) {
    unsigned source = 0, destination = 0, count = 0;
    if (std::sscanf(line, "Src = 0x%06X, Dest = 0x%06X, Num = 0x%04X", &source, &destination, &count) != 3) {
      continue;  // not a copy line
    }
    if (count == 0) continue;
    // The sums are 64-bit so they cannot wrap: a field written as -1 scans as 0xFFFFFFFF, and with
    // a count of 1 a 32-bit sum would be 0 and pass. With the 2048-byte area, Dest 0x7E0 and Num
    // 0x20 end exactly at 2048 and fit; Dest 0x7F0 ends at 2064 and is refused.
    if (uint64_t{source} + count > source_bytes || uint64_t{destination} + count > kDataFlashAreaBytes) {
      if (line_out != nullptr) *line_out = lines.line_number();
      return rc::kConfigOutOfBounds;
    }
    // Sources come from the untouched target copy, never from the area being patched, so no line
    // sees the result of an earlier one. Where destinations overlap, the later line wins.
    std::memmove(image.DataFlashArea + destination, image.TargetDataFlashCopy + source, count);
    AddToCount(image.CopiedByteCount, static_cast<int32_t>(count));
  }
  return rc::kOk;
}

}  // namespace

int ApplyCopyFile(TargetReader& target, const char* path, FlashImage* image, int* line_out) {
  if (image == nullptr) return rc::kFailure;
  ConfigLines lines;
  if (!lines.Open(path)) return rc::kConfigOpen;
  CopyHeader header;
  if (int result = ReadHeader(lines, header); result != rc::kOk) {
    if (result == rc::kCopyFormatVersion && line_out != nullptr) *line_out = lines.line_number();
    // A read error also makes Next() return nullptr, which ReadHeader() reports as a short header;
    // Failed() tells the two apart.
    return lines.Failed() ? rc::kConfigOpen : result;
  }

  // A device of 0xFFFF skips the whole identity check, including the image's version and the early
  // exit for an erased target.
  if (header.device != kAnyDevice) {
    bool target_erased = false;
    if (int result = CheckIdentities(target, *image, header, target_erased); result != rc::kOk) return result;
    if (target_erased) return rc::kOk;
  }
  // Rows the answer leaves short keep the erased value rather than whatever was there before.
  std::memset(image->TargetDataFlashCopy, kErasedByte, sizeof image->TargetDataFlashCopy);
  // DeviceType must already be set in the image, since it goes to this read and also selects the
  // geometry that bounds the copies.
  if (int result = target.ReadDataFlash(image->DeviceType, image->TargetDataFlashCopy); result != rc::kOk) {
    return result;
  }
  const int result = CopyRanges(lines, *image, line_out);
  // A read that failed ends the copy lines early: the file is unreadable, not short.
  return lines.Failed() ? rc::kConfigOpen : result;
}

}  // namespace velto::files
