// What a production-line run shows: on a terminal, one progress line per board redrawn in place
// and then a summary table; elsewhere one line per board as each ends; and the totals.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "cli/records/run_record.h"

namespace velto::cli {

// A board's progress as its child reports it.
struct BoardProgress {
  std::string phase = "waiting";
  int done = 0;
  int total = 0;
  double elapsed_s = 0;
  int try_number = 0;
};

// "erasing           42%   1.3 s" (and "  try 2" after a retry).
std::string ProgressText(const BoardProgress& progress);

// The board lines on a terminal: drawn once, then redrawn in place.
class BoardLines {
 public:
  explicit BoardLines(std::FILE* out) : out_(out) {}
  // One line per board: "NAME  TEXT", the names in one column.
  void Draw(const std::vector<std::string>& boards, const std::vector<std::string>& texts);

 private:
  std::FILE* out_;
  size_t drawn_ = 0;
};

// "16.7 s".
std::string SecondsText(double seconds);
// "result 0: success" or, for a run with no result code, what happened ("cannot connect: ...").
std::string ResultText(const BoardRecord& record);
// "BOARD: result 0: success, 0.4 s, device 0x0202, word 16 0x020110 -> 0x020110, try 1".
std::string EndLine(const BoardRecord& record);
// BOARD, RESULT, TIME, DEVICE, WORD 16 BEFORE, WORD 16 AFTER, TRIES: one row per board.
std::string SummaryTable(const std::vector<BoardRecord>& records);
// "3 boards: 2 succeeded, 1 failed" (and "N different" for comparisons that found a difference).
std::string TotalsLine(const std::vector<BoardRecord>& records);

}  // namespace velto::cli
