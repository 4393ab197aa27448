// The file and line of a failed load, and where a comparison found the target different.
#include "cli/output/load_report.h"

#include <cstdio>

namespace velto::cli {
namespace {

// Ties the outcome of a load or comparison back to the files the user named. FilesOfMethod sorts
// the arguments into S-record, parameter and copy names, and StopFile picks from these the one a
// failed load stopped in. ReportDifference words the first differences and the totals, for stderr
// and for the report.
std::string Hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

// "1 instruction word", "3 data-flash bytes".
std::string Count(uint32_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

constexpr int kWordDigits = 6;  // 22-bit instruction words
constexpr int kByteDigits = 2;
constexpr int kAddressDigits = 6;

nlohmann::json DifferenceJson(const flash::Difference& d) {
  return {{"index", d.index}, {"address", d.address}, {"image", d.image}, {"target", d.target}};
}

std::string DifferenceText(const char* what, const flash::Difference& d, int digits) {
  // `digits` is a minimum width, so instruction words and bytes each line up: 0x12 shows as
  // 0x000012 with six digits and as 0x12 with two.
  return std::string(what) + " " + std::to_string(d.index) + " at " + Hex(d.address, kAddressDigits) +
         " differs: image " + Hex(d.image, digits) + ", target " + Hex(d.target, digits);
}

}  // namespace

LoadFiles FilesOfMethod(const control::MethodInfo& m, const std::vector<std::string>& given) {
  LoadFiles files;
  // Configuration arguments carry no role of their own; their order decides, the first being the
  // parameter file and the second the copy file.
  std::string* next_config[] = {&files.param, &files.copy};
  size_t configs = 0;
  // Stops at the shorter list, so arguments left off the end leave their names empty.
  for (size_t i = 0; i < m.params.size() && i < given.size(); ++i) {
    const std::string value = given[i] == "-" ? "" : given[i];
    if (m.params[i].file == control::FileKind::kSrec) files.srec = value;
    // An argument of "-" still uses up its slot: "-" followed by "b.cfg" leaves `param` empty and
    // puts "b.cfg" in `copy`. A third configuration argument is ignored.
    if (m.params[i].file == control::FileKind::kConfig && configs < std::size(next_config)) {
      *next_config[configs++] = value;
    }
  }
  return files;
}

std::string StopFile(const files::LoadStop& stop, const LoadFiles& files, const std::string& fallback, int& line) {
  // Cleared before any return, so the fallback name never comes with a line number left over from
  // the caller.
  line = 0;
  const std::string* name = nullptr;
  switch (stop.file) {
    case files::LoadedFile::kSrec: name = &files.srec; break;
    case files::LoadedFile::kParameter: name = &files.param; break;
    case files::LoadedFile::kCopy: name = &files.copy; break;
    case files::LoadedFile::kNone: break;
  }
  if (name == nullptr || name->empty()) return fallback;
  line = stop.line;
  return *name;
}

void ReportDifference(const flash::CompareReport& compare, const std::string& file, Report& report) {
  if (!compare.compared) return;
  const std::string shown = file.empty() ? "compare" : file;
  const bool text = !report.options().json;  // JSON carries it all in the object
  nlohmann::json doc = {{"differing_words", compare.differing_words},
                        {"words_compared", compare.words_compared},
                        {"differing_bytes", compare.differing_bytes},
                        {"bytes_compared", compare.bytes_compared}};
  // The first word and the first byte are each optional; an absent one has neither a key in the
  // object nor a line on stderr.
  if (compare.first_word) {
    doc["first_word"] = DifferenceJson(*compare.first_word);
    if (text) FileError(shown, DifferenceText("instruction word", *compare.first_word, kWordDigits));
  }
  if (compare.first_byte) {
    doc["first_byte"] = DifferenceJson(*compare.first_byte);
    if (text) FileError(shown, DifferenceText("data-flash byte", *compare.first_byte, kByteDigits));
  }
  // One word of 100 and no byte of 20 reads "1 instruction word of 100 and 0 data-flash bytes of
  // 20 differ".
  const std::string counts = Count(compare.differing_words, "instruction word", "instruction words") + " of " +
                             std::to_string(compare.words_compared) + " and " +
                             Count(compare.differing_bytes, "data-flash byte", "data-flash bytes") + " of " +
                             std::to_string(compare.bytes_compared) + " differ";
  if (text) FileError(shown, counts);
  report.Detail("difference", doc, counts);
}

}  // namespace velto::cli
