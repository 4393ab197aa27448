// Fuzzes ApplyCopyFile against an emulated board in process. The first bytes choose the target's
// device type and word 16 and the image's word 16; the rest is the file. A copy file only reads
// the target: the emulated flash must come out unchanged, and the image's instruction part too.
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

namespace {

namespace rc = velto::link::rc;
using velto::files::FlashImage;

constexpr uint16_t kDeviceTypes[] = {0x0104, 0x0200, 0x0202, 0x0300};

void Check(bool ok, const char* what) { velto::fuzz::Check(ok, "copy_file_fuzz", what); }

bool CopyCode(int code) {
  switch (code) {
    case rc::kOk: case rc::kPutShort: case rc::kNoAnswer: case rc::kWrongAnswer: case rc::kConfigOpen:
    case rc::kConfigHeader: case rc::kConfigOutOfBounds: case rc::kCopyFormatVersion: case rc::kCopySourceVersion:
    case rc::kCopyTargetDevice: case rc::kCopyDestVersion: case rc::kCopyImageDevice:
    // adapter errors of the direct reads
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
  velto::fuzz::BoardLink link;
  auto& chip = link.board().chip();
  const uint8_t choice = in.Byte();
  chip.set_device_type(kDeviceTypes[choice % std::size(kDeviceTypes)]);
  if (choice & 0x80) std::fill(chip.instr_flash().begin(), chip.instr_flash().end(), 0x3FFFFF);  // erased word 16
  for (size_t i = 0; i < chip.data_flash().size(); ++i) chip.data_flash()[i] = static_cast<uint8_t>(i * 7 + choice);
  const auto flash_before = chip.data_flash();
  const auto instr_before = chip.instr_flash();

  auto image = velto::fuzz::ImageWithIdentity(in);
  image->DeviceType = chip.device_type();
  std::vector<uint8_t> instr_image(image->InstrBuffer, image->InstrBuffer + sizeof image->InstrBuffer);
  const std::vector<uint8_t> file = in.Rest();
  const std::string path = velto::fuzz::WriteScratch("copy.cfg", file.data(), file.size());

  const int code = velto::files::ApplyCopyFile(path.c_str(), image.get());
  Check(CopyCode(code), "a code outside the copy file's table");
  Check(chip.data_flash() == flash_before && chip.instr_flash() == instr_before, "the target's flash changed");
  Check(std::memcmp(image->InstrBuffer, instr_image.data(), instr_image.size()) == 0, "the instruction image changed");
  Check(image->CopiedByteCount >= 0, "a negative CopiedByteCount");
  return 0;
}
