// The parameter file: typed values laid out one after another from the start of the data flash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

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

// A line of a parameter file that ApplyParameterFile would not read as it is written.
struct MisreadLine {
  int line = 0;       // 1-based
  size_t length = 0;  // characters, the line feed included
  bool nul = false;   // it holds a NUL; else it is longer than a line is read
};

// The first line, among those ApplyParameterFile reads (the header and the list up to its empty
// line), that it would read other than as written, so that a host can refuse the file before its
// layout reaches a board:
// - a line longer than kConfigLineChars (the line feed counts) is read in pieces, each judged as a
//   line of its own: its parameter is lost, or a piece passes for a line, and every later
//   parameter moves. A comment line is named only when a later piece of it would count (in the
//   header, an empty piece, a piece with a double quote);
// - a line holding a NUL is parsed only up to it.
// nullopt when every line reads as written.
std::optional<MisreadLine> FindMisreadParameterLine(std::string_view text);

}  // namespace velto::files
