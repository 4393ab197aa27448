// Headers of the two configuration files and word 16 of an image, for the configuration tests.
#pragma once

#include <cstdio>
#include <string>

#include "files/flash_image.h"

namespace velto::files::testing {

// Builds input for the configuration tests: header and copy-line text, formatted in a stack buffer
// and returned as strings that a test joins into one file, and the image's identity word, written
// straight into InstrBuffer.
inline std::string ParameterHeader(unsigned device, unsigned lowest, unsigned highest) {
  char text[256];
  std::snprintf(text, sizeof text,
                "* parameter file\nFormat Version = 1.0\nPlatform = 0x0001\n*\nDevice = 0x%04X\n"
                "DeviceVersion = 0x%04X to 0x%04X\n",
                device, lowest, highest);
  return text;
}

inline std::string CopyHeader(unsigned device, unsigned lowest, unsigned highest, unsigned destination,
                              const char* version = "1.00") {
  char text[320];
  // The field widths are minimums, so a value above 0xFFFF prints more digits; snprintf cuts an
  // overlong version at the buffer's end.
  std::snprintf(text, sizeof text,
                "* copy file\nFormat Version = %s\nPlatform = 0x0001\nDevice = 0x%04X\n*\n"
                "Source Device Version = 0x%04X to 0x%04X\nDestination Device Version = 0x%04X\n",
                version, device, lowest, highest, destination);
  return text;
}

inline std::string CopyLine(unsigned source, unsigned destination, unsigned count) {
  char text[80];
  std::snprintf(text, sizeof text, "Src = 0x%06X, Dest = 0x%06X, Num = 0x%04X\n", source, destination, count);
  return text;
}

// Word 16 of the image: byte 65 the device code, bytes 66 and 67 the version high byte first.
inline void SetImageWord16(FlashImage& image, uint8_t device_code, uint16_t version) {
  // Device 0x05 with version 0x0200 gives the slot 00 05 02 00.
  uint8_t* slot = image.InstrBuffer + kIdentityByte;
  slot[0] = 0;
  slot[1] = device_code;
  slot[2] = static_cast<uint8_t>(version >> 8);
  slot[3] = static_cast<uint8_t>(version);
}

inline void EraseImageWord16(FlashImage& image) {
  // All four bytes become 0xFF, also the first one, which SetImageWord16 sets to 0.
  for (int i = 0; i < kInstrSlotBytes; ++i) image.InstrBuffer[kIdentityByte + i] = 0xFF;
}

}  // namespace velto::files::testing
