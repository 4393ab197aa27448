// What the target chip says about itself, read as the programming methods read it: its device
// type (which selects the data-flash geometry) and its firmware word (instruction word 16, the
// device code and firmware version the configuration files check). Both are reads at the flash
// address; selecting the word's row moves the chip's read pointer and writes no flash.
#pragma once

#include <cstdint>

#include "files/flash_image.h"
#include "target/target_config.h"

namespace velto::flash {

struct TargetIdentityReport {
  uint16_t device_type = 0;
  target::TargetGeometry geometry{};
  uint32_t firmware_word = 0;  // 22 bits
  files::FirmwareIdentity firmware{};
};

// kOk with every field filled, or the result of the first read that failed (the later reads are
// not made).
int ReadTargetIdentity(TargetIdentityReport& report);

}  // namespace velto::flash
