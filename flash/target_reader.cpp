// LinkTargetReader: each read is one of target/'s direct reads.
#include "flash/target_reader.h"

#include "files/flash_image.h"
#include "target/target_commands.h"

namespace velto::flash {

namespace {
constexpr int kIdentityRow = 0;  // word 16 lies in instruction row 0
}  // namespace

int LinkTargetReader::ReadDeviceType(uint16_t& type) { return target::ReadTargetDeviceType(type); }

int LinkTargetReader::ReadInstrWord16(uint8_t* destination, int& count) {
  return target::ReadInstrWords(kIdentityRow, files::kIdentityWord, destination, count);
}

int LinkTargetReader::ReadDataFlash(uint16_t device_type, uint8_t* destination) {
  return target::ReadDataFlashFromTarget(device_type, destination);
}

}  // namespace velto::flash
