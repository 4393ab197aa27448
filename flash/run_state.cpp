// The single instances of the two runs' state and of the current S-record file name.
#include "flash/run_state.h"

#include <mutex>
#include <string>

#include "flash/srec_file_name.h"

namespace velto::flash {

ProgramRunState& ProgramState() {
  static ProgramRunState state;
  return state;
}

ReadRunState& ReadState() {
  static ReadRunState state;
  return state;
}

namespace {

struct SrecFileName {
  std::mutex mutex;
  std::string name;
};

SrecFileName& FileName() {
  static SrecFileName file_name;
  return file_name;
}

}  // namespace

std::string CurrentSrecFileName() {
  SrecFileName& f = FileName();
  std::lock_guard lock(f.mutex);
  return f.name;
}

void SetCurrentSrecFileName(const char* name) {
  SrecFileName& f = FileName();
  std::lock_guard lock(f.mutex);
  f.name = name ? name : "";
}

}  // namespace velto::flash
