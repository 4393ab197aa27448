// The copy file: ranges of the target's present data flash carried over into the new image, so that
// values stored in the chip survive a firmware update.
#pragma once

#include "files/flash_image.h"
#include "files/target_reader.h"

namespace velto::files {

inline constexpr unsigned kAnyDevice = 0xFFFF;

// Applies the copy file at `path` to `image`, reading the target's word 16 and data flash through
// `target`. Result codes (link::rc):
//   kFailure  no image;  kConfigOpen  not openable, no regular file or pipe, or a read failed;
//   kConfigHeader  the file ended inside its five header lines;
//   kCopyFormatVersion  its format version is not 1.00 (refused after the first header line);
//   kCopyDestVersion / kCopyImageDevice  the image's version / device code differs from the file's;
//   kCopySourceVersion / kCopyTargetDevice  the target's version / device code does not match;
//   kWrongAnswer  the target's word 16 answer held fewer than 3 bytes;
//   kConfigOutOfBounds  a copy line reads past the target's data flash or writes past 2048 bytes
//   (refused, the copies before it stay made);
//   the codes of `target`'s reads unchanged.
// A target with an erased word 16 returns kOk and nothing is copied. Lines that are neither
// comments nor copy lines are skipped.
// `line`, when given, is set to the line of a copy refused with kConfigOutOfBounds or of a format
// version refused with kCopyFormatVersion.
int ApplyCopyFile(TargetReader& target, const char* path, FlashImage* image, int* line = nullptr);

}  // namespace velto::files
