// Fuzzes ApplyParameterFile. The first bytes choose the image's word 16 (erased, or a device code
// and version); the rest is the file. A parameter file writes only the data-flash area, only from
// offset 0 up to its count, and never past 2048 bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/flash_image.h"
#include "files/parameter_file.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/image_input.h"
#include "link/result_codes.h"

namespace {

namespace rc = velto::link::rc;
using velto::files::FlashImage;

void Check(bool ok, const char* what) { velto::fuzz::Check(ok, "parameter_file_fuzz", what); }

bool ParameterCode(int code) {
  switch (code) {
    case rc::kOk: case rc::kConfigOpen: case rc::kConfigHeader: case rc::kConfigOutOfBounds: case rc::kParamVersion: case rc::kParamDevice: return true;
    default: return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velto::fuzz::Input in(data, size);
  auto image = velto::fuzz::ImageWithIdentity(in);
  auto before = std::make_unique<FlashImage>(*image);
  const std::vector<uint8_t> file = in.Rest();
  const std::string path = velto::fuzz::WriteScratch("param.cfg", file.data(), file.size());

  const int code = velto::files::ApplyParameterFile(path.c_str(), image.get());
  Check(ParameterCode(code), "a code outside the parameter file's table");
  Check(image->ParameterByteCount >= 0 && image->ParameterByteCount <= velto::files::kDataFlashAreaBytes,
        "ParameterByteCount outside 0..2048");
  Check(std::memcmp(image->InstrBuffer, before->InstrBuffer, sizeof image->InstrBuffer) == 0,
        "the instruction image changed");
  const int written = image->ParameterByteCount;
  Check(std::memcmp(image->DataFlashArea + written, before->DataFlashArea + written,
                    velto::files::kDataFlashAreaBytes - written) == 0,
        "bytes past ParameterByteCount changed");
  Check(image->CopiedByteCount == 0 && image->DataFlashCount == 0 && image->InstrByteCount == 0,
        "another count changed");
  return 0;
}
