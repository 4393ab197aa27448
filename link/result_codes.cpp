// The texts of the result codes.
#include "link/result_codes.h"

#include <array>
#include <utility>

namespace velto::link::rc {
namespace {

// Turns a result code into a fixed English text by a linear search through a constant table.
// Several operations share some codes, so one text may name more than one cause, and the caller
// has to know which operation ran to tell them apart. A code without a row gets a common fallback
// text instead of an error. The texts are string literals, so a returned view stays valid for the
// whole program and nothing has to be freed.
struct CodeText {
  int code;
  std::string_view text;
};

// Rows may stand in any order as long as each code occurs once: the search stops at the first
// match, so a second row for the same code would never be reached. A new result code needs a row
// here, or ResultText reports it as unknown and the KnownCode check in the receive fuzz target
// rejects it.
constexpr CodeText kTexts[] = {
    {kOk, "success"},
    {kPutShort, "the driver put fewer bytes than the packet holds"},
    {kAdapterCode91, "the adapter reported error 0x91"},
    {kAdapterCode95, "the adapter reported error 0x95, or the array holds fewer elements than the write size"},
    {kAdapterOtherError, "the adapter reported an error outside 0x91..0x95 (or failure code 0x96)"},
    {kBadArgument, "an argument was refused (not an acceptable array, a length or a kind out of range)"},
    {kNoAnswer, "no valid answer arrived in time (in a flash run: the answers stopped)"},
    {kTooLong, "the request does not fit in a packet, or a length is negative or larger than the array"},
    {kWrongAnswer, "an answer of another kind than expected arrived (in a flash run: an unexpected tag)"},
    {kThreadStart, "a worker thread failed to start, or the target differs from the image"},
    {kFailure, "failure answer 0x80 or an unexpected packet; I2C read failed; no image; byte count not a multiple of 4"},
    {kCancelled, "cancelled by the user"},
    {kDataFlashSum, "the data-flash sum read back differs"},
    {kRowSum, "an instruction row sum read back differs"},
    {kAdapterFailure81, "the adapter reported failure 0x81"},
    {kAdapterFailure82, "the adapter reported failure 0x82"},
    {kAdapterFailure83, "the adapter reported failure 0x83"},
    {kAdapterFailure84, "the adapter reported failure 0x84"},
    {kAdapterFailure85, "the adapter reported failure 0x85"},
    {kAdapterFailure86, "the adapter reported failure 0x86"},
    {kAdapterFailure87, "the adapter reported failure 0x87"},
    {kAdapterFailure88, "the adapter reported failure 0x88"},
    {kAdapterFailure90, "the adapter reported failure 0x90"},
    {kAdapterFailure92, "the adapter reported failure 0x92, or an I2C read failed with status 2"},
    {kAdapterFailure94, "the adapter reported failure 0x94, or an I2C read failed with status 3"},
    {kAdapterFailure95, "the adapter reported failure 0x95"},
    {kAdapterFailure97, "the adapter reported failure 0x97"},
    {kAdapterFailure98, "the adapter reported failure 0x98"},
    {kAdapterFailure99, "the adapter reported failure 0x99"},
    {kGeneralFailure, "general failure (array lock, adapter failure code, packet script, or a bad read-back row)"},
    {kLockFailed, "locking an array's data failed"},
    {kOutputArray, "preparing an output array failed"},
    {kSrecOpen, "the S-record file name is missing or empty, or the file cannot be opened"},
    {kSrecNotS, "an S-record line does not begin with 'S'"},
    {kSrecType, "an S-record of type S4 or S6, or a record type that is not a digit"},
    {kSrecChecksum, "an S-record checksum does not match"},
    {kSrecCount, "the data-record count differs from the S5 record (or the instruction byte count is not a multiple of 4)"},
    {kSrecRecordShort, "an S-record's byte count does not fit its line or its address"},
    {kConfigOpen, "a configuration file cannot be opened"},
    {kConfigHeader, "a configuration file ended before its header was complete"},
    {kConfigOutOfBounds, "a configuration file line reaches outside the data flash"},
    {kCopyFormatVersion, "the copy file's format version is not 1.00"},
    {kCopySourceVersion, "copy file: the target's firmware version lies outside the source version range"},
    {kCopyTargetDevice, "copy file: the target's device code differs from the file's"},
    {kCopyDestVersion, "copy file: the image's firmware version differs from the destination version"},
    {kCopyImageDevice, "copy file: the image's device code differs from the file's"},
    {kParamVersion, "parameter file: the image's firmware version lies outside the file's version range"},
    {kParamDevice, "parameter file: the image's device code differs from the file's"},
    {kImageTooLarge, "the image holds more bytes than the flash buffers"},
    {kRunTooLarge, "the run needs more rows or blocks than its tags can name"},
    {kBadDelay, "a delay argument is out of range"},
    {kAdapterCode92, "the adapter reported error 0x92 or 0x94"},
    {kAdapterStatus1, "the adapter reported error 0x93 (or an I2C read failed with status 1)"},
};

// The codes with several meanings, each meaning with the methods it belongs to (the type
// library's names and the dispatch table's, which differ for the I2C-over-SMBus blocks); a row
// with no methods is the meaning for every other method.
struct SharedMeaning {
  int code;
  std::array<std::string_view, 2> methods;
  std::string_view text;
};

constexpr SharedMeaning kSharedMeanings[] = {
    {kThreadStart, {"CompareSrecWithCfg"}, "the target differs from the image"},
    {kThreadStart, {}, "a worker thread (receiver or progress dialog) failed to start"},
    {kAdapterCode95, {"WriteReadI2CBlockOnSMB", "WriteReadI2CBusBlock"}, "the array holds fewer elements than the write size"},
    {kAdapterCode95, {}, "the adapter reported error 0x95"},
    {kAdapterStatus1, {"I2CReadWrite"}, "the I2C read failed with status 1 (no acknowledge)"},
    {kAdapterStatus1, {}, "the adapter reported error 0x93 (no acknowledge)"},
    {kAdapterFailure92, {"I2CReadWrite"}, "the I2C read failed with status 2"},
    {kAdapterFailure92, {}, "the adapter reported failure 0x92"},
    {kAdapterFailure94, {"I2CReadWrite"}, "the I2C read failed with status 3"},
    {kAdapterFailure94, {}, "the adapter reported failure 0x94"},
};

bool NamesMethod(const SharedMeaning& row, std::string_view method) {
  for (std::string_view name : row.methods) {
    if (!name.empty() && name == method) return true;
  }
  return row.methods[0].empty();
}

}  // namespace

std::string_view ResultTextFor(std::string_view method, int code) {
  for (const SharedMeaning& row : kSharedMeanings) {
    if (row.code == code && NamesMethod(row, method)) return row.text;
  }
  return ResultText(code);
}

// Accepts any int, negative values included, and needs no range check because codes are compared,
// not used as an index. For example, -32768 matches no row, so the loop runs to its end and the
// fallback is returned.
std::string_view ResultText(int code) {
  for (const CodeText& entry : kTexts) {
    if (entry.code == code) return entry.text;
  }
  // KnownCode in the receive fuzz target tells listed codes from unlisted ones by comparing
  // against this text. No row may therefore use the same words, or its code would be taken for an
  // unknown one.
  return "unknown result code";
}

}  // namespace velto::link::rc
