// Bus addresses in the two forms users meet: the 8-bit address byte the control takes and sends
// (the read/write bit included, clear), and the 7-bit address data sheets and i2c tools print.
// Both front ends show an address in both forms and, when no device acknowledged it, a hint
// toward the form that may have been meant.
#pragma once

#include <string>

namespace velto::bus {

// "0x16 (7-bit 0x0b)"; an odd byte carries the read bit: "0x17 (7-bit 0x0b, read bit set)".
std::string BothForms(int address);

// When `code` is the no-acknowledge result and `address` the byte given: the other readings of
// that number, each with the byte it would be ("if 0x0b is a 7-bit address, its 8-bit form is
// 0x16"; "0x17 has the read bit set: its write form is 0x16"; "if 0x2c is 0x16 shifted once more,
// give 0x16"), or that no other form is likely. "" for any other result.
std::string AddressHint(int code, int address);

}  // namespace velto::bus
