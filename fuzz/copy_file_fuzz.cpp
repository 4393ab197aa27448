// Fuzzes ApplyCopyFile against a reader over the emulator's chip: no link, no board. The first
// bytes choose the target's device type, whether its word 16 is erased, whether its reads fail
// (and with which code) and the image's word 16; the rest is the file. The image's instruction
// part must come out unchanged, and nothing may be copied when the target could not be read.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "files/copy_file.h"
#include "files/flash_image.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/image_input.h"
#include "link/result_codes.h"
#include "tests/files/chip_reader.h"

namespace {

namespace rc = velto::link::rc;
using velto::files::FlashImage;

constexpr uint16_t kDeviceTypes[] = {0x0104, 0x0200, 0x0202, 0x0300};
// The identity the emulated board's firmware carries: device code 2, version 0x0110.
constexpr uint32_t kFirmwareWord16 = (0x02u << 16) | 0x0110u;

// Bits 4..6 of the choice: 0 the target answers; otherwise how its reads go wrong.
constexpr int kShortWordAnswer = -1;
constexpr int kFaults[] = {rc::kOk, rc::kPutShort, rc::kNoAnswer, rc::kWrongAnswer, rc::kAdapterCode91,
                           rc::kAdapterCode92, rc::kAdapterStatus1, kShortWordAnswer};

void Check(bool ok, const char* what) { velto::fuzz::Check(ok, "copy_file_fuzz", what); }

bool CopyCode(int code) {
  switch (code) {
    case rc::kOk: case rc::kPutShort: case rc::kNoAnswer: case rc::kWrongAnswer: case rc::kConfigOpen:
    case rc::kConfigHeader: case rc::kConfigOutOfBounds: case rc::kCopyFormatVersion: case rc::kCopySourceVersion:
    case rc::kCopyTargetDevice: case rc::kCopyDestVersion: case rc::kCopyImageDevice:
    // adapter errors of the target's reads
    case rc::kAdapterCode91: case rc::kAdapterCode95: case rc::kAdapterOtherError: case rc::kAdapterStatus1:
    case rc::kAdapterCode92:
      return true;
    default:
      return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velto::fuzz::Input in(data, size);
  const uint8_t choice = in.Byte();
  velto::files::testing::ChipReader target(kDeviceTypes[choice % std::size(kDeviceTypes)]);
  target.chip().instr_flash()[velto::files::kIdentityWord] = (choice & 0x80) ? velto::target::kErasedInstrWord : kFirmwareWord16;
  for (size_t i = 0; i < target.data_flash().size(); ++i) target.data_flash()[i] = static_cast<uint8_t>(i * 7 + choice);
  const int fault = kFaults[(choice >> 4) & 0x07];
  if (fault == kShortWordAnswer) {
    target.word_answer_bytes = 2;
  } else if (fault != rc::kOk) {
    target.answer = false;
    target.failure = fault;
  }

  auto image = velto::fuzz::ImageWithIdentity(in);
  image->DeviceType = target.device_type();
  std::vector<uint8_t> instr_image(image->InstrBuffer, image->InstrBuffer + sizeof image->InstrBuffer);
  const std::vector<uint8_t> file = in.Rest();
  const std::string path = velto::fuzz::WriteScratch("copy.cfg", file.data(), file.size());

  const int code = velto::files::ApplyCopyFile(target, path.c_str(), image.get());
  Check(CopyCode(code), "a code outside the copy file's table");
  Check(std::memcmp(image->InstrBuffer, instr_image.data(), instr_image.size()) == 0, "the instruction image changed");
  Check(image->CopiedByteCount >= 0, "a negative CopiedByteCount");
  Check(target.answer || image->CopiedByteCount == 0, "bytes copied from a target that did not answer");
  return 0;
}
