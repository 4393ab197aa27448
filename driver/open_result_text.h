// What the driver's OpenDevice and CloseDevice results (driver/veltousb.h) mean, one line each:
// the texts every host shows. They are numbered apart from the methods' result codes (3 is "a
// board is open already" here, an adapter error there), so they need texts of their own.
#pragma once

#include <optional>
#include <string_view>

#include "driver/veltousb.h"

namespace velto::driver {

// The text of a result the driver gives; nothing for a number it never gives. The table is the
// function's own, so no program carries it as a symbol of its own.
constexpr std::optional<std::string_view> OpenResultText(int code) {
  struct Entry {
    int code;
    std::string_view text;
  };
  constexpr Entry kTexts[] = {
      {VELTOUSB_OK, "success"},
      {VELTOUSB_UNKNOWN_BOARD, "no such board (or its options are malformed)"},
      {VELTOUSB_CANNOT_CONNECT, "cannot connect to the board"},
      {VELTOUSB_ALREADY_OPEN, "a board is open already (it stays open)"},
      {VELTOUSB_BAD_STATE_FILE,
       "the state file cannot be used (not a regular file, unreadable, or not a valid emulator state)"},
      {VELTOUSB_NOT_OPEN, "no board is open"},
      {VELTOUSB_SAVE_FAILED, "the board was closed, but its state could not be saved"},
      {VELTOUSB_IN_USE, "board in use (another host holds it; try again when it is done)"},
  };
  for (const Entry& entry : kTexts) {
    if (entry.code == code) return entry.text;
  }
  return std::nullopt;
}

}  // namespace velto::driver
