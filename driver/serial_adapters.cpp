// The serial adapters plugged into a Linux host: the stable /dev/serial/by-id names first, then
// the ttyUSB and ttyACM devices none of those names stand for.
#include "driver/serial_adapters.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>

namespace velto::driver {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSerialPrefix = "serial:";
constexpr const char* kTtyPrefixes[] = {"ttyUSB", "ttyACM"};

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

}  // namespace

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

}  // namespace velto::driver
