// Writing a parameter file with a run's values.
#include "cli/line/values_file.h"

#include <cstdio>

#include "cli/inputs/input_file.h"
#include "cli/line/line_values.h"
#include "cli/inputs/usage_error.h"
#include "platform/file_io.h"
#include "platform/temp_files.h"

namespace velto::cli {

ValuesFile::~ValuesFile() {
  if (!path_.empty()) std::remove(path_.c_str());
}

bool ValuesFile::Make(const std::string& param, const std::string& shown,
                      const std::vector<files::ParameterValue>& values, std::string* error) {
  InputFile file;
  if (!file.Read(param, kConfigInput.max_bytes)) {
    if (error) *error = file.error();
    return false;
  }
  original_ = file.bytes();
  std::string text = original_;
  files::ValueRefusal refusal;
  if (!files::SetParameterValues(text, values, &refusal)) {
    if (error) *error = shown + ": " + (refusal.line > 0 ? std::to_string(refusal.line) + ": " : "") + refusal.message;
    return false;
  }
  if (!platform::MakePrivateFile("veltorw-param-", path_, error)) return false;
  return platform::ReplaceFile(path_, text, platform::WriteTarget::kRegularOnly, error);
}

std::vector<files::ParameterValue> ParseSets(const std::vector<std::string>& sets) {
  std::vector<files::ParameterValue> values;
  for (const std::string& text : sets) {
    std::string error;
    const auto value = ParseSet(text, &error);
    if (!value) throw UsageError{error};
    values.push_back(*value);
  }
  return values;
}

}  // namespace velto::cli
