// Reading the configuration files with toml++.
#include "cli/inputs/config_file.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#define TOML_HEADER_ONLY 1
#define TOML_EXCEPTIONS 1
#include <toml++/toml.h>

namespace velto::cli {
namespace {

constexpr char kAppFolder[] = "veltorw";
constexpr char kUserFile[] = "config.toml";
constexpr char kLocalFile[] = "veltorw.toml";
constexpr int64_t kMaxAddress = 0xFF;
constexpr const char* kProgressStyles[] = {"auto", "bar", "json", "none"};
constexpr char kKnownKeys[] = "board, target, progress, log";

std::string Where(const std::string& path, const toml::source_region& region) {
  return path + ":" + std::to_string(region.begin.line);
}

// A string value, or the error naming its line.
std::optional<std::string> Text(const std::string& path, const std::string& key, const toml::node& node,
                                std::string& error) {
  if (const auto text = node.value<std::string>(); text && node.is_string() && !text->empty()) return text;
  error = Where(path, node.source()) + ": " + key + " must be a non-empty string";
  return std::nullopt;
}

bool ReadOne(const std::string& path, ConfigFiles& files, std::string& error) {
  toml::table table;
  try {
    table = toml::parse_file(path);
  } catch (const toml::parse_error& e) {
    error = Where(path, e.source()) + ": " + std::string(e.description());
    return false;
  }
  for (auto&& [key, node] : table) {
    const std::string name(key.str());
    const std::string source = Where(path, node.source());
    if (name == kConfigBoard || name == kConfigLog) {
      const auto text = Text(path, name, node, error);
      if (!text) return false;
      (name == kConfigBoard ? files.board : files.log) = ConfigValue{*text, source};
    } else if (name == kConfigTarget) {
      const auto value = node.value<int64_t>();
      if (!node.is_integer() || !value || *value < 0 || *value > kMaxAddress) {
        error = source + ": target must be an address byte, 0 .. 0xFF (the 8-bit form: 0x16)";
        return false;
      }
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02x", static_cast<unsigned>(*value));
      files.target = ConfigValue{hex, source};
    } else if (name == kConfigProgress) {
      const auto text = Text(path, name, node, error);
      if (!text) return false;
      bool known = false;
      for (const char* style : kProgressStyles) known |= *text == style;
      if (!known) {
        error = source + ": progress must be auto, bar, json or none, not '" + *text + "'";
        return false;
      }
      files.progress = ConfigValue{*text, source};
    } else {
      error = source + ": unknown key '" + name + "' (the keys: " + kKnownKeys + ")";
      return false;
    }
  }
  return true;
}

}  // namespace

std::vector<std::string> ConfigPaths() {
  namespace fs = std::filesystem;
  std::vector<std::string> paths;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  const char* appdata = std::getenv("APPDATA");
  fs::path base;
  if (xdg && *xdg && fs::path(xdg).is_absolute()) {
    base = xdg;
  } else if (home && *home) {
    base = fs::path(home) / ".config";
  } else if (appdata && *appdata) {
    base = appdata;
  }
  if (!base.empty()) paths.push_back((base / kAppFolder / kUserFile).string());
  paths.push_back(kLocalFile);
  return paths;
}

std::optional<ConfigFiles> ReadConfigFiles(const std::vector<std::string>& paths, std::string& error) {
  ConfigFiles files;
  for (const std::string& path : paths) {
    std::error_code ec;
    const bool there = std::filesystem::exists(path, ec);
    files.looked_for.emplace_back(path, there);
    if (there && !ReadOne(path, files, error)) return std::nullopt;
  }
  return files;
}

}  // namespace velto::cli
