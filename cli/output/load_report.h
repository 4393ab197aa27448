// What the host says after an S-record method beyond its result code: the file and line its load
// stopped in ("fw.srec:12", "fw.param:9"), and for a comparison that found a difference where it
// first differs and how much differs in all.
#pragma once

#include <string>
#include <vector>

#include "cli/output/report.h"
#include "control/dispatch_table.h"
#include "files/load_stop.h"
#include "flash/method_report.h"

namespace velto::cli {

// The files of one load as the user named them ("" for none).
struct LoadFiles {
  std::string srec;
  std::string param;
  std::string copy;
};

// The S-record, parameter and copy files among a method's arguments: its S-record parameter, then
// its configuration parameters in the order the loader applies them.
LoadFiles FilesOfMethod(const control::MethodInfo& m, const std::vector<std::string>& given);

// The file a failed load is reported under: the one it stopped in, `line` its line (0 when none
// applies); `fallback` (and line 0) when the load did not stop in one of its files.
std::string StopFile(const files::LoadStop& stop, const LoadFiles& files, const std::string& fallback, int& line);

// After a comparison that found a difference: the first differing instruction word and data-flash
// byte with both values, and the counts, on stderr under `file`; the same in the report's JSON.
void ReportDifference(const flash::CompareReport& compare, const std::string& file, Report& report);

}  // namespace velto::cli
