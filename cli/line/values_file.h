// The parameter file of a run that sets values (--set): the file read once, the values put in
// its text, and the result written to a private temporary that the control opens in its place
// and that goes when the run is over.
#pragma once

#include <string>
#include <vector>

#include "files/parameter_values.h"

namespace velto::cli {

class ValuesFile {
 public:
  ValuesFile() = default;
  ~ValuesFile();  // removes the temporary
  ValuesFile(const ValuesFile&) = delete;
  ValuesFile& operator=(const ValuesFile&) = delete;

  // False with the reason, the file and its line first ("fw.param: 9: 'Cell Count' is type 4
  // ...: '300' does not fit"). `shown` is the parameter file as the user named it.
  bool Make(const std::string& param, const std::string& shown, const std::vector<files::ParameterValue>& values,
            std::string* error);
  const std::string& path() const { return path_; }
  // The parameter file's own bytes, as read.
  const std::string& original() const { return original_; }

 private:
  std::string path_;
  std::string original_;
};

// The values of --set NAME=VALUE arguments; throws UsageError for one that is not NAME=VALUE.
std::vector<files::ParameterValue> ParseSets(const std::vector<std::string>& sets);

}  // namespace velto::cli
