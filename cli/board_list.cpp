// `veltorw boards`: the boards this host can name, one a line: those the driver knows (emu and the
// names of VELTO_BOARDS), then the serial adapters plugged in (by their stable /dev/serial/by-id
// names first, then the ttyUSB and ttyACM devices none of those names), the selected board (--board
// or VELTO_BOARD) marked with " *".
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cli/verbs.h"
#include "driver/veltousb.h"

namespace velto::cli {
namespace {

namespace fs = std::filesystem;

constexpr int kMaxListed = 100;
constexpr int kListBytes = 8192;
constexpr int kCountBytes = 2;  // the driver's list: a 16-bit count, then NUL-terminated names
constexpr const char* kSelectedMark = " *";
constexpr const char* kSerialPrefix = "serial:";
constexpr const char* kTtyPrefixes[] = {"ttyUSB", "ttyACM"};

// The names of the driver's list (GetAllBoards or GetFreeBoards).
std::vector<std::string> DriverBoards(bool free_only) {
  std::vector<unsigned char> buffer(kListBytes);
  int size = kListBytes;
  const int written = free_only ? ::GetFreeBoards(kMaxListed, buffer.data(), &size)
                                : ::GetAllBoards(kMaxListed, buffer.data(), &size);
  std::vector<std::string> names;
  if (written == 0 || size < kCountBytes) return names;
  const int count = buffer[0] | buffer[1] << 8;
  size_t at = kCountBytes;
  for (int i = 0; i < count && at < static_cast<size_t>(size); ++i) {
    const std::string name(reinterpret_cast<const char*>(buffer.data() + at));
    at += name.size() + 1;
    names.push_back(name);
  }
  return names;
}

// The folder the serial adapters are looked for in: VELTO_DEV_DIR, else /dev.
fs::path DeviceFolder() {
  const char* dir = std::getenv("VELTO_DEV_DIR");
  return dir && *dir ? fs::path(dir) : fs::path("/dev");
}

// The entries of `folder`, none when it cannot be read: a folder the system will not list (or one
// that changes as it is read) leaves out its adapters rather than failing the list.
std::vector<fs::path> Entries(const fs::path& folder) {
  std::vector<fs::path> paths;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) paths.push_back(it->path());
  return paths;
}

std::vector<std::string> SerialAdapters() {
  const fs::path dev = DeviceFolder();
  std::vector<std::string> by_id;
  std::set<fs::path> reached;  // the devices a by-id name already stands for
  std::error_code ec;
  for (const fs::path& link : Entries(dev / "serial" / "by-id")) {
    by_id.push_back(kSerialPrefix + link.string());
    reached.insert(fs::weakly_canonical(link, ec));
  }
  std::vector<std::string> ttys;
  for (const fs::path& device : Entries(dev)) {
    const std::string file = device.filename().string();
    const bool adapter = std::any_of(std::begin(kTtyPrefixes), std::end(kTtyPrefixes),
                                     [&](const char* prefix) { return file.starts_with(prefix); });
    if (adapter && !reached.contains(fs::weakly_canonical(device, ec))) ttys.push_back(kSerialPrefix + device.string());
  }
  std::sort(by_id.begin(), by_id.end());
  std::sort(ttys.begin(), ttys.end());
  by_id.insert(by_id.end(), ttys.begin(), ttys.end());
  return by_id;
}

int ListBoards(Session& session, bool free_only) {
  std::vector<std::string> names = DriverBoards(free_only);
  for (const std::string& name : SerialAdapters()) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  const std::string& selected = session.options().board;
  if (std::find(names.begin(), names.end(), selected) == names.end()) names.push_back(selected);
  const OutputOptions& output = session.options().output;
  if (output.json) {
    nlohmann::json boards = nlohmann::json::array();
    for (const std::string& name : names) boards.push_back({{"name", name}, {"selected", name == selected}});
    std::printf("%s\n", nlohmann::json{{"boards", boards}}.dump().c_str());
    return kExitOk;
  }
  for (const std::string& name : names) {
    const bool mark = name == selected && output.verbosity != Verbosity::kQuiet;
    std::printf("%s%s\n", name.c_str(), mark ? kSelectedMark : "");
  }
  return kExitOk;
}

}  // namespace

void AddBoardsVerb(CLI::App& app, Selected& selected) {
  CLI::App* boards = app.add_subcommand(
      "boards", "List the boards, one a line: emu, VELTO_BOARDS, the serial adapters found; the selected one marked *");
  auto free_only = std::make_shared<bool>(false);
  boards->add_flag("--free", *free_only, "Leave out a board open now");
  boards->callback([free_only, &selected] {
    selected.needs_board = false;
    selected.body = [free_only](Session& session) { return ListBoards(session, *free_only); };
  });
}

}  // namespace velto::cli
