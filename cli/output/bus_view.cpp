// The bytes of a transfer in the order they travel on the bus.
#include "cli/output/bus_view.h"

#include <cstdio>

namespace velto::cli {
namespace {

// Turns one transfer into a line of bus text by appending pieces, separated by spaces, in the
// order they travel. WireText derives both address bytes from the single stored address, then lets
// the wire shape choose the sequence. Written bytes come from the transfer and read bytes from the
// caller. Every shape but kNone ends with the stop mark.
constexpr int kReadBit = 0x01;
constexpr int kByteMask = 0xFF;

std::string Hex(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02x", static_cast<unsigned>(value) & kByteMask);
  return text;
}

void Add(std::string& text, const std::string& piece) {
  if (!text.empty()) text += ' ';
  text += piece;
}

void AddBytes(std::string& text, const std::vector<uint8_t>& bytes) {
  for (uint8_t b : bytes) Add(text, Hex(b));
}

}  // namespace

std::string WireText(const BusTransfer& t, const std::vector<uint8_t>& read) {
  // Bit 0 carries the direction, so it is cleared here and set again for the read form: 0x16 and
  // 0x17 both give 0x16 W and 0x17 R.
  const int write_form = t.address & kByteMask & ~kReadBit;
  const std::string write_address = "S " + Hex(write_form) + " W";
  const std::string read_address = Hex(write_form | kReadBit) + " R";
  std::string text;
  const auto command = [&] {
    if (t.command) Add(text, Hex(*t.command));
  };
  switch (t.wire) {
    case Wire::kNone:
      return "";
    case Wire::kReceive:
      Add(text, "S " + read_address);
      AddBytes(text, read);
      break;
    case Wire::kSendCommand:
    case Wire::kWriteWord:
    case Wire::kCommandWrite:
      Add(text, write_address);
      command();
      AddBytes(text, t.written);
      break;
    case Wire::kWriteBlock:
      Add(text, write_address);
      command();
      // The count is taken from the data itself: three written bytes show as 0x03 in front of
      // them.
      Add(text, Hex(static_cast<int>(t.written.size())));
      AddBytes(text, t.written);
      break;
    case Wire::kReadWord:
    case Wire::kCommandRead:
    case Wire::kWriteRead:
      Add(text, write_address);
      command();
      AddBytes(text, t.written);
      Add(text, "Sr " + read_address);
      AddBytes(text, read);
      break;
    case Wire::kReadBlock:
      Add(text, write_address);
      command();
      Add(text, "Sr " + read_address);
      Add(text, Hex(static_cast<int>(read.size())));
      AddBytes(text, read);
      break;
  }
  Add(text, "P");
  return text;
}

}  // namespace velto::cli
