// Where a load of an S-record image stopped: which of its files, and on which line, so that a host
// can say "fw.srec:12: ..." for a result code that only says what went wrong.
#pragma once

namespace velto::files {

// The file a load was reading when it stopped.
enum class LoadedFile { kNone, kSrec, kParameter, kCopy };

struct LoadStop {
  LoadedFile file = LoadedFile::kNone;
  int line = 0;  // 1-based line of the record or configuration line that failed; 0 when none applies
};

}  // namespace velto::files
