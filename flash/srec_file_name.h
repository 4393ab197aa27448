// The name of the S-record file last programmed in this process, shown by the programming view.
#pragma once

#include <string>

namespace velto::flash {

// Empty until an S-record programming method sets it. Thread-safe (the view thread reads it).
std::string CurrentSrecFileName();
void SetCurrentSrecFileName(const char* name);  // nullptr clears it

}  // namespace velto::flash
