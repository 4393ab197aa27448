// Fuzzes the S-record loader through the plain-or-scrambled reader. The input is loaded as a file
// as it stands (so scrambled headers are explored too); then, unless it already carries the
// scrambled header, the same text is scrambled with a key taken from its first bytes and loaded
// again: both loads must end with the same code and the same image.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "files/flash_image.h"
#include "files/scrambler.h"
#include "files/srec_file_reader.h"
#include "files/srec_loader.h"
#include "fuzz/fuzz_support.h"
#include "link/result_codes.h"

namespace {

using velto::files::FlashImage;
namespace rc = velto::link::rc;

constexpr uint16_t kDeviceTypes[] = {0x0104, 0x0200, 0x0202, 0x0300};

bool LoaderCode(int code) { return code == rc::kOk || (code >= rc::kSrecOpen && code <= rc::kSrecRecordShort); }

void Check(bool ok, const char* what) { velto::fuzz::Check(ok, "srec_loader_fuzz", what); }

int Load(uint16_t device, const std::vector<uint8_t>& file, const char* name, FlashImage& image) {
  const std::string path = velto::fuzz::WriteScratch(name, file.data(), file.size());
  const int code = velto::files::LoadSrecImageForDevice(device, path.c_str(), nullptr, nullptr, &image);
  Check(LoaderCode(code), "a code outside the loader's table");
  Check(image.InstrByteCount >= 0 && image.DataFlashCount >= 0, "a negative byte count");
  return code;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velto::fuzz::Input in(data, size);
  const uint16_t device = kDeviceTypes[in.Byte() % std::size(kDeviceTypes)];
  const int key_length = 1 + in.Byte() % 16;
  std::vector<uint8_t> key = in.Bytes(static_cast<size_t>(key_length));
  if (key.empty()) key.push_back(0x5A);
  const uint8_t mask = in.Byte();
  const std::vector<uint8_t> text = in.Rest();

  auto plain = velto::files::NewFlashImage();
  const int plain_code = Load(device, text, "plain.srec", *plain);

  const bool has_header = text.size() >= velto::files::kScrambleMagicBytes &&
                          std::memcmp(text.data(), velto::files::kScrambleMagic, velto::files::kScrambleMagicBytes) == 0;
  if (has_header) return 0;
  auto scrambled = velto::files::NewFlashImage();
  const int scrambled_code = Load(device, velto::files::ScrambleBytes(text, key, mask), "scrambled.srec", *scrambled);
  Check(plain_code == scrambled_code, "plain and scrambled forms of one text end differently");
  Check(std::memcmp(plain.get(), scrambled.get(), sizeof(FlashImage)) == 0,
        "plain and scrambled forms of one text load different images");
  return 0;
}
