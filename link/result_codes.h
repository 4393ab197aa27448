// The result codes of the host interface. Several numbers carry more than one meaning; each
// meaning has its own name so that the code says which one it returns.
#pragma once

#include <cstdint>
#include <string_view>

namespace velto::link::rc {

inline constexpr int kOk = 0;
inline constexpr int kPutShort = 2;              // the driver put fewer bytes than the packet holds
inline constexpr int kAdapterCode91 = 3;         // error answer, adapter code 0x91 (both maps)
inline constexpr int kAdapterCode95 = 5;         // error answer, adapter code 0x95
inline constexpr int kArrayShorterThanWrite = 5; // WriteReadI2CBusBlock: array shorter than nWR_size
inline constexpr int kAdapterOtherError = 6;     // error answer, code outside 0x91..0x95; 0x96 (failure map)
inline constexpr int kBadArgument = 7;           // an argument is refused
inline constexpr int kNoAnswer = 8;              // no valid answer in time; a stream's answers stopped
inline constexpr int kTooLong = 9;               // does not fit a packet; length negative or above the array
inline constexpr int kWrongAnswer = 10;          // answer of another kind; stray packet; bad tag in a stream
inline constexpr int kThreadStart = 11;          // a worker thread failed to start
inline constexpr int kCompareMismatch = 11;      // CompareSrecWithCfg: the target differs from the image
inline constexpr int kFailure = 12;              // failure-map 0x80 or not a failure answer; I2C read; no image
inline constexpr int kCancelled = 34;            // the user cancelled a flash stream
inline constexpr int kDataFlashSum = 51;         // the data-flash sum read back differs
inline constexpr int kRowSum = 52;               // an instruction row sum read back differs
inline constexpr int kAdapterStatus1 = 772;      // 0x304: adapter code 0x93; I2C read status 1
inline constexpr int kAdapterCode92 = 260;       // 0x104: error answer, adapter code 0x92 or 0x94
inline constexpr int kI2cStatus2 = 92;
inline constexpr int kI2cStatus3 = 94;
// Failure answers of the flash receivers whose code is the adapter's, read as decimal digits.
inline constexpr int kAdapterFailure81 = 81;
inline constexpr int kAdapterFailure82 = 82;
inline constexpr int kAdapterFailure83 = 83;
inline constexpr int kAdapterFailure84 = 84;
inline constexpr int kAdapterFailure85 = 85;
inline constexpr int kAdapterFailure86 = 86;
inline constexpr int kAdapterFailure87 = 87;
inline constexpr int kAdapterFailure88 = 88;
inline constexpr int kAdapterFailure90 = 90;
inline constexpr int kAdapterFailure92 = 92;
inline constexpr int kAdapterFailure94 = 94;
inline constexpr int kAdapterFailure95 = 95;
inline constexpr int kAdapterFailure97 = 97;
inline constexpr int kAdapterFailure98 = 98;
inline constexpr int kAdapterFailure99 = 99;
inline constexpr int kGeneralFailure = 100;      // lock failed (packets); failure map; script; read-back row
inline constexpr int kLockFailed = 110;          // locking an array's data failed
inline constexpr int kOutputArray = 111;         // preparing an output array failed
inline constexpr int kSrecOpen = 221;            // S-record file name missing or empty, or not openable
inline constexpr int kSrecNotS = 222;            // a line does not begin with 'S'
inline constexpr int kSrecType = 223;            // record type S4, S6 or not a digit
inline constexpr int kSrecChecksum = 224;        // a checksum does not match
inline constexpr int kSrecCount = 225;           // S5 count differs; Compare: byte count not a multiple of 4
inline constexpr int kSrecRecordShort = 226;     // a record's byte count does not fit its line or address
inline constexpr int kConfigOpen = 227;          // a configuration file cannot be opened
inline constexpr int kConfigHeader = 228;        // a configuration file ended inside its header
inline constexpr int kConfigOutOfBounds = 229;   // a configuration line reaches outside the data flash
inline constexpr int kCopyFormatVersion = 230;   // copy file: format version other than 1.00
inline constexpr int kCopySourceVersion = 231;
inline constexpr int kCopyTargetDevice = 232;
inline constexpr int kCopyDestVersion = 233;
inline constexpr int kCopyImageDevice = 234;
inline constexpr int kParamVersion = 235;
inline constexpr int kParamDevice = 236;
inline constexpr int kImageTooLarge = 237;       // image counts exceed the flash buffers
inline constexpr int kRunTooLarge = 238;         // a run needs more rows or blocks than its tags name
inline constexpr int kBadDelay = 239;            // a delay argument outside its accepted range

// One line saying what `code` means (all of its meanings where it has several), for the
// command-line host and the scripting modules. Unknown codes get a generic text.
std::string_view ResultText(int code);
// The one meaning of a code that applies to `method` (either of its names): for a code with
// several meanings, the one that method gives; ResultText(code) for every other code.
std::string_view ResultTextFor(std::string_view method, int code);

}  // namespace velto::link::rc
