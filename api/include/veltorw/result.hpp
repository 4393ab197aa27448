// The results of libveltorw: the control's method result codes (Result), the driver's open and
// close results (OpenResult), their texts, and Reply<T>, a result with the value a method reads.
#pragma once

#include <cstdint>
#include <string>

namespace veltorw {

// A method's 16-bit result code. Several numbers carry more than one meaning; each meaning has
// its own name, so some names share a value (kAdapterCode95 and kArrayShorterThanWrite are 5,
// kThreadStart and kCompareMismatch are 11, ...). ResultText gives every meaning of a number.
enum class Result : int {
  kOk = 0,
  kPutShort = 2,               // the driver put fewer bytes than the packet holds
  kAdapterCode91 = 3,          // error answer, adapter code 0x91
  kAdapterCode95 = 5,          // error answer, adapter code 0x95
  kArrayShorterThanWrite = 5,  // WriteReadI2CBusBlock: data shorter than the write size
  kAdapterOtherError = 6,      // error answer with another code
  kBadArgument = 7,            // an argument is refused (also: a value its parameter cannot hold)
  kNoAnswer = 8,               // no valid answer in time
  kTooLong = 9,                // does not fit a packet, or a length outside the data
  kWrongAnswer = 10,           // an answer of another kind
  kThreadStart = 11,           // a worker thread failed to start
  kCompareMismatch = 11,       // CompareSrecWithCfg: the target differs from the image
  kFailure = 12,               // a failure answer; I2C read; no image
  kCancelled = 34,             // the run was cancelled (the progress callback returned false)
  kDataFlashSum = 51,          // the data-flash sum read back differs
  kRowSum = 52,                // an instruction row's sum read back differs
  kAdapterStatus1 = 772,       // adapter code 0x93; I2C read status 1
  kAdapterCode92 = 260,        // error answer, adapter code 0x92 or 0x94
  kI2cStatus2 = 92,
  kI2cStatus3 = 94,
  kAdapterFailure81 = 81,      // failure answers of a flash run: the adapter's code as decimal digits
  kAdapterFailure82 = 82,
  kAdapterFailure83 = 83,
  kAdapterFailure84 = 84,
  kAdapterFailure85 = 85,
  kAdapterFailure86 = 86,
  kAdapterFailure87 = 87,
  kAdapterFailure88 = 88,
  kAdapterFailure90 = 90,
  kAdapterFailure92 = 92,
  kAdapterFailure94 = 94,
  kAdapterFailure95 = 95,
  kAdapterFailure97 = 97,
  kAdapterFailure98 = 98,
  kAdapterFailure99 = 99,
  kGeneralFailure = 100,       // lock failed; failure map; script; read-back row
  kLockFailed = 110,           // locking an array's data failed
  kOutputArray = 111,          // preparing an output array failed
  kSrecOpen = 221,             // the S-record file name is empty or the file cannot be opened
  kSrecNotS = 222,             // a line does not begin with 'S'
  kSrecType = 223,             // record type S4, S6 or not a digit
  kSrecChecksum = 224,         // a checksum does not match
  kSrecCount = 225,            // the S5 count differs
  kSrecRecordShort = 226,      // a record's byte count does not fit its line or address
  kConfigOpen = 227,           // a configuration file cannot be opened
  kConfigHeader = 228,         // a configuration file ended inside its header
  kConfigOutOfBounds = 229,    // a configuration line reaches outside the data flash
  kCopyFormatVersion = 230,    // copy file: format version other than 1.00
  kCopySourceVersion = 231,
  kCopyTargetDevice = 232,
  kCopyDestVersion = 233,
  kCopyImageDevice = 234,
  kParamVersion = 235,
  kParamDevice = 236,
  kImageTooLarge = 237,        // the image exceeds the flash buffers
  kRunTooLarge = 238,          // a run needs more rows or blocks than its tags name
  kBadDelay = 239,             // a delay argument outside its accepted range
};

// One line saying what `result` means (every meaning where its number has several); a number
// without a name gets a generic text.
std::string ResultText(Result result);

// What OpenDevice and CloseDevice report: the driver's results, which are numbered apart from the
// method results (3 here is "a board is open already", not an adapter error).
enum class OpenResult : int {
  kOk = 0,
  kUnknownBoard = 1,    // the name selects no board, or its options are malformed
  kCannotConnect = 2,   // the board could not be reached (host, port, device)
  kAlreadyOpen = 3,     // a board is open already; it stays open
  kBadStateFile = 4,    // emu:PATH names a file that is not a valid board state
  kNotOpen = 5,         // CloseDevice with no board open
  kSaveFailed = 6,      // CloseDevice closed the board but could not save its state
  kInUse = 7,           // another host holds the board (its server, tty or state file)
};

// One line saying what `result` means; an unknown number gets a generic text with it.
std::string OpenResultText(OpenResult result);

// A method's result with the value it reads. `value` holds what the method read when `result` is
// kOk (and, where a method says so, also for some other results); otherwise it is the type's
// default.
template <typename T>
struct Reply {
  Result result = Result::kOk;
  T value{};

  bool ok() const { return result == Result::kOk; }
  explicit operator bool() const { return ok(); }
};

}  // namespace veltorw
