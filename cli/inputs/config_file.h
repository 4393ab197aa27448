// veltorw's defaults from configuration files: the board, the target address, the progress
// style and the run log, read from the user's file ($XDG_CONFIG_HOME/veltorw/config.toml, or
// ~/.config/veltorw/config.toml) and from ./veltorw.toml in the working folder, which wins over
// the user's. The command line wins over the environment (VELTO_BOARD), which wins over the
// files. A file that cannot be used is an error naming the file and its line.
//
// TOML, read by toml++ (Debian's libtomlplusplus-dev, used header-only): a format made for such
// files (comments, hex numbers as a target address is typed, no quoting of keys), and a parser
// that gives every value's line, so an error points at it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velto::cli {

// The keys a file may set.
inline constexpr char kConfigBoard[] = "board";
inline constexpr char kConfigTarget[] = "target";
inline constexpr char kConfigProgress[] = "progress";
inline constexpr char kConfigLog[] = "log";

// One value a file set, and where: "FILE:LINE".
struct ConfigValue {
  std::string text;  // as the option takes it (a target as 0x16)
  std::string source;
};

struct ConfigFiles {
  // The files looked for, in the order they are read (the later wins), and whether each was there.
  std::vector<std::pair<std::string, bool>> looked_for;
  std::optional<ConfigValue> board;
  std::optional<ConfigValue> target;
  std::optional<ConfigValue> progress;
  std::optional<ConfigValue> log;
};

// The user's file and ./veltorw.toml, in that order.
std::vector<std::string> ConfigPaths();

// Reads the files of `paths` that exist; nullopt with "FILE:LINE: what is wrong" in `error` for
// the first that cannot be used (not TOML, an unknown key, a value of the wrong kind or range).
std::optional<ConfigFiles> ReadConfigFiles(const std::vector<std::string>& paths, std::string& error);

}  // namespace velto::cli
