// The texts of the result codes.
#include "link/result_codes.h"

#include <array>
#include <utility>

namespace velto::link::rc {
namespace {

struct CodeText {
  int code;
  std::string_view text;
};

constexpr CodeText kTexts[] = {
    {0, "success"},
    {2, "the driver put fewer bytes than the packet holds"},
    {3, "the adapter reported error 0x91"},
    {5, "the adapter reported error 0x95, or the array holds fewer elements than the write size"},
    {6, "the adapter reported an error outside 0x91..0x95 (or failure code 0x96)"},
    {7, "an argument was refused (not an acceptable array, a length or a kind out of range)"},
    {8, "no valid answer arrived in time (in a flash run: the answers stopped)"},
    {9, "the request does not fit in a packet, or a length is negative or larger than the array"},
    {10, "an answer of another kind than expected arrived (in a flash run: an unexpected tag)"},
    {11, "a worker thread failed to start, or the target differs from the image"},
    {12, "failure answer 0x80 or an unexpected packet; I2C read failed; no image; byte count not a multiple of 4"},
    {34, "cancelled by the user"},
    {51, "the data-flash sum read back differs"},
    {52, "an instruction row sum read back differs"},
    {81, "the adapter reported failure 0x81"},
    {82, "the adapter reported failure 0x82"},
    {83, "the adapter reported failure 0x83"},
    {84, "the adapter reported failure 0x84"},
    {85, "the adapter reported failure 0x85"},
    {86, "the adapter reported failure 0x86"},
    {87, "the adapter reported failure 0x87"},
    {88, "the adapter reported failure 0x88"},
    {90, "the adapter reported failure 0x90"},
    {92, "the adapter reported failure 0x92, or an I2C read failed with status 2"},
    {94, "the adapter reported failure 0x94, or an I2C read failed with status 3"},
    {95, "the adapter reported failure 0x95"},
    {97, "the adapter reported failure 0x97"},
    {98, "the adapter reported failure 0x98"},
    {99, "the adapter reported failure 0x99"},
    {100, "general failure (array lock, adapter failure code, packet script, or a bad read-back row)"},
    {110, "locking an array's data failed"},
    {111, "preparing an output array failed"},
    {221, "the S-record file name is missing or empty, or the file cannot be opened"},
    {222, "an S-record line does not begin with 'S'"},
    {223, "an S-record of type S4 or S6, or a record type that is not a digit"},
    {224, "an S-record checksum does not match"},
    {225, "the data-record count differs from the S5 record (or the instruction byte count is not a multiple of 4)"},
    {226, "an S-record's byte count does not fit its line or its address"},
    {227, "a configuration file cannot be opened"},
    {228, "a configuration file ended before its header was complete"},
    {229, "a configuration file line reaches outside the data flash"},
    {230, "the copy file's format version is not 1.00"},
    {231, "copy file: the target's firmware version lies outside the source version range"},
    {232, "copy file: the target's device code differs from the file's"},
    {233, "copy file: the image's firmware version differs from the destination version"},
    {234, "copy file: the image's device code differs from the file's"},
    {235, "parameter file: the image's firmware version lies outside the file's version range"},
    {236, "parameter file: the image's device code differs from the file's"},
    {237, "the image holds more bytes than the flash buffers"},
    {238, "the run needs more rows or blocks than its tags can name"},
    {239, "a delay argument is out of range"},
    {260, "the adapter reported error 0x92 or 0x94"},
    {772, "the adapter reported error 0x93 (or an I2C read failed with status 1)"},
};

}  // namespace

std::string_view ResultText(int code) {
  for (const CodeText& entry : kTexts) {
    if (entry.code == code) return entry.text;
  }
  return "unknown result code";
}

}  // namespace velto::link::rc
