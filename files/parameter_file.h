// The parameter file: typed values laid out one after another from the start of the data flash.
#pragma once

#include <cstdint>

#include "files/flash_image.h"

namespace velto::files {

// Type codes (the low byte of the line's code).
inline constexpr int kParamSigned16 = 0;
inline constexpr int kParamUnsigned16 = 1;
inline constexpr int kParamHex16 = 2;
inline constexpr int kParamSigned8 = 3;
inline constexpr int kParamUnsigned8 = 4;
inline constexpr int kParamHex8 = 5;
inline constexpr int kParamFloat = 6;
inline constexpr int kParamString = 128;  // 128 + s: a string field of s bytes
inline constexpr int kMaxParamBytes = 127;

// Converts `text` by `type` into `bytes` (room for kMaxParamBytes) and sets `count` to the bytes
// the type occupies. False when the text does not convert: a fixed-size type then still occupies
// its bytes and they are all zero (so 0.0, which the float form cannot express, writes zeros);
// a type code 7..127 occupies nothing. A string shorter than its field is padded with zeros.
bool ConvertParameter(int type, const char* text, uint8_t* bytes, int& count);

// Applies the parameter file at `path` to `image`. Result codes (link::rc):
//   kFailure  no image;  kConfigOpen  not openable, no regular file or pipe, or a read failed;
//   kConfigHeader  the file ended inside its four header lines;
//   kParamVersion / kParamDevice  the image's version / device code does not match the header
//   (unless word 16 is erased);  kConfigOutOfBounds  a parameter would run past the 2048 bytes of
//   the data-flash area (refused, the bytes before it stay written).
// Lines without exactly six double quotes, or without a type code, write nothing.
// `line`, when given, is set to the line of a parameter refused with kConfigOutOfBounds.
int ApplyParameterFile(const char* path, FlashImage* image, int* line = nullptr);

}  // namespace velto::files
