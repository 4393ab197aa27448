// The two forms of an address and the hint between them.
#include "bus/address_forms.h"

#include <cstdio>

#include "link/result_codes.h"

namespace velto::bus {
namespace {

constexpr int kReadBit = 0x01;
constexpr int kByteMask = 0xFF;
constexpr int kMaxSevenBit = 0x7F;

std::string Hex(int value) {
  char text[16];
  std::snprintf(text, sizeof text, value > kByteMask ? "0x%04x" : "0x%02x", static_cast<unsigned>(value) & 0xFFFF);
  return text;
}

}  // namespace

std::string BothForms(int address) {
  const int byte = address & kByteMask;
  std::string text = Hex(address) + " (7-bit " + Hex(byte >> 1);
  if (byte & kReadBit) text += ", read bit set";
  return text + ")";
}

std::string AddressHint(int code, int address) {
  if (code != link::rc::kAdapterStatus1) return "";
  const int byte = address & kByteMask;
  std::string hint;
  auto add = [&hint](const std::string& text) { hint += (hint.empty() ? "" : "; ") + text; };
  // A small number is most often a 7-bit address typed where the byte belongs.
  if (byte <= kMaxSevenBit) add("if " + Hex(byte) + " is a 7-bit address, its 8-bit form is " + Hex(byte << 1));
  if (byte & kReadBit) add(Hex(byte) + " has the read bit set: its write form is " + Hex(byte & ~kReadBit));
  // An even byte whose half is even too may be a byte that was shifted once more.
  const int half = byte >> 1;
  if ((byte & kReadBit) == 0 && half != 0 && (half & kReadBit) == 0) {
    add("if " + Hex(byte) + " is " + Hex(half) + " shifted once more, give " + Hex(half));
  }
  // A byte in the right form whichever way it is read: the device itself may be missing.
  if (hint.empty()) {
    return "no other form of " + Hex(byte) + " is likely: check the device's power, wiring and address pins";
  }
  return "addresses are 8-bit, the read/write bit included: " + hint;
}

}  // namespace velto::bus
