// A fresh flash image for the configuration-file targets: erased, with an identity in word 16
// taken from the input (its first byte's top bit says whether word 16 is programmed at all).
#pragma once

#include <cstring>
#include <memory>

#include "files/flash_image.h"
#include "fuzz/fuzz_support.h"

namespace velto::fuzz {

inline std::unique_ptr<files::FlashImage> ImageWithIdentity(Input& in) {
  auto image = files::NewFlashImage();
  std::memset(image->DataFlashArea, 0xFF, sizeof image->DataFlashArea);
  std::memset(image->InstrBuffer, 0xFF, sizeof image->InstrBuffer);
  const uint8_t identity = in.Byte();
  const uint16_t version = in.Word();
  if (identity & 0x80) {
    uint8_t* slot = image->InstrBuffer + files::kIdentityByte;
    slot[0] = 0;
    slot[1] = identity & files::kDeviceCodeMask;
    slot[2] = static_cast<uint8_t>(version >> 8);
    slot[3] = static_cast<uint8_t>(version);
  }
  return image;
}

}  // namespace velto::fuzz
