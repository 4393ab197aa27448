// The texts of the driver's open and close results (driver/veltousb.h).
#include "python/src/open_result.h"

#include "driver/veltousb.h"

namespace velto::python {
namespace {

struct OpenText {
  int code;
  std::string_view text;
};

constexpr OpenText kOpenTexts[] = {
    {VELTOUSB_OK, "success"},
    {VELTOUSB_UNKNOWN_BOARD, "no such board (or its options are malformed)"},
    {VELTOUSB_CANNOT_CONNECT, "cannot connect to the board"},
    {VELTOUSB_ALREADY_OPEN, "a board is open already (it stays open)"},
    {VELTOUSB_BAD_STATE_FILE,
     "the state file cannot be used (not a regular file, unreadable, or not a valid emulator state)"},
    {VELTOUSB_NOT_OPEN, "no board is open"},
    {VELTOUSB_SAVE_FAILED, "the board was closed but the emulated board's state could not be saved"},
    {VELTOUSB_IN_USE, "board in use (another host holds it; try again when it is done)"},
};

}  // namespace

std::string_view OpenResultText(int code) {
  for (const OpenText& entry : kOpenTexts) {
    if (entry.code == code) return entry.text;
  }
  return "unknown open or close result";
}

}  // namespace velto::python
