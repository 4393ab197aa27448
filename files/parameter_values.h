// Values given for a run in place of those a parameter file holds: the file's text with the named
// parameters' values replaced, each checked against the parameter's type so that the file then
// loads exactly as if it had said so. Type, unit and layout stay the file's.
#pragma once

#include <string>
#include <vector>

namespace velto::files {

struct ParameterValue {
  std::string name;   // the parameter line's first field
  std::string value;  // the text for its second field
};

struct ValueRefusal {
  int line = 0;         // the parameter file's line, 0 when no line has the name
  std::string message;  // "'Cell Count' is type 4 (unsigned 8 bits, 0 to 255): '300' does not fit"
};

// Whether `value` converts by parameter type `type` (the low byte of the line's code) to bytes
// that mean it: within the type's range, wholly a number of its form, a string within its field.
// The reason when not.
bool ValueFitsType(int type, const std::string& value, std::string* why);

// Replaces, in the parameter file `text`, the value of each named parameter of its list (the
// lines after the four header lines up to the first empty line; the first parameter of a name
// when several share it). False with the refusal of the first value that cannot be set: a name
// the list lacks, a value its type cannot hold, or one that would make its line longer than the
// loader reads as one line. `text` is left as it was then.
bool SetParameterValues(std::string& text, const std::vector<ParameterValue>& values, ValueRefusal* refusal);

}  // namespace velto::files
