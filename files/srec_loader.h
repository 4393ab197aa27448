// Loads a firmware S-record file (plain or scrambled) into a FlashImage, then applies the optional
// parameter and copy configuration files to its data-flash part.
#pragma once

#include <cstdint>

#include "files/flash_image.h"
#include "files/load_stop.h"
#include "files/target_reader.h"

namespace velto::files {

// The longest line the loader reads at once; a longer line is split.
inline constexpr int kSrecLineBytes = 256;

// Reads the device type through `target`, then the S-record file at `path`, then applies
// `parameterFilePath` and `copyFilePath` (nullptr or "" for none; the copy file reads `target`
// too). Result codes (link::rc):
//   kFailure  no image;  kSrecOpen  path missing/empty, not openable, no regular file or pipe, a
//   pipe longer than kMaxSrecFileBytes, or a read that failed;  kSrecNotS  line not beginning
//   with 'S';  kSrecType  record type S4, S6 or not a digit;  kSrecChecksum  checksum mismatch;
//   kSrecCount  S5 count differs;  kSrecRecordShort  a data record's byte count is below its
//   address length + 1, or announces more pairs than its line holds;
//   the codes of target.ReadDeviceType, ApplyParameterFile and ApplyCopyFile unchanged.
// A file without a termination record (S7/S8/S9) loads as far as it goes and is not an error;
// image->TerminationSeen tells whether one ended it, so a host can warn of a file cut short.
// On failure the image is incomplete and must not be programmed.
// `stop`, when given, tells where a failed load stopped: the file it was reading (kNone when the
// device type could not be read) and the line of the failing record or configuration line (0 for
// a file that could not be opened or read, or a failure of the file as a whole); after a load
// that succeeded it is {kNone, 0}. The result code is the same with or without it.
int LoadSrecImage(TargetReader& target, const char* path, const char* parameterFilePath, const char* copyFilePath,
                  FlashImage* image, LoadStop* stop = nullptr);

// The same with the device type given instead of read, for tools that load an image with no board:
// the parameter file needs none, but a copy file is carried over from a target, so with no target
// to read `copyFilePath` must be none. One given is refused with kBadArgument before anything is
// read.
int LoadSrecImageForDevice(uint16_t device_type, const char* path, const char* parameterFilePath,
                           const char* copyFilePath, FlashImage* image, LoadStop* stop = nullptr);

}  // namespace velto::files
