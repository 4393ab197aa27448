// The ranges of the verbs' arguments that the adapter carries in fewer bits than the method's
// parameter: a command, an address or a mask is one byte, a length one byte or bounded by the
// packet. Checked before anything is sent, so that a value the adapter would cut to its low byte
// ("i2c-smb read 0x10 256" reading 0 bytes) is refused with its range instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace velto::cli {

struct ArgumentRange {
  const char* verb;      // "smbus write-block"; "*" for every verb
  const char* argument;  // a positional ("CMD"), an option ("--target"), or "#BYTES" for a list's length
  int64_t min;
  int64_t max;
};

// The range of `argument` of `verb` ("smbus read-word"), nullptr when any value of its type is sent
// as given.
const ArgumentRange* FindArgumentRange(const std::string& verb, const std::string& argument);

// Throws UsageError ("smbus read-word: CMD '0x100' is outside 0 .. 0xFF") when `text` is a number
// outside the argument's range; text that is no number is left to the argument's own parser.
void CheckArgument(const std::string& verb, const std::string& argument, const std::string& text);
// The refusal CheckArgument throws, for a range known only when the verb runs (one that depends
// on another argument).
[[noreturn]] void RefuseOutside(const std::string& verb, const std::string& argument, const std::string& text,
                                int64_t min, int64_t max);
// The same for the number of bytes of a list argument (`argument` without the '#').
void CheckByteCount(const std::string& verb, const std::string& argument, size_t count);

}  // namespace velto::cli
