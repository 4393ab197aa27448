// The arguments of the bus verbs, described once for their --help.
#include "cli/verbs/argument_help.h"

#include <algorithm>
#include <string_view>

namespace velto::cli {
namespace {

struct ArgumentText {
  const char* group;  // nullptr: any group
  const char* name;
  const char* text;
};

constexpr ArgumentText kArguments[] = {
    {"onewire", "CMD", "Register address, 0x00..0xFF"},
    {"onewire", "WORD", "Value to write: a byte for DQ/HDQ8/SDQ, a word for HDQ16 (0..0xFFFF)"},
    {"gpio", "DATA", "Line levels, bit n for line n (0x00..0xFF)"},
    {"i2c", "VALUE", "Value for the adapter's I2C memory control (0..0xFFFF)"},
    {"i2c", "ADDR", "Word address in the I2C memory, 0x00..0xFF (one byte on the wire)"},
    {"i2c", "LEN", "Number of bytes to read, 1..256 (split into packets; the address wraps after 0xFF)"},
    {"i2c", "BYTES", "Bytes to write, 1..256 of them, each 0..0xFF: 1,2,0x30 or \"1 2 0x30\" or x:010230"},
    {nullptr, "CMD", "SMBus command code, 0x00..0xFF"},
    {nullptr, "WORD", "16-bit word to write, 0..0xFFFF (sent low byte first)"},
    {nullptr, "BYTES", "Bytes to write, each 0..0xFF: 1,2,0x30 or \"1 2 0x30\" or x:010230"},
    {nullptr, "ADDR", "Word address in the I2C memory, 0..0xFFFF"},
    {nullptr, "DATA", "Byte to write, 0x00..0xFF"},
    {nullptr, "LEN", "Number of bytes to read"},
    {nullptr, "RDLEN", "Number of bytes to read back after the write"},
    {nullptr, "SUBCMD", "I2C sub-command (register) byte, 0x00..0xFF"},
    {nullptr, "TYPE", "DQ, HDQ8, HDQ16, SDQ (also DQ_Break, HDQ_Break, Lo, Hi, HDQ8_WR_ASSERT, or a number)"},
    {nullptr, "MASK", "GPIO lines, bit n for line n (0x00..0xFF)"},
    {nullptr, "FILE", "Packet script file to play"},
    {nullptr, "--target",
     "8-bit SMBus address of the target, read/write bit clear (default 0x16, which is 7-bit 0x0b; on an I2C bus, i2c:N, its upper seven bits are the 7-bit address)"},
    {nullptr, "--device", "8-bit I2C address of the memory, read/write bit clear (default 0xA0, 7-bit 0x50)"},
};

}  // namespace

std::string ArgumentHelp(const std::string& group, const std::string& name) {
  for (const ArgumentText& a : kArguments) {
    if (a.name == name && (a.group == nullptr || a.group == group)) return a.text;
  }
  return name;
}

std::string VerbFooter(const std::string& examples) {
  std::string text = "Examples:\n";
  size_t start = 0;
  while (start < examples.size()) {
    const size_t end = std::min(examples.find('\n', start), examples.size());
    text += "  " + examples.substr(start, end - start) + "\n";
    start = end + 1;
  }
  return text + kGlobalOptionsNote;
}

}  // namespace velto::cli
