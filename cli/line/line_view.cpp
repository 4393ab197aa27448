// The production line's progress lines, end lines, summary table and totals.
#include "cli/line/line_view.h"

#include <algorithm>

#include "cli/output/report.h"
#include "cli/output/text_table.h"

namespace velto::cli {
namespace {

constexpr int kPercent = 100;

}  // namespace

std::string SecondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", seconds);
  return text;
}

std::string ProgressText(const BoardProgress& p) {
  char text[96];
  const int total = std::max(p.total, 1);
  const int percent = static_cast<int>(int64_t{kPercent} * std::clamp(p.done, 0, total) / total);
  std::snprintf(text, sizeof text, "%-16s %3d%%  %6.1f s", p.phase.c_str(), percent, p.elapsed_s);
  std::string line = text;
  if (p.try_number > 1) line += "  try " + std::to_string(p.try_number);
  return line;
}

void BoardLines::Draw(const std::vector<std::string>& boards, const std::vector<std::string>& texts) {
  size_t width = 0;
  for (const std::string& b : boards) width = std::max(width, b.size());
  if (drawn_ > 0) std::fprintf(out_, "\x1b[%zuA", drawn_);  // back to the first line
  for (size_t i = 0; i < boards.size(); ++i) {
    std::fprintf(out_, "\r\x1b[K%-*s  %s\n", static_cast<int>(width), boards[i].c_str(), texts[i].c_str());
  }
  drawn_ = boards.size();
  std::fflush(out_);
}

std::string ResultText(const BoardRecord& r) {
  // A result 0 that did not end in success says what failed instead: "result 0" would read as one.
  if (!r.result || (*r.result == 0 && r.exit != kExitOk)) return r.meaning;
  return "result " + std::to_string(*r.result) + ": " + r.meaning;
}

std::string EndLine(const BoardRecord& r) {
  std::string line = r.board + ": " + ResultText(r) + ", " + SecondsText(r.duration_s) + ", device " +
                     DeviceTypeText(r.device_type) + ", word 16 " + WordText(r.word16_before) + " -> " +
                     WordText(r.word16_after) + ", try " + std::to_string(r.try_number);
  if (r.serial) line += ", serial " + std::to_string(*r.serial);
  for (size_t i = 0; i < r.values.size(); ++i) {
    line += (i == 0 ? ", set " : ", ") + r.values[i].first + "=" + r.values[i].second;
  }
  return line;
}

std::string SummaryTable(const std::vector<BoardRecord>& records) {
  std::vector<TableRow> rows;
  for (const BoardRecord& r : records) {
    rows.push_back({r.board, ResultText(r), SecondsText(r.duration_s), DeviceTypeText(r.device_type),
                    WordText(r.word16_before), WordText(r.word16_after), std::to_string(r.try_number)});
  }
  return TableText({"BOARD", "RESULT", "TIME", "DEVICE", "WORD 16 BEFORE", "WORD 16 AFTER", "TRIES"}, rows);
}

std::string TotalsLine(const std::vector<BoardRecord>& records) {
  size_t good = 0;
  size_t different = 0;
  for (const BoardRecord& r : records) {
    good += r.exit == kExitOk;
    different += r.exit == kExitMismatch;
  }
  const size_t failed = records.size() - good - different;
  std::string line = std::to_string(records.size()) + (records.size() == 1 ? " board: " : " boards: ") +
                     std::to_string(good) + " succeeded";
  if (different > 0) line += ", " + std::to_string(different) + " different";
  return line + ", " + std::to_string(failed) + " failed";
}

}  // namespace velto::cli
