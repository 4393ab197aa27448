// What `veltorw config` shows: each default in force with where it came from.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

namespace velto::cli {

struct Selected;

struct ConfigSetting {
  std::string key;
  std::string value;   // "" for none
  std::string source;  // "--board", "VELTO_BOARD", "FILE:LINE", "default"
};

struct ConfigInForce {
  std::vector<ConfigSetting> settings;
  std::vector<std::pair<std::string, bool>> files;  // looked for, and whether each was there
};

// `config`; `config` is filled once the command line and the files are read, before the verb runs.
void AddConfigVerb(CLI::App& app, Selected& selected, std::shared_ptr<const ConfigInForce> config);

}  // namespace velto::cli
