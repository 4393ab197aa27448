// The texts of Result and OpenResult. Every Result is checked here, at compile time, against the
// result code of the same name (link/result_codes.h), and its text is that code's text.
#include <array>
#include <utility>

#include "driver/open_result_text.h"
#include "driver/veltousb.h"
#include "link/result_codes.h"
#include "veltorw/result.hpp"

namespace veltorw {
namespace {

namespace rc = velto::link::rc;

// Each public name beside the host's code of that name.
constexpr std::pair<Result, int> kResults[] = {
    {Result::kOk, rc::kOk},
    {Result::kPutShort, rc::kPutShort},
    {Result::kAdapterCode91, rc::kAdapterCode91},
    {Result::kAdapterCode95, rc::kAdapterCode95},
    {Result::kArrayShorterThanWrite, rc::kArrayShorterThanWrite},
    {Result::kAdapterOtherError, rc::kAdapterOtherError},
    {Result::kBadArgument, rc::kBadArgument},
    {Result::kNoAnswer, rc::kNoAnswer},
    {Result::kTooLong, rc::kTooLong},
    {Result::kWrongAnswer, rc::kWrongAnswer},
    {Result::kThreadStart, rc::kThreadStart},
    {Result::kCompareMismatch, rc::kCompareMismatch},
    {Result::kFailure, rc::kFailure},
    {Result::kCancelled, rc::kCancelled},
    {Result::kDataFlashSum, rc::kDataFlashSum},
    {Result::kRowSum, rc::kRowSum},
    {Result::kAdapterStatus1, rc::kAdapterStatus1},
    {Result::kAdapterCode92, rc::kAdapterCode92},
    {Result::kI2cStatus2, rc::kI2cStatus2},
    {Result::kI2cStatus3, rc::kI2cStatus3},
    {Result::kAdapterFailure81, rc::kAdapterFailure81},
    {Result::kAdapterFailure82, rc::kAdapterFailure82},
    {Result::kAdapterFailure83, rc::kAdapterFailure83},
    {Result::kAdapterFailure84, rc::kAdapterFailure84},
    {Result::kAdapterFailure85, rc::kAdapterFailure85},
    {Result::kAdapterFailure86, rc::kAdapterFailure86},
    {Result::kAdapterFailure87, rc::kAdapterFailure87},
    {Result::kAdapterFailure88, rc::kAdapterFailure88},
    {Result::kAdapterFailure90, rc::kAdapterFailure90},
    {Result::kAdapterFailure92, rc::kAdapterFailure92},
    {Result::kAdapterFailure94, rc::kAdapterFailure94},
    {Result::kAdapterFailure95, rc::kAdapterFailure95},
    {Result::kAdapterFailure97, rc::kAdapterFailure97},
    {Result::kAdapterFailure98, rc::kAdapterFailure98},
    {Result::kAdapterFailure99, rc::kAdapterFailure99},
    {Result::kGeneralFailure, rc::kGeneralFailure},
    {Result::kLockFailed, rc::kLockFailed},
    {Result::kOutputArray, rc::kOutputArray},
    {Result::kSrecOpen, rc::kSrecOpen},
    {Result::kSrecNotS, rc::kSrecNotS},
    {Result::kSrecType, rc::kSrecType},
    {Result::kSrecChecksum, rc::kSrecChecksum},
    {Result::kSrecCount, rc::kSrecCount},
    {Result::kSrecRecordShort, rc::kSrecRecordShort},
    {Result::kConfigOpen, rc::kConfigOpen},
    {Result::kConfigHeader, rc::kConfigHeader},
    {Result::kConfigOutOfBounds, rc::kConfigOutOfBounds},
    {Result::kCopyFormatVersion, rc::kCopyFormatVersion},
    {Result::kCopySourceVersion, rc::kCopySourceVersion},
    {Result::kCopyTargetDevice, rc::kCopyTargetDevice},
    {Result::kCopyDestVersion, rc::kCopyDestVersion},
    {Result::kCopyImageDevice, rc::kCopyImageDevice},
    {Result::kParamVersion, rc::kParamVersion},
    {Result::kParamDevice, rc::kParamDevice},
    {Result::kImageTooLarge, rc::kImageTooLarge},
    {Result::kRunTooLarge, rc::kRunTooLarge},
    {Result::kBadDelay, rc::kBadDelay},
};

// Stops at the first pair whose two numbers differ. Only the pairs in kResults are compared, so a
// Result added to the enum needs a row there before this check covers it.
consteval bool ResultsMatchTheHost() {
  for (const auto& [result, code] : kResults) {
    // The cast gives the same number that ResultText below hands to the host's lookup, so equality
    // here is what ties that lookup to the right name.
    if (static_cast<int>(result) != code) return false;
  }
  return true;
}
// A number changed on one side alone stops the build here, before a caller could be shown the text
// of another result.
static_assert(ResultsMatchTheHost());

// Each public open result beside the driver's code of that name; the texts are the driver's
// (driver/open_result_text.h), which every host shows.
constexpr std::pair<OpenResult, int> kOpenResults[] = {
    {OpenResult::kOk, VELTOUSB_OK},
    {OpenResult::kUnknownBoard, VELTOUSB_UNKNOWN_BOARD},
    {OpenResult::kCannotConnect, VELTOUSB_CANNOT_CONNECT},
    {OpenResult::kAlreadyOpen, VELTOUSB_ALREADY_OPEN},
    {OpenResult::kBadStateFile, VELTOUSB_BAD_STATE_FILE},
    {OpenResult::kNotOpen, VELTOUSB_NOT_OPEN},
    {OpenResult::kSaveFailed, VELTOUSB_SAVE_FAILED},
    {OpenResult::kInUse, VELTOUSB_IN_USE},
};

// Asks two things of each pair in kOpenResults: that the numbers agree, and that the driver has a
// text for the code. The second test runs inside a consteval function, so
// velto::driver::OpenResultText has to stay usable in constant expressions, or this no longer
// compiles.
consteval bool OpenResultsMatchTheDriver() {
  for (const auto& [result, code] : kOpenResults) {
    if (static_cast<int>(result) != code || !velto::driver::OpenResultText(code)) return false;
  }
  return true;
}
// Once this holds, a value listed in kOpenResults finds its text in OpenResultText below, and the
// numbered fallback there is left for values outside the table.
static_assert(OpenResultsMatchTheDriver());

}  // namespace

// Needs no search of kResults at run time: the assertion on that table has shown that the enum's
// number is the host's code, so a cast is enough. The returned string is the caller's own copy.
std::string ResultText(Result result) { return std::string(rc::ResultText(static_cast<int>(result))); }

// Also accepts a number cast to OpenResult that has no name in the enum, and still returns a text
// for it.
std::string OpenResultText(OpenResult result) {
  const int code = static_cast<int>(result);
  if (const auto text = velto::driver::OpenResultText(code)) return std::string(*text);
  // Keeps the number visible when the driver has no text for it: a code of 42 without one would
  // read "driver result 42".
  return "driver result " + std::to_string(code);
}

}  // namespace veltorw
