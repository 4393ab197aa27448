// The ranges of the verbs' arguments that the adapter carries in fewer bits than the method's
// parameter: a command, an address or a mask is one byte, a length one byte or bounded by the
// packet. Checked before anything is sent, so that a value the adapter would cut to its low byte
// ("i2c-smb read 0x10 256" reading 0 bytes) is refused with its range instead. What one method
// parameter carries is the dispatch table's (ParamInfo::carried), which veltorw.Adapter checks
// too; the table here holds only what is the verbs' own (the counts of their lists, the lengths
// they split into several transfers).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "control/dispatch_table.h"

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
// Throws the same refusal when `text` is a number outside what `param` carries (its range in the
// dispatch table); text that is no number is left to the argument's own parser.
void CheckCarried(const std::string& verb, const std::string& argument, const std::string& text,
                  const control::ParamInfo& param);
// The same for the parameter named `param` of `method` ("ReadFlash", "nTargetID").
void CheckCarried(const std::string& verb, const std::string& argument, const std::string& text, const char* method,
                  const char* param);
// The same for the number of bytes of a list argument (`argument` without the '#').
void CheckByteCount(const std::string& verb, const std::string& argument, size_t count);

}  // namespace velto::cli
