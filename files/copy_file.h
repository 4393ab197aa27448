// The copy file: ranges of the target's present data flash carried over into the new image, so that
// values stored in the chip survive a firmware update.
#pragma once

#include "files/flash_image.h"
#include "files/target_reader.h"

namespace velto::files {

inline constexpr unsigned kAnyDevice = 0xFFFF;

// Applies the copy file at `path` to `image`, reading the target's word 16 and data flash through
// `target`.
// Result codes:
//   12  no image;  227  not openable, no regular file or pipe, or a read failed;
//   228  the file ended inside its five header lines;
//   230  its format version is not 1.00 (refused after the first header line);
//   233 / 234  the image's version / device code differs from the file's;
//   231 / 232  the target's version / device code does not match;
//   10  the target's word 16 answer held fewer than 3 bytes;
//   229  a copy line reads past the target's data flash or writes past 2048 bytes (refused, the
//   copies before it stay made);
//   the codes of `target`'s reads unchanged.
// A target with an erased word 16 returns 0 and nothing is copied. Lines that are neither
// comments nor copy lines are skipped.
int ApplyCopyFile(TargetReader& target, const char* path, FlashImage* image);

}  // namespace velto::files
