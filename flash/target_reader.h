// The loaders' target reader over the link: the direct reads of target/ at the control's fixed
// target address. The programming methods hand one to the S-record loader.
#pragma once

#include <cstdint>

#include "files/target_reader.h"

namespace velto::flash {

class LinkTargetReader final : public files::TargetReader {
 public:
  int ReadDeviceType(uint16_t& type) override;
  int ReadInstrWord16(uint8_t* destination, int& count) override;
  int ReadDataFlash(uint16_t device_type, uint8_t* destination) override;
};

}  // namespace velto::flash
